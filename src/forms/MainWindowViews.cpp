// The view area of the main window: its page control and pages.

#include "MainWindow.h"

#include "FormBuild.h"

#include "SerialPort.h"

#include <qcustomplot.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace kel {

using namespace build;

// Same page-assigning macro as in the panel builder: it assigns the member and passes its name as
// text.
#define PAGE(member, pc, caption) (member = ::kel::build::page((pc), #member, (caption)))

namespace {

// Builds the flat side tree used by the parameter and state pages. The header is hidden, there are
// no root markers, and the background is clBtnFace.
QTreeWidget *groupTree(QWidget *parent) {
    auto *t = new QTreeWidget(parent);
    t->setHeaderHidden(true);
    t->setRootIsDecorated(false);
    t->setIndentation(15);
    t->setUniformRowHeights(true);
    QPalette p = t->palette();
    p.setColor(QPalette::Base, clBtnFace);
    t->setPalette(p);
    return t;
}

// Nine-column value list with two fixed columns.
GridView *valueList(QWidget *parent) {
    // The two fixed columns stay put while the remaining columns scroll sideways.
    auto *g = new GridView(2, 9, parent);
    g->setFixedCols(2);
    return g;
}

// Shorthand for a vertical layout placed on w. By default it has no margin and 2-pixel spacing.
QVBoxLayout *vbox(QWidget *w, int margin = 0, int spacing = 2) {
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(margin, margin, margin, margin);
    v->setSpacing(spacing);
    return v;
}

}  // namespace

void MainWindow::buildViewArea(QWidget *parent) {
    MK(pnlView, panel(parent));
    auto *v = vbox(pnlView);
    MK(pgcView, new PageControl(pnlView));
    pgcView->setShowCloseButton(true);
    v->addWidget(pgcView);

    // Pages must exist before the build*Page calls below, because each builder lays its content
    // onto these members. Called earlier, the builders would use pointers that are not yet
    // assigned.
    PAGE(tsPara, pgcView, QStringLiteral("参 数"));
    PAGE(tsRTPrj, pgcView, QStringLiteral("状 态"));
    PAGE(tsPlot, pgcView, QStringLiteral("监 视"));
    PAGE(tsScope, pgcView, QStringLiteral("示波器"));
    PAGE(tsRegLib, pgcView, QStringLiteral("库管理"));
    PAGE(tsSlave, pgcView, QStringLiteral("设 置"));
    PAGE(tsAlmList, pgcView, QStringLiteral("报警列表"));
    PAGE(tsNormalState, pgcView, QStringLiteral("常见状态"));
    PAGE(tsSpcWindow1, pgcView, QStringLiteral("SF1"));
    PAGE(tsSpcWindow2, pgcView, QStringLiteral("SF2"));
    PAGE(tsBuf, pgcView, QStringLiteral("Buf"));
    // The Buf page is still created and filled by buildOtherViewPages; only its tab is hidden.
    pgcView->setTabVisible(tsBuf, false);

    buildParaPage();
    buildStatePage();
    buildPlotPage();
    buildScopePage();
    buildRegLibPage();
    buildSlavePage();
    buildOtherViewPages();
}

void MainWindow::buildParaPage() {
    auto *h = new QHBoxLayout(tsPara);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);

    MK(rzpnlPara_Oper, panel(tsPara));
    // The side panel is 150 wide. The backup group inside it is fixed at 146, which is 150 less
    // the vbox margins of 2 on each side.
    rzpnlPara_Oper->setFixedWidth(150);
    auto *v = vbox(rzpnlPara_Oper, 2);
    MK(btnParaUpdate, button(rzpnlPara_Oper, QStringLiteral("刷  新"), QStringLiteral("读取全部参数值")));
    MK(chkPara_UpdateAfterSlct, check(rzpnlPara_Oper, QStringLiteral("选后刷新"), true));
    MK(chkPara_UpdateAfterModi, check(rzpnlPara_Oper, QStringLiteral("改后刷新")));
    MK(lblPara_SlctCnt, label(rzpnlPara_Oper, QStringLiteral("...")));
    MK(chbParaSlctAll, check(rzpnlPara_Oper, QStringLiteral("全选")));
    // Select-all is disabled and hidden, yet it still takes its place in the stack. The same holds
    // for the init button below.
    chbParaSlctAll->setEnabled(false);
    chbParaSlctAll->hide();
    MK(btnParaInit, button(rzpnlPara_Oper, QStringLiteral("初始化"), QStringLiteral("恢复全部参数为默认值")));
    btnParaInit->hide();
    MK(trPara, groupTree(rzpnlPara_Oper));
    // The list is typed as QWidget pointers so that buttons, check boxes and a label, which are
    // different types, can share one loop.
    for (QWidget *w : std::initializer_list<QWidget *>{btnParaUpdate, chkPara_UpdateAfterSlct, chkPara_UpdateAfterModi,
                                                       lblPara_SlctCnt, chbParaSlctAll, btnParaInit})
        v->addWidget(w);
    // The group tree takes all spare height in the side panel.
    v->addWidget(trPara, 1);

    MK(grpImportPrm, new QGroupBox(QStringLiteral("参数备份"), rzpnlPara_Oper));
    grpImportPrm->setFixedWidth(146);
    auto *gv = vbox(grpImportPrm, 2);
    MK(btnParaBackup, button(grpImportPrm, QStringLiteral("备份参数"), QStringLiteral("备份当前参数值")));
    MK(btnParaBakOpen, button(grpImportPrm, QStringLiteral("打开备份"), QStringLiteral("打开已有的参数备份文件")));
    MK(btnParaComparison, button(grpImportPrm, QStringLiteral("比  对"), QStringLiteral("比较当前参数值和备份参数值")));
    MK(btnParaImport, button(grpImportPrm, QStringLiteral("导入参数"), QStringLiteral("把备份参数值下载到从机")));
    MK(edtParaBakFilePath, new QLineEdit(grpImportPrm));
    edtParaBakFilePath->setReadOnly(true);
    MK(lblParaBakFileMidiTime, label(grpImportPrm, QString()));
    for (QWidget *w : std::initializer_list<QWidget *>{btnParaBackup, btnParaBakOpen, btnParaComparison, btnParaImport,
                                                       edtParaBakFilePath, lblParaBakFileMidiTime}) {
        // A minimum width of 10 stops long captions or a long path from widening the group past
        // its fixed 146 pixels.
        w->setMinimumWidth(10);
        gv->addWidget(w);
    }
    // Left alignment keeps the fixed-width group from being centred in the column.
    v->addWidget(grpImportPrm, 0, Qt::AlignLeft);

    MK(sgPara, valueList(tsPara));
    // The side panel keeps its fixed width and the value list takes the rest of the page.
    h->addWidget(rzpnlPara_Oper);
    h->addWidget(sgPara, 1);
}

