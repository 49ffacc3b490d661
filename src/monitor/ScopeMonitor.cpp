/*
 * Runs the oscilloscope page: its controls configure a ScopeScreen and pick up to four registers
 * as channels, from which the depth and a control block are built. Starting needs a link and a
 * scope control register. While running, the dispatcher's acquire job writes the block and
 * receives depth rows of packed channel samples. Short or shifted streams stop the run; otherwise
 * each row is decoded into per-channel buffers, which go through bit mode and channel arithmetic
 * to the screen and the data grid. ScopeRunning is shared with the dispatcher through its job
 * slots, and StopScope re-enables the controls a start disabled.
 */
#include "ScopeMonitor.h"

#include "BoundRegs.h"
#include "ChangeWatch.h"
#include "Clock.h"
#include "Colors.h"
#include "Dispatcher.h"
#include "EditValue.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "PlotMath.h"
#include "ScopeScreen.h"
#include "LineGate.h"
#include "SlaveSettings.h"
#include "Text.h"
#include "WaveExchange.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kel {

// The first 22 entries are time-base steps in ns, divided by 1e9 where used, and the next 22 are
// volts per division; the volts lists read from offset kScopeVoltsBase.
const std::array<double, 44> ScopeDivTable{
    // time base, ns
    10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000, 2000000,
    5000000, 10000000, 20000000, 50000000, 100000000,
    // volts per division
    50, 20, 10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001, 0.0001, 0.00005, 0.00002, 0.00001,
    0.000005, 0.000002, 0.000001};

