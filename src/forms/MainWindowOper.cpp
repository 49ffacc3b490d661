// The operation area of the main window: its page control and pages.

#include "MainWindow.h"

#include "FormBuild.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kel {

using namespace build;

// Builds one page of the page control pc and stores it in the member. The member's own name is
// turned into text by #member and passed to page(), so PAGE(tsCmd, ...) passes "tsCmd". Each page
// member must be built this way before any later code lays widgets out on it.
#define PAGE(member, pc, caption) (member = ::kel::build::page((pc), #member, (caption)))

namespace {

// Creating the layout with w as its parent installs it as w's layout. The margin applies to all
// four sides. Callers that pass no values get no margin and 2 pixels between items; several pages
// pass 2 to get a small border.
QVBoxLayout *vbox(QWidget *w, int margin = 0, int spacing = 2) {
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(margin, margin, margin, margin);
    v->setSpacing(spacing);
    return v;
}

// Numbers shown with up to seven decimals.
const QString kSevenDecimals = QStringLiteral("0.#######");

// Sets the object name and hands back the same pointer, so a widget can be named, stored in a
// member and added to a layout in one expression. The loops below build these names to match the
// members they fill: for i = 0, n is "1", which gives "cbbPlot_Ch1_Math" for cbbPlot_Ch1_Math.
template <class T>
T *nameAs(T *w, const QString &name) {
    w->setObjectName(name);
    return w;
}

}  // namespace

