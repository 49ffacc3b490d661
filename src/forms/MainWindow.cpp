/*
 * Builds the main window's widgets in code, switches its view, operation and output pages on view
 * buttons, menu items and page events, and lays out grid columns and panels whenever the size
 * changes. The constructor builds the areas, gathers the numbered per-channel widgets into arrays,
 * wires the view logic and measures widths that depend on the font; InitTables, which fills the
 * grid headers, uses all of these. Work done elsewhere in the program is reached through
 * std::function hooks, each called only when set. A layout round measures present widths into a
 * FormLayoutInput, computes a FormLayout from them and applies it back.
 */
#include "MainWindow.h"

#include "FormBuild.h"

#include <qcustomplot.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace kel {

using namespace build;

namespace {

// An unset std::function is skipped; calling it would throw std::bad_function_call.
void callHook(const std::function<void()> &f) {
    if (f) f();
}

// Draws a 16×16 filled circle with a darker outline and, when mark is not null, a bold white
// character centred on it; the transparent fill keeps the corners see-through.
QIcon circleIcon(const QColor &c, QChar mark) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(c.darker(150));
    p.setBrush(c);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    if (!mark.isNull()) {
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(mark));
    }
    return QIcon(pm);
}

}  // namespace

MainWindow::MainWindow(const Edition &edition, QWidget *parent) : QMainWindow(parent), m_edition(edition) {
    setObjectName(QStringLiteral("frmKelGUI"));
    setWindowTitle(m_edition.caption);

    // Restarted at the end of every pass; Qt keeps a timer this short precise
    // to the millisecond, rounding its wait up to whole milliseconds.
    MK(tmrHeartbeat, new QTimer(this));
    tmrHeartbeat->setInterval(5);

    buildImageList();
    buildMenu();
    buildStatusBar();

    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    buildLeft(central);
    // Each build function creates the panel added right after it, so the add must follow the call.
    h->addWidget(rzszpnlLeft);

    auto *right = new QWidget(central);
    h->addWidget(right, 1);
    auto *v = new QVBoxLayout(right);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *top = new QWidget(right);
    v->addWidget(top, 1);
    auto *th = new QHBoxLayout(top);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(2);
    buildViewArea(top);
    th->addWidget(pnlView, 1);
    buildOperArea(top);
    th->addWidget(szpnlOper);

    MK(szpnlOutput, panel(right));
    // The output strip keeps 150 pixels of height; the upper row took the stretch of 1 at its
    // addWidget.
    szpnlOutput->setFixedHeight(150);
    v->addWidget(szpnlOutput);
    auto *oh = new QHBoxLayout(szpnlOutput);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setSpacing(2);
    buildOutputArea(szpnlOutput);
    oh->addWidget(pnl6, 1);
    buildConnectArea(szpnlOutput);
    oh->addWidget(szpnlConnect);

    // The arrays index the numbered widgets from 0: chbX[0] is chbX01, stpnPlot_ChVal[3] is
    // stpnPlot_Ch4Val. Loops over channels, such as those in fitTextWidths and applyLayout, rely
    // on this order.
    chbX = {chbX01, chbX02, chbX03, chbX04, chbX05, chbX06, chbX07, chbX08,
            chbX09, chbX10, chbX11, chbX12, chbX13, chbX14, chbX15};
    chbY = {chbY01, chbY02, chbY03, chbY04, chbY05, chbY06, chbY07, chbY08, chbY09, chbY10};
    chbPlot_Ch = {chbPlot_Ch1, chbPlot_Ch2, chbPlot_Ch3, chbPlot_Ch4};
    chbScope_Ch = {chbScope_Ch1, chbScope_Ch2, chbScope_Ch3, chbScope_Ch4};
    cbbPlot_Ch = {cbbPlot_Ch1, cbbPlot_Ch2, cbbPlot_Ch3, cbbPlot_Ch4};
    cbbScope_Ch = {cbbScope_Ch1, cbbScope_Ch2, cbbScope_Ch3, cbbScope_Ch4};
    stbPlot_Ch = {stbPlot_Ch1, stbPlot_Ch2, stbPlot_Ch3, stbPlot_Ch4};
    stbPlot_ChSel = {stbPlot_Ch1Sel, stbPlot_Ch2Sel, stbPlot_Ch3Sel, stbPlot_Ch4Sel};
    stpnPlot_ChVal = {stpnPlot_Ch1Val, stpnPlot_Ch2Val, stpnPlot_Ch3Val, stpnPlot_Ch4Val};

    // Both calls use widgets made by every build step and the arrays above, so they come last.
    wireViewLogic();
    fitTextWidths();
    // m_clientSize starts at the design size so that keepOuterDesignSize can tell whether anyone
    // resized the window before its frame was known.
    m_clientSize = kDesignSize;
    resize(kDesignSize);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildImageList() {
    const QColor grey(150, 150, 150);
    // Icons are looked up by position (fitTextWidths takes index 4, the green check mark); grey
    // circles fill indexes 0, 1, 3, 5 and 7.
    imlImageList = {circleIcon(grey, QChar()),           circleIcon(grey, QChar()),
                    circleIcon(QColor(0, 102, 204), 'i'), circleIcon(grey, QChar()),
                    circleIcon(QColor(0, 160, 0), QChar(0x2713)), circleIcon(grey, QChar()),
                    circleIcon(QColor(210, 0, 0), '!'),    circleIcon(grey, QChar())};
}

void MainWindow::buildMenu() {
    MK(mmKEL, new QMenuBar(this));
    setMenuBar(mmKEL);

    // The "&" in each caption marks the Alt-key mnemonic letter.
    MK(miFile, mmKEL->addMenu(QStringLiteral("文件(&F)")));
    MK(miFile_GenManaul, miFile->addAction(QStringLiteral("生成手册(&M)")));
    MK(miFile_GenPanelList, miFile->addAction(QStringLiteral("生成列表(&L)")));
    miFile->addSeparator();
    MK(miFile_Quit, miFile->addAction(QStringLiteral("退出(&Q)")));

    MK(miView, mmKEL->addMenu(QStringLiteral("查看(&V)")));
    MK(miView_RegLib, miView->addAction(QStringLiteral("寄存器库(&L)")));
    // Hidden actions are still connected in wireViewLogic and appear in the menu once code sets
    // them visible.
    miView_RegLib->setVisible(false);
    miView->addSeparator();
    MK(miView_ScopeData, miView->addAction(QStringLiteral("示波器数据(&O)")));
    miView_ScopeData->setVisible(false);
    miView->addSeparator();
    MK(miView_OperInfo, miView->addAction(QStringLiteral("信息输出(&I)")));
    MK(miView_StateList, miView->addAction(QStringLiteral("状态列表(&S)")));
    miView_StateList->setVisible(false);

    MK(miDevice, mmKEL->addMenu(QStringLiteral("连接(&D)")));
    MK(miDevice_Link, miDevice->addAction(QStringLiteral("连 接(&C)")));
    miDevice->addSeparator();
    MK(miDevice_Set, miDevice->addAction(QStringLiteral("设 置(&S)")));

    MK(miFunc, mmKEL->addMenu(QStringLiteral("功能(&T)")));
    MK(miFunc_Scope, miFunc->addAction(QStringLiteral("示波器(&S)")));
    miFunc_Scope->setVisible(false);
    miFunc->addSeparator();
    MK(miFunc_RegLib, miFunc->addAction(QStringLiteral("库管理(&L)")));
    miFunc->addSeparator();
    MK(miFunc_Para, miFunc->addAction(QStringLiteral("参 数(&A)")));
    MK(miFunc_RTPrj, miFunc->addAction(QStringLiteral("状 态(&V)")));
    MK(miFunc_Plot, miFunc->addAction(QStringLiteral("监 视(&P)")));
    miFunc->addSeparator();
    MK(miFunc_NormalState, miFunc->addAction(QStringLiteral("常见状态(&N)")));
    MK(miFunc_AlmList, miFunc->addAction(QStringLiteral("报警列表(&W)")));
    miFunc->addSeparator();
    MK(miFunc_SF1, miFunc->addAction(QStringLiteral("SF1")));
    MK(miFunc_SF2, miFunc->addAction(QStringLiteral("SF2")));
}

void MainWindow::buildStatusBar() {
    MK(stbState, new QStatusBar(this));
    setStatusBar(stbState);
    stbState->setSizeGripEnabled(false);
    MK(stpnLinkTime, pane(stbState));
    stpnLinkTime->setAlignment(Qt::AlignCenter);
    stpnLinkTime->setMinimumWidth(120);
    MK(pbProgBar, new QProgressBar(stbState));
    pbProgBar->setRange(0, 100);
    pbProgBar->setValue(0);
    pbProgBar->setFixedWidth(250);
    pbProgBar->setMaximumHeight(18);
    MK(stpnSlaveState, pane(stbState, QString(), QStringLiteral("点击查看状态列表")));
    MK(stpnSlaveAlarm, pane(stbState, QString(), QStringLiteral("点击查看报警列表")));
    stpnSlaveAlarm->setBlinkColor(clHighlightText);
    MK(rzspRegInfo, pane(stbState, QString(), QStringLiteral("点击查看状态列表")));
    stbState->addWidget(stpnLinkTime, 1);
    stbState->addWidget(pbProgBar);
    stbState->addWidget(stpnSlaveState, 1);
    stbState->addWidget(stpnSlaveAlarm, 1);
    stbState->addWidget(rzspRegInfo, 3);
    // The panes share the bar by their stretch; no caption widens them (or
    // the window): a long one is cut and shown whole on hover.
    for (StatusPane *p : {stpnLinkTime, stpnSlaveState, stpnSlaveAlarm, rzspRegInfo}) p->setElideMode(Qt::ElideRight);
    // Hidden after being added, so it keeps its place between the panes when shown again.
    pbProgBar->hide();
}

// Widths that depend on the font: the log's time column, the cursor read-outs
// and the backup file's time are measured with the widest texts they can show,
// and never get less than their base widths (the grids' columns follow in the
// resize layout).
QStringList MainWindow::filled(const QString &pattern, const QString &digits) {
    // Returns one copy of pattern per character of digits, with every '#' replaced by that
    // character; e.g. pattern "##" with digits "09" gives "00" and "99". Measuring each copy lets
    // callers find the widest digit of the present font.
    QStringList out;
    for (QChar d : digits) {
        QString t = pattern;
        t.replace(QLatin1Char('#'), d);
        out << t;
    }
    return out;
}

void MainWindow::fitTextWidths() {
    // Time column of the log: a line with its icon.
    QList<QTreeWidgetItem *> probes;
    // Each probe is a real row of lvOperInfo, so the column is measured with the icon and
    // indentation the log's rows get. The probes are deleted right after, before anything paints.
    for (const QString &t : longestLogTime()) {
        probes << new QTreeWidgetItem(lvOperInfo, {t});
        probes.last()->setIcon(0, imlImageList.value(4));   // every kind's icon is this size
    }
    // The cast reaches sizeHintForColumn through the base class, where it is public; virtual
    // dispatch still runs the tree's own measurement. 72 pixels is the floor.
    lvOperInfo->setColumnWidth(0, std::max(72, static_cast<QAbstractItemView *>(lvOperInfo)->sizeHintForColumn(0)));
    qDeleteAll(probes);

    // Cursor read-outs: "CHn=" or "TIM=" and two twelve-character fields.
    auto paneWidthFor = [](StatusPane *p, const QStringList &texts) {
        const QString keep = p->caption();
        int w = 0;
        for (const QString &t : texts) {
            p->setCaption(t);
            w = std::max(w, p->sizeHint().width());
        }
        p->setCaption(keep);
        return w;
    };
    for (int i = 0; i < 4; ++i) {
        StatusPane *val = stpnPlot_ChVal[i];
        // 100 pixels is the floor: CH2 measured at 112 gets a 112-wide pane, at 90 it stays 100.
        val->resize(std::max(100, paneWidthFor(val, longestCursorReadout("CH" + QString::number(i + 1)))), val->height());
    }
    const int cursorPane = paneWidthFor(stpnPlot_PosCursor1, longestCursorReadout(QStringLiteral("TIM")));
    // The X-status box grows by what the cursor pane needs beyond its present width. With the box
    // 240 wide, the pane 100 and a need of 130, the box gets 270; it never goes below 240.
    stbPlot_XStatus->resize(std::max(240, cursorPane + stbPlot_XStatus->width() - stpnPlot_PosCursor1->width()),
                            stbPlot_XStatus->height());
    // A value longer than its field is cut with "…" (its magnitude kept) and
    // shown whole on hover.
    for (StatusPane *p : stpnPlot_ChVal) p->setElideMode(Qt::ElideRight);
    stpnPlot_PosCursor1->setElideMode(Qt::ElideRight);

    // The backup file's time: date and time on two lines in the narrow group.
    lblParaBakFileMidiTime->setWordWrap(true);
    // Two line spacings of height keep both wrapped lines, date and time, visible.
    lblParaBakFileMidiTime->setMinimumHeight(2 * lblParaBakFileMidiTime->fontMetrics().lineSpacing());
}

// Runs once. After the first show, when the window system has reported the frame, it shrinks the
// client area so that the outer window, frame included, is kDesignSize, then centres it.
// m_keepOuterSize is cleared by the first run that can decide, so later moves and resizes never
// repeat it.
void MainWindow::keepOuterDesignSize() {
    if (!m_keepOuterSize || !isVisible() || isMaximized() || isFullScreen()) return;
    if (size() != m_clientSize) {   // resized by the user or the program: keep theirs
        m_keepOuterSize = false;
        return;
    }
    // The frame is the outer size minus the client size: an outer 1040×800 over a 1024×768 client
    // gives 16×32. isEmpty is true when either side is zero or less, so such a frame counts as not
    // yet known.
    const QSize frame = frameGeometry().size() - size();
    if (frame.isEmpty()) return;   // no frame known (yet)
    m_keepOuterSize = false;
    m_clientSize = clientSizeFor(kDesignSize, frame);
    resize(m_clientSize);
    if (QScreen *sc = screen()) {   // centred again, frame included
        const QRect avail = sc->availableGeometry();
        // Centres by kDesignSize, which is the outer size the window now has, and clamps the
        // top-left corner to the available area, so the title bar stays on a smaller screen.
        QPoint topLeft = avail.center() - QPoint(kDesignSize.width() / 2, kDesignSize.height() / 2);
        topLeft.setX(std::max(topLeft.x(), avail.left()));
        topLeft.setY(std::max(topLeft.y(), avail.top()));
        move(topLeft);
    }
}

bool MainWindow::event(QEvent *e) {
    const bool r = QMainWindow::event(e);
    // On Show the frame is often still unknown, so the check is posted to run after the show has
    // been handled. A Move, which follows once the window system has placed the framed window,
    // tries again.
    if (e->type() == QEvent::Show) QTimer::singleShot(0, this, &MainWindow::keepOuterDesignSize);
    else if (e->type() == QEvent::Move) keepOuterDesignSize();
    return r;
}

// ------------------------------------------------------------- InitTables

void MainWindow::InitTables() {
    // Hand cursor on buttons, grid-line colour of the grids.
    for (QPushButton *b : findChildren<QPushButton *>()) b->setCursor(Qt::PointingHandCursor);
    for (GridView *g : findChildren<GridView *>()) g->setGridLineColor(QColor(192, 220, 192));

    // Operation area.
    pgcOper->setTabVisible(tsAssignMonitor, true);
    pgcOper->setTabVisible(tsCmd, true);
    pgcOper->setTabVisible(tsRegInfo, true);
    for (QWidget *t : {tsRegLibSet, tsRegLibInput, tsPlotOpt, tsScopeOpt, tsParaBak}) pgcOper->setTabVisible(t, false);
    pgcOper->setActivePage(tsRegInfo);

    // View area: parameter view only.
    QFont f = rzbtnPrms->font();
    f.setBold(true);
    rzbtnPrms->setFont(f);
    // The parameter page's tab caption is taken from the bold button's text, as showView does for
    // every view.
    pgcView->setPageCaption(tsPara, rzbtnPrms->text());
    pgcView->setTabVisible(tsPara, true);
    for (QWidget *t : {tsRTPrj, tsScope, tsRegLib, tsPlot, tsSlave, tsAlmList, tsNormalState, tsSpcWindow1,
                       tsSpcWindow2, tsBuf})
        pgcView->setTabVisible(t, false);
    pgcView->setActivePage(tsPara);

    // Output area.
    pgcOutput->setTabVisible(tsOperInfo, true);
    pgcOutput->setTabVisible(tsScopeData, false);
    pgcOutput->setTabVisible(tsApp_RegLib, false);
    pgcOutput->setActivePage(tsOperInfo);

    // Headers.
    TextGrid &info = *sgSlaveInfo->grid();
    // Column 0 of the seven rows holds the titles. The last title reuses the EEPROM checkbox's
    // caption, so both read the same.
    info.setRows(7);
    const QStringList infoTitles{QStringLiteral("软件版本"), QStringLiteral("硬件版本"), QStringLiteral("机器型号"),
                                 QStringLiteral("功能描述"), QStringLiteral("出厂日期"), QStringLiteral("版权所有"),
                                 chkPara_SaveToEEPROM->text()};
    for (int r = 0; r < infoTitles.size(); ++r) info.setCell(r, 0, infoTitles[r]);

    TextGrid &lib = *sgRegLib->grid();
    lib.setRows(2);
    lib.setCols(14);
    const QStringList libHeads{QString(),          QStringLiteral("No."),     QStringLiteral("寄存器名"),
                               QStringLiteral("寄存器别名"), QStringLiteral("存储长度"), QStringLiteral("地址"),
                               QStringLiteral("虚拟地址"),   QStringLiteral("最小值"),   QStringLiteral("默认值"),
                               QStringLiteral("最大值"),     QStringLiteral("监控模式"), QStringLiteral("单位"),
                               QStringLiteral("备注"),       QStringLiteral("分类")};
    for (int c = 0; c < 14; ++c) lib.setCell(0, c, libHeads[c]);

    TextGrid &app = *sgApp_RegLib->grid();
    app.setRows(2);
    app.setCols(14);
    // The application library grid copies the register library's headers, so the two grids start
    // with matching headers.
    for (int c = 0; c < 14; ++c) app.setCell(0, c, lib.cell(0, c));
    // Column fitting comes after the headers are set, because it takes each header's size hint as
    // one of the widths it compares.
    fitLibraryColumns(sgRegLib);
    fitLibraryColumns(sgApp_RegLib);

    TextGrid &ri = *sgRegInfo->grid();
    ri.setRows(13);
    ri.setCols(2);
    // Titles reuse library headers by column index: 1, then 7 to 9 (min, default, max), 10 (watch
    // mode), 11 (unit) and 12 (remark). The indexes must follow libHeads.
    const QStringList riTitles{lib.cell(0, 1),           QStringLiteral("别名"),     lib.cell(0, 7),
                               lib.cell(0, 8),           lib.cell(0, 9),            QStringLiteral("历史最小"),
                               QStringLiteral("历史最大"), lib.cell(0, 10),           lib.cell(0, 11),
                               QStringLiteral("长度"),     QStringLiteral("地址"),     lib.cell(0, 12),
                               QStringLiteral("当前值")};
    for (int r = 0; r < riTitles.size(); ++r) ri.setCell(r, 0, riTitles[r]);

    const QString c0 = app.cell(0, 0), no = app.cell(0, 1), unit = app.cell(0, 11);
    const QString dec = QStringLiteral("DEC"), hex = QStringLiteral("HEX");
    const QString before = QStringLiteral("改前值"), hmin = QStringLiteral("历史最小"), hmax = QStringLiteral("历史最大");
    // Writes the headers into row 0, then sets the grid to two rows (the header and one data row)
    // and nine columns.
    auto heads = [&](GridView *g, const QStringList &h) {
        TextGrid &t = *g->grid();
        for (int c = 0; c < h.size(); ++c) t.setCell(0, c, h[c]);
        t.setRows(2);
        t.setCols(9);
        // sgParaBak has an empty header in column 4, so it keeps the exponent form; sgPara, the
        // state grids and sgCmd, which are headed HEX there, get plain cutting.
        if (h.value(4) == hex) g->setPlainCutCols({4});   // hexadecimal digits are cut as text
    };
    // Read after the caption was set from rzbtnPrms above, so the parameter grid's header matches
    // the tab.
    const QString paraCap = pgcView->pageCaption(tsPara);
    heads(sgPara, {c0, no, paraCap, dec, hex, unit, before, hmin, hmax});
    heads(sgParaBak, {c0, no, paraCap + QStringLiteral("(备份)"), QStringLiteral("DEC(备份)"), QString(), unit,
                      QString(), QString(), QString()});
    const QStringList stateHeads{c0, no, QString(), dec, hex, unit, QString(), hmin, hmax};
    heads(sgRTPrj, stateHeads);
    heads(sgAssignMonitor, {c0, no, pgcOper->pageCaption(tsAssignMonitor), dec, hex, unit, before, hmin, hmax});
    heads(sgNormalMonitor, stateHeads);
    heads(sgSpcWindow1, stateHeads);
    heads(sgSpcWindow2, stateHeads);
    heads(sgCmd, {c0, no, pgcOper->pageCaption(tsCmd), dec, hex, unit, QString(), QString(), QString()});

    TextGrid &ps = *sgPlotState->grid();
    ps.setRows(8);
    ps.setCols(5);
    ps.setCell(0, 0, QString());
    // Columns 1 to 4 are the four plot channels, headed by their checkboxes' captions; rows 1 to 7
    // hold the statistics names.
    for (int i = 0; i < 4; ++i) ps.setCell(0, i + 1, chbPlot_Ch[i]->text());
    const QStringList psNames{QStringLiteral("平均值"),   QStringLiteral("当前波动"), QStringLiteral("当前最小"),
                              QStringLiteral("当前最大"), QStringLiteral("历史波动"), QStringLiteral("历史最小"),
                              QStringLiteral("历史最大")};
    for (int r = 0; r < psNames.size(); ++r) ps.setCell(r + 1, 0, psNames[r]);

    // Trigger-channel box colours, bit grid.
    callHook(onColorTrigChannelBox);
    // InitBitGrid measures the bit grid's present viewport, so it runs here for the design size
    // and again from applyLayout after each resize.
    InitBitGrid();
}

// Each column of a library grid as wide as its header and its usual
// contents: a firmware name of 20 characters, an alias of 8 Chinese ones, a
// 32-bit address and 32-bit values, the longest watch modes, a short remark.
void MainWindow::fitLibraryColumns(GridView *g) {
    // One entry per library column, in libHeads order. Each entry lists sample texts, and the
    // column gets the widest of them or its header's hint, whichever is larger. Entries 7 to 9 are
    // the min, default and max values.
    const QList<QStringList> usual{
        {QStringLiteral("*")},
        filled(QStringLiteral("#####")),
        {QStringLiteral("MotorSpeedFilterTime")},
        {QStringLiteral("母线电压采样滤波")},
        filled(QStringLiteral("#")),
        filled(QStringLiteral("##########")),
        filled(QStringLiteral("#####")),
        longestDecimal(),
        longestDecimal(),
        longestDecimal(),
        {QStringLiteral("_ARR_4SEE"), QStringLiteral("FREG_NSEE"), QStringLiteral("FREG_ASET")},
        {QStringLiteral("r/min")},
        {QStringLiteral("[NSET][P0101] 电机额定转速")},
        {QStringLiteral("运动控制")},
    };
    for (int c = 0; c < int(usual.size()); ++c)
        g->setColWidth(c, std::max(g->horizontalHeader()->sectionSizeHint(c), g->cellWidthFor(usual[c])));
}

void MainWindow::InitBitGrid() {
    TextGrid &g = *sgBit->grid();
    // 17 columns: column 0 plus one per bit of a 16-bit value.
    g.setCols(17);
    g.setRows(3);
    sgBit->setRowHeights(18);
    for (int r = 0; r < 3; ++r) g.setCell(r, 0, QString());
    // Column 0 holds "D " and the value, "H 0x…" and "L 0x…". Where the
    // design widths cut them, the bit columns give up room down to what a
    // centred digit needs, and column 0 takes what its texts need, as far as
    // the grid has room.
    const int room = sgBit->viewport()->width();
    const int need = sgBit->cellWidthFor(longestBitCaption());
    const int digit = bitDigitWidth();
    int bit = std::max(15, digit);
    // Example: room 300, need 90, digit 12. bit starts at 15; 300 − 240 = 60 < 90, so bit =
    // max(12, min(15, (300 − 90) / 16 = 13)) = 13, which leaves 92 for column 0. The max with
    // digit keeps the digits readable even when column 0 then lacks room.
    if (room - 16 * bit < need) bit = std::max(digit, std::min(bit, (room - need) / 16));
    for (int c = 1; c <= 16; ++c) {
        // Headers run from F down to 0 across columns 1 to 16, so column c shows bit 16 − c, the
        // most significant bit on the left.
        g.setCell(0, c, QString::number(16 - c, 16).toUpper());
        sgBit->setColWidth(c, bit);
    }
    // Column 0 first gets the widget width left after the bit columns, less 20. If that is short
    // of need, it grows towards need only as far as the viewport room allows, and never falls
    // below this first value. Example: width 320 and bit 13 give 320 − 208 − 20 = 92, which is at
    // least 90 and is kept.
    int col0 = sgBit->width() - 16 * bit - 20;
    if (col0 < need) col0 = std::max(col0, std::min(need, room - 16 * bit));
    sgBit->setColWidth(0, col0);
    // Fits exactly the three 18-pixel rows set above, plus 8.
    sgBit->setFixedHeight(3 * 18 + 8);
}

// The widest glyph among the characters hexDigits returns, in the bit grid's font; a 9-pixel
// widest digit gives 12.
int MainWindow::bitDigitWidth() const {
    const QFontMetrics fm(sgBit->font());
    int w = 0;
    for (QChar d : hexDigits()) w = std::max(w, fm.horizontalAdvance(d));
    return w + 3;   // a pixel either side and the grid line
}

// ------------------------------------------------------------ view logic

QList<QWidget *> MainWindow::viewTabs() const {
    // The view pages that showView and miFunc_RegLibClick hide when another view is chosen. tsBuf
    // is not listed, so those loops leave it as it is.
    return {tsPara, tsRTPrj, tsPlot, tsScope, tsRegLib, tsSlave, tsAlmList, tsNormalState, tsSpcWindow1, tsSpcWindow2};
}

QList<QPushButton *> MainWindow::viewButtons() const {
    return {rzbtnPrms, rzbtnState, rzbtnPlot, rzbtnSlaveSet, rzbtnNormalState, rzbtnALmList, rzbtnSpcFunc1, rzbtnSpcFunc2};
}

// Collects every push button, and tool buttons only when their object name starts with "btn";
// other tool buttons are left out.
QList<QAbstractButton *> MainWindow::windowButtons() const {
    QList<QAbstractButton *> out;
    for (QAbstractButton *b : findChildren<QAbstractButton *>()) {
        const bool push = qobject_cast<QPushButton *>(b) != nullptr;
        const bool tool = qobject_cast<QToolButton *>(b) != nullptr && b->objectName().startsWith(QLatin1String("btn"));
        if (push || tool) out << b;
    }
    return out;
}

void MainWindow::wireViewLogic() {
    connect(rzbtnPrms, &QPushButton::clicked, this, &MainWindow::rzbtnPrmsClick);
    connect(rzbtnState, &QPushButton::clicked, this, &MainWindow::rzbtnStateClick);
    connect(rzbtnPlot, &QPushButton::clicked, this, &MainWindow::rzbtnPlotClick);
    connect(rzbtnSlaveSet, &QPushButton::clicked, this, &MainWindow::rzbtnSlaveSetClick);
    connect(rzbtnNormalState, &QPushButton::clicked, this, &MainWindow::rzbtnNormalStateClick);
    connect(rzbtnALmList, &QPushButton::clicked, this, &MainWindow::rzbtnALmListClick);
    connect(rzbtnSpcFunc1, &QPushButton::clicked, this, &MainWindow::rzbtnSpcFunc1Click);
    connect(rzbtnSpcFunc2, &QPushButton::clicked, this, &MainWindow::rzbtnSpcFunc2Click);

    connect(miFunc_Para, &QAction::triggered, this, &MainWindow::rzbtnPrmsClick);
    connect(miFunc_RTPrj, &QAction::triggered, this, &MainWindow::rzbtnStateClick);
    connect(miFunc_Plot, &QAction::triggered, this, &MainWindow::rzbtnPlotClick);
    connect(miDevice_Set, &QAction::triggered, this, &MainWindow::rzbtnSlaveSetClick);
    connect(miFunc_NormalState, &QAction::triggered, this, &MainWindow::rzbtnNormalStateClick);
    connect(miFunc_AlmList, &QAction::triggered, this, &MainWindow::rzbtnALmListClick);
    connect(miFunc_SF1, &QAction::triggered, this, &MainWindow::rzbtnSpcFunc1Click);
    connect(miFunc_SF2, &QAction::triggered, this, &MainWindow::rzbtnSpcFunc2Click);
    // A double click on the alarm pane opens the same alarm list view as the button.
    connect(stpnSlaveAlarm, &StatusPane::doubleClicked, this, &MainWindow::rzbtnALmListClick);

    connect(miFunc_RegLib, &QAction::triggered, this, &MainWindow::miFunc_RegLibClick);
    connect(miFunc_Scope, &QAction::triggered, this, &MainWindow::miFunc_ScopeClick);
    connect(miView_RegLib, &QAction::triggered, this, &MainWindow::miView_RegLibClick);
    connect(miView_ScopeData, &QAction::triggered, this, &MainWindow::miView_ScopeDataClick);
    connect(miView_OperInfo, &QAction::triggered, this, &MainWindow::miView_OperInfoClick);
    connect(miView_StateList, &QAction::triggered, this, &MainWindow::miView_StateListClick);
    connect(miFile_Quit, &QAction::triggered, this, &MainWindow::miFile_QuitClick);

    connect(pgcView, &PageControl::pageChanged, this, &MainWindow::pgcViewChange);
    connect(pgcView, &PageControl::closeRequested, this, &MainWindow::pgcViewClose);
    connect(pgcOutput, &PageControl::closeRequested, this, &MainWindow::pgcOutputClose);

    // Pages that come to the front get their layout from their current size.
    for (PageControl *pc : findChildren<PageControl *>())
        connect(pc, &QTabWidget::currentChanged, this, &MainWindow::scheduleLayout);
}

// Leaves exactly the clicked button bold and highlighted; a button that is not in viewButtons
// leaves all of them plain.
void MainWindow::highlightViewButton(QPushButton *clicked) {
    for (QPushButton *b : viewButtons()) {
        const bool on = b == clicked;
        QFont f = b->font();
        f.setBold(on);
        b->setFont(f);
        setButtonColors(b, on ? clHighlight : clBtnFace, on ? clWindow : clWindowText);
    }
}

// The switch must set btn and tab for v, since both are dereferenced below.
void MainWindow::showView(View v) {
    QPushButton *btn = nullptr;
    QWidget *tab = nullptr;
    switch (v) {
    case View::Para: btn = rzbtnPrms, tab = tsPara; break;
    case View::State: btn = rzbtnState, tab = tsRTPrj; break;
    case View::Plot: btn = rzbtnPlot, tab = tsPlot; break;
    case View::Slave: btn = rzbtnSlaveSet, tab = tsSlave; break;
    case View::NormalState: btn = rzbtnNormalState, tab = tsNormalState; break;
    case View::AlmList: btn = rzbtnALmList, tab = tsAlmList; break;
    case View::Spc1: btn = rzbtnSpcFunc1, tab = tsSpcWindow1; break;
    case View::Spc2: btn = rzbtnSpcFunc2, tab = tsSpcWindow2; break;
    }
    pgcView->setPageCaption(tab, btn->text());
    pgcView->setActivePage(tab);   // runs pgcViewChange on a real change
    // Other pages are hidden only after the new one is current, so hiding them never moves the tab
    // widget to a neighbouring page.
    for (QWidget *t : viewTabs()) pgcView->setTabVisible(t, t == tab);
    // Comes after setActivePage, whose pgcViewChange hides tsParaBak; set before it, the page
    // would be hidden again.
    if (v == View::Para) pgcOper->setTabVisible(tsParaBak, true);
    const bool collapse = v == View::Slave || v == View::AlmList;
    // The slave and alarm views collapse the operation panel to 1 pixel; every other view gives it
    // pnlModify's width.
    szpnlOper->setFixedWidth(collapse ? 1 : pnlModify->width());
    highlightViewButton(btn);
}

void MainWindow::rzbtnPrmsClick() { showView(View::Para); }
void MainWindow::rzbtnStateClick() { showView(View::State); }
void MainWindow::rzbtnPlotClick() { showView(View::Plot); }
void MainWindow::rzbtnSlaveSetClick() { showView(View::Slave); }
void MainWindow::rzbtnNormalStateClick() { showView(View::NormalState); }
void MainWindow::rzbtnALmListClick() { showView(View::AlmList); }
void MainWindow::rzbtnSpcFunc1Click() { showView(View::Spc1); }
void MainWindow::rzbtnSpcFunc2Click() { showView(View::Spc2); }

// Unlike showView, this leaves the view buttons' highlight and the page caption as they were.
void MainWindow::miFunc_RegLibClick() {
    pgcView->setActivePage(tsRegLib);
    for (QWidget *t : viewTabs()) pgcView->setTabVisible(t, t == tsRegLib);
    szpnlOper->setFixedWidth(pnlModify->width());
    pgcOper->setTabVisible(tsRegLibSet, true);
    pgcOper->setActivePage(tsRegLibSet);
}

void MainWindow::miFunc_ScopeClick() {
    pgcView->setTabVisible(tsScope, true);
    pgcView->setActivePage(tsScope);
}

void MainWindow::miView_RegLibClick() {
    pgcOutput->setTabVisible(tsApp_RegLib, true);
    pgcOutput->setActivePage(tsApp_RegLib);
}

void MainWindow::miView_ScopeDataClick() {
    pgcOutput->setTabVisible(tsScopeData, true);
    pgcOutput->setActivePage(tsScopeData);
}

void MainWindow::miView_OperInfoClick() {
    pgcOutput->setTabVisible(tsOperInfo, true);
    pgcOutput->setActivePage(tsOperInfo);
}

void MainWindow::miView_StateListClick() {
    pgcOutput->setTabVisible(tsStateList, true);
    pgcOutput->setActivePage(tsStateList);
}

void MainWindow::miFile_QuitClick() {
    // The hook runs before close(), so closeEvent and its onCloseQuery hook come after it.
    callHook(onCloseEditorLibrary);
    close();
}

// Resets the operation tabs to the default pair (assign monitor and command), then adds and
// selects what the new view page needs and colours the page control; the connect panel takes the
// same colour at the end.
void MainWindow::pgcViewChange() {
    QWidget *page = pgcView->activePage();

    pgcOper->setVisible(true);
    for (QWidget *t : {tsScopeOpt, tsRegLibSet, tsRegLibInput, tsPlotOpt, tsParaBak, tsRegInfo})
        pgcOper->setTabVisible(t, false);
    pgcOper->setTabVisible(tsAssignMonitor, true);
    pgcOper->setTabVisible(tsCmd, true);

    auto showOper = [this](QWidget *t) {
        pgcOper->setTabVisible(t, true);
        pgcOper->setActivePage(t);
    };
    auto valueView = [&](const QColor &c, GridView *list) {
        pgcView->setFlatColor(c);
        showOper(tsRegInfo);
        // selectRegRow is optional; when set, it is given the grid of the page now shown.
        if (selectRegRow) selectRegRow(*list->grid());
    };
    const QColor grey(160, 160, 164);
    if (page == tsPara) {
        valueView(clBackground, sgPara);
    } else if (page == tsRTPrj) {
        valueView(QColor(128, 0, 0), sgRTPrj);
    } else if (page == tsNormalState) {
        valueView(grey, sgNormalMonitor);
    } else if (page == tsSpcWindow1) {
        valueView(grey, sgSpcWindow1);
    } else if (page == tsSpcWindow2) {
        valueView(grey, sgSpcWindow2);
    } else if (page == tsPlot) {
        pgcView->setFlatColor(clMenuHighlight);
        pgcOper->setTabVisible(tsPlotOpt, true);
        pgcOper->setActivePage(tsAssignMonitor);
        if (pgcPlotOpt->isTabVisible(tsPlotState)) pgcPlotOpt->setActivePage(tsPlotState);
        callHook(applyPlotColors);
    } else if (page == tsScope) {
        pgcView->setFlatColor(QColor(128, 128, 0));
        showOper(tsScopeOpt);
        callHook(updateScopeColors);
    } else if (page == tsRegLib) {
        pgcView->setFlatColor(QColor(0, 128, 0));
        // The register library page is the only one that also hides the assign-monitor and command
        // tabs.
        pgcOper->setTabVisible(tsAssignMonitor, false);
        pgcOper->setTabVisible(tsCmd, false);
        pgcOper->setTabVisible(tsRegLibSet, true);
        showOper(tsRegLibInput);
    } else if (page == tsSlave) {
        pgcView->setFlatColor(QColor(0, 0, 128));
        pgcOper->setActivePage(tsCmd);
    }
    szpnlConnect->setFlatColor(pgcView->flatColor());
}

void MainWindow::pgcViewClose() {
    QWidget *page = pgcView->activePage();
    // Only these five pages can be closed, and closing falls back to the parameter page; a close
    // request on any other page is ignored.
    if (page == tsScope || page == tsRegLib || page == tsSlave || page == tsRTPrj || page == tsPlot) {
        pgcView->setTabVisible(page, false);
        pgcView->setActivePage(tsPara);
    }
}

void MainWindow::pgcOutputClose() {
    QWidget *page = pgcOutput->activePage();
    // The info log page cannot be closed, and a null active page is ignored.
    if (page && page != tsOperInfo) {
        pgcOutput->setTabVisible(page, false);
        pgcOutput->setActivePage(tsOperInfo);
    }
}

// ---------------------------------------------------------- resize layout

FormLayoutInput MainWindow::layoutInput() const {
    // A read-only snapshot of present widths for computeFormLayout. The fit widths are what a
    // parameter cell needs for the longest decimal and hexadecimal values.
    FormLayoutInput in;
    in.sgPara = sgPara->width();
    in.sgRTPrj = sgRTPrj->width();
    in.sgParaBak = sgParaBak->width();
    in.sgRegInfo = sgRegInfo->width();
    in.sgSlaveInfo = sgSlaveInfo->width();
    in.sgAssignMonitor = sgAssignMonitor->width();
    in.sgCmd = sgCmd->width();
    in.sgAssignMonitorRoom = sgAssignMonitor->columnRoom();
    in.sgCmdRoom = sgCmd->columnRoom();
    in.sgNormalMonitor = sgNormalMonitor->width();
    in.sgSpcWindow1 = sgSpcWindow1->width();
    in.sgSpcWindow2 = sgSpcWindow2->width();
    in.sgPlotState = sgPlotState->width();
    in.sgPlotData = sgPlotData->width();
    in.sgSlaveAlarm = sgSlaveAlarm->width();
    in.sgSlaveState = sgSlaveState->width();
    in.sgRegLib = sgRegLib->width();
    in.sgRegInfoCol0 = sgRegInfo->colWidth(0);
    in.sgSlaveInfoCol0 = sgSlaveInfo->colWidth(0);
    for (int c = 0; c < 4; ++c) {
        in.sgSlaveAlarmCols[c] = sgSlaveAlarm->colWidth(c);
        in.sgSlaveStateCols[c] = sgSlaveState->colWidth(c);
    }
    in.rzpnlPara_Oper = rzpnlPara_Oper->width();
    in.pnlWatch_Oper = pnlWatch_Oper->width();
    in.pltPlot = pltPlot->width();
    in.stbPlot_XStatus = stbPlot_XStatus->width();
    for (int i = 0; i < 4; ++i) {
        in.stbPlot_Ch[i] = stbPlot_Ch[i]->width();
        in.stpnPlot_ChVal[i] = stpnPlot_ChVal[i]->width();
    }
    in.pnlModifyHeight = pnlModify->height();
    in.fit.decimal = sgPara->cellWidthFor(longestDecimal());
    in.fit.hex = sgPara->cellWidthFor(longestHex());
    return in;
}

void MainWindow::applyLayout(const FormLayout &l) {
    // Sets as many leading columns as the layout lists for that grid and leaves the others as they
    // are.
    auto cols = [](GridView *g, const auto &w) {
        for (int c = 0; c < int(w.size()); ++c) g->setColWidth(c, w[c]);
    };
    cols(sgPara, l.sgPara);
    rzpnlPara_Oper->setFixedWidth(l.rzpnlPara_Oper);
    cols(sgRTPrj, l.sgRTPrj);
    pnlWatch_Oper->setFixedWidth(l.pnlWatch_Oper);
    grpImportPrm->setFixedWidth(l.grpImportPrmWidth);
    cols(sgParaBak, l.sgParaBak);
    sgRegInfo->setColWidth(1, l.sgRegInfoCol1);
    cols(sgAssignMonitor, l.sgAssignMonitor);
    cols(sgCmd, l.sgCmd);
    cols(sgNormalMonitor, l.sgNormalMonitor);
    cols(sgSpcWindow1, l.sgSpcWindow1);
    cols(sgSpcWindow2, l.sgSpcWindow2);
    sgSlaveInfo->setColWidth(1, l.sgSlaveInfoCol1);
    cols(sgPlotState, l.sgPlotState);
    cols(sgPlotData, l.sgPlotData);
    stbPlot_XStatus->move(l.stbPlot_XStatusLeft, l.stbPlot_XStatusTop);
    for (int i = 0; i < 4; ++i) {
        // Each channel's selector fills the box's left part and its value pane is pinned to the
        // right edge, both inset by the frame width. For example, a 200-wide box with a 1-pixel
        // frame and a 100-wide pane puts the pane at x = 99.
        const int fw = stbPlot_Ch[i]->frameWidth();
        const int h = stbPlot_Ch[i]->height() - 2 * fw;
        stbPlot_ChSel[i]->setGeometry(fw, fw, l.stbPlot_ChSel[i], h);
        StatusPane *val = stpnPlot_ChVal[i];
        val->setGeometry(stbPlot_Ch[i]->width() - fw - val->width(), fw, val->width(), h);
    }
    callHook(applyScopeColors);
    cbbRegLibFileName->setMaximumWidth(l.cbbRegLibFileName);
    // Recomputed because the bit grid's viewport width may have changed with the layout.
    InitBitGrid();
    pnlSearch->setGeometry(0, 0, pnlModify->width(), 28);
    gbxModify->setGeometry(0, l.gbxModifyTop, pnlModify->width(), l.gbxModifyHeight);
    sgSlaveAlarm->setColWidth(2, l.sgSlaveAlarmCol2);
    sgSlaveState->setColWidth(2, l.sgSlaveStateCol2);
}

// One measure, compute and apply round. Widths are read before they are applied, so a second round
// can differ once the panels have taken the new widths.
void MainWindow::FormCanResize() { applyLayout(computeFormLayout(layoutInput())); }

void MainWindow::scheduleLayout() {
    // While a run is posted, further calls return at once, so several page changes in one pass of
    // the event loop give a single relayout.
    if (m_layoutPending) return;
    m_layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_layoutPending = false;
        // Let the panels take the widths just given before measuring again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        FormCanResize();
        // Flushed again so that the widths just applied take effect before anything else measures
        // them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    });
}

void MainWindow::resizeEvent(QResizeEvent *e) {
    QMainWindow::resizeEvent(e);
    FormCanResize();
    scheduleLayout();   // once more when the panels have taken their new widths
}

void MainWindow::closeEvent(QCloseEvent *e) {
    // The hook is only told of the close: the event is accepted whatever it does.
    callHook(onCloseQuery);
    e->accept();
}

}  // namespace kel