void MainWindow::buildStatePage() {
    auto *h = new QHBoxLayout(tsRTPrj);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);

    MK(pnlWatch_Oper, panel(tsRTPrj));
    pnlWatch_Oper->setFixedWidth(150);
    auto *v = vbox(pnlWatch_Oper, 2);
    MK(btnRTPrjUpdate, button(pnlWatch_Oper, QStringLiteral("刷  新"), QStringLiteral("读取全部寄存器值")));
    MK(chkRTPrj_UpdateAfterSlct, check(pnlWatch_Oper, QStringLiteral("选后刷新"), true));
    MK(chbRTPrj_MultiWatch, check(pnlWatch_Oper, QStringLiteral("全部监听")));
    // Auto-fill makes the box paint its palette's Window colour behind itself.
    chbRTPrj_MultiWatch->setAutoFillBackground(true);
    MK(lblRTPrj_SlctCnt, label(pnlWatch_Oper, QStringLiteral("...")));
    MK(chbRTPrjSlctAll, check(pnlWatch_Oper, QStringLiteral("全选")));
    chbRTPrjSlctAll->setEnabled(false);
    chbRTPrjSlctAll->hide();
    MK(btnRTPrjInit, button(pnlWatch_Oper, QStringLiteral("初始化"), QStringLiteral("恢复全部参数为默认值")));
    btnRTPrjInit->hide();
    MK(btnRTPrjAddOnetoWatching, button(pnlWatch_Oper, QStringLiteral(">")));
    MK(btnRTPrjAddtoWatching, button(pnlWatch_Oper, QStringLiteral(">>")));
    MK(btnjDelRTPrjWatching, button(pnlWatch_Oper, QStringLiteral("<")));
    MK(btnjDelAllRTPrjWatching, button(pnlWatch_Oper, QStringLiteral("<<")));
    // The four transfer buttons are hidden at build time but still added to the layout.
    for (QPushButton *b : {btnRTPrjAddOnetoWatching, btnRTPrjAddtoWatching, btnjDelRTPrjWatching, btnjDelAllRTPrjWatching})
        b->hide();
    MK(trRTPrj, groupTree(pnlWatch_Oper));
    for (QWidget *w : std::initializer_list<QWidget *>{btnRTPrjUpdate, chkRTPrj_UpdateAfterSlct, chbRTPrj_MultiWatch,
                                                       lblRTPrj_SlctCnt, chbRTPrjSlctAll, btnRTPrjInit,
                                                       btnRTPrjAddOnetoWatching, btnRTPrjAddtoWatching,
                                                       btnjDelRTPrjWatching, btnjDelAllRTPrjWatching})
        v->addWidget(w);
    v->addWidget(trRTPrj, 1);

    // Same split as the parameter page: a fixed side panel with the group tree, then a value list
    // that stretches.
    MK(sgRTPrj, valueList(tsRTPrj));
    h->addWidget(pnlWatch_Oper);
    h->addWidget(sgRTPrj, 1);
}