// Builds a panel of fixed width holding a page control with eight pages, then fills each page. The
// plot-option and scope-option pages are filled by buildPlotOptPage and buildScopeOptPage. Those
// two calls need tsPlotOpt and tsScopeOpt to exist already, so the PAGE lines must come before
// them.
void MainWindow::buildOperArea(QWidget *parent) {
    MK(szpnlOper, panel(parent));
    // A fixed width of 331 pixels keeps the panel from growing or shrinking with the window.
    // Several widths below, such as the 20-pixel minimums and the 70-pixel slider edits, are set
    // so rows fit inside it.
    szpnlOper->setFixedWidth(331);
    auto *v = vbox(szpnlOper);
    MK(pgcOper, new PageControl(szpnlOper));
    v->addWidget(pgcOper);

    // The sections below lay out into these page members, so all eight PAGE lines must run before
    // them.
    PAGE(tsAssignMonitor, pgcOper, QStringLiteral("常用参数"));
    PAGE(tsRegLibSet, pgcOper, QStringLiteral("记录编辑"));
    PAGE(tsRegLibInput, pgcOper, QStringLiteral("信息入库"));
    PAGE(tsPlotOpt, pgcOper, QStringLiteral("监视选项"));
    PAGE(tsScopeOpt, pgcOper, QStringLiteral("示波器控制"));
    PAGE(tsParaBak, pgcOper, QStringLiteral("备份参数"));
    PAGE(tsCmd, pgcOper, QStringLiteral("常用命令"));
    PAGE(tsRegInfo, pgcOper, QStringLiteral("项目信息"));

    // ---- Common parameters.
    auto *am = vbox(tsAssignMonitor);
    // Stretch factor 1 lets the grid take all the height the check-box row and the label below it
    // leave over.
    MK(sgAssignMonitor, grid(tsAssignMonitor, 2, 9));
    sgAssignMonitor->setFixedCols(2);
    am->addWidget(sgAssignMonitor, 1);
    auto *amr = new QHBoxLayout;
    MK(chbAssignMonitor_MultiWatch, check(tsAssignMonitor, QStringLiteral("监听")));
    // With auto-fill on, the check box paints its background from its palette. A background colour
    // set there is therefore shown instead of being left to the parent.
    chbAssignMonitor_MultiWatch->setAutoFillBackground(true);
    MK(chbAssignMonitor_SlctAll, check(tsAssignMonitor, QStringLiteral("全选")));
    MK(lblAssignMonitor_HistVal, new ElidedLabel(QStringLiteral("..."), tsAssignMonitor));
    lblAssignMonitor_HistVal->setElideMode(Qt::ElideRight);   // a cut range ends in "…", whole on hover
    lblAssignMonitor_HistVal->setToolTip(QStringLiteral("历史极值"));
    // The label's font is copied, underlined and set back, and its palette's text colour is set to
    // clBlue. The label reads as underlined blue text.
    QFont uf = lblAssignMonitor_HistVal->font();
    uf.setUnderline(true);
    lblAssignMonitor_HistVal->setFont(uf);
    QPalette up = lblAssignMonitor_HistVal->palette();
    up.setColor(QPalette::WindowText, clBlue);
    lblAssignMonitor_HistVal->setPalette(up);
    amr->addWidget(chbAssignMonitor_MultiWatch);
    amr->addWidget(chbAssignMonitor_SlctAll);
    // The stretch pushes both check boxes to the left edge of the row.
    amr->addStretch(1);
    am->addLayout(amr);
    am->addWidget(lblAssignMonitor_HistVal);   // a line of its own: a 32-bit range fits whole

    // ---- Record editor.
    auto *rg = new QGridLayout(tsRegLibSet);
    rg->setContentsMargins(4, 4, 4, 4);
    rg->setVerticalSpacing(2);
    // A number too long for its edit shows its start and magnitude, whole on hover.
    auto numberEdit = [this] {
        // Each call makes a new edit on tsRegLibSet with the same settings. The six numeric fields
        // below therefore look and behave alike.
        NumEdit *e = num(tsRegLibSet, {0, 0, 0, false, false, QStringLiteral("0;-0")});
        e->setCutWhenIdle(true);
        return e;
    };
    MK(lbledtRegName, new QLineEdit(tsRegLibSet));
    MK(lbledtRegAliasName, new QLineEdit(tsRegLibSet));
    MK(edtRegSize, numberEdit());
    MK(edtRegAddr, numberEdit());
    MK(edtRegVAddr, numberEdit());
    MK(edtRegMinVal, numberEdit());
    MK(edtRegDftVal, numberEdit());
    MK(edtRegMaxVal, numberEdit());
    // Anything that reads this combo's selection by position depends on the order of this list.
    // Inserting or removing an entry shifts every entry after it.
    MK(cbbRegWatchMode,
       combo(tsRegLibSet,
             {"REG_SEE",   "REG_SET",   "_REG_SEE",  "_REG_SET",  "REG_NSEE",  "REG_ASET",  "_REG_NSEE", "_REG_ASET",
              "REG_CTL",   "REG_EEC",   "REG_KEY",   "REG_ALM",   "REG_STA",   "ARR_SEE",   "ARR_SET",   "ARR_1SET",
              "ARR_2SET",  "ARR_4SET",  "ARR_1SEE",  "ARR_2SEE",  "ARR_4SEE",  "_ARR_1SET", "_ARR_2SET", "_ARR_4SET",
              "_ARR_1SEE", "_ARR_2SEE", "_ARR_4SEE", "ARR_SWV",   "ARR_SWA",   "ARR_HWV",   "ARR_MCT",   "ARR_FUN",
              "ARR_FTD",   "ARR_FTN",   "ARR_WAV",   "REG_RSV",   "REG_IST",   "REG_OST",   "REG_IIV",   "REG_OIV",
              "FREG_SET",  "FREG_SEE",  "FREG_ASET", "FREG_NSEE"}));
    MK(lbledtRegUnit, new QLineEdit(tsRegLibSet));
    MK(lbledtRegGroup, new QLineEdit(tsRegLibSet));
    MK(lbledtRegRemark, new QLineEdit(tsRegLibSet));
    MK(chbRegName, check(tsRegLibSet, QStringLiteral("寄存器名")));
    MK(chbRegAliasName, check(tsRegLibSet, QStringLiteral("寄存器别名")));
    MK(chbRegSize, check(tsRegLibSet, QStringLiteral("存储长度")));
    MK(chbRegAddr, check(tsRegLibSet, QStringLiteral("地址")));
    MK(chbRegVAddr, check(tsRegLibSet, QStringLiteral("虚拟地址")));
    MK(chbRegMinVal, check(tsRegLibSet, QStringLiteral("最小值")));
    MK(chbRegDftVal, check(tsRegLibSet, QStringLiteral("默认值")));
    MK(chbRegMaxVal, check(tsRegLibSet, QStringLiteral("最大值")));
    MK(chbRegWatchMode, check(tsRegLibSet, QStringLiteral("监控模式")));
    MK(chbRegUnit, check(tsRegLibSet, QStringLiteral("单位")));
    MK(chbRegGroup, check(tsRegLibSet, QStringLiteral("分类")));
    MK(chbRegRemark, check(tsRegLibSet, QStringLiteral("备注")));
    MK(lblPhyAddr, label(tsRegLibSet, QStringLiteral("00000000")));
    // The order of this list is the row order of the editor. Each check box is paired with the
    // input it sits beside.
    const QList<QPair<QCheckBox *, QWidget *>> fields{
        {chbRegName, lbledtRegName},       {chbRegAliasName, lbledtRegAliasName}, {chbRegSize, edtRegSize},
        {chbRegAddr, edtRegAddr},          {chbRegVAddr, edtRegVAddr},            {chbRegMinVal, edtRegMinVal},
        {chbRegDftVal, edtRegDftVal},      {chbRegMaxVal, edtRegMaxVal},          {chbRegWatchMode, cbbRegWatchMode},
        {chbRegUnit, lbledtRegUnit},       {chbRegGroup, lbledtRegGroup},         {chbRegRemark, lbledtRegRemark}};
    // r keeps counting after the loop. The 12 field rows take rows 0 to 11, so the batch check box
    // goes on row 12, the buttons on row 13, and the stretch on row 14.
    int r = 0;
    for (const auto &[box, input] : fields) {
        rg->addWidget(box, r, 0);
        // The address input spans only column 1, so lblPhyAddr fits beside it in column 2. Every
        // other input spans columns 1 and 2. For example, chbRegAddr is the fourth pair, so
        // edtRegAddr goes to row 3, column 1, and lblPhyAddr to row 3, column 2.
        rg->addWidget(input, r, 1, 1, box == chbRegAddr ? 1 : 2);
        if (box == chbRegAddr) rg->addWidget(lblPhyAddr, r, 2);
        ++r;
    }
    MK(chkLib_ModiSlcts, check(tsRegLibSet, QStringLiteral("批量修改"), true));
    // The batch-edit check box starts disabled. It can only be used once other code enables it.
    chkLib_ModiSlcts->setEnabled(false);
    MK(btnNewRegRec, button(tsRegLibSet, QStringLiteral("新增记录")));
    MK(btnModiRegRec, button(tsRegLibSet, QStringLiteral("修改记录")));
    MK(btnDelRegRec, button(tsRegLibSet, QStringLiteral("删除记录")));
    rg->addWidget(chkLib_ModiSlcts, r++, 0, 1, 3);
    auto *rb = new QHBoxLayout;
    rb->addWidget(btnNewRegRec);
    rb->addWidget(btnModiRegRec);
    rb->addWidget(btnDelRegRec);
    rg->addLayout(rb, r++, 0, 1, 3);
    // The stretch goes to the empty row after the buttons, which keeps every row packed at the
    // top. Stretching column 1 gives the inputs all the spare width.
    rg->setRowStretch(r, 1);
    rg->setColumnStretch(1, 1);

    // ---- Register import and source export.
    auto *ri = vbox(tsRegLibInput, 2);
    auto *rir = new QHBoxLayout;
    MK(cbbRegInfoFileName, combo(tsRegLibInput, {QStringLiteral("请输入寄存器信息源文件路径...")}, 0));
    MK(btnOpenRegInfoFile, button(tsRegLibInput, QStringLiteral("..."), QStringLiteral("寻找寄存器库资源文件(.c文件)")));
    // The browse button is held at 30 pixels. The combo may shrink to 20 pixels and has stretch 1,
    // so it takes whatever width is left in the fixed-width panel.
    btnOpenRegInfoFile->setFixedWidth(30);
    cbbRegInfoFileName->setMinimumWidth(20);
    rir->addWidget(cbbRegInfoFileName, 1);
    rir->addWidget(btnOpenRegInfoFile);
    ri->addLayout(rir);
    auto *rib = new QHBoxLayout;
    MK(btnRegLibInput, button(tsRegLibInput, QStringLiteral("入库"), QStringLiteral("解析资源文件并添加到寄存器库")));
    MK(btnRegLibBufClr, button(tsRegLibInput, QStringLiteral("清空缓冲"), QStringLiteral("清空缓冲区中的内容")));
    MK(btnClrComment, button(tsRegLibInput, QStringLiteral("清除注释"), QStringLiteral("清除缓冲区的注释部分")));
    rib->addWidget(btnRegLibInput);
    rib->addWidget(btnRegLibBufClr);
    rib->addWidget(btnClrComment);
    ri->addLayout(rib);
    auto *ric = new QHBoxLayout;
    MK(chbRegInfoAutoReload, check(tsRegLibInput, QStringLiteral("自动重载"), true));
    MK(chbRegLibClr, check(tsRegLibInput, QStringLiteral("入库前清空库"), true));
    ric->addWidget(chbRegInfoAutoReload);
    ric->addWidget(chbRegLibClr);
    ric->addStretch(1);
    ri->addLayout(ric);
    auto *rie = new QHBoxLayout;
    MK(btnRegFileOrder, button(tsRegLibInput, QStringLiteral("自动规整"), QStringLiteral("清空缓冲区中的内容")));
    MK(btnGenLiteRegsFile, button(tsRegLibInput, QStringLiteral("简 略"), QStringLiteral("清空缓冲区中的内容")));
    // The button is still created, so its member is never null, but it starts disabled and hidden.
    btnGenLiteRegsFile->setEnabled(false);
    btnGenLiteRegsFile->hide();
    MK(chkGenEEPROMAddr, check(tsRegLibInput, QStringLiteral("自动生成EEPROM地址"), true,
                               QStringLiteral("生成面向用户的寄存器库")));
    rie->addWidget(btnRegFileOrder);
    rie->addWidget(btnGenLiteRegsFile);
    // Stretch 1 gives the EEPROM check box the rest of the row after the two buttons.
    rie->addWidget(chkGenEEPROMAddr, 1);
    ri->addLayout(rie);
    MK(redtRegLibInputBuf, new QTextEdit(tsRegLibInput));
    // No wrapping and scroll bars that are always on keep each source line on one line, at a
    // steady view width. Rich text is refused, so pasted content arrives as plain text.
    redtRegLibInputBuf->setLineWrapMode(QTextEdit::NoWrap);
    redtRegLibInputBuf->setAcceptRichText(false);
    redtRegLibInputBuf->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    redtRegLibInputBuf->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ri->addWidget(redtRegLibInputBuf, 1);

    // These two calls fill tsPlotOpt and tsScopeOpt, which the PAGE lines above created.
    buildPlotOptPage();
    buildScopeOptPage();

    // ---- Backup grid.
    auto *pb = vbox(tsParaBak);
    // The backup page holds only this grid. Its first 2 columns are fixed, as on the
    // common-parameters page.
    MK(sgParaBak, grid(tsParaBak, 2, 9));
    sgParaBak->setFixedCols(2);
    pb->addWidget(sgParaBak);

    // ---- Commands and sliders.
    auto *cv = vbox(tsCmd, 2);
    // The command grid takes all spare height. The slider block below keeps only the height it
    // needs.
    MK(sgCmd, grid(tsCmd, 2, 9));
    sgCmd->setFixedCols(2);
    cv->addWidget(sgCmd, 1);
    auto *sg = new QGridLayout;
    sg->setSpacing(2);
    // Each slider has a numeric edit and a label, created here and placed by the loop below.
    MK(isldB, new ValueSlider(tsCmd));
    MK(isldR, new ValueSlider(tsCmd));
    MK(isldG, new ValueSlider(tsCmd));
    MK(edtBSld, num(tsCmd, {0, 0, 0, false, false, QStringLiteral("0.##")}));
    MK(edtRSld, num(tsCmd, {0, 0, 0, false, false, QStringLiteral("0.##")}));
    MK(edtGSld, num(tsCmd, {0, 0, 0, false, false, QStringLiteral("0.##")}));
    MK(lblBSld, label(tsCmd, QStringLiteral("*")));
    MK(lblRSld, label(tsCmd, QStringLiteral("*")));
    MK(lblGSLd, label(tsCmd, QStringLiteral("*")));
    // Each tuple fills one row of sg: caption in column 0, slider in column 1, edit in column 2,
    // label in column 3. The rows are blue, red and green, in that order.
    const QList<std::tuple<QString, ValueSlider *, NumEdit *, QLabel *>> sl{
        {QStringLiteral("蓝"), isldB, edtBSld, lblBSld},
        {QStringLiteral("红"), isldR, edtRSld, lblRSld},
        {QStringLiteral("绿"), isldG, edtGSld, lblGSLd}};
    // r is reused from the record editor. It is reset because sg is a new layout whose rows start
    // at 0.
    r = 0;
    for (const auto &[cap, s, e, u] : sl) {
        // A fixed 70-pixel edit leaves the rest of the row to the slider, whose column gets the
        // stretch below.
        e->setFixedWidth(70);
        sg->addWidget(label(tsCmd, cap), r, 0);
        sg->addWidget(s, r, 1);
        sg->addWidget(e, r, 2);
        sg->addWidget(u, r, 3);
        ++r;
    }
    sg->setColumnStretch(1, 1);
    cv->addLayout(sg);

    // ---- Register detail and bit view.
    auto *iv = vbox(tsRegInfo, 2);
    // The detail text is read-only and takes all spare height. The bit grid under it keeps its own
    // size.
    MK(redtRegInfo, new QTextEdit(tsRegInfo));
    redtRegInfo->setReadOnly(true);
    iv->addWidget(redtRegInfo, 1);
    MK(sgBit, grid(tsRegInfo, 3, 17));
    // The grid is display only. Selection is off and any selection is cleared, it takes no focus,
    // and both scroll bars are off, so clicks and keys cannot change what it shows.
    sgBit->setFixedCols(1);
    sgBit->setHeaderRowShown(false);   // its first row, the bit numbers, is painted as a fixed row
    sgBit->setSelectionMode(QAbstractItemView::NoSelection);
    sgBit->clearSelection();
    sgBit->setFocusPolicy(Qt::NoFocus);
    sgBit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgBit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    iv->addWidget(sgBit);
    // The register-info grid and the bit edit are added to the layout but start hidden. They take
    // no space until other code shows them.
    MK(sgRegInfo, grid(tsRegInfo, 13, 2));
    sgRegInfo->setHeaderRowShown(false);
    sgRegInfo->hide();
    iv->addWidget(sgRegInfo);
    MK(edtBitShow, num(tsRegInfo, {0, 0, 0, false, false, QString()}));
    edtBitShow->hide();
    iv->addWidget(edtBitShow);
}

