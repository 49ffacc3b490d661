#pragma once
// The oscilloscope: its channels and settings, the start and stop button,
// and the block exchange the dispatcher runs once per pass while it runs and
// its page is in front: the control block written to the wave control
// register, one block of sample rows read back, decoded per channel into
// ring buffers, fed to the screen (bit mode, then channel arithmetic) and
// listed on the data page.
//
// The block read back is the raw sample stream of the wave exchange: rows
// from its first byte, no header. A block of the expected length, or one or
// two bytes short, is taken (its whole rows); any other length stops the
// scope and drops the link.

#include "RegisterRecord.h"
#include "WaveBlock.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
class QStyleOptionViewItem;

namespace kel {

class MainWindow;
class LineGate;
class Dispatcher;
class LogSink;
class Clock;
class ScopeScreen;
class ChangeWatch;
struct LinkState;
struct JobSlots;
struct SlaveSettings;
struct BoundRegs;

// Entries 0..21: time-base steps in nanoseconds (time-base combo index);
// 22..43: volts per division (volts combo index + 22).
extern const std::array<double, 44> ScopeDivTable;
constexpr int kScopeVoltsBase = 22;
constexpr int kScopeDivSteps = 22;

// Decodes the sample of one oscilloscope channel at row[pos] into the
// record's Value and ValueHex and returns the bytes it takes (by the watch
// mode, as ChannelSampleBytes). 1- and 2-byte samples are unsigned; a 4-byte
// integer scalar is the signed 32-bit word W (ValueHex its eight digits); a
// 4-byte single is the IEEE number with the bit pattern W (ValueHex empty);
// 4-byte array elements and other sizes decode nothing. Bytes past rowLen
// read as 0.
int DecodeScopeSample(RegisterRecord &rec, int pos, const uint8_t *row, int rowLen);

// Bit mode of a shown value: x truncated toward zero to a 32-bit pattern
// (outside the range it wraps modulo 2^32; NaN and infinities give 0), shifted
// right by the low 5 bits of shift, ANDed with the low 32 bits of mask, read
// unsigned.
double ScopeBitValue(double x, int64_t mask, int64_t shift);

// Values fed per data block: seconds per division x 1000 x samples / block
// time in ms, truncated, at least 1 and at most `limit` (also when the block
// time is 0 or not a number).
int ScopeFeedCount(double secondsPerDiv, int samples, double frameTimeMs, int limit);

// Rows of a block of `got` bytes when `expected` were asked for: depth,
// depth - 1 or depth - 2 for a block complete or one or two bytes short;
// -1 for any other length.
int ScopeAcceptedRows(int got, int expected, int depth);

class ScopeMonitor : public QObject {
    Q_OBJECT
public:
    // The earlier edition keeps one buffer entry more.
    ScopeMonitor(MainWindow &frm, LineGate &gate, LinkState &link, JobSlots &jobs, const SlaveSettings &slave,
                 BoundRegs &regs, LogSink &log, const Clock &clock, bool earlierEdition);
    ~ScopeMonitor() override;

    // Connects a slave (the start button connects first when no link exists
    // and the last connect did not fail).
    std::function<void()> ConnectSlave;

    void wireWindow();
    void wireDispatcher(Dispatcher &d);
    ScopeScreen &screen() { return *m_screen; }

    // ---- state
    uint8_t &ScopeRunning;   // the dispatcher's run flag
    int32_t ScopeRowBytes = 0;
    int32_t ScopeDepth = 0;
    int32_t ScopeFrameSamples = 0;
    WaveControlBlock ScopeControlBlock;
    std::array<int32_t, 4> ScopeWriteIndex{};
    std::array<std::vector<double>, 4> ScopeBuffers;
    std::array<RegisterRecord, 4> ScopeChannelRegs{};
    double ScopeFrameTimeMs = 0;

    int bufferSize() const { return int(ScopeBuffers[0].size()); }

    // ---- operations
    void InitScopeSettings();
    void SelectScopeChannel(int k);   // k = 1..4
    void StopScope();
    void ApplyScopeColors();
    void UpdateScopeColors() { ApplyScopeColors(); }
    int UpdateScopeDepth();
    int CalcScopeRowBytes() const;
    int BuildScopeControlBlock();     // channel mask, or 0 when there is nothing to acquire
    void JobScopeAcquire();
    void ShowScopeFrame();
    void FillScopeDataGrid();
    void SetScopeCoupling(int channel, int index);   // channel 0..3; index 0 DC, 1 AC, 2 GND

    // ---- handlers
    void btnScopeClick();
    void edtScope_DataLenChange();
    void edtScope_SamplesPerSecChange();
    void cbbScope_SecDivChange();
    void cbbScope_VoltDivChange(int k);   // k = 1..4
    void cbbScope_TriggerSrcChange();
    void edtScope_TriggerLevelChange();
    void cbbScope_TriggerSlopeChange();
    void chbScope_TriggerAutoClick();
    void cbbScope_CouplingChange(int k);  // k = 1..4
    void cbbScope_ChChange(int k);        // k = 1..4
    void btnScope_CursorClick();
    void btnScope_EditorClick();
    bool sgScopeDataDrawCell(QPainter *painter, const QStyleOptionViewItem &option, int row, int col);

private:
    QString scopeCaption() const;
    bool channelOn(int k) const;      // enable box of channel k = 1..4 ticked
    void colorTriggerControls();

    MainWindow &m_frm;
    LineGate &m_gate;
    LinkState &m_link;
    const SlaveSettings &m_slave;
    BoundRegs &m_regs;
    LogSink &m_log;
    const Clock &m_clock;
    ScopeScreen *m_screen;
    ChangeWatch *m_stopWatch;   // the controls StopScope enables report their changes
    std::vector<uint8_t> m_recv;      // receive buffer, cleared before every read
};

}  // namespace kel