void MainWindow::buildPlotPage() {
    auto *v = vbox(tsPlot, 2);

    auto *row1 = new QHBoxLayout;
    MK(btnPlot_Single, button(tsPlot, QStringLiteral("单次触发")));
    MK(btnPlot_Normal, button(tsPlot, QStringLiteral("正常触发")));
    MK(btnPlot_Auto, button(tsPlot, QStringLiteral("自动触发")));
    // The auto-trigger button is the only one of the three shown in bold.
    QFont bf = btnPlot_Auto->font();
    bf.setBold(true);
    btnPlot_Auto->setFont(bf);
    MK(chbPlot_Monitor, check(tsPlot, QStringLiteral("历史")));
    MK(btnPlot_Reset, new QToolButton(tsPlot));
    btnPlot_Reset->setText(QStringLiteral("R"));
    MK(btnPlot_Resume, new QToolButton(tsPlot));
    MK(btnPlot_Save, new QToolButton(tsPlot));
    // The resume and save tool buttons are created but hidden. The reset button shows only the
    // text "R".
    btnPlot_Resume->hide();
    btnPlot_Save->hide();
    MK(stpnPlot_State, pane(tsPlot));
    for (QWidget *w : std::initializer_list<QWidget *>{btnPlot_Single, btnPlot_Normal, btnPlot_Auto, chbPlot_Monitor,
                                                       btnPlot_Reset, btnPlot_Resume, btnPlot_Save})
        row1->addWidget(w);
    // The plot state pane takes all the room left in the first row.
    row1->addWidget(stpnPlot_State, 1);
    v->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    MK(edtPlot_DataLen, intEdit(tsPlot, 10000, 1000, 20000));
    MK(edtPlot_ErrLen, intEdit(tsPlot, 100, 0, 100));
    MK(cbbPlot_TrgCh, combo(tsPlot, {"CH1", "CH2", "CH3", "CH4"}, 0));
    MK(edtPlot_TrgValHigh, num(tsPlot, {1, 0, 0, false, false, QString()}));
    MK(edtPlot_TrgValLow, num(tsPlot, {-1, 0, 0, false, false, QString()}));
    const QList<QPair<QString, QWidget *>> trig{{QStringLiteral("深度"), edtPlot_DataLen},
                                                {QStringLiteral("容错"), edtPlot_ErrLen},
                                                {QStringLiteral("通道"), cbbPlot_TrgCh},
                                                {QStringLiteral("上限"), edtPlot_TrgValHigh},
                                                {QStringLiteral("下限"), edtPlot_TrgValLow}};
    // Each pair becomes a caption followed by its editor. Every editor is capped at 70 pixels, so
    // the whole row stays compact and a stretch fills the rest.
    for (const auto &[text, w] : trig) {
        row2->addWidget(label(tsPlot, text));
        w->setMaximumWidth(70);
        row2->addWidget(w);
    }
    row2->addStretch(1);
    v->addLayout(row2);

    // Channel bars: enable box and register list on the left, read-out on the right.
    auto *bars = new QGridLayout;
    bars->setSpacing(2);
    // These pointer-to-member arrays let one loop build all four channel bars and store each
    // widget into its own member.
    Panel **bar[4] = {&stbPlot_Ch1, &stbPlot_Ch2, &stbPlot_Ch3, &stbPlot_Ch4};
    Panel **sel[4] = {&stbPlot_Ch1Sel, &stbPlot_Ch2Sel, &stbPlot_Ch3Sel, &stbPlot_Ch4Sel};
    QCheckBox **chb[4] = {&chbPlot_Ch1, &chbPlot_Ch2, &chbPlot_Ch3, &chbPlot_Ch4};
    QComboBox **cbb[4] = {&cbbPlot_Ch1, &cbbPlot_Ch2, &cbbPlot_Ch3, &cbbPlot_Ch4};
    StatusPane **val[4] = {&stpnPlot_Ch1Val, &stpnPlot_Ch2Val, &stpnPlot_Ch3Val, &stpnPlot_Ch4Val};
    const QStringList hints{QStringLiteral("第一通道"), QStringLiteral("第二通道"), QStringLiteral("第三通道"),
                            QStringLiteral("第四通道")};
    for (int i = 0; i < 4; ++i) {
        // n counts from 1. For example, i = 0 gives the names "stbPlot_Ch1", "stbPlot_Ch1Sel",
        // "chbPlot_Ch1" and so on.
        const QString n = QString::number(i + 1);
        auto *b = *bar[i] = panel(tsPlot);
        b->setObjectName("stbPlot_Ch" + n);
        b->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        b->setFixedHeight(26);
        auto *s = *sel[i] = panel(b);
        s->setObjectName("stbPlot_Ch" + n + "Sel");
        auto *sh = new QHBoxLayout(s);
        sh->setContentsMargins(2, 1, 2, 1);
        sh->setSpacing(2);
        // Each channel's box starts checked.
        auto *c = *chb[i] = check(s, "CH" + n, true);
        c->setObjectName("chbPlot_Ch" + n);
        auto *cb = *cbb[i] = combo(s);
        cb->setObjectName("cbbPlot_Ch" + n);
        cb->setToolTip(hints[i]);
        cb->setMinimumWidth(20);
        sh->addWidget(c);
        sh->addWidget(cb, 1);
        auto *p = *val[i] = pane(b);
        p->setObjectName("stpnPlot_Ch" + n + "Val");
        p->resize(100, 24);
        // The bar has no layout, so its two children are placed by hand. The selector spans x 0 to
        // 150, and the read-out, 100 wide, spans 160 to 260 with a 10-pixel gap between them.
        s->setGeometry(0, 0, 150, 24);
        p->move(160, 0);
        bars->addWidget(b, i, 0);   // one bar a row: the read-out and the list side by side
    }
    v->addLayout(bars);

    MK(pltPlot, new QCustomPlot(tsPlot));
    pltPlot->xAxis->setLabel(QStringLiteral("Time (ms)"));
    v->addWidget(pltPlot, 1);
    // The cursor strip is a child of the plot and sits outside any layout. It floats over the
    // plot's top-left corner at (0, 3), 240 by 20 pixels.
    MK(stbPlot_XStatus, panel(pltPlot));
    stbPlot_XStatus->setGeometry(0, 3, 240, 20);
    auto *xh = new QHBoxLayout(stbPlot_XStatus);
    xh->setContentsMargins(0, 0, 0, 0);
    MK(stpnPlot_PosCursor1, pane(stbPlot_XStatus));
    xh->addWidget(stpnPlot_PosCursor1);
}

