#pragma once
// The real-time plot: its channel lists and channel records, the run with
// its three trigger modes, the frame exchange the dispatcher runs once per
// pass (control-block write, raw sample stream, timing, acceptance,
// decoding, trigger), and the drawing of accepted frames with the channel
// arithmetic, the adaptive filter, the bit mode and the statistics grid.

#include "PlotMath.h"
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
class QWidget;

namespace kel {

class MainWindow;
class LineGate;
class Dispatcher;
class LogSink;
class Clock;
class PlotChart;
class ChangeWatch;
struct LinkState;
struct JobSlots;
struct SlaveSettings;
struct BoundRegs;

class PlotMonitor : public QObject {
    Q_OBJECT
public:
    // Samples per frame at most: 20,000 bytes of rows of at least one byte.
    static constexpr int kMaxPlotDepth = 20000;

    PlotMonitor(MainWindow &frm, LineGate &gate, LinkState &link, JobSlots &jobs, const SlaveSettings &slave,
                BoundRegs &regs, LogSink &log, const Clock &clock);
    ~PlotMonitor() override;

    // ------------------------------------------------------------ hooks
    // Connect-on-demand of the start buttons (connects only while the port
    // is closed and no link exists).
    std::function<void()> ConnectWithUiLock;
    // Cursor read-outs, after every drawn frame.
    std::function<void()> UpdateCursorReadout;

    // Connects the plot page's controls and the grids' painting; the
    // dispatcher job.
    void wireWindow();
    void wireDispatcher(Dispatcher &d);

    PlotChart &chart() { return *m_chart; }

    // ---------------------------------------------------- wave channels
    std::array<RegisterRecord, 4> PlotChannelRegs{};
    WaveControlBlock PlotControlBlock;

    void FillWaveChannelLists();
    void SelectPlotChannel(int n);   // n = 1..4
    int CalcPlotRowBytes() const;
    int BuildPlotControlBlock();     // channel mask, or 0 when there is nothing to acquire

    // -------------------------------------------------------------- run
    uint8_t &PlotRunning;            // the dispatcher's run flag
    uint8_t PlotStopRequest = 0;
    int32_t PlotMode = pmStopped;
    int32_t PlotRowBytes = 0;
    int32_t PlotDepth = 0;
    int32_t PlotFrameSamples = 0;
    int32_t PlotTotalSamples = 0;
    std::array<int32_t, 4> PlotWriteIndex{};
    std::array<std::vector<double>, 4> PlotBuffers;
    FrameTiming timing;              // FrameTimeMs, its ring and filter
    double PlotTotalTimeMs = 0;
    std::array<KalmanState, 4> PlotChannelKalman{};

    double FrameTimeMs() const { return timing.FrameTimeMs; }

    void InitPlotSettings();
    void StartStopPlot(int mode);
    void StopPlot();
    void InitPlotRun();
    void JobPlotAcquire();
    int UpdatePlotDepth();
    void ReseedFrameTiming() { timing.FrameTimeReseed = 1; }
    void SetPlotChannelOn(bool on, int n);
    void InitPlotChannels();
    void ClearPlotChannel(int k);    // k = 0..3
    void ApplyPlotColors();
    void ColorTrigChannelBox();

    void btnPlot_SingleClick() { StartStopPlot(pmSingle); }
    void btnPlot_NormalClick() { StartStopPlot(pmNormal); }
    void btnPlot_AutoClick() { StartStopPlot(pmAuto); }
    void cbbPlot_ChChange(int n);
    void cbbPlot_TrgChChange();
    // The chart's editor was closed (its channel colours may have changed).
    void pltPlotAfterCloseEditor();

    // ------------------------------------------------------ drawing
    void DrawPlotFrame(double frameTimeMs, double totalTimeMs);
    bool sgPlotStateDrawCell(QPainter *painter, const QStyleOptionViewItem &option, int row, int col);

private:
    QString plotCaption() const;
    bool channelOn(int n) const;     // enable box of channel n = 1..4 ticked
    void reportTrigger(int mode, int code, double value);

    MainWindow &m_frm;
    LineGate &m_gate;
    LinkState &m_link;
    const SlaveSettings &m_slave;
    BoundRegs &m_regs;
    LogSink &m_log;
    const Clock &m_clock;
    PlotChart *m_chart;
    ChangeWatch *m_stopWatch;        // the controls StopPlot enables report their changes
    std::vector<uint8_t> m_recv;     // receive buffer, cleared before every read
    std::vector<uint8_t> m_row;      // one row for decoding
};

}  // namespace kel
