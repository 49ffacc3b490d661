/*
 * Runs the real-time plot. It turns the plot controls into a control block, fetches one sample
 * frame per acquire job pass, decodes each row into per-channel buffers, checks the trigger, and
 * draws the frame with per-channel math, Kalman filter or bit mode plus the statistics grid.
 * StartStopPlot starts a run through BuildPlotControlBlock (which calls UpdatePlotDepth) and
 * InitPlotRun. From then on JobPlotAcquire feeds DrawPlotFrame, and StopPlot ends the run and
 * enables the controls again. PlotChannelRegs, PlotBuffers, PlotWriteIndex and timing are shared
 * between the acquire path and the drawing path. A run needs PlotDepth and PlotRowBytes computed
 * before frames arrive.
 */
#include "PlotMonitor.h"

#include "BoundRegs.h"
#include "ChangeWatch.h"
#include "ChannelHeaderView.h"
#include "Clock.h"
#include "Colors.h"
#include "Dispatcher.h"
#include "EditValue.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "PlotChart.h"
#include "LineGate.h"
#include "SlaveSettings.h"
#include "Text.h"
#include "Transport.h"
#include "WaveExchange.h"

#include <QPainter>
#include <QSignalBlocker>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kel {
namespace {

// Enables a control the way setEnabled(true) does, without the call when it
// is not disabled itself (the clean-up of every idle pass stops the runs).
void enableControl(QWidget *w) {
    if (w->testAttribute(Qt::WA_ForceDisabled)) w->setEnabled(true);
}


// The caption bar colour of an active window (row highlight of the grid).
const QColor clActiveCaption{153, 180, 209};

// The minimum starts at the largest 32-bit value and the maximum at the smallest, so the pair
// reads as empty (minimum above maximum).
constexpr double kTrackerMin = 2147483647.0;    // reset value of the minima
constexpr double kTrackerMax = -2147483648.0;   // reset value of the maxima

// The reset values stand for "nothing yet" (minimum above maximum); no
// frame leaves a history in that state.
bool historyEmpty(const RegisterRecord &r) { return r.HistMin > r.HistMax; }

// Clears both the frame range and the history range. BuildPlotControlBlock resets only Min and
// Max, so the history survives there.
void resetTrackers(RegisterRecord &r) {
    r.Min = kTrackerMin;
    r.Max = kTrackerMax;
    r.HistMin = kTrackerMin;
    r.HistMax = kTrackerMax;
}

// The per-channel controls of the options pages, channel n = 1..4.
struct ChannelControls {
    QCheckBox *enable, *sign, *bitEn;
    QComboBox *list, *math, *filter;
    NumEdit *operand, *q, *r, *mask, *shift, *span, *min, *spanScale;
    QRadioButton *zoom;
    StatusPane *value;
};

// Maps channel number n to its widgets. Any n other than 1, 2 or 3 gets channel 4's controls, so
// callers must keep n within 1..4 themselves.
ChannelControls controls(MainWindow &f, int n) {
    switch (n) {
    case 1:
        return {f.chbPlot_Ch1,       f.chbPlot_Ch1_Sign,    f.chbPlot_CH1_BitEn,  f.cbbPlot_Ch1,
                f.cbbPlot_Ch1_Math,  f.cbbPlot_CH1_OperOpt, f.edtPlot_Ch1_Math,   f.edtPlot_Ch1_Kalm_Q,
                f.edtPlot_Ch1_Kalm_R, f.edtPlot_CH1_BitMask, f.edtPlot_CH1_BitShift, f.edtPlot_CH1_Span,
                f.edtPlot_CH1_Min,   f.edtPlot_CH1_SpanScale, f.rbPlot_CH1_Span,   f.stpnPlot_Ch1Val};
    case 2:
        return {f.chbPlot_Ch2,       f.chbPlot_Ch2_Sign,    f.chbPlot_CH2_BitEn,  f.cbbPlot_Ch2,
                f.cbbPlot_Ch2_Math,  f.cbbPlot_CH2_OperOpt, f.edtPlot_Ch2_Math,   f.edtPlot_Ch2_Kalm_Q,
                f.edtPlot_Ch2_Kalm_R, f.edtPlot_CH2_BitMask, f.edtPlot_CH2_BitShift, f.edtPlot_CH2_Span,
                f.edtPlot_CH2_Min,   f.edtPlot_CH2_SpanScale, f.rbPlot_CH2_Span,   f.stpnPlot_Ch2Val};
    case 3:
        return {f.chbPlot_Ch3,       f.chbPlot_Ch3_Sign,    f.chbPlot_CH3_BitEn,  f.cbbPlot_Ch3,
                f.cbbPlot_Ch3_Math,  f.cbbPlot_CH3_OperOpt, f.edtPlot_Ch3_Math,   f.edtPlot_Ch3_Kalm_Q,
                f.edtPlot_Ch3_Kalm_R, f.edtPlot_CH3_BitMask, f.edtPlot_CH3_BitShift, f.edtPlot_CH3_Span,
                f.edtPlot_CH3_Min,   f.edtPlot_CH3_SpanScale, f.rbPlot_CH3_Span,   f.stpnPlot_Ch3Val};
    default:
        return {f.chbPlot_Ch4,       f.chbPlot_Ch4_Sign,    f.chbPlot_CH4_BitEn,  f.cbbPlot_Ch4,
                f.cbbPlot_Ch4_Math,  f.cbbPlot_CH4_OperOpt, f.edtPlot_Ch4_Math,   f.edtPlot_Ch4_Kalm_Q,
                f.edtPlot_Ch4_Kalm_R, f.edtPlot_CH4_BitMask, f.edtPlot_CH4_BitShift, f.edtPlot_CH4_Span,
                f.edtPlot_CH4_Min,   f.edtPlot_CH4_SpanScale, f.rbPlot_CH4_Span,   f.stpnPlot_Ch4Val};
    }
}

// The controls a run disables and a stop enables again: each channel's switch
// and list, the run's settings and the two trigger buttons.
std::array<QWidget *, 15> stopControls(MainWindow &f) {
    // 15 slots: the switch and list of each of the four channels (8), then seven run controls.
    std::array<QWidget *, 15> out{};
    size_t i = 0;
    for (int n = 1; n <= 4; ++n) {
        const ChannelControls c = controls(f, n);
        out[i++] = c.enable;
        out[i++] = c.list;
    }
    for (QWidget *w : std::initializer_list<QWidget *>{f.edtPlot_DataLen, f.edtPlot_TrgValHigh, f.edtPlot_TrgValLow,
                                                       f.cbbPlot_TrgCh, f.chbPlot_Monitor, f.btnPlot_Single,
                                                       f.btnPlot_Normal})
        out[i++] = w;
    return out;
}

constexpr LogKind kError = LogKind::Error;
constexpr LogKind kPlotReadError = LogKind::ErrorRdPlotNum;

}  // namespace