void MainWindow::buildScopePage() {
    auto *v = vbox(tsScope, 2);
    auto *row = new QHBoxLayout;
    MK(btnScope, button(tsScope, QStringLiteral("启 动")));
    MK(btnScope_Cursor, new QToolButton(tsScope));
    btnScope_Cursor->setText(QStringLiteral("光标"));
    MK(btnScope_Editor, new QToolButton(tsScope));
    btnScope_Editor->setText(QStringLiteral("编辑"));
    row->addWidget(btnScope);
    row->addWidget(btnScope_Cursor);
    row->addWidget(btnScope_Editor);
    row->addStretch(1);
    v->addLayout(row);
    MK(iscpScope, new QCustomPlot(tsScope));
    // The scope plot takes all the height below its button row.
    v->addWidget(iscpScope, 1);
}

void MainWindow::buildRegLibPage() {
    auto *v = vbox(tsRegLib, 2);
    MK(cbbRegLibFileName, combo(tsRegLib, {QStringLiteral("请输入寄存器库文件路径...")}, 0));
    v->addWidget(cbbRegLibFileName);

    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    MK(btnRegLibUpdate, button(tsRegLib, QStringLiteral("更新库"), QStringLiteral("从下位机读取寄存器信息")));
    MK(btnRegLibApp, button(tsRegLib, QStringLiteral("应用库"), QStringLiteral("将打开的寄存器库应用为工作库")));
    MK(btnNewRegLibFile, button(tsRegLib, QStringLiteral("新建库"), QStringLiteral("新建一个寄存器库文件")));
    MK(btnSavAsRegLibFile, button(tsRegLib, QStringLiteral("另存库"), QStringLiteral("将打开的寄存器库文件另存为...")));
    MK(btnClrRegLibFile, button(tsRegLib, QStringLiteral("清空库"), QStringLiteral("清空打开的寄存器库")));
    MK(btnClsRegLibFile, button(tsRegLib, QStringLiteral("关闭库"), QStringLiteral("关闭寄存器库")));
    MK(btnOpenRegLibFile, button(tsRegLib, QStringLiteral("打开库"), QStringLiteral("打开寄存器库")));
    for (QPushButton *b : {btnRegLibUpdate, btnRegLibApp, btnNewRegLibFile, btnSavAsRegLibFile, btnClrRegLibFile,
                           btnClsRegLibFile, btnOpenRegLibFile}) {
        // A minimum width of 20 lets all seven buttons shrink enough to share one row.
        b->setMinimumWidth(20);
        row->addWidget(b);
    }
    v->addLayout(row);

    auto *row2 = new QHBoxLayout;
    MK(chbRegLibSlctAll, check(tsRegLib, QStringLiteral("全选")));
    MK(lblNowRegRecPos, label(tsRegLib, QString()));
    MK(stpnRegLibState, pane(tsRegLib, QStringLiteral("库关闭")));
    MK(stpnRegFileModiTime, pane(tsRegLib));
    row2->addWidget(chbRegLibSlctAll);
    // The record-position label and the file-time pane take the spare width. The check box and
    // state pane keep their natural size.
    row2->addWidget(lblNowRegRecPos, 1);
    row2->addWidget(stpnRegLibState);
    row2->addWidget(stpnRegFileModiTime, 1);
    v->addLayout(row2);

    MK(sgRegLib, grid(tsRegLib, 2, 14));
    sgRegLib->setFixedCols(1);
    // As in the working library grid, one fixed column stays in view.
    v->addWidget(sgRegLib, 1);
    MK(stpnOperInfo, pane(tsRegLib));
    // Long operation messages are cut off at the right end.
    stpnOperInfo->setElideMode(Qt::ElideRight);
    v->addWidget(stpnOperInfo);
}