// Fills the plot-option page with a nested page control of seven pages: state, arithmetic, filter,
// bit mode, range, zoom and data. The data page is built like the others but its tab is hidden.
// Most pages repeat one row per channel for CH1 to CH4, filled by loops over arrays of member
// addresses.
void MainWindow::buildPlotOptPage() {
    auto *v = vbox(tsPlotOpt);
    MK(pgcPlotOpt, new PageControl(tsPlotOpt));
    v->addWidget(pgcPlotOpt, 1);
    PAGE(tsPlotState, pgcPlotOpt, QStringLiteral("状态"));
    PAGE(tsPlotOpt_Math, pgcPlotOpt, QStringLiteral("运算"));
    PAGE(tsPlotOpt_Filter, pgcPlotOpt, QStringLiteral("滤波"));
    PAGE(tsPlotOpt_Bit, pgcPlotOpt, QStringLiteral("位方式"));
    PAGE(tsPlotOpt_Range, pgcPlotOpt, QStringLiteral("量程"));
    PAGE(tsPlotOpt_Zoom, pgcPlotOpt, QStringLiteral("缩放"));
    PAGE(tsPlotData, pgcPlotOpt, QStringLiteral("数据"));
    // The data page and its grid are still built at the end of this method. Hiding only the tab
    // keeps the page out of the user's reach while its member stays usable.
    pgcPlotOpt->setTabVisible(tsPlotData, false);

    // State: statistics grid and the exchange panes.
    auto *sv = vbox(tsPlotState, 2);
    MK(sgPlotState, grid(tsPlotState, 8, 5));
    sgPlotState->setFixedCols(1);
    sv->addWidget(sgPlotState, 1);
    auto *sp = new QGridLayout;
    sp->setSpacing(2);
    MK(stpnPlot_DataLen, pane(tsPlotState));
    MK(stpnPlot_XTime, pane(tsPlotState));
    MK(stpnPlot_TotalDataNB, pane(tsPlotState));
    MK(stpnPlot_TotalXTime, pane(tsPlotState));
    MK(stpnPlot_TrgCh, pane(tsPlotState));
    MK(stpnPlot_TrgVal, pane(tsPlotState));
    MK(stpnPlot_DataIndx, pane(tsPlotState));
    // The seven panes sit two to a row over four rows. The last pane, stpnPlot_DataIndx, spans
    // both columns of row 3.
    sp->addWidget(stpnPlot_DataLen, 0, 0);
    sp->addWidget(stpnPlot_XTime, 0, 1);
    sp->addWidget(stpnPlot_TotalDataNB, 1, 0);
    sp->addWidget(stpnPlot_TotalXTime, 1, 1);
    sp->addWidget(stpnPlot_TrgCh, 2, 0);
    sp->addWidget(stpnPlot_TrgVal, 2, 1);
    sp->addWidget(stpnPlot_DataIndx, 3, 0, 1, 2);
    sv->addLayout(sp);

    // buildScopeOptPage builds its own copy of this same five-item list for the scope's arithmetic
    // combos.
    const QStringList mathItems{QStringLiteral("无"), QStringLiteral("加"), QStringLiteral("减"), QStringLiteral("乘"),
                                QStringLiteral("除")};

    // Arithmetic.
    auto *mg = new QGridLayout(tsPlotOpt_Math);
    // Row 0 holds the column headers, and channel i + 1 goes on row i + 1. The stretch on row 5
    // then packs the four channel rows at the top.
    mg->addWidget(label(tsPlotOpt_Math, QStringLiteral("运算")), 0, 1);
    mg->addWidget(label(tsPlotOpt_Math, QStringLiteral("有符号")), 0, 3);
    // These arrays hold the addresses of member pointers, so one loop can create a channel's
    // widgets and store each in its own member. Index i is channel i + 1.
    QComboBox **mcb[4] = {&cbbPlot_Ch1_Math, &cbbPlot_Ch2_Math, &cbbPlot_Ch3_Math, &cbbPlot_Ch4_Math};
    NumEdit **med[4] = {&edtPlot_Ch1_Math, &edtPlot_Ch2_Math, &edtPlot_Ch3_Math, &edtPlot_Ch4_Math};
    QCheckBox **msg[4] = {&chbPlot_Ch1_Sign, &chbPlot_Ch2_Sign, &chbPlot_Ch3_Sign, &chbPlot_Ch4_Sign};
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        mg->addWidget(label(tsPlotOpt_Math, "CH" + n), i + 1, 0);
        // The assignment inside addWidget stores the new widget in its member and then adds it to
        // the grid, so member and layout always refer to the same widget.
        mg->addWidget(*mcb[i] = nameAs(combo(tsPlotOpt_Math, mathItems, 0), "cbbPlot_Ch" + n + "_Math"), i + 1, 1);
        mg->addWidget(*med[i] = nameAs(num(tsPlotOpt_Math, {0, 0, 0, false, false, QString()}), "edtPlot_Ch" + n + "_Math"),
                      i + 1, 2);
        mg->addWidget(*msg[i] = nameAs(check(tsPlotOpt_Math, "CH" + n), "chbPlot_Ch" + n + "_Sign"), i + 1, 3);
    }
    mg->setRowStretch(5, 1);

    // Filter.
    auto *fg = new QGridLayout(tsPlotOpt_Filter);
    fg->addWidget(label(tsPlotOpt_Filter, QStringLiteral("滤波")), 0, 1);
    fg->addWidget(label(tsPlotOpt_Filter, QStringLiteral("相位增益(Q)")), 0, 2);
    fg->addWidget(label(tsPlotOpt_Filter, QStringLiteral("幅值增益(R)")), 0, 3);
    // The member names mix "CH" and "Ch". Each object name string copies its own member's casing,
    // such as "cbbPlot_CH1_OperOpt" beside "edtPlot_Ch1_Kalm_Q", and edits must keep the two in
    // step.
    QComboBox **fcb[4] = {&cbbPlot_CH1_OperOpt, &cbbPlot_CH2_OperOpt, &cbbPlot_CH3_OperOpt, &cbbPlot_CH4_OperOpt};
    NumEdit **fq[4] = {&edtPlot_Ch1_Kalm_Q, &edtPlot_Ch2_Kalm_Q, &edtPlot_Ch3_Kalm_Q, &edtPlot_Ch4_Kalm_Q};
    NumEdit **fr[4] = {&edtPlot_Ch1_Kalm_R, &edtPlot_Ch2_Kalm_R, &edtPlot_Ch3_Kalm_R, &edtPlot_Ch4_Kalm_R};
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        fg->addWidget(label(tsPlotOpt_Filter, "CH" + n), i + 1, 0);
        fg->addWidget(*fcb[i] = nameAs(combo(tsPlotOpt_Filter, {QStringLiteral("无"), QStringLiteral("自适应滤波")}, 0),
                                       "cbbPlot_CH" + n + "_OperOpt"),
                      i + 1, 1);
        fg->addWidget(*fq[i] = nameAs(num(tsPlotOpt_Filter, {0, 0, 0, false, false, QString()}),
                                      "edtPlot_Ch" + n + "_Kalm_Q"),
                      i + 1, 2);
        fg->addWidget(*fr[i] = nameAs(num(tsPlotOpt_Filter, {0, 0, 0, false, false, QString()}),
                                      "edtPlot_Ch" + n + "_Kalm_R"),
                      i + 1, 3);
    }
    fg->setRowStretch(5, 1);

    // Bit mode.
    auto *bg = new QGridLayout(tsPlotOpt_Bit);
    bg->addWidget(label(tsPlotOpt_Bit, QStringLiteral("屏蔽值")), 0, 1);
    bg->addWidget(label(tsPlotOpt_Bit, QStringLiteral("右移位数")), 0, 2);
    // The bit-mode page has no channel labels. The per-channel check box in column 0 carries the
    // "CHn" caption instead.
    QCheckBox **be[4] = {&chbPlot_CH1_BitEn, &chbPlot_CH2_BitEn, &chbPlot_CH3_BitEn, &chbPlot_CH4_BitEn};
    NumEdit **bm[4] = {&edtPlot_CH1_BitMask, &edtPlot_CH2_BitMask, &edtPlot_CH3_BitMask, &edtPlot_CH4_BitMask};
    NumEdit **bs[4] = {&edtPlot_CH1_BitShift, &edtPlot_CH2_BitShift, &edtPlot_CH3_BitShift, &edtPlot_CH4_BitShift};
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        bg->addWidget(*be[i] = nameAs(check(tsPlotOpt_Bit, "CH" + n), "chbPlot_CH" + n + "_BitEn"), i + 1, 0);
        bg->addWidget(*bm[i] = nameAs(num(tsPlotOpt_Bit, {1, 0, 0, false, true, QString()}), "edtPlot_CH" + n + "_BitMask"),
                      i + 1, 1);
        bg->addWidget(*bs[i] = nameAs(num(tsPlotOpt_Bit, {0, 0, 0, false, true, QString()}), "edtPlot_CH" + n + "_BitShift"),
                      i + 1, 2);
    }
    bg->setRowStretch(5, 1);
    // The earlier edition keeps the (hidden) sine-table group on this page.
    if (m_edition.is340) {
        // grpbx2 is created elsewhere and moved onto this page. It is hidden and placed on row 6,
        // below the stretch row 5, across three columns.
        grpbx2->setParent(tsPlotOpt_Bit);
        grpbx2->hide();
        bg->addWidget(grpbx2, 6, 0, 1, 3);
    }

    // Ranges.
    auto *rgl = new QGridLayout(tsPlotOpt_Range);
    // The auto-range check box spans the first two columns of row 0. The column headers are on row
    // 1, the time row is row 2, channels take rows 3 to 6, and row 7 stretches.
    MK(chbPlot_AutoSpan, check(tsPlotOpt_Range, QStringLiteral("自动量程"), true));
    rgl->addWidget(chbPlot_AutoSpan, 0, 0, 1, 2);
    rgl->addWidget(label(tsPlotOpt_Range, QStringLiteral("最小")), 1, 1);
    rgl->addWidget(label(tsPlotOpt_Range, QStringLiteral("量程")), 1, 2);
    // A range too long for its edit shows its start and magnitude, whole on
    // hover, as the record editor's numbers do; a tiny one keeps its digits
    // in the exponent form instead of reading 0.
    auto rangeEdit = [this](double value) {
        // Every range edit uses the seven-decimal format and the same display settings. Only the
        // starting value differs per call.
        NumEdit *e = num(tsPlotOpt_Range, {0, 0, 0, false, false, kSevenDecimals});
        e->setExponentAtExtremes(true);
        e->setCutWhenIdle(true);
        e->setValue(value);
        return e;
    };
    // The time axis minimum starts at 0 and is disabled, so only its span can be edited here.
    MK(edtPlot_X_Min, rangeEdit(0));
    edtPlot_X_Min->setEnabled(false);
    MK(edtPlot_X_Span, rangeEdit(100));
    MK(btnPlot_X_RstRange, button(tsPlotOpt_Range, QStringLiteral("复 位")));
    rgl->addWidget(label(tsPlotOpt_Range, QStringLiteral("TIM")), 2, 0);
    rgl->addWidget(edtPlot_X_Min, 2, 1);
    rgl->addWidget(edtPlot_X_Span, 2, 2);
    rgl->addWidget(btnPlot_X_RstRange, 2, 3);
    NumEdit **rmin[4] = {&edtPlot_CH1_Min, &edtPlot_CH2_Min, &edtPlot_CH3_Min, &edtPlot_CH4_Min};
    NumEdit **rspan[4] = {&edtPlot_CH1_Span, &edtPlot_CH2_Span, &edtPlot_CH3_Span, &edtPlot_CH4_Span};
    QPushButton **rrst[4] = {&btnPlot_CH1_RstRange, &btnPlot_CH2_RstRange, &btnPlot_CH3_RstRange, &btnPlot_CH4_RstRange};
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        rgl->addWidget(label(tsPlotOpt_Range, "CH" + n), i + 3, 0);
        // Each channel starts with a minimum of 0 and a span of 100, the same as the time row.
        rgl->addWidget(*rmin[i] = nameAs(rangeEdit(0), "edtPlot_CH" + n + "_Min"), i + 3, 1);
        rgl->addWidget(*rspan[i] = nameAs(rangeEdit(100), "edtPlot_CH" + n + "_Span"), i + 3, 2);
        rgl->addWidget(*rrst[i] = nameAs(button(tsPlotOpt_Range, QStringLiteral("复 位")), "btnPlot_CH" + n + "_RstRange"),
                       i + 3, 3);
    }
    rgl->setRowStretch(7, 1);

    // Zoom.
    auto *zg = new QGridLayout(tsPlotOpt_Zoom);
    // All five radio buttons share the parent tsPlotOpt_Zoom. Qt radio buttons are auto-exclusive
    // by default, so checking one unchecks the others; TIM starts checked.
    MK(rbPlot_X_Span, new QRadioButton(QStringLiteral("TIM"), tsPlotOpt_Zoom));
    rbPlot_X_Span->setChecked(true);
    // The time edit and each channel's scale edit are given 100, 100 and 500, the same numbers as
    // the knob's range and starting value below.
    MK(edtPlot_X_SpanScale, num(tsPlotOpt_Zoom, {100, 100, 500, false, false, QString()}));
    zg->addWidget(rbPlot_X_Span, 0, 0);
    zg->addWidget(edtPlot_X_SpanScale, 0, 1);
    QRadioButton **zr[4] = {&rbPlot_CH1_Span, &rbPlot_CH2_Span, &rbPlot_CH3_Span, &rbPlot_CH4_Span};
    NumEdit **zs[4] = {&edtPlot_CH1_SpanScale, &edtPlot_CH2_SpanScale, &edtPlot_CH3_SpanScale, &edtPlot_CH4_SpanScale};
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        zg->addWidget(*zr[i] = nameAs(new QRadioButton("CH" + n, tsPlotOpt_Zoom), "rbPlot_CH" + n + "_Span"), i + 1, 0);
        zg->addWidget(*zs[i] = nameAs(num(tsPlotOpt_Zoom, {100, 100, 500, false, false, QString()}),
                                      "edtPlot_CH" + n + "_SpanScale"),
                      i + 1, 1);
    }
    // The knob gets its "%" suffix before MK stores it. It spans rows 0 to 3 of column 2, beside
    // the five zoom rows, with the "100%" button under it on row 4.
    auto *knob = new Knob(tsPlotOpt_Zoom);
    knob->setSuffix(QStringLiteral("%"));
    MK(iknbPlot_Span, knob);
    // The knob runs from 100 to 500 and starts at 100. It moves by 1 per single step and by 10 per
    // page step, with notches shown.
    iknbPlot_Span->setRange(100, 500);
    iknbPlot_Span->setValue(100);
    iknbPlot_Span->setSingleStep(1);
    iknbPlot_Span->setPageStep(10);
    iknbPlot_Span->setNotchesVisible(true);
    MK(btnPlot_Span, button(tsPlotOpt_Zoom, QStringLiteral("100%")));
    zg->addWidget(iknbPlot_Span, 0, 2, 4, 1);
    zg->addWidget(btnPlot_Span, 4, 2);
    zg->setRowStretch(5, 1);

    // Data grid (tab hidden).
    auto *dv = vbox(tsPlotData);
    // This grid sits on the page whose tab was hidden above.
    MK(sgPlotData, grid(tsPlotData, 2, 6));
    dv->addWidget(sgPlotData);
}