PlotMonitor::PlotMonitor(MainWindow &frm, LineGate &gate, LinkState &link, JobSlots &jobs,
                         const SlaveSettings &slave, BoundRegs &regs, LogSink &log, const Clock &clock)
    : PlotRunning(jobs.PlotRunning),
      m_frm(frm),
      m_gate(gate),
      m_link(link),
      m_slave(slave),
      m_regs(regs),
      m_log(log),
      m_clock(clock),
      m_chart(new PlotChart(frm.pltPlot, this)),
      m_stopWatch(new ChangeWatch(this)),
      m_recv(kWaveRecvBufferBytes, 0),
      m_row(kWaveRecvBufferBytes, 0) {
    // Each buffer holds kMaxPlotDepth + 1 zeros. DrawPlotFrame clamps its sample count to
    // kMaxPlotDepth, so its reads stay inside.
    for (auto &b : PlotBuffers) b.assign(kMaxPlotDepth + 1, 0.0);
    // Watching these controls lets StopPlot tell whether any of them changed since its last
    // settle.
    for (QWidget *w : stopControls(frm)) m_stopWatch->watch(w);
}

PlotMonitor::~PlotMonitor() {
    // The window outlives the plot: take back what it would call.
    m_frm.applyPlotColors = nullptr;
    m_frm.onColorTrigChannelBox = nullptr;
    m_frm.sgPlotState->drawCell = nullptr;
    // The header colour callbacks read the chart's channel colours, so they are removed before the
    // chart goes away.
    for (GridView *g : {m_frm.sgPlotState, m_frm.sgPlotData})
        if (auto *h = qobject_cast<ChannelHeaderView *>(g->horizontalHeader())) h->setColorOf(nullptr);
}

// ---- wiring ----------------------------------------------------------------------

void PlotMonitor::wireWindow() {
    MainWindow &f = m_frm;
    connect(f.btnPlot_Single, &QPushButton::clicked, this, [this] { btnPlot_SingleClick(); });
    connect(f.btnPlot_Normal, &QPushButton::clicked, this, [this] { btnPlot_NormalClick(); });
    connect(f.btnPlot_Auto, &QPushButton::clicked, this, [this] { btnPlot_AutoClick(); });
    for (int n = 1; n <= 4; ++n) {
        const ChannelControls c = controls(f, n);
        // toggled also fires when code unticks the box, as SelectPlotChannel does, so a channel is
        // always switched off through SetPlotChannelOn.
        connect(c.enable, &QCheckBox::toggled, this, [this, n](bool on) { SetPlotChannelOn(on, n); });
        // activated fires only on a user's choice, so index changes made by FillWaveChannelLists
        // do not reload a channel.
        connect(c.list, &QComboBox::activated, this, [this, n] { cbbPlot_ChChange(n); });
    }
    // Every change of these edits recomputes the depth.
    for (NumEdit *e : {f.edtPlot_DataLen, f.edtPlot_ErrLen, f.edtPlot_Ch1_Math, f.edtPlot_Ch2_Math, f.edtPlot_Ch3_Math,
                       f.edtPlot_Ch4_Math, f.edtScope_Ch1_Math, f.edtScope_Ch2_Math, f.edtScope_Ch3_Math,
                       f.edtScope_Ch4_Math})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdatePlotDepth(); });
    connect(f.cbbPlot_TrgCh, &QComboBox::activated, this, [this] { cbbPlot_TrgChChange(); });

    connect(m_chart, &PlotChart::editorClosed, this, [this] { pltPlotAfterCloseEditor(); });

    // The window calls these hooks; the destructor sets them back to null.
    f.applyPlotColors = [this] { ApplyPlotColors(); };
    f.onColorTrigChannelBox = [this] { ColorTrigChannelBox(); };

    // Header cells of the channel columns in the channel colours.
    auto headerColor = [this](int col) { return col >= 1 && col <= 4 ? m_chart->channelColor(col - 1) : QColor(); };
    ChannelHeaderView::install(f.sgPlotState, headerColor);
    ChannelHeaderView::install(f.sgPlotData, headerColor);
    f.sgPlotState->drawCell = [this](QPainter *p, const QStyleOptionViewItem &o, int row, int col) {
        return sgPlotStateDrawCell(p, o, row, col);
    };
}

