#pragma once
// The hand-over between requests and the dispatcher's jobs: one slot per kind
// of request (a pending byte plus a job code or arguments), and the run and
// watch flags of the periodic jobs. A request made while its slot is pending
// is dropped, never queued.

#include <cstdint>

namespace kel {

// Codes stored in a list's job slot.
enum TableJobCode : int32_t {
    jcNone = 0,
    jcRefreshRow = 1,
    jcRefreshAll = 2,
    jcRestorePrevious = 3,
    jcRestoreDefault = 4,
    jcModify = 5,
    jcEepromSave = 6,
    jcInitDefaults = 7,
};

struct JobSlots {
    // value lists
    uint8_t ParaJobPending = 0;          int32_t ParaJobCode = 0;
    uint8_t RTPrjJobPending = 0;         int32_t RTPrjJobCode = 0;
    uint8_t AssignMonitorJobPending = 0; int32_t AssignMonitorJobCode = 0;
    uint8_t CmdJobPending = 0;           int32_t CmdJobCode = 0;
    // slave information
    uint8_t SlaveInfoJobPending = 0;     int32_t SlaveInfoJobCode = 0;
    // special-function windows
    uint8_t SpcWindow1ReqPending = 0;    int32_t SpcWindow1ReqCode = 0;
    uint8_t SpcWindow2ReqPending = 0;    int32_t SpcWindow2ReqCode = 0;
    // library update
    uint8_t RegLibUpdateReq = 0;         uint8_t RegLibUpdateWasLinked = 0;
    // virtual key
    uint8_t VirtualKeyPending = 0;       int64_t VirtualKeyStamp = 0;
    // single-coil write
    uint8_t BitWritePending = 0;
    int32_t BitWriteKind = 0;
    int32_t BitWriteNumber = 0;
    int32_t BitWriteValue = 0;
    // slider writes
    uint8_t BlueSliderWritePending = 0;
    uint8_t RedSliderWritePending = 0;
    uint8_t GreenSliderWritePending = 0;
    // plot and scope runs
    uint8_t PlotRunning = 0;
    uint8_t ScopeRunning = 0;
    // continuous list refresh
    uint8_t RTPrjWatchOn = 0;
    uint8_t NormalStateWatchOn = 0;
    uint8_t AssignMonitorWatchOn = 0;
    uint8_t SpcWindow1WatchOn = 0;
    uint8_t SpcWindow2WatchOn = 0;
    // backup file tasks
    uint8_t BackupPending = 0;
    uint8_t BackupOpenPending = 0;
    uint8_t ImportPending = 0;
    uint8_t ComparePending = 0;

    // Run and watch flags and the slots that linking and unlinking clear.
    void clearRunAndWatch() {
        PlotRunning = ScopeRunning = 0;
        AssignMonitorWatchOn = NormalStateWatchOn = RTPrjWatchOn = 0;
        SpcWindow1WatchOn = SpcWindow2WatchOn = 0;
        ParaJobPending = RTPrjJobPending = SlaveInfoJobPending = 0;
        RegLibUpdateReq = 0;
    }
};

// Stores a list job: true when the code was stored, false when the slot was
// busy (the request is dropped).
inline bool PostTableJob(uint8_t &pending, int32_t &code, int32_t newCode) {
    if (pending) return false;
    code = newCode;
    pending = 1;
    return true;
}

}  // namespace kel