namespace {

// Enables a control the way setEnabled(true) does, without the call when it
// is not disabled itself (the clean-up of every idle pass stops the runs).
void enableControl(QWidget *w) {
    // Qt sets WA_ForceDisabled only when setEnabled(false) was called on the widget itself, so a
    // control that is already enabled gets no call at all.
    if (w->testAttribute(Qt::WA_ForceDisabled)) w->setEnabled(true);
}

constexpr LogKind kError = LogKind::Error;
// Values fed to the screen start at i x 10 for i = 0..9.
constexpr int kFeedOffsetMax = 90;

// Bytes past the end of the received row read as 0, so a short row decodes to zeros instead of
// reading beyond it.
uint8_t byteAt(const uint8_t *row, int rowLen, int i) { return i >= 0 && i < rowLen ? row[i] : 0; }

// Upper-case hex padded with zeros to the given width, e.g. 0x1A with 4 digits gives 001A.
QString hexText(uint32_t v, int digits) {
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

// Keeps an edit's value within [lo, hi]; the limit is written back unless the
// user is typing in the edit (its own range check brings the text back when
// it is left). Returns the value in force.
int64_t clampEdit(NumEdit *e, int64_t lo, int64_t hi) {
    int64_t v = editInt64(e);
    // Example with lo 1000 and hi 2000000: a typed 500 becomes 1000 for the caller at once. The
    // blocker stops the write-back from emitting signals, so the textChanged handler that called
    // this is not re-entered.
    if (v < lo || v > hi) {
        v = v < lo ? lo : hi;
        if (!e->hasFocus()) {
            const QSignalBlocker block(e);
            e->setValue(double(v));
        }
    }
    return v;
}

// The controls of oscilloscope channel k = 1..4.
struct ChannelControls {
    QCheckBox *enable;
    QComboBox *list, *math, *volts, *coupling, *operOpt;
    NumEdit *operand, *mask, *shift;
    QLabel *bitLabel;
};

// Any k other than 1..3 yields channel 4's widgets, so callers check the range where it matters.
ChannelControls controls(MainWindow &f, int k) {
    switch (k) {
    case 1:
        return {f.chbScope_Ch1,         f.cbbScope_Ch1,          f.cbbScope_Ch1_Math,    f.cbbScope_CH1_VoltDiv,
                f.cbbScope_CH1_Coupling, f.cbbScope_CH1_OperOpt, f.edtScope_Ch1_Math,    f.edtScope_CH1_BitMask,
                f.edtScope_CH1_BitShift, f.lblScope_CH1_Bit};
    case 2:
        return {f.chbScope_Ch2,         f.cbbScope_Ch2,          f.cbbScope_Ch2_Math,    f.cbbScope_CH2_VoltDiv,
                f.cbbScope_CH2_Coupling, f.cbbScope_CH2_OperOpt, f.edtScope_Ch2_Math,    f.edtScope_CH2_BitMask,
                f.edtScope_CH2_BitShift, f.lblScope_CH2_Bit};
    case 3:
        return {f.chbScope_Ch3,         f.cbbScope_Ch3,          f.cbbScope_Ch3_Math,    f.cbbScope_CH3_VoltDiv,
                f.cbbScope_CH3_Coupling, f.cbbScope_CH3_OperOpt, f.edtScope_Ch3_Math,    f.edtScope_CH3_BitMask,
                f.edtScope_CH3_BitShift, f.lblScope_CH3_Bit};
    default:
        return {f.chbScope_Ch4,         f.cbbScope_Ch4,          f.cbbScope_Ch4_Math,    f.cbbScope_CH4_VoltDiv,
                f.cbbScope_CH4_Coupling, f.cbbScope_CH4_OperOpt, f.edtScope_Ch4_Math,    f.edtScope_CH4_BitMask,
                f.edtScope_CH4_BitShift, f.lblScope_CH4_Bit};
    }
}

// The controls a run disables and a stop enables again: each channel's list
// and switch, the depth and the sampling rate.
std::array<QWidget *, 10> stopControls(MainWindow &f) {
    // Four list and switch pairs plus the two edits fill the ten slots exactly; the constructor
    // registers these same widgets with the ChangeWatch.
    std::array<QWidget *, 10> out{};
    size_t i = 0;
    for (int k = 1; k <= 4; ++k) {
        const ChannelControls c = controls(f, k);
        out[i++] = c.list;
        out[i++] = c.enable;
    }
    out[i++] = f.edtScope_DataLen;
    out[i++] = f.edtScope_SamplesPerSec;
    return out;
}

// Table entry i, 0 outside the table.
double divEntry(int i) { return i >= 0 && i < int(ScopeDivTable.size()) ? ScopeDivTable[size_t(i)] : 0; }

// The cursor tool button's two images: 82 cursor off, 83 cursor on.
QIcon cursorIcon(bool on) {
    // Two vertical cursor lines on a transparent 16x16 image, lime when the cursor is on.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(on ? clLime : clBtnShadow, 2));
    p.drawLine(5, 1, 5, 14);
    p.drawLine(11, 1, 11, 14);
    return QIcon(pm);
}

}  // namespace

// ---- free helpers --------------------------------------------------------------------

int DecodeScopeSample(RegisterRecord &rec, int pos, const uint8_t *row, int rowLen) {
    // Decodes the sample at byte pos into rec.Value and rec.ValueHex and returns its size, so the
    // caller can step to the next enabled channel. A two-byte sample takes its first byte as the
    // high byte. A size other than 1, 2 or 4 leaves the record unchanged, as does a four-byte
    // sample whose watch mode is none of the listed ones.
    const QString &m = rec.WatchMode;
    const int size = ChannelSampleBytes(rec);
    switch (size) {
    case 1: {
        const uint8_t d0 = byteAt(row, rowLen, pos);
        rec.Value = d0;
        rec.ValueHex = hexText(d0, 2);
        break;
    }
    case 2: {
        const uint32_t v = uint32_t(byteAt(row, rowLen, pos)) << 8 | byteAt(row, rowLen, pos + 1);
        rec.Value = v;
        rec.ValueHex = hexText(v, 4);
        break;
    }
    case 4: {
        const uint32_t w = SampleWord32(row, rowLen, pos);
        if (m == u"REG_SET" || m == u"_REG_SET" || m == u"REG_SEE" || m == u"_REG_SEE") {
            // Integer modes reinterpret the word as signed, e.g. FFFFFFFF shows as -1 with hex
            // text FFFFFFFF.
            rec.Value = double(int32_t(w));
            rec.ValueHex = hexText(w, 8);
        } else if (m == u"FREG_SET" || m == u"FREG_SEE") {
            // Float modes reinterpret the bits through memcpy and carry no hex text.
            float f;
            std::memcpy(&f, &w, sizeof f);
            rec.Value = double(f);
            rec.ValueHex.clear();
        }
        break;
    }
    default: break;
    }
    return size;
}

double ScopeBitValue(double x, int64_t mask, int64_t shift) {
    // NaN and infinities give the pattern 0.
    uint32_t pattern = 0;
    if (std::isfinite(x)) {
        // Wrap the truncated value modulo 2^32.
        const double t = std::trunc(x);
        const double m = std::fmod(t, 4294967296.0);
        // Negative remainders are lifted by 2^32, so -1 becomes the pattern FFFFFFFF.
        pattern = uint32_t(int64_t(m < 0 ? m + 4294967296.0 : m));
    }
    // Only the low five bits of shift and the low 32 bits of mask are used, so shift 33 acts as 1.
    // Example: FFFFFFFF with shift 4 and mask 0xF gives 15.
    const uint32_t v = (pattern >> (uint64_t(shift) & 31u)) & uint32_t(uint64_t(mask) & 0xFFFFFFFFu);
    return double(v);
}

int ScopeFeedCount(double secondsPerDiv, int samples, double frameTimeMs, int limit) {
    if (limit < 1) limit = 1;
    if (!(frameTimeMs > 0)) return limit;
    // This gives the samples per screen division: seconds per division times the rate the frame
    // achieved. Example: 0.001 s/div with 1000 samples in 50 ms gives 20. A non-positive or NaN
    // frame time, a NaN result or one at or above the limit returns the limit, and a result below
    // 1 returns 1.
    const double n = secondsPerDiv * 1000.0 * samples / frameTimeMs;
    if (!(n == n) || n >= limit) return limit;
    return n < 1 ? 1 : int(n);
}

int ScopeAcceptedRows(int got, int expected, int depth) {
    // A stream may be short by at most two bytes; each missing byte then costs one row. A longer
    // stream, or more than two missing, returns -1. Example: expected 1000, got 998, depth 100
    // gives 98; got 997 gives -1.
    const int missing = expected - got;
    if (missing < 0 || missing > 2) return -1;
    return depth - missing;
}

// ---- the oscilloscope ----------------------------------------------------------------

ScopeMonitor::ScopeMonitor(MainWindow &frm, LineGate &gate, LinkState &link, JobSlots &jobs,
                           const SlaveSettings &slave, BoundRegs &regs, LogSink &log, const Clock &clock,
                           bool earlierEdition)
    : ScopeRunning(jobs.ScopeRunning),
      m_frm(frm),
      m_gate(gate),
      m_link(link),
      m_slave(slave),
      m_regs(regs),
      m_log(log),
      m_clock(clock),
      m_screen(new ScopeScreen(frm.iscpScope, this)),
      m_stopWatch(new ChangeWatch(this)),
      m_recv(kWaveRecvBufferBytes, 0) {
    // Every channel buffer gets the same length, one entry longer when earlierEdition is set; the
    // writes and the feed below are bounded by bufferSize().
    for (auto &b : ScopeBuffers) b.assign(earlierEdition ? 65537 : 65536, 0.0);
    // The ChangeWatch lets StopScope tell whether any of these controls changed since the last
    // settle.
    for (QWidget *w : stopControls(frm)) m_stopWatch->watch(w);
}

ScopeMonitor::~ScopeMonitor() {
    // The window outlives the oscilloscope: take back what it would call.
    m_frm.updateScopeColors = nullptr;
    m_frm.applyScopeColors = nullptr;
    m_frm.sgScopeData->drawCell = nullptr;
}

void ScopeMonitor::wireWindow() {
    MainWindow &f = m_frm;
    connect(f.btnScope, &QPushButton::clicked, this, [this] { btnScopeClick(); });
    connect(f.btnScope_Cursor, &QToolButton::clicked, this, [this] { btnScope_CursorClick(); });
    connect(f.btnScope_Editor, &QToolButton::clicked, this, [this] { btnScope_EditorClick(); });
    // textChanged fires on any text change, including programmatic ones, which is why clampEdit
    // blocks signals on its write-back. The combo boxes use activated, which fires only on user
    // selection.
    connect(f.edtScope_DataLen, &QLineEdit::textChanged, this, [this] { edtScope_DataLenChange(); });
    connect(f.edtScope_SamplesPerSec, &QLineEdit::textChanged, this, [this] { edtScope_SamplesPerSecChange(); });
    connect(f.edtScope_TriggerLevel, &QLineEdit::textChanged, this, [this] { edtScope_TriggerLevelChange(); });
    connect(f.cbbScope_SecDiv, &QComboBox::activated, this, [this] { cbbScope_SecDivChange(); });
    connect(f.cbbScope_TriggerSrc, &QComboBox::activated, this, [this] { cbbScope_TriggerSrcChange(); });
    connect(f.cbbScope_TriggerSlope, &QComboBox::activated, this, [this] { cbbScope_TriggerSlopeChange(); });
    connect(f.chbScope_TriggerAuto, &QCheckBox::toggled, this, [this] { chbScope_TriggerAutoClick(); });
    for (int k = 1; k <= 4; ++k) {
        const ChannelControls c = controls(f, k);
        connect(c.list, &QComboBox::activated, this, [this, k] { cbbScope_ChChange(k); });
        connect(c.volts, &QComboBox::activated, this, [this, k] { cbbScope_VoltDivChange(k); });
        connect(c.coupling, &QComboBox::activated, this, [this, k] { cbbScope_CouplingChange(k); });
    }
    // The hooks installed here are cleared again in the destructor, because the window outlives
    // this object.
    f.sgScopeData->drawCell = [this](QPainter *p, const QStyleOptionViewItem &o, int row, int col) {
        return sgScopeDataDrawCell(p, o, row, col);
    };
    f.btnScope_Cursor->setIcon(cursorIcon(false));
    f.btnScope_Cursor->setProperty("imageIndex", 82);
    f.btnScope_Editor->setProperty("imageIndex", 196);
    f.updateScopeColors = [this] { UpdateScopeColors(); };
    f.applyScopeColors = [this] { ApplyScopeColors(); };
}

// The slot can stay installed for good, because JobScopeAcquire returns at once unless a run is
// active and the scope page is shown.
void ScopeMonitor::wireDispatcher(Dispatcher &d) { d.jobs[DispatchJob::JobScopeAcquire] = [this] { JobScopeAcquire(); }; }

QString ScopeMonitor::scopeCaption() const { return m_frm.pgcView->pageCaption(m_frm.tsScope); }

bool ScopeMonitor::channelOn(int k) const { return controls(m_frm, k).enable->isChecked(); }

// ---- settings ------------------------------------------------------------------------

void ScopeMonitor::InitScopeSettings() {
    MainWindow &f = m_frm;
    ScopeScreen &s = *m_screen;
    // Resets the run flag shared with the dispatcher, then pushes every control's current value
    // into the screen.
    ScopeRunning = 0;
    ApplyScopeColors();
    s.setTriggerAuto(f.chbScope_TriggerAuto->isChecked());
    // Any slope index other than 1, including no selection, counts as positive here, while the
    // slope handler ignores indexes other than 0 and 1.
    s.setTriggerPositiveSlope(f.cbbScope_TriggerSlope->currentIndex() != 1);
    s.setTriggerLevel(f.edtScope_TriggerLevel->value());
    s.setTriggerSource(f.cbbScope_TriggerSrc->currentIndex());
    for (int k = 1; k <= 4; ++k) {
        const int i = controls(f, k).volts->currentIndex();
        // An out-of-range index leaves the screen's setting unchanged.
        if (i >= 0 && i < kScopeDivSteps) s.setVoltsPerDiv(k - 1, divEntry(i + kScopeVoltsBase));
    }
    s.setSamplesPerSecond(double(editInt64(f.edtScope_SamplesPerSec)));
    const int t = f.cbbScope_SecDiv->currentIndex();
    // Time-base entries are nanoseconds; dividing by 1e9 gives seconds, e.g. the value 500 gives
    // 5e-7 s per division.
    if (t >= 0 && t < kScopeDivSteps) s.setSecondsPerDiv(divEntry(t) / 1e9);
    for (int k = 1; k <= 4; ++k) SetScopeCoupling(k - 1, controls(f, k).coupling->currentIndex());
}

void ScopeMonitor::cbbScope_SecDivChange() {
    const int i = m_frm.cbbScope_SecDiv->currentIndex();
    if (i >= 0 && i < kScopeDivSteps) m_screen->setSecondsPerDiv(divEntry(i) / 1e9);
}

void ScopeMonitor::cbbScope_VoltDivChange(int k) {
    if (k < 1 || k > 4) return;
    const int i = controls(m_frm, k).volts->currentIndex();
    if (i >= 0 && i < kScopeDivSteps) m_screen->setVoltsPerDiv(k - 1, divEntry(i + kScopeVoltsBase));
}

void ScopeMonitor::SetScopeCoupling(int channel, int index) {
    switch (index) {
    case 0: m_screen->setCoupling(channel, ScopeScreen::DC); break;
    case 1: m_screen->setCoupling(channel, ScopeScreen::AC); break;
    case 2: m_screen->setCoupling(channel, ScopeScreen::GND); break;
    default: break;
    }
}

void ScopeMonitor::cbbScope_CouplingChange(int k) {
    if (k >= 1 && k <= 4) SetScopeCoupling(k - 1, controls(m_frm, k).coupling->currentIndex());
}

void ScopeMonitor::edtScope_SamplesPerSecChange() {
    // The rate is limited to 1000..2000000 samples per second. The clamped value reaches the
    // screen even while the edit still shows the typed text.
    m_screen->setSamplesPerSecond(double(clampEdit(m_frm.edtScope_SamplesPerSec, 1000, 2000000)));
}

void ScopeMonitor::edtScope_TriggerLevelChange() {
    // The trigger level is limited to 10..90.
    m_screen->setTriggerLevel(double(clampEdit(m_frm.edtScope_TriggerLevel, 10, 90)));
}

void ScopeMonitor::cbbScope_TriggerSlopeChange() {
    const int i = m_frm.cbbScope_TriggerSlope->currentIndex();
    if (i == 0) m_screen->setTriggerPositiveSlope(true);
    if (i == 1) m_screen->setTriggerPositiveSlope(false);
}

void ScopeMonitor::chbScope_TriggerAutoClick() { m_screen->setTriggerAuto(m_frm.chbScope_TriggerAuto->isChecked()); }

void ScopeMonitor::cbbScope_TriggerSrcChange() {
    const int i = m_frm.cbbScope_TriggerSrc->currentIndex();
    if (i < 0) return;
    m_screen->setTriggerSource(i);
    // The trigger controls take the colour of the newly chosen source channel.
    colorTriggerControls();
}

void ScopeMonitor::colorTriggerControls() {
    MainWindow &f = m_frm;
    const QColor c = m_screen->channelColor(f.cbbScope_TriggerSrc->currentIndex());
    // An invalid colour leaves the fills as they were.
    if (!c.isValid()) return;
    setFill(f.cbbScope_TriggerSrc, c);
    setFill(f.edtScope_TriggerLevel, c);
    setFill(f.cbbScope_TriggerSlope, c);
}

void ScopeMonitor::ApplyScopeColors() {
    for (int k = 1; k <= 4; ++k) {
        const ChannelControls c = controls(m_frm, k);
        const QColor color = m_screen->channelColor(k - 1);
        setFill(c.list, color);
        setFill(c.enable, color);
        setFill(c.bitLabel, color);
    }
    colorTriggerControls();
    // Repaints the data grid so column 0 picks up the new channel colours through
    // sgScopeDataDrawCell.
    m_frm.sgScopeData->viewport()->update();
}

void ScopeMonitor::btnScope_CursorClick() {
    // The screen toggles the cursor itself; the icon follows the state read back afterwards.
    m_screen->cursorCommand();
    const bool on = m_screen->cursorOn();
    m_frm.btnScope_Cursor->setIcon(cursorIcon(on));
    m_frm.btnScope_Cursor->setProperty("imageIndex", on ? 83 : 82);
}

void ScopeMonitor::btnScope_EditorClick() { m_screen->editorCommand(); }

// ---- channels and depth --------------------------------------------------------------

void ScopeMonitor::cbbScope_ChChange(int k) {
    SelectScopeChannel(k);
    m_frm.btnScope->setFocus();
}

void ScopeMonitor::SelectScopeChannel(int k) {
    if (k < 1 || k > 4) return;
    QComboBox *list = controls(m_frm, k).list;
    // Each failure (no selection, no register number in the item text, register not in the
    // library) returns and keeps the channel's previous record and grid row.
    if (list->currentIndex() < 0) return;
    const QString text = list->currentText();
    const int no = ChannelItemRegisterNo(text);
    if (no <= 0) return;
    RegisterRecord rec;
    if (!GetRegByNo(*m_frm.sgApp_RegLib->grid(), no, &rec)) return;
    ScopeChannelRegs[size_t(k - 1)] = rec;
    TextGrid &g = *m_frm.sgScopeData->grid();
    // Row k of the data grid belongs to channel k: column 0 holds its name, column 1 the list
    // text, and samples start at column 2.
    g.clearRow(k);
    g.setCell(k, 0, QStringLiteral("CH") + QString::number(k));
    g.setCell(k, 1, text);
    // The new register can have another sample size, so the depth is recomputed.
    UpdateScopeDepth();
}

int ScopeMonitor::CalcScopeRowBytes() const {
    return RowBytesOf(ScopeChannelRegs, {channelOn(1), channelOn(2), channelOn(3), channelOn(4)});
}

int ScopeMonitor::UpdateScopeDepth() {
    // Example: a length of 1000 with 6-byte rows gives a depth of 166, since the fraction is
    // dropped. Zero row bytes give depth 0.
    const int64_t len = clampEdit(m_frm.edtScope_DataLen, 100, 10000);
    ScopeRowBytes = CalcScopeRowBytes();
    ScopeDepth = ScopeRowBytes > 0 ? int32_t(len / ScopeRowBytes) : 0;

    TextGrid &g = *m_frm.sgScopeData->grid();
    // Row 0 holds sample numbers 1..depth in columns 2 onward; rows 1..4 are the channels.
    g.setRows(5);
    g.clearRow(0);
    g.setCols(ScopeDepth + 2);
    for (int c = 2; c < ScopeDepth + 2; ++c) g.setCell(0, c, QString::number(c - 1));
    return ScopeDepth;
}

int ScopeMonitor::BuildScopeControlBlock() {
    ScopeRowBytes = 0;
    UpdateScopeDepth();
    // Depth 0 returns before the block is touched, so the previous block contents stay.
    if (ScopeDepth == 0) return 0;
    uint16_t mask = 0;
    for (int k = 1; k <= 4; ++k)
        if (channelOn(k)) mask |= uint16_t(1 << (k - 1));
    ScopeControlBlock.ChannelMask = mask;
    for (int k = 0; k < 4; ++k)
        ScopeControlBlock.ChannelAddress[size_t(k)] = uint16_t(ScopeChannelRegs[size_t(k)].VirtualAddress & 0xFFFF);
    // UpdateScopeDepth limits the length to 10000, so this cap only bounds the narrowing to 16
    // bits.
    ScopeControlBlock.Depth = uint16_t(std::min<int32_t>(ScopeDepth, 0xFFFF));
    return ScopeRowBytes == 0 ? 0 : mask;
}

void ScopeMonitor::edtScope_DataLenChange() { BuildScopeControlBlock(); }

// ---- start and stop ------------------------------------------------------------------

void ScopeMonitor::btnScopeClick() {
    MainWindow &f = m_frm;
    // The button is disabled for the whole handler, and the scope guard re-enables it on every
    // return path.
    f.btnScope->setEnabled(false);
    const auto enable = qScopeGuard([&f] { f.btnScope->setEnabled(true); });
    if (ScopeRunning) {
        StopScope();
        m_log.LogMessage(LogKind::None, QStringLiteral("停止") + scopeCaption() + QStringLiteral("..."));
        return;
    }
    // A connect attempt is made only when no link exists, the last handshake did not fail and the
    // hook is set; either way, starting needs a link afterwards.
    if (!m_link.Linked && !m_link.HandshakeFailed && ConnectSlave) ConnectSlave();
    if (!m_link.Linked) return;
    // The control register must carry watch mode ARR_WAV; otherwise an error is logged and nothing
    // starts.
    if (m_regs.ScopeControlReg.WatchMode != u"ARR_WAV") {
        m_log.LogMessage(kError, QStringLiteral("示波器：没找到与示波器控制相关的寄存器信息记录！"));
        return;
    }
    if (BuildScopeControlBlock() == 0) {
        m_log.LogMessage(kError, QStringLiteral("示波器：采样深度为0或者没有选择任何一个通道！"));
        return;
    }
    f.btnScope->setText(QStringLiteral("停 止"));
    // From here the acquire job runs. The list, switch, length and rate controls stay disabled
    // until StopScope, so the depth and row size cannot change mid-run.
    ScopeRunning = 1;
    for (int k = 1; k <= 4; ++k) {
        const ChannelControls c = controls(f, k);
        c.list->setEnabled(false);
        c.enable->setEnabled(false);
    }
    f.edtScope_DataLen->setEnabled(false);
    f.edtScope_SamplesPerSec->setEnabled(false);
    ApplyScopeColors();
    m_log.LogMessage(LogKind::None, QStringLiteral("启动") + scopeCaption() + QStringLiteral("..."));
}

void ScopeMonitor::StopScope() {
    MainWindow &f = m_frm;
    const QString startCaption = QStringLiteral("启 动");
    // Stopped already, no control a stop enables reported a change since, and
    // the caption (which changes without telling) is right: nothing to do.
    if (m_stopWatch->settled() && !ScopeRunning && f.btnScope->text() == startCaption) return;
    // Only controls disabled on their own are re-enabled. The watch is then settled so that the
    // next idle call returns at the check above.
    for (QWidget *w : stopControls(f)) enableControl(w);
    f.btnScope->setText(startCaption);
    ScopeRunning = 0;
    m_stopWatch->settle();
}

// ---- the block exchange --------------------------------------------------------------

void ScopeMonitor::JobScopeAcquire() {
    MainWindow &f = m_frm;
    // Nothing is exchanged unless a run is active and the scope page is visible.
    if (!ScopeRunning || f.pgcView->activePage() != f.tsScope) return;

    const QByteArray request = BuildWaveControlWrite(m_slave.Address, m_regs.ScopeControlReg,
                                                     ScopeControlBlock.toBytes(), WaveWriteStyle::Scope);
    const int depth = ScopeControlBlock.Depth;
    const WaveExchangeResult x = ExchangeWaveBlock(m_gate, m_link, m_clock, request, depth, ScopeRowBytes, m_recv);
    // A lost link ends the pass without stopping the run or touching the buffers.
    if (x.linkLost) return;
    ScopeFrameSamples = depth;
    const int expected = x.expected;
    // A stream with bytes behind it may be shifted: it is refused whole.
    const int got = x.slipped ? x.got + x.behind : x.got;
    ScopeFrameTimeMs = x.ms;

    // Short or shifted streams stop the run and set LinkLost, with the counted bytes in the log.
    const int rows = x.slipped ? -1 : ScopeAcceptedRows(got, expected, depth);
    if (rows < 0) {
        m_log.LogMessage(kError, scopeCaption() + QStringLiteral("：监控中止，收到数据") + QString::number(got) +
                                     QStringLiteral("/") + QString::number(expected) + QStringLiteral("个字节"));
        StopScope();
        m_link.LinkLost = 1;
        return;
    }
    // From here ScopeFrameSamples is the accepted row count, which the write index wraps at and
    // the display uses.
    ScopeFrameSamples = rows;

    // The rows of the stream, from its first byte.
    const int rowBytes = ScopeRowBytes;
    const int size = bufferSize();
    for (int i = 0; i < rows; ++i) {
        const int offset = i * rowBytes;
        const uint8_t *row = m_recv.data() + offset;
        // The row length is clipped to what m_recv holds, and missing bytes decode as 0.
        const int rowLen = std::max(0, std::min(rowBytes, int(m_recv.size()) - offset));
        int pos = 0;
        // Enabled channels are packed in channel order within a row, so pos advances only over
        // enabled ones.
        for (int k = 1; k <= 4; ++k) {
            if (!channelOn(k)) continue;
            RegisterRecord &rec = ScopeChannelRegs[size_t(k - 1)];
            pos += DecodeScopeSample(rec, pos, row, rowLen);
            int32_t &w = ScopeWriteIndex[size_t(k - 1)];
            // An index outside the buffer restarts at 0.
            if (w < 0 || w >= size) w = 0;
            ScopeBuffers[size_t(k - 1)][size_t(w)] = rec.Value;
            // Wrapping at the accepted row count means a frame that starts at index 0 ends back at
            // 0, so each frame fills entries from 0 onward.
            if (++w >= ScopeFrameSamples) w = 0;
        }
    }

    ShowScopeFrame();
    FillScopeDataGrid();
}

void ScopeMonitor::ShowScopeFrame() {
    MainWindow &f = m_frm;
    f.stpnScope_XTime->setCaption(QStringLiteral("采样耗时= ") + QString::number(ScopeFrameTimeMs, 'f', 3));
    f.stpnScope_DataLen->setCaption(QStringLiteral("数据总量= ") + QString::number(ScopeFrameSamples));

    // The feed reads entries i x 10 + j (i = 0..9, j = 0..N-1): it stays inside the buffers.
    const int size = bufferSize();
    // n is capped so that entry 90 + n - 1, the highest the feed reads, stays inside the buffers.
    // used counts the entries the feed can reach.
    const int n = ScopeFeedCount(m_screen->secondsPerDiv(), ScopeFrameSamples, ScopeFrameTimeMs,
                                 size - kFeedOffsetMax);
    const int used = std::min(size, kFeedOffsetMax + n);
    // The value of a channel: bit mode (when chosen), then the channel arithmetic.
    std::array<std::vector<double>, 4> values;
    for (int ch = 0; ch < 4; ++ch) {
        const ChannelControls c = controls(f, ch + 1);
        // Operator option 1 selects bit mode: the sample's bit pattern is shifted and masked
        // before the arithmetic.
        const bool bits = c.operOpt->currentIndex() == 1;
        const int64_t mask = editInt64(c.mask), shift = editInt64(c.shift);
        const int op = c.math->currentIndex();
        const double operand = c.operand->value();
        std::vector<double> &v = values[size_t(ch)];
        v.resize(size_t(used));
        // All four channels are computed whether enabled or not.
        for (int i = 0; i < used; ++i) {
            double x = ScopeBuffers[size_t(ch)][size_t(i)];
            if (bits) x = ScopeBitValue(x, mask, shift);
            v[size_t(i)] = ApplyChannelMath(op, operand, x);
        }
    }

    m_screen->setDoubleBuffered(true);
    // The feed runs in ten groups, each starting at entry i x 10 and sent six times over, with
    // every call adding n values per channel.
    for (int i = 0; i < 10; ++i) {
        for (int repeat = 0; repeat < 6; ++repeat) {
            m_screen->beginData();
            for (int j = 0; j < n; ++j)
                for (int ch = 0; ch < 4; ++ch) m_screen->addValue(ch, values[size_t(ch)][size_t(i * 10 + j)]);
            m_screen->endData();
        }
    }
}

void ScopeMonitor::FillScopeDataGrid() {
    MainWindow &f = m_frm;
    // The grid is filled only while its page is shown.
    if (f.pgcOutput->activePage() != f.tsScopeData) return;
    TextGrid &g = *f.sgScopeData->grid();
    // At most bufferSize() samples are written per channel, starting at column 2.
    const int samples = std::min(ScopeFrameSamples, bufferSize());
    for (int k = 1; k <= 4; ++k) {
        if (!channelOn(k)) continue;
        const std::vector<double> &buf = ScopeBuffers[size_t(k - 1)];
        for (int i = 0; i < samples; ++i) g.setCell(k, i + 2, formatG(buf[size_t(i)]));
    }
}

bool ScopeMonitor::sgScopeDataDrawCell(QPainter *painter, const QStyleOptionViewItem &option, int row, int col) {
    // Only the channel names in column 0 of rows 1..4 are drawn here; false leaves every other
    // cell to the grid.
    if (col != 0 || row < 1 || row > 4) return false;
    const TextGrid &g = *m_frm.sgScopeData->grid();
    // save and restore keep the fill and pen out of the caller's painter state.
    painter->save();
    painter->fillRect(option.rect, m_screen->channelColor(row - 1));
    painter->setPen(clBlack);
    // The text is inset by 2 pixels from the cell's top-left corner.
    painter->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, g.cell(row, col));
    painter->restore();
    return true;
}

}  // namespace kel