// JobPlotAcquire becomes the handler of the plot acquire job slot, so the dispatcher drives
// acquisition.
void PlotMonitor::wireDispatcher(Dispatcher &d) { d.jobs[DispatchJob::JobPlotAcquire] = [this] { JobPlotAcquire(); }; }

QString PlotMonitor::plotCaption() const { return m_frm.pgcView->pageCaption(m_frm.tsPlot); }

// Reads the tick box directly, so the answer follows the UI even during a run.
bool PlotMonitor::channelOn(int n) const { return controls(m_frm, n).enable->isChecked(); }

// ---- wave channels ---------------------------------------------------------------

void PlotMonitor::FillWaveChannelLists() {
    MainWindow &f = m_frm;
    const TextGrid &lib = *f.sgApp_RegLib->grid();
    // If the library's first data row has no register number, the lists keep their current items.
    if (lib.cell(1, LibColNo).isEmpty()) return;

    const std::array<QComboBox *, 8> lists{f.cbbPlot_Ch1,  f.cbbPlot_Ch2,  f.cbbPlot_Ch3,  f.cbbPlot_Ch4,
                                           f.cbbScope_Ch1, f.cbbScope_Ch2, f.cbbScope_Ch3, f.cbbScope_Ch4};
    // Each list's selection is remembered, and its signals are blocked while clearing, so no
    // change handler runs on a half-built list.
    std::array<int, 8> remembered{};
    for (size_t i = 0; i < lists.size(); ++i) {
        remembered[i] = lists[i]->currentIndex();
        const QSignalBlocker block(lists[i]);
        lists[i]->clear();
    }

    QStringList items;
    // Row 0 is the header; rows with an empty number cell are skipped.
    for (int r = 1; r < lib.rows(); ++r) {
        const QString noText = lib.cell(r, LibColNo);
        if (noText.isEmpty()) continue;
        const int no = toIntOr(noText, 0);
        RegisterRecord rec;
        if (!GetRegByNo(lib, no, &rec)) continue;
        // A register is listed only when its remark carries the wave tag and its watch mode is a
        // wave channel mode.
        if (!rec.Remark.contains(QStringLiteral("[WAVE]")) || !IsWaveChannelMode(rec.WatchMode)) continue;
        items << ChannelItemText(no, rec.Alias);
    }

    for (size_t i = 0; i < lists.size(); ++i) {
        QComboBox *cb = lists[i];
        const QSignalBlocker block(cb);
        cb->addItems(items);
        // The drop-down shows at most 30 rows at once.
        cb->setMaxVisibleItems(std::min<int>(int(items.size()), 30));
        // The remembered index is kept if the list is still long enough, otherwise the last item
        // is chosen. Example: index 5 with 3 items gives 2. With no items this gives -1, no
        // selection.
        cb->setCurrentIndex(cb->count() > remembered[i] ? remembered[i] : cb->count() - 1);
    }
}

void PlotMonitor::cbbPlot_ChChange(int n) {
    SelectPlotChannel(n);
    // Focus moves to the Auto button once the choice has been applied.
    m_frm.btnPlot_Auto->setFocus();
}

void PlotMonitor::SelectPlotChannel(int n) {
    if (n < 1 || n > 4) return;
    MainWindow &f = m_frm;
    const ChannelControls c = controls(f, n);
    // Unticking the enable box runs its handler, which switches the channel off.
    if (c.list->currentIndex() < 0) {
        c.enable->setChecked(false);
        return;
    }
    // A number of 0 or below means the item text yields no usable register number.
    const int no = ChannelItemRegisterNo(c.list->currentText());
    if (no <= 0) {
        c.enable->setChecked(false);
        return;
    }
    RegisterRecord &rec = PlotChannelRegs[size_t(n - 1)];
    // The channel's register record is copied from the library into the channel slot that decoding
    // and statistics use.
    GetRegByNo(*f.sgApp_RegLib->grid(), no, &rec);
    // The sign box is set from the register's watch mode, overriding any earlier tick.
    c.sign->setChecked(false);
    if (IsSignedChannelMode(rec.WatchMode)) c.sign->setChecked(true);

    // The channel column of both grids is cleared and gets the channel's check box caption as its
    // header.
    const QString caption = c.enable->text();
    for (GridView *g : {f.sgPlotState, f.sgPlotData}) {
        g->grid()->clearCol(n, 0);
        g->grid()->setCell(0, n, caption);
    }
    // The row layout may have changed, so the frame-time filter starts again from the next
    // measurement.
    ReseedFrameTiming();
    UpdatePlotDepth();
}

int PlotMonitor::CalcPlotRowBytes() const {
    // Bytes in one sample row, counting only the ticked channels.
    return RowBytesOf(PlotChannelRegs, {channelOn(1), channelOn(2), channelOn(3), channelOn(4)});
}