void MainWindow::buildSlavePage() {
    auto *v = vbox(tsSlave);
    MK(pgcSlave, new PageControl(tsSlave));
    v->addWidget(pgcSlave);
    // The first tab's caption comes from the edition. The IAP tab exists in every case but stays
    // hidden unless the edition offers firmware update.
    PAGE(tsSlave_1, pgcSlave, m_edition.slavePageCaption);
    PAGE(tsOption, pgcSlave, QStringLiteral("选项"));
    PAGE(tsIAP, pgcSlave, QStringLiteral("IAP"));
    if (!m_edition.hasFirmwareUpdate) pgcSlave->setTabVisible(tsIAP, false);

    // ---- tsSlave_1: serial port, slave settings, slave information.
    auto *h = new QHBoxLayout(tsSlave_1);
    h->setContentsMargins(4, 4, 4, 4);
    auto *left = new QVBoxLayout;
    h->addLayout(left);

    MK(szpnlCommSet, panel(tsSlave_1));
    szpnlCommSet->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *cg = new QGridLayout(szpnlCommSet);
    cg->setContentsMargins(4, 4, 4, 4);
    QStringList bauds;
    // The baud list holds the text for codes 0 to 15. Its default selection is index 13, so the
    // combo shows whatever baudRateText(13) returns.
    for (int code = 0; code < 16; ++code) bauds << baudRateText(code);
    MK(comcbbPort, combo(szpnlCommSet));
    MK(comcbbBaudRate, combo(szpnlCommSet, bauds, 13));
    // The defaults select "8" data bits (index 3), one stop bit and no parity.
    MK(comcbbDataBits, combo(szpnlCommSet, {"5", "6", "7", "8"}, 3));
    MK(comcbbStopBits, combo(szpnlCommSet, {"1", "1.5", "2"}, 0));
    MK(comcbbParity, combo(szpnlCommSet, {"None", "Odd", "Even", "Mark", "Space"}, 0));
    MK(btnSearchSComm, button(szpnlCommSet, QStringLiteral("扫 描")));
    MK(chbAutoBaudRate, check(szpnlCommSet, QStringLiteral("自动")));
    MK(lblSlv1_ComParams, label(szpnlCommSet, QStringLiteral("COM1(115200,None,8,1) Closed")));
    cg->addWidget(label(szpnlCommSet, QStringLiteral("端口")), 0, 0);
    cg->addWidget(comcbbPort, 0, 1);
    cg->addWidget(btnSearchSComm, 0, 2);
    cg->addWidget(label(szpnlCommSet, QStringLiteral("波特率")), 1, 0);
    cg->addWidget(comcbbBaudRate, 1, 1);
    cg->addWidget(chbAutoBaudRate, 1, 2);
    cg->addWidget(label(szpnlCommSet, QStringLiteral("数据位")), 2, 0);
    cg->addWidget(comcbbDataBits, 2, 1);
    cg->addWidget(label(szpnlCommSet, QStringLiteral("停止位")), 3, 0);
    cg->addWidget(comcbbStopBits, 3, 1);
    cg->addWidget(label(szpnlCommSet, QStringLiteral("校验")), 4, 0);
    cg->addWidget(comcbbParity, 4, 1);
    cg->addWidget(lblSlv1_ComParams, 5, 0, 1, 3);
    left->addWidget(szpnlCommSet);

    MK(szpnlSlaveSet, panel(tsSlave_1));
    szpnlSlaveSet->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *sg = new QGridLayout(szpnlSlaveSet);
    sg->setContentsMargins(4, 4, 4, 4);
    MK(edtSlave_setAddr, intEdit(szpnlSlaveSet, 1, 1, 255));
    MK(edtSlave_setRetry, intEdit(szpnlSlaveSet, 1, 1, 255));
    MK(edtSlave_setPeriod, intEdit(szpnlSlaveSet, 100, 50, 5000));
    MK(cbbSlave_setProtocol, combo(szpnlSlaveSet, {QStringLiteral("Modbus:RTU")}, 0));
    MK(edtSlave_setCtrlAddr, intEdit(szpnlSlaveSet, 7, 0, 65535));
    MK(edtSlave_setCtrlLen, intEdit(szpnlSlaveSet, 1, 1, 4));
    MK(edtSlave_setEEPROMCtrlAddr, intEdit(szpnlSlaveSet, 5, 0, 65535));
    MK(edtVKeyRegAddr, num(szpnlSlaveSet, {6, 0, 0, false, true, QString()}));
    MK(edtSlave_setAlarmListAddr, num(szpnlSlaveSet, {10, 0, 0, false, true, QString()}));
    MK(edtSlave_setStateListAddr, num(szpnlSlaveSet, {11, 0, 0, false, true, QString()}));
    int r = 0;
    // The lambda captures r by reference, so each call fills the next grid row. It adds the
    // caption, the editor and an optional unit label. A hidden row still uses up a row number.
    auto addRow = [&](const QString &caption, QWidget *edit, const QString &unit, bool hidden) {
        QLabel *l = label(szpnlSlaveSet, caption);
        sg->addWidget(l, r, 0);
        sg->addWidget(edit, r, 1);
        QLabel *u = nullptr;
        if (!unit.isEmpty()) sg->addWidget(u = label(szpnlSlaveSet, unit), r, 2);
        if (hidden) {
            l->hide();
            edit->hide();
            if (u) u->hide();
        }
        ++r;
    };
    // Rows 0 to 2 are visible and row 3 (protocol) is hidden. Row 4 holds the column headers and
    // row 5 the control word. The hidden rows then use 6 to 9.
    addRow(QStringLiteral("站号"), edtSlave_setAddr, QString(), false);
    addRow(QStringLiteral("重试"), edtSlave_setRetry, QStringLiteral("次"), false);
    addRow(QStringLiteral("周期"), edtSlave_setPeriod, QStringLiteral("ms"), false);
    addRow(QStringLiteral("协议"), cbbSlave_setProtocol, QString(), true);
    sg->addWidget(label(szpnlSlaveSet, QStringLiteral("地址")), r, 1);
    sg->addWidget(label(szpnlSlaveSet, QStringLiteral("长度")), r, 2);
    ++r;
    // The control word is placed by hand because it has two editors, address and length, which
    // line up under the headers in columns 1 and 2.
    sg->addWidget(label(szpnlSlaveSet, QStringLiteral("控制字")), r, 0);
    sg->addWidget(edtSlave_setCtrlAddr, r, 1);
    sg->addWidget(edtSlave_setCtrlLen, r, 2);
    ++r;
    addRow(QStringLiteral("EEPROM控制"), edtSlave_setEEPROMCtrlAddr, QString(), true);
    addRow(QStringLiteral("虚拟按键"), edtVKeyRegAddr, QString(), true);
    addRow(QStringLiteral("报警列表"), edtSlave_setAlarmListAddr, QString(), true);
    addRow(QStringLiteral("状态列表"), edtSlave_setStateListAddr, QString(), true);
    left->addWidget(szpnlSlaveSet);
    left->addStretch(1);

    auto *right = new QVBoxLayout;
    h->addLayout(right, 1);
    // The info grid is 7 rows by 3 columns, and its widths are set for columns 0 to 2.
    MK(sgSlaveInfo, grid(tsSlave_1, 7, 3));
    sgSlaveInfo->setHeaderRowShown(false);
    sgSlaveInfo->setColWidth(0, 55);
    sgSlaveInfo->setColWidth(1, 265);
    sgSlaveInfo->setColWidth(2, 60);
    sgSlaveInfo->setGridLineColor(clMoneyGreen);
    sgSlaveInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgSlaveInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is 7 × 20 + 4 = 144 pixels. With both scroll bars off, all seven rows show
    // without scrolling.
    sgSlaveInfo->setFixedHeight(7 * 20 + 4);
    MK(btnSlaveInfoUpdate, button(tsSlave_1, QStringLiteral("刷  新"), QStringLiteral("更新下位机信息")));
    right->addWidget(sgSlaveInfo);
    right->addWidget(btnSlaveInfoUpdate, 0, Qt::AlignLeft);
    right->addStretch(1);

    // Sine-table group (hidden): here in this edition, on the plot options
    // page in the 3.40 edition.
    MK(grpbx2, new QGroupBox(QStringLiteral("SIN 表"), tsSlave_1));
    auto *sb = new QGridLayout(grpbx2);
    MK(edtSinTabLen, num(grpbx2, {2048, 0, 0, false, true, QString()}));
    MK(edtSinTabQ, num(grpbx2, {15, 0, 0, false, true, QString()}));
    MK(btnBuildSinTab, button(grpbx2, QStringLiteral("生 成"), QStringLiteral("寻找寄存器库资源文件(.c文件)")));
    sb->addWidget(label(grpbx2, QStringLiteral("表格长度")), 0, 0);
    sb->addWidget(edtSinTabLen, 0, 1);
    sb->addWidget(label(grpbx2, QStringLiteral("Q")), 1, 0);
    sb->addWidget(edtSinTabQ, 1, 1);
    sb->addWidget(btnBuildSinTab, 2, 0, 1, 2);
    grpbx2->hide();
    if (!m_edition.is340) right->addWidget(grpbx2);

    // ---- tsOption: panel bindings.
    auto *og = new QGridLayout(tsOption);
    og->setContentsMargins(6, 6, 6, 6);
    MK(edtBlueSegm, intEdit(tsOption, 112, 0, 65535));
    MK(edtRedSegm, intEdit(tsOption, 112, 0, 65535));
    MK(edtGreenSegm, intEdit(tsOption, 106, 0, 65535));
    MK(edtAnalogOut1, intEdit(tsOption, 112, 0, 65535));
    MK(edtAnalogOut2, intEdit(tsOption, 112, 0, 65535));
    MK(lblBlueSegm, label(tsOption, QStringLiteral("*")));
    MK(lblRedSegm, label(tsOption, QStringLiteral("*")));
    MK(lblGreenSegm, label(tsOption, QStringLiteral("*")));
    MK(lblAnalogOut1, label(tsOption, QStringLiteral("*")));
    MK(lblAnalogOut2, label(tsOption, QStringLiteral("*")));
    r = 0;
    og->addWidget(label(tsOption, QStringLiteral("地址")), r, 1);
    og->addWidget(label(tsOption, QStringLiteral("单位")), r, 2);
    ++r;
    const QList<std::tuple<QString, NumEdit *, QLabel *>> binds{
        {QStringLiteral("蓝数码管"), edtBlueSegm, lblBlueSegm},
        {QStringLiteral("红数码管"), edtRedSegm, lblRedSegm},
        {QStringLiteral("绿数码管"), edtGreenSegm, lblGreenSegm},
        {QStringLiteral("模拟量1"), edtAnalogOut1, lblAnalogOut1},
        {QStringLiteral("模拟量2"), edtAnalogOut2, lblAnalogOut2}};
    for (const auto &[cap, e, u] : binds) {
        og->addWidget(label(tsOption, cap), r, 0);
        og->addWidget(e, r, 1);
        og->addWidget(u, r, 2);
        ++r;
    }
    ++r;
    og->addWidget(label(tsOption, QStringLiteral("地址")), r, 1);
    og->addWidget(label(tsOption, QStringLiteral("下限")), r, 2);
    og->addWidget(label(tsOption, QStringLiteral("上限")), r, 3);
    ++r;
    // A very wide range, ±999999999, used for the slider limits so they are not bounded to a small
    // span.
    const double big = 999999999;
    MK(edtBSliderAddr, intEdit(tsOption, 176, 0, 65535));
    MK(edtRSliderAddr, intEdit(tsOption, 176, 0, 65535));
    MK(edtGSliderAddr, intEdit(tsOption, 176, 0, 65535));
    MK(edtBSliderMin, intEdit(tsOption, -3000, -big, big));
    MK(edtRSliderMin, intEdit(tsOption, -3000, -big, big));
    MK(edtGSliderMin, intEdit(tsOption, -3000, -big, big));
    MK(edtBSliderMax, intEdit(tsOption, 3000, -big, big));
    MK(edtRSliderMax, intEdit(tsOption, 3000, -big, big));
    MK(edtGSliderMax, intEdit(tsOption, 3000, -big, big));
    const QList<std::tuple<QString, NumEdit *, NumEdit *, NumEdit *>> sliders{
        {QStringLiteral("蓝滑动条"), edtBSliderAddr, edtBSliderMin, edtBSliderMax},
        {QStringLiteral("红滑动条"), edtRSliderAddr, edtRSliderMin, edtRSliderMax},
        {QStringLiteral("绿滑动条"), edtGSliderAddr, edtGSliderMin, edtGSliderMax}};
    // The three slider rows take rows 8 to 10, under the second header row at row 7.
    for (const auto &[cap, a, lo, hi] : sliders) {
        og->addWidget(label(tsOption, cap), r, 0);
        og->addWidget(a, r, 1);
        og->addWidget(lo, r, 2);
        og->addWidget(hi, r, 3);
        ++r;
    }
    // Stretching the row after the last slider and the fifth column pushes the whole grid to the
    // top-left of the page.
    og->setRowStretch(r, 1);
    og->setColumnStretch(4, 1);

    // ---- tsIAP: firmware update.
    auto *iv = vbox(tsIAP, 4);
    auto *ir = new QHBoxLayout;
    MK(cbbIAP_hexFileName, combo(tsIAP, {QStringLiteral("请输入.hex文件路径...")}, 0));
    MK(btnIAP_selHexFile, button(tsIAP, QStringLiteral("选择固件...")));
    MK(btnIAP_Prog, button(tsIAP, QStringLiteral("编 程"), QStringLiteral("下载固件到下位机")));
    ir->addWidget(cbbIAP_hexFileName, 1);
    ir->addWidget(btnIAP_selHexFile);
    ir->addWidget(btnIAP_Prog);
    iv->addLayout(ir);
    auto *ic = new QHBoxLayout;
    MK(lblIAP_Cnt, label(tsIAP, QStringLiteral("0")));
    MK(lblHexRec_Cnt, label(tsIAP, QStringLiteral("0")));
    MK(pbIAP_Prog, new QProgressBar(tsIAP));
    pbIAP_Prog->setRange(0, 100);
    // The progress bar starts hidden; the two count labels start at "0".
    pbIAP_Prog->hide();
    ic->addWidget(lblIAP_Cnt);
    ic->addWidget(lblHexRec_Cnt);
    ic->addWidget(pbIAP_Prog, 1);
    ic->addStretch(1);
    iv->addLayout(ic);
    MK(redtIAP_InfoOutput, new QTextEdit(tsIAP));
    redtIAP_InfoOutput->setReadOnly(true);
    // The hex buffer is read-only, does not wrap, and starts hidden. It still sits in the layout
    // below the info output, which takes the spare height.
    MK(redtIAP_hexFiletBuf, new QTextEdit(tsIAP));
    redtIAP_hexFiletBuf->setReadOnly(true);
    redtIAP_hexFiletBuf->setLineWrapMode(QTextEdit::NoWrap);
    redtIAP_hexFiletBuf->hide();
    iv->addWidget(redtIAP_InfoOutput, 1);
    iv->addWidget(redtIAP_hexFiletBuf);
    auto *ip = new QHBoxLayout;
    MK(stpnIAP_hexFileInfo, pane(tsIAP));
    MK(stpnIAP_hexFileModiTime, pane(tsIAP));
    stpnIAP_hexFileInfo->setElideMode(Qt::ElideMiddle);   // a long path keeps its drive and its file name
    // The file info pane gets twice the width of the time pane, with stretch factors 2 and 1.
    ip->addWidget(stpnIAP_hexFileInfo, 2);
    ip->addWidget(stpnIAP_hexFileModiTime, 1);
    iv->addLayout(ip);
}

