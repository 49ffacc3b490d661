// The left column (connection, view buttons, operator panel), the output
// area and the edit and panel I/O area of the main window.

#include "MainWindow.h"

#include <QStyle>

#include "FormBuild.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

namespace kel {

using namespace build;

// Expands to an assignment: the member receives the page that build::page makes on the given page
// control, and the member's own name is passed to page() as text through the # operator.
#define PAGE(member, pc, caption) (member = ::kel::build::page((pc), #member, (caption)))

namespace {

// Builds one of the three dark panel read-outs; only the digit colour differs between callers.
SegmentDisplay *segmentDisplay(QWidget *parent, const QColor &digits) {
    auto *d = new SegmentDisplay(6, parent);
    d->setSegmentStyle(QLCDNumber::Flat);
    d->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Without auto-fill the dark Window colour set below would not be painted, and the digits
    // would sit on the parent's background.
    d->setAutoFillBackground(true);
    QPalette p = d->palette();
    p.setColor(QPalette::Window, QColor(20, 20, 20));
    // WindowText is the role the digits are drawn in, so each caller's colour lands here.
    p.setColor(QPalette::WindowText, digits);
    d->setPalette(p);
    d->setFixedHeight(28);
    return d;
}

}  // namespace

void MainWindow::buildLeft(QWidget *parent) {
    // The left column is fixed at 125 pixels wide, so every button and display below is sized to
    // fit that width, not the window's.
    MK(rzszpnlLeft, panel(parent));
    rzszpnlLeft->setFixedWidth(125);
    rzszpnlLeft->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto *v = new QVBoxLayout(rzszpnlLeft);
    v->setContentsMargins(3, 3, 3, 3);
    v->setSpacing(3);

    MK(cbbSlave, combo(rzszpnlLeft, {QStringLiteral("请选择从机...")}, 0));
    MK(btnLink, button(rzszpnlLeft, QStringLiteral("连 接"), QStringLiteral("通过串口连接从机")));
    btnLink->setMinimumHeight(28);
    v->addWidget(cbbSlave);
    v->addWidget(btnLink);
    v->addSpacing(8);

    MK(rzbtnPrms, button(rzszpnlLeft, QStringLiteral("参 数")));
    MK(rzbtnState, button(rzszpnlLeft, QStringLiteral("状 态")));
    MK(rzbtnPlot, button(rzszpnlLeft, QStringLiteral("监 视")));
    MK(rzbtnSlaveSet, button(rzszpnlLeft, QStringLiteral("设 置")));
    MK(rzbtnNormalState, button(rzszpnlLeft, QStringLiteral("常见状态")));
    MK(rzbtnALmList, button(rzszpnlLeft, QStringLiteral("报警列表")));
    MK(rzbtnSpcFunc1, button(rzszpnlLeft, QStringLiteral("SF1")));
    MK(rzbtnSpcFunc2, button(rzszpnlLeft, QStringLiteral("SF2")));
    // This runs after the eight view buttons above are created, and it sizes and stacks whatever
    // viewButtons() returns.
    for (QPushButton *b : viewButtons()) {
        b->setMinimumHeight(30);
        v->addWidget(b);
    }
    // The stretch pushes the operator panel that follows to the bottom of the column.
    v->addStretch(1);

    // Operator panel: keys, state LEDs, displays.
    MK(rzszpnl3, panel(rzszpnlLeft));
    rzszpnl3->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    v->addWidget(rzszpnl3);
    auto *g = new QGridLayout(rzszpnl3);
    g->setContentsMargins(3, 3, 3, 3);
    g->setSpacing(3);
    MK(btnF1, button(rzszpnl3, QStringLiteral("F1")));
    MK(btnF2, button(rzszpnl3, QStringLiteral("F2")));
    MK(btnF3, button(rzszpnl3, QStringLiteral("F3")));
    MK(btnF4, button(rzszpnl3, QStringLiteral("F4")));
    MK(btnF5, button(rzszpnl3, QStringLiteral("F5")));
    MK(btnF6, button(rzszpnl3, QStringLiteral("F6")));
    const QList<QPushButton *> keys{btnF1, btnF2, btnF3, btnF4, btnF5, btnF6};
    // Lays the six keys out two per row: row i / 2, column i % 2. For example F5 (i = 4) lands in
    // row 2, column 0, so the keys fill rows 0 to 2.
    for (int i = 0; i < keys.size(); ++i) {
        QPushButton *k = keys[i];
        k->setMinimumWidth(10);
        // Every key gets the same two colours from setButtonColors.
        setButtonColors(k, clBtnShadow, clWhite);
        g->addWidget(k, i / 2, i % 2);
    }

    // Two LED strips, each 20 pixels high, fill grid rows 3 and 4 under the keys and span both
    // columns.
    MK(stbFlag1, panel(rzszpnl3));
    MK(stbFlag2, panel(rzszpnl3));
    stbFlag1->setFixedHeight(20);
    stbFlag2->setFixedHeight(20);
    auto *f1 = new QHBoxLayout(stbFlag1);
    f1->setContentsMargins(4, 2, 4, 2);
    auto *f2 = new QHBoxLayout(stbFlag2);
    f2->setContentsMargins(4, 2, 4, 2);
    MK(ledGreen, new Led(QColor(0, 255, 0), stbFlag1));
    MK(ledYellow, new Led(QColor(255, 255, 0), stbFlag1));
    MK(ledRed, new Led(QColor(255, 0, 0), stbFlag1));
    MK(ledBlue, new Led(QColor(0, 128, 255), stbFlag2));
    MK(ledPink, new Led(QColor(255, 128, 192), stbFlag2));
    ledGreen->setToolTip(QStringLiteral("电源"));
    ledYellow->setToolTip(QStringLiteral("运行"));
    ledRed->setToolTip(QStringLiteral("报警"));
    // The three LEDs with tooltips share the first strip. The last two go on the second strip, and
    // a stretch there keeps them at its left end.
    for (Led *l : {ledGreen, ledYellow, ledRed}) f1->addWidget(l);
    for (Led *l : {ledBlue, ledPink}) f2->addWidget(l);
    f2->addStretch(1);
    g->addWidget(stbFlag1, 3, 0, 1, 2);
    g->addWidget(stbFlag2, 4, 0, 1, 2);

    MK(ssiBlue, segmentDisplay(rzszpnl3, QColor(80, 160, 255)));
    MK(ssiRed, segmentDisplay(rzszpnl3, QColor(255, 60, 60)));
    MK(ssaGreen, segmentDisplay(rzszpnl3, QColor(60, 255, 60)));
    // The three displays take rows 5 to 7, each spanning both columns.
    g->addWidget(ssiBlue, 5, 0, 1, 2);
    g->addWidget(ssiRed, 6, 0, 1, 2);
    g->addWidget(ssaGreen, 7, 0, 1, 2);

    // The value field is read-only, tinted with clInfoBk and hidden at start. It takes row 8 of
    // the grid.
    MK(edtVKeyVal, num(rzszpnl3, {0, 0, 0, false, true, QString()}));
    edtVKeyVal->setReadOnly(true);
    QPalette vp = edtVKeyVal->palette();
    vp.setColor(QPalette::Base, clInfoBk);
    edtVKeyVal->setPalette(vp);
    edtVKeyVal->hide();
    g->addWidget(edtVKeyVal, 8, 0, 1, 2);
}

void MainWindow::buildOutputArea(QWidget *parent) {
    MK(pnl6, panel(parent));
    auto *v = new QVBoxLayout(pnl6);
    v->setContentsMargins(0, 0, 0, 0);
    // Output pages show their tabs along the bottom edge, and each tab has a close button.
    MK(pgcOutput, new PageControl(pnl6));
    pgcOutput->setTabPosition(QTabWidget::South);
    pgcOutput->setShowCloseButton(true);
    v->addWidget(pgcOutput);

    // Each PAGE line assigns the named member, so the layouts below can hang on those members only
    // after these four lines have run.
    PAGE(tsOperInfo, pgcOutput, QStringLiteral("信息输出"));
    PAGE(tsScopeData, pgcOutput, QStringLiteral("示波器数据"));
    PAGE(tsApp_RegLib, pgcOutput, QStringLiteral("寄存器库"));
    PAGE(tsStateList, pgcOutput, QStringLiteral("状态列表"));

    // Operation log.
    auto *lo = new QVBoxLayout(tsOperInfo);
    lo->setContentsMargins(0, 0, 0, 0);
    MK(lvOperInfo, new QTreeWidget(tsOperInfo));
    lvOperInfo->setColumnCount(2);
    lvOperInfo->setHeaderLabels({QStringLiteral("标识"), QStringLiteral("内容")});
    // With the last section not stretching, the two columns keep the widths set below (72 and 112)
    // instead of the last one filling the row.
    lvOperInfo->header()->setStretchLastSection(false);
    lvOperInfo->setColumnWidth(0, 72);
    lvOperInfo->setColumnWidth(1, 112);
    lvOperInfo->setHeaderHidden(true);
    // No root decoration gives a flat log of rows, with no expand markers in front of them.
    lvOperInfo->setRootIsDecorated(false);
    lvOperInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvOperInfo->setAllColumnsShowFocus(true);
    lvOperInfo->setIconSize(QSize(16, 16));
    lvOperInfo->setUniformRowHeights(true);
    lo->addWidget(lvOperInfo);

    // Scope data.
    auto *sd = new QVBoxLayout(tsScopeData);
    sd->setContentsMargins(0, 0, 0, 0);
    sd->setSpacing(1);
    // Judging by the column widths set next, which cover columns 0 and 1, the last argument is the
    // column count. The grid takes all the spare height because of its stretch factor of 1.
    MK(sgScopeData, grid(tsScopeData, 5, 2));
    sgScopeData->horizontalHeader()->setDefaultSectionSize(50);
    sgScopeData->setColWidth(0, 34);
    sgScopeData->setColWidth(1, 152);
    sgScopeData->setGridLineColor(clSilver);
    sd->addWidget(sgScopeData, 1);
    auto *sdp = new QHBoxLayout;
    MK(stpnScope_XTime, pane(tsScopeData));
    MK(stpnScope_DataLen, pane(tsScopeData));
    // The two status panes share the row below the grid equally.
    sdp->addWidget(stpnScope_XTime, 1);
    sdp->addWidget(stpnScope_DataLen, 1);
    sd->addLayout(sdp);

    // Working library.
    auto *al = new QVBoxLayout(tsApp_RegLib);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(1);
    auto *ah = new QHBoxLayout;
    MK(edtApp_RegLibFileName, new QLineEdit(tsApp_RegLib));
    edtApp_RegLibFileName->setReadOnly(true);
    MK(lblApp_RegLibFileModiTime, label(tsApp_RegLib, QString()));
    // The read-only file name stretches to fill the row, and the modification-time label keeps
    // only its natural width.
    ah->addWidget(edtApp_RegLibFileName, 1);
    ah->addWidget(lblApp_RegLibFileModiTime);
    al->addLayout(ah);
    MK(sgApp_RegLib, grid(tsApp_RegLib, 2, 14));
    // One fixed column stays in view while the other columns scroll sideways.
    sgApp_RegLib->setFixedCols(1);
    al->addWidget(sgApp_RegLib, 1);

    // State text list.
    auto *sl = new QVBoxLayout(tsStateList);
    sl->setContentsMargins(0, 0, 0, 0);
    MK(sgSlaveState, grid(tsStateList, 2, 4));
    // Only columns 0, 1 and 3 get explicit widths; column 2 keeps the grid's default width.
    sgSlaveState->setColWidth(0, 30);
    sgSlaveState->setColWidth(1, 50);
    sgSlaveState->setColWidth(3, 50);
    sl->addWidget(sgSlaveState);
}

void MainWindow::buildConnectArea(QWidget *parent) {
    MK(szpnlConnect, panel(parent));
    // The I/O panel gets whatever width is left of this fixed 674. That is 674 − 331 (modify
    // panel) − 2 (spacing) − 2 (margins) = 339 pixels.
    szpnlConnect->setFixedWidth(674);
    auto *h = new QHBoxLayout(szpnlConnect);
    h->setContentsMargins(1, 1, 1, 1);
    h->setSpacing(2);

    // Digital inputs and outputs, analogue outputs.
    MK(szpnlIO, panel(szpnlConnect));
    szpnlIO->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    h->addWidget(szpnlIO, 1);
    auto *io = new QGridLayout(szpnlIO);
    io->setContentsMargins(2, 2, 2, 2);
    io->setHorizontalSpacing(2);
    io->setVerticalSpacing(0);
    // Pointers to the members let one loop create all fifteen boxes and store each one into its
    // own member.
    QCheckBox **xs[15] = {&chbX01, &chbX02, &chbX03, &chbX04, &chbX05, &chbX06, &chbX07, &chbX08,
                          &chbX09, &chbX10, &chbX11, &chbX12, &chbX13, &chbX14, &chbX15};
    for (int i = 0; i < 15; ++i) {
        // The caption counts from 0 but the object name from 1. For example, i = 0 gives the
        // caption "X00" and the name "chbX01".
        auto *c = check(szpnlIO, QStringLiteral("X%1").arg(i, 2, 10, QLatin1Char('0')));
        c->setObjectName(QStringLiteral("chbX%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        c->setAutoFillBackground(true);
        *xs[i] = c;
        // Five boxes per row: i / 5 picks rows 0 to 2 and i % 5 picks columns 0 to 4.
        io->addWidget(c, i / 5, i % 5);
    }
    QCheckBox **ys[10] = {&chbY01, &chbY02, &chbY03, &chbY04, &chbY05, &chbY06, &chbY07, &chbY08, &chbY09, &chbY10};
    for (int i = 0; i < 10; ++i) {
        auto *c = check(szpnlIO, QStringLiteral("Y%1").arg(i, 2, 10, QLatin1Char('0')));
        c->setObjectName(QStringLiteral("chbY%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        c->setAutoFillBackground(true);
        *ys[i] = c;
        // Output boxes continue below the inputs, in rows 3 and 4, with the same five-per-row
        // pattern.
        io->addWidget(c, 3 + i / 5, i % 5);
    }
    // A box needs its indicator and caption only (the style's hint adds a
    // margin), which leaves the two gauges room for their scales.
    const auto captionOnly = [](QCheckBox *c) {
        c->setMinimumWidth(c->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                           c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c) +
                           c->fontMetrics().horizontalAdvance(c->text()) + 1);
    };
    // This is applied only after all 25 boxes exist and hold their captions, because the width
    // depends on each caption's text.
    for (QCheckBox **c : xs) captionOnly(*c);
    for (QCheckBox **c : ys) captionOnly(*c);
    MK(aoAnalogOut1, new AnalogGauge(szpnlIO));
    MK(aoAnalogOut2, new AnalogGauge(szpnlIO));
    // Each gauge fills one column (5 and 6) to the right of the boxes and spans the five box rows,
    // 0 to 4.
    io->addWidget(aoAnalogOut1, 0, 5, 5, 1);
    io->addWidget(aoAnalogOut2, 0, 6, 5, 1);

    // Modify panel: search box on top, the modify group below.
    MK(pnlModify, panel(szpnlConnect));
    // pnlModify has no layout of its own. Its two children below are placed by hand, and both
    // match this 331-pixel width.
    pnlModify->setFixedWidth(331);
    h->addWidget(pnlModify);

    MK(pnlSearch, panel(pnlModify));
    // The search strip sits at the top, 28 pixels high. The modify group starts just below it, at
    // y = 29.
    pnlSearch->setGeometry(0, 0, 331, 28);
    auto *sh = new QHBoxLayout(pnlSearch);
    sh->setContentsMargins(2, 2, 2, 2);
    MK(edtSearch, new QLineEdit(pnlSearch));
    MK(btnSearch, button(pnlSearch, QStringLiteral("搜索")));
    sh->addWidget(edtSearch, 1);
    sh->addWidget(btnSearch);

    MK(gbxModify, new QGroupBox(QStringLiteral("参数修改"), pnlModify));
    gbxModify->setGeometry(0, 29, 331, 120);
    auto *g = new QGridLayout(gbxModify);
    g->setContentsMargins(4, 2, 4, 2);
    g->setSpacing(2);
    // The value field allows a blank entry and shows its text in bold. The format string is passed
    // through to num() unchanged.
    MK(edtParaSetVal, num(gbxModify, {0, 0, 0, true, false,
                                      QStringLiteral("#.#######;-#.#######;0.#######;-0.#######;0.0;-0.0")}));
    edtParaSetVal->setAllowBlank(true);
    edtParaSetVal->setClampOnExit(false);   // an out-of-range value is refused by the write, not clamped
    QFont bf = edtParaSetVal->font();
    bf.setBold(true);
    edtParaSetVal->setFont(bf);
    MK(btnParaModified, button(gbxModify, QStringLiteral("确认修改"), QStringLiteral("确认修改参数值")));
    MK(btnParaGetDft, button(gbxModify, QStringLiteral("默认"), QStringLiteral("恢复所选参数到默认值（F2）")));
    MK(btnParaGetPreModi, button(gbxModify, QStringLiteral("取消"), QStringLiteral("恢复到修改之前的值")));
    MK(chkPara_SaveToEEPROM, check(gbxModify, QStringLiteral("掉电保存"), false, QStringLiteral("保存参数值到EEPROM")));
    MK(chkParaSliderChgEn, check(gbxModify, QStringLiteral("步进"), false,
                                 QStringLiteral("可通过上面白色滑块或键盘方向键连续滚动修改参数")));
    MK(edtPara_SliderStep, num(gbxModify, {1, 0, 0, false, false, QStringLiteral("0;-0")}));
    // The step field starts disabled.
    edtPara_SliderStep->setEnabled(false);
    MK(chkPara_ModiSlcts, check(gbxModify, QStringLiteral("批量修改"), false,
                                QStringLiteral("同时修改多个带“*”的参数，双击参数可带“*”")));
    // Batch modify is disabled and hidden, yet it still sits in grid cell (2, 2).
    chkPara_ModiSlcts->setEnabled(false);
    chkPara_ModiSlcts->hide();
    MK(btnFwdTest, button(gbxModify, QStringLiteral("<")));
    MK(btnRevTest, button(gbxModify, QStringLiteral(">")));
    MK(btnSaveChange, button(gbxModify, QStringLiteral("保存所有已改")));

    // The grid has four rows and three columns. The value field spans columns 0 to 1 of row 0,
    // with the confirm button beside it.
    g->addWidget(edtParaSetVal, 0, 0, 1, 2);
    g->addWidget(btnParaModified, 0, 2);
    g->addWidget(btnParaGetDft, 1, 0);
    g->addWidget(btnParaGetPreModi, 1, 1);
    g->addWidget(chkPara_SaveToEEPROM, 1, 2);
    g->addWidget(chkParaSliderChgEn, 2, 0);
    g->addWidget(edtPara_SliderStep, 2, 1);
    g->addWidget(chkPara_ModiSlcts, 2, 2);
    g->addWidget(btnFwdTest, 3, 0);
    g->addWidget(btnRevTest, 3, 1);
    g->addWidget(btnSaveChange, 3, 2);
}

}  // namespace kel