// Returns the channel bit mask, or 0 when no run is possible, for a depth of 0 or no row bytes.
// Example: channels 1 and 3 ticked give mask 5.
int PlotMonitor::BuildPlotControlBlock() {
    PlotRowBytes = 0;
    UpdatePlotDepth();
    // One frame carries PlotDepth rows; JobPlotAcquire uses this as its sample count.
    PlotFrameSamples = PlotDepth;
    if (PlotDepth <= 0) return 0;
    PlotRowBytes = CalcPlotRowBytes();
    for (RegisterRecord &r : PlotChannelRegs) {
        r.Min = kTrackerMin;
        r.Max = kTrackerMax;
    }
    uint16_t mask = 0;
    for (int n = 1; n <= 4; ++n)
        if (channelOn(n)) mask |= uint16_t(1 << (n - 1));
    PlotControlBlock.ChannelMask = mask;
    for (int k = 0; k < 4; ++k)
        PlotControlBlock.ChannelAddress[size_t(k)] = uint16_t(PlotChannelRegs[size_t(k)].VirtualAddress & 0xFFFF);
    PlotControlBlock.Depth = uint16_t(PlotDepth);
    return PlotRowBytes == 0 ? 0 : mask;
}

// ---- start-up, channels on and off, depth ------------------------------------------

void PlotMonitor::InitPlotSettings() {
    MainWindow &f = m_frm;
    // All four channels start ticked before the depth is computed from them.
    for (QCheckBox *b : f.chbPlot_Ch) b->setChecked(true);
    UpdatePlotDepth();
    PlotRunning = 0;
    PlotStopRequest = 0;
    PlotMode = pmStopped;
    // The filtered frame time starts at the chart's X maximum, so the first zoomed span matches
    // the current axis.
    timing.reset(m_chart->xMax());
    PlotTotalTimeMs = m_chart->xMax();
    PlotTotalSamples = PlotDepth;
    ApplyPlotColors();
    for (int n = 1; n <= 4; ++n) {
        const ChannelControls c = controls(f, n);
        // Default process noise and measurement noise of each channel's Kalman filter.
        c.q->setValue(0.0001);
        c.r->setValue(0.0005);
    }
    InitPlotChannels();
}

void PlotMonitor::InitPlotChannels() {
    for (int n = 1; n <= 4; ++n)
        if (channelOn(n)) ClearPlotChannel(n - 1);
    // Channels 8 and 9 are the vertical lines of cursors B and A. Each becomes a line at x 0 from
    // 0 to 100 on the cursor axis.
    for (int k : {8, 9}) {
        m_chart->clearChannel(k);
        m_chart->addPoint(k, 0, 0);
        m_chart->addPoint(k, 0, 100);
    }
    for (int n = 1; n <= 4; ++n) controls(m_frm, n).spanScale->setValue(m_chart->ySpan(n - 1));
    m_chart->refresh();
}

// Fills channel k with PlotDepth zero samples spread over [0, xMax). Example: depth 4 and xMax 100
// give 0, 25, 50 and 75. With depth 0 nothing is added.
void PlotMonitor::ClearPlotChannel(int k) {
    if (k < 0 || k > 3) return;
    UpdatePlotDepth();
    const double xMax = m_chart->xMax();
    QVector<double> xs, ys;
    xs.reserve(PlotDepth);
    ys.reserve(PlotDepth);
    for (int b = 0; b < PlotDepth; ++b) {
        xs << xMax * b / PlotDepth;
        ys << 0.0;
    }
    m_chart->addPoints(k, xs, ys);
    m_chart->setChannelVisible(k, true);
    m_chart->refresh();
}

void PlotMonitor::SetPlotChannelOn(bool on, int n) {
    if (n < 1 || n > 4) return;
    const int k = n - 1;
    // Switching on shows the axis, puts a blank trace in place and loads the chosen register.
    // Switching off hides both the axis and the trace.
    if (on) {
        m_chart->setYVisible(k, true);
        ClearPlotChannel(k);
        SelectPlotChannel(n);
    } else {
        m_chart->setYVisible(k, false);
        m_chart->setChannelVisible(k, false);
        m_chart->refresh();
    }
    // The row bytes change with the set of channels, so the depth is computed again.
    UpdatePlotDepth();
}

int PlotMonitor::UpdatePlotDepth() {
    // Every depth change invalidates the frame-time history.
    ReseedFrameTiming();
    NumEdit *e = m_frm.edtPlot_DataLen;
    int64_t len = editInt64(e);
    const int64_t hi = int64_t(e->max()), lo = int64_t(e->min());
    if (len > hi || len < lo) {
        len = len > hi ? hi : lo;
        // While the user types, the edit's own range check brings the text back
        // when it is left; the depth already counts with the limit.
        if (!e->hasFocus()) {
            const QSignalBlocker block(e);
            e->setValue(double(len));
        }
    }
    PlotRowBytes = CalcPlotRowBytes();
    // Integer division drops the remainder. Example: a length of 1000 with 6-byte rows gives depth
    // 166, and the last 4 bytes are unused.
    PlotDepth = PlotRowBytes > 0 ? int32_t(len / PlotRowBytes) : 0;

    TextGrid &g = *m_frm.sgPlotData->grid();
    // One header row plus one row per sample. Row labels run from 0 to depth - 1, and only cells
    // whose text differs are rewritten.
    g.setRows(PlotDepth + 1);
    for (int r = 1; r <= PlotDepth; ++r) {
        const QString text = QString::number(r - 1);
        if (g.cell(r, 0) != text) g.setCell(r, 0, text);
    }
    return PlotDepth;
}

// ---- run -------------------------------------------------------------------------