// Fills the scope-option page with two pages, general and bit mode. On the general page, the
// shared settings come first, one per row, then one row of widgets per channel. On the bit page,
// each channel has an operation combo and two numeric edits.
void MainWindow::buildScopeOptPage() {
    auto *v = vbox(tsScopeOpt);
    MK(pgcScopeOpt, new PageControl(tsScopeOpt));
    v->addWidget(pgcScopeOpt);
    PAGE(tsScopeOpt_Gen, pgcScopeOpt, QStringLiteral("常规"));
    PAGE(tsScopeOpt_Bit, pgcScopeOpt, QStringLiteral("位方式"));

    // There are 22 time bases in 1-2-5 steps from 10ns to 100ms. Entry 18, the index passed to
    // combo below, is "10ms".
    const QStringList secDiv{"10ns", "20ns", "50ns", "100ns", "200ns", "500ns", "1us",  "2us",  "5us",  "10us", "20us",
                             "50us", "100us", "200us", "500us", "1ms",  "2ms",  "5ms",  "10ms", "20ms", "50ms", "100ms"};
    // There are 22 per-division levels, ordered from 50V down to 1uV. Entry 3, the index each
    // channel's combo is given below, is "5V".
    const QStringList voltDiv{"50V",  "20V",  "10V",  "5V",   "2V",   "1V",   "500mV", "200mV", "100mV", "50mV", "20mV",
                              "10mV", "5mV",  "2mV",  "1mV",  "100uV", "50uV", "20uV",  "10uV",  "5uV",   "2uV",  "1uV"};
    const QStringList mathItems{QStringLiteral("无"), QStringLiteral("加"), QStringLiteral("减"), QStringLiteral("乘"),
                                QStringLiteral("除")};

    auto *g = new QGridLayout(tsScopeOpt_Gen);
    g->setSpacing(2);
    // r counts rows down the whole general page. After the six shared rows, r is 6: the
    // auto-trigger check box takes row 6, the headers row 7, the channels rows 8 to 11, and the
    // stretch row 12.
    int r = 0;
    MK(cbbScope_SecDiv, combo(tsScopeOpt_Gen, secDiv, 18));
    MK(cbbScope_TriggerSrc, combo(tsScopeOpt_Gen, {"CH1", "CH2", "CH3", "CH4"}, 0));
    MK(edtScope_TriggerLevel, num(tsScopeOpt_Gen, {50, 10, 90, false, false, QStringLiteral(",0;")}));
    MK(cbbScope_TriggerSlope, combo(tsScopeOpt_Gen, {QStringLiteral("上升沿"), QStringLiteral("下降沿")}, 0));
    MK(chbScope_TriggerAuto, check(tsScopeOpt_Gen, QStringLiteral("自动触发"), true));
    MK(edtScope_DataLen, num(tsScopeOpt_Gen, {1000, 100, 10000, true, false, QStringLiteral(",0;")}));
    MK(edtScope_SamplesPerSec, num(tsScopeOpt_Gen, {200000, 1000, 2000000, true, false, QStringLiteral(",0;")}));
    // Each caption spans columns 0 and 1 and its widget spans columns 2 to 4, so the shared
    // settings line up above the channel columns.
    const QList<QPair<QString, QWidget *>> common{{QStringLiteral("时基："), cbbScope_SecDiv},
                                                  {QStringLiteral("触发通道："), cbbScope_TriggerSrc},
                                                  {QStringLiteral("触发比(%)："), edtScope_TriggerLevel},
                                                  {QStringLiteral("触发沿："), cbbScope_TriggerSlope},
                                                  {QStringLiteral("数据深度(字节)"), edtScope_DataLen},
                                                  {QStringLiteral("每秒采样(次)"), edtScope_SamplesPerSec}};
    for (const auto &[cap, w] : common) {
        g->addWidget(label(tsScopeOpt_Gen, cap), r, 0, 1, 2);
        g->addWidget(w, r, 2, 1, 3);
        ++r;
    }
    g->addWidget(chbScope_TriggerAuto, r++, 0, 1, 3);

    g->addWidget(label(tsScopeOpt_Gen, QStringLiteral("运算")), r, 2);
    g->addWidget(label(tsScopeOpt_Gen, QStringLiteral("幅值")), r, 4);
    g->addWidget(label(tsScopeOpt_Gen, QStringLiteral("耦合")), r, 5);
    ++r;
    QCheckBox **en[4] = {&chbScope_Ch1, &chbScope_Ch2, &chbScope_Ch3, &chbScope_Ch4};
    QComboBox **ch[4] = {&cbbScope_Ch1, &cbbScope_Ch2, &cbbScope_Ch3, &cbbScope_Ch4};
    QComboBox **mc[4] = {&cbbScope_Ch1_Math, &cbbScope_Ch2_Math, &cbbScope_Ch3_Math, &cbbScope_Ch4_Math};
    NumEdit **me[4] = {&edtScope_Ch1_Math, &edtScope_Ch2_Math, &edtScope_Ch3_Math, &edtScope_Ch4_Math};
    QComboBox **vd[4] = {&cbbScope_CH1_VoltDiv, &cbbScope_CH2_VoltDiv, &cbbScope_CH3_VoltDiv, &cbbScope_CH4_VoltDiv};
    QComboBox **cp[4] = {&cbbScope_CH1_Coupling, &cbbScope_CH2_Coupling, &cbbScope_CH3_Coupling, &cbbScope_CH4_Coupling};
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        // Each channel row fills columns 0 to 5. The headers on the row above sit over columns 2,
        // 4 and 5. The third argument to check is true only for CH1.
        QWidget *p = tsScopeOpt_Gen;
        *en[i] = nameAs(check(p, "CH" + n, i == 0), "chbScope_Ch" + n);
        *ch[i] = nameAs(combo(p), "cbbScope_Ch" + n);
        (*ch[i])->setMinimumWidth(20);
        *mc[i] = nameAs(combo(p, mathItems, 3), "cbbScope_Ch" + n + "_Math");
        *me[i] = nameAs(num(p, {5, 0, 0, false, false, QString()}), "edtScope_Ch" + n + "_Math");
        (*me[i])->setMaximumWidth(40);
        *vd[i] = nameAs(combo(p, voltDiv, 3), "cbbScope_CH" + n + "_VoltDiv");
        *cp[i] = nameAs(combo(p, {"DC", "AC", "GND"}, 0), "cbbScope_CH" + n + "_Coupling");
        // The order of these columns must match the header labels placed at columns 2, 4 and 5
        // above.
        g->addWidget(*en[i], r, 0);
        g->addWidget(*ch[i], r, 1);
        g->addWidget(*mc[i], r, 2);
        g->addWidget(*me[i], r, 3);
        g->addWidget(*vd[i], r, 4);
        g->addWidget(*cp[i], r, 5);
        ++r;
    }
    g->setRowStretch(r, 1);
    // The stretch row sits after the last channel row, so all rows stay packed at the top.
    g->setColumnStretch(1, 1);

    // Row 0 holds headers over columns 1 to 3, and channel i + 1 goes on row i + 1. Each channel's
    // combo is given index 1 of its two items.
    auto *bg = new QGridLayout(tsScopeOpt_Bit);
    bg->addWidget(label(tsScopeOpt_Bit, QStringLiteral("滤波")), 0, 1);
    bg->addWidget(label(tsScopeOpt_Bit, QStringLiteral("屏蔽值")), 0, 2);
    bg->addWidget(label(tsScopeOpt_Bit, QStringLiteral("右移位数")), 0, 3);
    QLabel **lb[4] = {&lblScope_CH1_Bit, &lblScope_CH2_Bit, &lblScope_CH3_Bit, &lblScope_CH4_Bit};
    QComboBox **oo[4] = {&cbbScope_CH1_OperOpt, &cbbScope_CH2_OperOpt, &cbbScope_CH3_OperOpt, &cbbScope_CH4_OperOpt};
    NumEdit **bm[4] = {&edtScope_CH1_BitMask, &edtScope_CH2_BitMask, &edtScope_CH3_BitMask, &edtScope_CH4_BitMask};
    NumEdit **bs[4] = {&edtScope_CH1_BitShift, &edtScope_CH2_BitShift, &edtScope_CH3_BitShift, &edtScope_CH4_BitShift};
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        QWidget *p = tsScopeOpt_Bit;
        // Each caption starts with a space. Its object name, such as "lblScope_CH1_Bit", matches
        // the member it is stored in.
        bg->addWidget(*lb[i] = nameAs(label(p, " CH" + n), "lblScope_CH" + n + "_Bit"), i + 1, 0);
        bg->addWidget(*oo[i] = nameAs(combo(p, {QStringLiteral("无"), QStringLiteral("位方式")}, 1),
                                      "cbbScope_CH" + n + "_OperOpt"),
                      i + 1, 1);
        bg->addWidget(*bm[i] = nameAs(num(p, {1, 0, 0, false, true, QStringLiteral("0;-0")}), "edtScope_CH" + n + "_BitMask"),
                      i + 1, 2);
        bg->addWidget(*bs[i] = nameAs(num(p, {0, 0, 0, false, true, QStringLiteral("0;-0")}),
                                      "edtScope_CH" + n + "_BitShift"),
                      i + 1, 3);
    }
    // Row 5 is the first empty row after the four channels, so its stretch keeps them at the top
    // of the page.
    bg->setRowStretch(5, 1);
}

}  // namespace kel
