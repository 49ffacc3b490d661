#pragma once
// The heartbeat dispatcher: every 5 ms one pass runs the pending and
// self-timed jobs in a fixed order, one transaction at a time, tears down a
// lost link, and runs the always-on steps that keep the window up to date.

#include "Clock.h"
#include "LinkState.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace kel {

class SerialPort;

enum DispatchJob {
    JobCmdTable,
    JobAssignMonitorTable,
    JobParaTable,
    JobRTPrjTable,
    JobSlaveInfo,
    JobRegLibUpdate,
    JobVirtualKey,
    JobPlotAcquire,
    JobScopeAcquire,
    JobRTPrjWatch,
    JobNormalStateWatch,
    JobSpcWindow1,
    JobSpcWindow2,
    JobAssignMonitorWatch,
    JobRefreshCurrentRow,
    JobOnlineCheck,
    JobRefreshAlarm,
    JobRefreshState,
    JobRefreshDisplays,
    JobRefreshOutputs,   // shares the link test of JobRefreshDisplays
    JobBitWrite,
    kDispatchJobCount
};

// Slots of JobStamps.
enum StampSlot {
    StampOnlineCheck = 0,
    StampRefreshAlarm = 1,
    StampRefreshState = 2,
    StampRefreshDisplays = 3,
    StampRefreshOutputs = 4,
    StampBitWrite = 6,
    StampRefreshCurrentRow = 7,
    StampAssignMonitorWatch = 8,
    StampNormalStateWatch = 9,
    StampRTPrjWatch = 10,
    StampSpcWindow1 = 11,
    StampSpcWindow2 = 12,
    kStampCount = 13
};

class Dispatcher {
public:
    Dispatcher(LinkState &link, SerialPort &port, const Clock &clock);

    // Job bodies; an empty hook does nothing.
    std::array<std::function<void()>, kDispatchJobCount> jobs;

    // Runs before the jobs of a linked pass (the panel's values held from the
    // pass before are shown or dropped there).
    std::function<void()> BeforeJobs;
    // Clean-up: returns the window to the not-linked state.
    std::function<void()> SetUnlinkedUi;
    // Always-on steps, in this order, on every pass.
    std::function<void()> EndSetValueFlash;
    std::function<void()> ShowValueBits;
    std::function<void()> UpdateTitleAndStatus;
    std::function<void()> ShowRegDetail;
    std::function<void()> WriteParaBackup;
    std::function<void()> ReadParaBackup;
    std::function<int()> ImportParaBackup;          // parameters written
    std::function<void(int)> ReportImported;         // called when the import wrote n > 0
    // Idle passes: asked before a pass while not linked with nothing of the
    // link left to clear; true skips the pass (it would find nothing to do).
    // Told when a pass that runs its steps begins and ends.
    std::function<bool()> PassIsIdle;
    std::function<void()> PassBegins;
    std::function<void()> PassEnds;
    // Timer control and the report of a job that failed unexpectedly.
    std::function<void(bool)> setTimerEnabled;
    std::function<void(const QString &)> reportUnexpected;

    int64_t QpcFrequency = 1;
    std::array<int64_t, kStampCount> JobStamps{};

    // Start-up: frequency and every stamp but the alarm refresh's.
    void InitStamps();

    // The self-timed rule: false while the period has not elapsed since the
    // stamp; otherwise the stamp becomes now, the start of this run, and then
    // true only when the link may be used. So the job runs at the first pass
    // at least one period after its last run started, never sooner; a job that
    // comes late runs once and counts its next period from that run, without
    // catching up.
    bool SelfTimed(int slot, double periodMs);
    // Elapsed milliseconds since a stamp.
    double ElapsedMs(int64_t stamp) const;
    int64_t Now() const { return m_clock.counter(); }

    // Link may be used: LinkLost clear and port open.
    bool LinkUsable() const;

    void tmrHeartbeatTimer();   // one pass: busy flag, timer off, dispatch, restore
    void HeartbeatDispatch();

private:
    LinkState &m_link;
    SerialPort &m_port;
    const Clock &m_clock;
};

}  // namespace kel