void PlotMonitor::StartStopPlot(int mode) {
    MainWindow &f = m_frm;
    // While a run is active, the same call stops it and logs a line naming the mode that was
    // stopped.
    if (PlotRunning) {
        const int was = PlotMode;
        StopPlot();
        const char16_t *tail = was == pmSingle ? u"（单次触发）停止。"
                               : was == pmNormal ? u"（正常触发）停止。"
                               : was == pmAuto   ? u"（自动触发）停止。"
                                                 : nullptr;
        if (tail) m_log.LogMessage(LogKind::None, plotCaption() + QString::fromUtf16(tail));
        return;
    }
    PlotStopRequest = 0;
    // The optional connect hook runs first; a run starts only if the link is up afterwards.
    if (ConnectWithUiLock) ConnectWithUiLock();
    if (!m_link.Linked) return;
    // The control register must carry the ARR_WAV watch mode, or no run starts.
    if (m_regs.PlotControlReg.WatchMode != u"ARR_WAV") {
        m_log.LogMessage(kError, plotCaption() + QStringLiteral("：没找到与实时监控控制相关的寄存器信息记录！"));
        return;
    }
    if (BuildPlotControlBlock() == 0) {
        m_log.LogMessage(kError, plotCaption() + QStringLiteral("：监控项数据长度为0，或者没有勾选任何一个通道。"));
        return;
    }
    InitPlotRun();
    ApplyPlotColors();
    // Trigger highlights from the previous run are cleared.
    setFill(f.edtPlot_TrgValHigh, clWindow);
    setFill(f.edtPlot_TrgValLow, clWindow);
    f.stpnPlot_TrgCh->setFillColor(clBtnFace);
    f.btnPlot_Auto->setText(QStringLiteral("停 止"));
    f.btnPlot_Single->setEnabled(false);
    f.btnPlot_Normal->setEnabled(false);
    PlotRunning = 1;
    PlotMode = mode;
    switch (mode) {
    case pmSingle:
        // Single and normal runs clear the history box, so triggered frames are always drawn one
        // at a time from time 0.
        f.chbPlot_Monitor->setChecked(false);
        f.stpnPlot_State->setCaption(QStringLiteral("单次触发"));
        m_log.LogMessage(LogKind::None, QStringLiteral("启动") + plotCaption() + QStringLiteral("（单次触发）..."));
        break;
    case pmNormal:
        f.chbPlot_Monitor->setChecked(false);
        f.stpnPlot_State->setCaption(QStringLiteral("正常触发"));
        m_log.LogMessage(LogKind::None, QStringLiteral("启动") + plotCaption() + QStringLiteral("（正常触发）..."));
        break;
    case pmAuto:
        f.stpnPlot_State->setCaption(QStringLiteral("自动触发"));
        m_log.LogMessage(LogKind::None, QStringLiteral("启动") + plotCaption() + QStringLiteral("（自动触发）..."));
        break;
    default: break;
    }
    f.stpnPlot_TrgVal->setCaption(QString());
    f.stpnPlot_TrgCh->setCaption(QString());
    // The history box stays locked for the run; StopPlot enables it again through stopControls.
    f.chbPlot_Monitor->setEnabled(false);
}

void PlotMonitor::StopPlot() {
    MainWindow &f = m_frm;
    const QString autoCaption = QStringLiteral("自 动"), stoppedCaption = QStringLiteral(" 停 止 ");
    // Stopped already, no control a stop enables reported a change since, and
    // the captions (which change without telling) are right: nothing to do.
    if (m_stopWatch->settled() && PlotStopRequest && PlotMode == pmStopped && !PlotRunning &&
        f.btnPlot_Auto->text() == autoCaption && f.stpnPlot_State->text() == stoppedCaption)
        return;
    // The next acquire pass sees the request, returns and clears it.
    PlotStopRequest = 1;
    // Only controls that are disabled themselves are enabled, as enableControl checks.
    for (QWidget *w : stopControls(f)) enableControl(w);
    f.btnPlot_Auto->setText(autoCaption);
    f.stpnPlot_State->setCaption(stoppedCaption);
    PlotMode = pmStopped;
    PlotRunning = 0;
    // Marks the current state of the watched controls as settled, so only later changes stop the
    // early return.
    m_stopWatch->settle();
}

void PlotMonitor::InitPlotRun() {
    MainWindow &f = m_frm;
    for (int n = 1; n <= 4; ++n) {
        const ChannelControls c = controls(f, n);
        c.enable->setEnabled(false);
        c.list->setEnabled(false);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{f.edtPlot_DataLen, f.cbbPlot_TrgCh, f.edtPlot_TrgValHigh,
                                                       f.edtPlot_TrgValLow})
        w->setEnabled(false);

    // Every channel writes from index 0 again.
    PlotWriteIndex.fill(0);
    // A new run starts with empty frame and history ranges.
    for (RegisterRecord &r : PlotChannelRegs) resetTrackers(r);

    m_chart->resume();
    for (int k = 0; k < 4; ++k) {
        m_chart->clearChannel(k);
        if (channelOn(k + 1)) m_chart->setChannelVisible(k, true);
    }

    // A history run's time starts again at 0: its time axis starts at its
    // own first sample, not where the previous run's axis stood.
    m_chart->setXMin(f.chbPlot_Monitor->isChecked() ? 0 : f.edtPlot_X_Min->value());
    NumEdit *xs = f.edtPlot_X_SpanScale;
    {
        const QSignalBlocker quiet(m_chart);   // a zoomed span: not mirrored into the span edit
        // The first X span is the filtered frame time, zoomed by the X knob's edit.
        m_chart->setXSpan(ZoomedSpan(timing.FrameTimeMs, xs->value(), xs->min(), xs->max()));
    }
    m_chart->setXTitle(QStringLiteral("Time (ms)"));
    for (int n = 1; n <= 4; ++n) {
        m_chart->setYMin(n - 1, controls(f, n).min->value());
        m_chart->setYSpan(n - 1, 0);
    }
    // The hidden cursor axis always spans 0 to 100.
    m_chart->setYMin(PlotChart::kCursorAxis, 0);
    m_chart->setYSpan(PlotChart::kCursorAxis, 100);

    // The channel filters and the frame-time filter start fresh, and the reseed flag lets the
    // first measurement fill the ring.
    for (KalmanState &s : PlotChannelKalman) KalmanInit(s);
    KalmanInit(timing.FrameTimeKalman);
    PlotTotalSamples = 0;
    PlotTotalTimeMs = 0;
    timing.FrameTimeReseed = 1;

    // X tracking follows the history box.
    m_chart->setXTracking(0, f.chbPlot_Monitor->isChecked());
    for (int n = 1; n <= 4; ++n) {
        const ChannelControls c = controls(f, n);
        // The channel whose zoom radio is checked stops tracking its Y range, and the knob takes
        // that channel's zoom value.
        if (!c.zoom->isChecked()) continue;
        m_chart->setYTracking(n - 1, false);
        f.iknbPlot_Span->setValue(int(std::lround(c.spanScale->value())));
    }
    m_chart->refresh();
}