void MainWindow::buildOtherViewPages() {
    // Alarm text list.
    auto *av = vbox(tsAlmList, 2);
    // Only columns 0, 1 and 3 get explicit widths; column 2 keeps the grid's default width.
    MK(sgSlaveAlarm, grid(tsAlmList, 2, 4));
    sgSlaveAlarm->setColWidth(0, 40);
    sgSlaveAlarm->setColWidth(1, 60);
    sgSlaveAlarm->setColWidth(3, 80);
    MK(btnClrAlarm, button(tsAlmList, QStringLiteral("清除报警")));
    av->addWidget(sgSlaveAlarm, 1);
    av->addWidget(btnClrAlarm, 0, Qt::AlignLeft);

    // Common states.
    auto *nv = vbox(tsNormalState);
    MK(sgNormalMonitor, valueList(tsNormalState));
    nv->addWidget(sgNormalMonitor);

    // Special-function windows.
    auto spcPage = [](QWidget *page, GridView *&list, QPushButton *&b1, QPushButton *&b2, QPushButton *&b3,
                          QProgressBar *&bar, StatusPane *&val, int n) {
        const QString w = QString::number(n);
        auto *h = new QHBoxLayout(page);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        list = valueList(page);
        // The object names are built from n. For example, n = 2 gives "sgSpcWindow2", "btnS2F1"
        // and "pbSpcProgBar2".
        list->setObjectName("sgSpcWindow" + w);
        h->addWidget(list, 1);
        auto *side = new QWidget(page);
        side->setFixedWidth(120);
        auto *sv = vbox(side, 2);
        // Only window 1 gets the six guide labels. They are plain char literals, so fromUtf8 turns
        // them into text.
        if (n == 1) {
            for (const char *t : {"自学习5步流程：", "1、卸掉负载", "2、确定P247、P253", "3、自 学 习", "4、保存结果",
                                  "5、启动电机"})
                sv->addWidget(label(side, QString::fromUtf8(t)));
            sv->addSpacing(6);
        }
        b1 = button(side, "S" + w + "F1");
        b1->setObjectName("btnS" + w + "F1");
        b2 = button(side, "S" + w + "F2");
        b2->setObjectName("btnS" + w + "F2");
        // The second button of each window is hidden. The progress bar is hidden too and shows no
        // text.
        b2->hide();
        b3 = button(side, "S" + w + "F3");
        b3->setObjectName("btnS" + w + "F3");
        bar = new QProgressBar(side);
        bar->setObjectName("pbSpcProgBar" + w);
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->hide();
        val = pane(side, QString(), QStringLiteral("点击查看状态列表"));
        val->setObjectName("rzspSpcProgBar" + w + "Val");
        for (QWidget *x : std::initializer_list<QWidget *>{b1, b2, b3, bar, val}) sv->addWidget(x);
        // The closing stretch is the last item in the side column. The caller relies on that when
        // it inserts widgets afterwards.
        sv->addStretch(1);
        h->addWidget(side);
        return sv;
    };
    spcPage(tsSpcWindow1, sgSpcWindow1, btnS1F1, btnS1F2, btnS1F3, pbSpcProgBar1, rzspSpcProgBar1Val, 1);
    QVBoxLayout *sv2 =
        spcPage(tsSpcWindow2, sgSpcWindow2, btnS2F1, btnS2F2, btnS2F3, pbSpcProgBar2, rzspSpcProgBar2Val, 2);
    MK(btnImportPrm2, button(tsSpcWindow2, QStringLiteral("导入参数"), QStringLiteral("把备份参数值下载到从机")));
    // Inserting at count() − 1 puts the button just before the trailing stretch. Window 2 has b1,
    // b2, b3, the bar, the pane and the stretch, six items in all, so the insert goes at index 5,
    // under the status pane.
    sv2->insertWidget(sv2->count() - 1, btnImportPrm2);

    // Buffer page.
    auto *bv = vbox(tsBuf);
    // The buffer page holds a single text edit that fills it.
    MK(redtBuf, new QTextEdit(tsBuf));
    bv->addWidget(redtBuf);
}

}  // namespace kel
