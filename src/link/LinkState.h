#pragma once
// Link and run flags shared by the link, the dispatcher and the jobs.

#include <cstdint>

namespace kel {

struct LinkState {
    uint8_t Linked = 0;            // handshake succeeded
    uint8_t LinkLost = 0;          // tear the link down at the end of the pass
    uint8_t HandshakeFailed = 0;   // the last connect failed; cleared by the next pass while the port is closed
    uint8_t LinkedOnce = 0;        // a handshake succeeded during the run (and no connect failed since)
    uint8_t DispatcherBusy = 0;    // a dispatcher pass (or the firmware update) is running
    uint8_t IapBusy = 0;           // the firmware update owns the port
    uint8_t LinkForLibUpdate = 0;  // the library update connected by itself
    int32_t CommFailCount = 0;     // failures counted since connecting
    int32_t OnlineTicks = 0;
    int32_t AssignMonitorBlink = 0;
    int32_t RTPrjBlink = 0;
};

// Counts one communication failure; true when the link is (now) lost: at the
// 20th failure since connecting (in total, not in a row) LinkLost is set.
bool CountCommFailure(LinkState &link);

}  // namespace kel