void PlotMonitor::JobPlotAcquire() {
    MainWindow &f = m_frm;
    // Acquisition pauses while the plot page is hidden, without ending the run. Any early return
    // also clears a pending stop request.
    if (!PlotRunning || PlotMode == pmStopped || f.pgcView->activePage() != f.tsPlot || PlotStopRequest) {
        PlotStopRequest = 0;
        return;
    }

    // The control block, written unchanged for every frame of the run.
    const uint8_t station = m_slave.Address;
    const QByteArray request =
        BuildWaveControlWrite(station, m_regs.PlotControlReg, PlotControlBlock.toBytes(), WaveWriteStyle::Plot);
    // The raw sample stream, read at once.
    const int depth = PlotControlBlock.Depth;
    const WaveExchangeResult x = ExchangeWaveBlock(m_gate, m_link, m_clock, request, depth, PlotRowBytes, m_recv);
    // A lost link returns at once, and the run is not stopped here.
    if (x.linkLost) return;
    PlotFrameSamples = depth;
    const int32_t expected = x.expected;
    // A stream with bytes behind it may be shifted: it is refused whole, with
    // every byte that came.
    const int got = x.slipped ? x.got + x.behind : x.got;
    const double ms = x.ms;
    // The measured time feeds the filter even when the frame is refused below.
    timing.addMeasurement(ms);
    f.stpnPlot_DataLen->setCaption(QStringLiteral("数据= ") + padGbk(QString::number(got), 5) +
                                   QStringLiteral("bytes"));
    f.stpnPlot_XTime->setCaption(QStringLiteral("耗时= ") + padGbk(formatG(RoundTo3(ms)), 8) + QStringLiteral("ms"));

    // Example: 600 expected bytes with an error length of 10 accept 590 or more received bytes.
    const int32_t tolerance = EffectiveTolerance(editInt32(f.edtPlot_ErrLen), expected);
    if (x.slipped || !FrameAccepted(got, expected, tolerance)) {
        QString text;
        // A five-byte reply from this station with that function byte is read as an exception, and
        // its text joins the log line.
        if (got == 5 && m_recv[0] == station && m_recv[1] == 0x90) text = ModbusExceptionText(m_recv.data());
        m_log.LogMessage(kPlotReadError, plotCaption() + QStringLiteral("监控中止") + text +
                                             QStringLiteral("：收到数据") + QString::number(got) +
                                             QStringLiteral("/") + QString::number(expected) +
                                             QStringLiteral("个字节。"));
        StopPlot();
        f.stpnPlot_State->setCaption(QStringLiteral(" 中 断 "));
        // A refused frame stops the run and marks the link as lost.
        m_link.LinkLost = 1;
        return;
    }
    // Accepted: the frame has all its rows; bytes that did not come read as 0.

    PlotTotalSamples += PlotFrameSamples;
    f.stpnPlot_TotalDataNB->setCaption(QStringLiteral("共") + QString::number(PlotTotalSamples));

    // The tick states are read once per frame, so every row decodes with the same layout.
    std::array<bool, 4> on{}, sign{};
    for (int n = 1; n <= 4; ++n) {
        const ChannelControls c = controls(f, n);
        on[size_t(n - 1)] = c.enable->isChecked();
        sign[size_t(n - 1)] = c.sign->isChecked();
    }
    const int mode = PlotMode;
    // No trigger channel selected gives 0, which matches no channel.
    const int trigChannel = f.cbbPlot_TrgCh->currentIndex() + 1;
    const double high = f.edtPlot_TrgValHigh->value();
    const double low = f.edtPlot_TrgValLow->value();
    int trigCode = 0;
    double trigValue = 0;
    const int rowBytes = PlotRowBytes;
    for (int j = 0; j < PlotFrameSamples; ++j) {
        const int64_t offset = int64_t(j) * rowBytes;
        for (int i = 0; i < rowBytes; ++i) {
            const int64_t at = offset + i;
            // Bytes past the end of the receive buffer read as 0.
            m_row[size_t(i)] = at < int64_t(m_recv.size()) ? m_recv[size_t(at)] : 0;
        }
        int pos = 0;
        for (int c = 1; c <= 4; ++c) {
            if (!on[size_t(c - 1)]) continue;
            RegisterRecord &rec = PlotChannelRegs[size_t(c - 1)];
            // DecodePlotSample returns the bytes it used, so pos walks the row in channel order
            // 1..4. rec.Value holds the decoded sample.
            pos += DecodePlotSample(rec, pos, m_row.data(), rowBytes, sign[size_t(c - 1)]);
            int32_t &w = PlotWriteIndex[size_t(c - 1)];
            if (w < 0 || w >= int32_t(PlotBuffers[size_t(c - 1)].size())) w = 0;
            PlotBuffers[size_t(c - 1)][size_t(w)] = rec.Value;
            // The index starts at 0 each run and wraps after PlotFrameSamples writes. Each frame
            // therefore fills indices 0..n-1, the order DrawPlotFrame reads.
            if (++w >= PlotFrameSamples) w = 0;
            // Only the first trigger in a frame counts, and only single and normal runs test it.
            if (c == trigChannel && (mode == pmSingle || mode == pmNormal) && trigCode == 0) {
                trigCode = TriggerCode(rec.Value, high, low, c);
                if (trigCode) trigValue = rec.Value;
            }
        }
    }

    // Total time grows by the filtered frame time, not by the measured one.
    PlotTotalTimeMs += timing.FrameTimeMs;
    f.stpnPlot_TotalXTime->setCaption(QStringLiteral("共") + formatG(PlotTotalTimeMs));

    // Auto draws every frame; single and normal draw only frames that triggered.
    if (mode == pmAuto || ((mode == pmSingle || mode == pmNormal) && trigCode))
        DrawPlotFrame(timing.FrameTimeMs, PlotTotalTimeMs);
    if ((mode == pmSingle || mode == pmNormal) && trigCode) reportTrigger(mode, trigCode, trigValue);
}

void PlotMonitor::reportTrigger(int mode, int code, double value) {
    MainWindow &f = m_frm;
    // Example: code 13 is an upper trigger on channel 3.
    const bool upper = code > 10;
    const int n = upper ? code - 10 : code;
    NumEdit *edit = upper ? f.edtPlot_TrgValHigh : f.edtPlot_TrgValLow;
    const QColor color = m_chart->channelColor(n - 1);
    setFill(edit, color);
    const QString message = QStringLiteral("实时波形：通道") + QString::number(n) +
                            (upper ? QStringLiteral("发生了上限触发，") : QStringLiteral("发生了下限触发，"));
    // The trigger captions change only while the state page is showing.
    if (f.pgcPlotOpt->activePage() == f.tsPlotState) {
        f.stpnPlot_TrgVal->setCaption(QStringLiteral("触发值= ") + formatG(value));
        f.stpnPlot_TrgCh->setCaption(QStringLiteral("CH") + QString::number(n) +
                                     (upper ? QStringLiteral("上限触发") : QStringLiteral("下限触发")));
        f.stpnPlot_TrgCh->setFillColor(color);
    }
    // A single run stops at its first trigger; a normal run goes on.
    if (mode == pmSingle) {
        StopPlot();
        m_log.LogMessage(LogKind::None, message + QStringLiteral("停止") + plotCaption() + QStringLiteral("（触发方式）。"));
    }
}

// ---- colours -----------------------------------------------------------------------

void PlotMonitor::ApplyPlotColors() {
    MainWindow &f = m_frm;
    for (int n = 1; n <= 4; ++n) {
        const ChannelControls c = controls(f, n);
        const QColor color = m_chart->channelColor(n - 1);
        // Each channel's colour goes to its switch, span edit, value pane and Y scale.
        setFill(c.enable, color);
        setFill(c.span, color);
        c.value->setFillColor(color);
        m_chart->setYScaleColor(n - 1, color);
    }
    setFill(f.edtPlot_X_Span, clWindow);
    f.stpnPlot_PosCursor1->setFillColor(clWindow);
    ColorTrigChannelBox();
    // Both grids' headers are repainted, so the header views pick up the new channel colours.
    for (GridView *g : {f.sgPlotState, f.sgPlotData}) g->horizontalHeader()->viewport()->update();
    m_chart->refresh();
}

void PlotMonitor::ColorTrigChannelBox() {
    const int i = m_frm.cbbPlot_TrgCh->currentIndex();
    // An index outside 0..3 leaves the box's fill unchanged.
    if (i >= 0 && i <= 3) setFill(m_frm.cbbPlot_TrgCh, m_chart->channelColor(i));
}

void PlotMonitor::cbbPlot_TrgChChange() {
    ColorTrigChannelBox();
    m_frm.btnPlot_Auto->setFocus();
}

// After the chart's editor closes, the colours are applied again and the trigger highlights are
// cleared.
void PlotMonitor::pltPlotAfterCloseEditor() {
    ApplyPlotColors();
    setFill(m_frm.edtPlot_TrgValHigh, clWindow);
    setFill(m_frm.edtPlot_TrgValLow, clWindow);
    m_frm.stpnPlot_TrgCh->setFillColor(clBtnFace);
}

// ---- drawing -----------------------------------------------------------------------

void PlotMonitor::DrawPlotFrame(double frameTimeMs, double totalTimeMs) {
    MainWindow &f = m_frm;
    // With auto span, the span edit follows the filtered frame time.
    if (f.chbPlot_AutoSpan->isChecked()) f.edtPlot_X_Span->setValue(frameTimeMs);
    // While X tracks, the frame time sets the width; otherwise the span edit does.
    const double width = m_chart->xTracking(0) ? frameTimeMs : f.edtPlot_X_Span->value();
    NumEdit *xs = f.edtPlot_X_SpanScale;
    {
        // A zoomed span is not mirrored back into the span edit, which holds
        // the unzoomed span: mirrored, every frame would zoom it again.
        const QSignalBlocker quiet(m_chart);
        m_chart->setXSpan(ZoomedSpan(width, xs->value(), xs->min(), xs->max()));
    }

    const bool history = f.chbPlot_Monitor->isChecked();
    // In history mode each frame ends at the total time, and traces build up along the axis.
    // Example: total 120 and width 30 place the frame at 90..120. Otherwise the trace is cleared
    // and starts at 0.
    const double offset = history ? totalTimeMs - width : 0;
    const int n = std::clamp(PlotFrameSamples, 0, kMaxPlotDepth);

    for (int c = 1; c <= 4; ++c) {
        if (!channelOn(c)) continue;
        const int k = c - 1;
        if (!history) m_chart->clearChannel(k);
        const ChannelControls cc = controls(f, c);
        const int op = cc.math->currentIndex();
        const double operand = cc.operand->value();
        // Filter index 1 is the Kalman filter, and it takes precedence over bit mode. Channel math
        // is applied before either.
        const bool filter = cc.filter->currentIndex() == 1;
        const double q = cc.q->value(), r = cc.r->value();
        const bool bits = cc.bitEn->isChecked();
        const int64_t mask = editInt64(cc.mask), shift = editInt64(cc.shift);
        QVector<double> x(n), y(n);
        const std::vector<double> &buf = PlotBuffers[size_t(k)];
        for (int i = 0; i < n; ++i) {
            double v = ApplyChannelMath(op, operand, buf[size_t(i)]);
            if (filter)
                v = KalmanStep(PlotChannelKalman[size_t(k)], v, q, r);
            else if (bits)
                v = BitModeValue(v, mask, shift);
            x[i] = PlotSampleX(offset, i, width, n);
            y[i] = v;
        }
        m_chart->addPoints(k, x, y);
    }

    // Statistics of what each trace now holds.
    TextGrid &state = *f.sgPlotState->grid();
    for (int c = 1; c <= 4; ++c) {
        const int k = c - 1;
        // A channel with no points keeps its old statistics.
        if (!channelOn(c) || m_chart->count(k) == 0) continue;
        RegisterRecord &rec = PlotChannelRegs[size_t(k)];
        // Min and max cover the whole trace, which in history mode includes earlier frames.
        rec.Min = m_chart->minY(k);
        rec.Max = m_chart->maxY(k);
        const double mean = m_chart->meanY(k);
        if (historyEmpty(rec)) {   // the first frame since a reset starts the history
            rec.HistMin = rec.Min;
            rec.HistMax = rec.Max;
        }
        if (rec.Min < rec.HistMin) rec.HistMin = rec.Min;
        if (rec.Max > rec.HistMax) rec.HistMax = rec.Max;
        // Rows 1..7 hold the mean, range, minimum and maximum, then the history range, minimum and
        // maximum.
        state.setCell(1, c, formatG(mean));
        state.setCell(2, c, formatG(rec.Max - rec.Min));
        state.setCell(3, c, formatG(rec.Min));
        state.setCell(4, c, formatG(rec.Max));
        state.setCell(5, c, formatG(rec.HistMax - rec.HistMin));
        state.setCell(6, c, formatG(rec.HistMin));
        state.setCell(7, c, formatG(rec.HistMax));
    }

    // With auto span, each channel's span and minimum edits show its history range.
    if (f.chbPlot_AutoSpan->isChecked()) {
        for (int c = 1; c <= 4; ++c) {
            const RegisterRecord &rec = PlotChannelRegs[size_t(c - 1)];
            if (historyEmpty(rec)) continue;   // nothing drawn since the reset: no range to show
            const ChannelControls cc = controls(f, c);
            cc.span->setValue(rec.HistMax - rec.HistMin);
            cc.min->setValue(rec.HistMin);
        }
    }
    // Axes that do not track get their minimum from the edit and a span zoomed by the channel's
    // zoom edit.
    for (int c = 1; c <= 4; ++c) {
        const int k = c - 1;
        if (m_chart->yTracking(k)) continue;
        const ChannelControls cc = controls(f, c);
        const QSignalBlocker quiet(m_chart);   // zoomed: not mirrored (see above)
        m_chart->setYMin(k, cc.min->value());
        m_chart->setYSpan(k, ZoomedSpan(cc.span->value(), cc.spanScale->value(), cc.spanScale->min(),
                                        cc.spanScale->max()));
    }
    // Tracking is applied before the cursor read-out, so the read-out sees the final axes.
    m_chart->applyTracking();
    if (UpdateCursorReadout) UpdateCursorReadout();
    m_chart->refresh();
}

bool PlotMonitor::sgPlotStateDrawCell(QPainter *painter, const QStyleOptionViewItem &option, int row, int col) {
    // Only rows 2..4 (range, minimum, maximum) in the channel columns are painted here. For any
    // other cell the function returns false and the grid draws it.
    if (row < 2 || row > 4 || col < 1 || col > 4) return false;
    const GridView &view = *m_frm.sgPlotState;
    // The current row is highlighted in the caption colour with window-coloured text.
    const bool selected = view.grid()->currentRow() == row;
    view.paintCell(painter, option, row, col, selected ? clActiveCaption : clInfoBk, selected ? clWindow : clBlack);
    return true;
}

}  // namespace kel
