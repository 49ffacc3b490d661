#pragma once
// Our transport on an open port, reading the simulated drive's position gain
// (a 2-register 03 read): what the transport benchmarks share.

#include "DriveSim.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MemoryLog.h"
#include "RegisterRecord.h"
#include "SlaveSettings.h"
#include "Transport.h"

namespace bench {

struct BenchLine {
    kel::LinkState link;
    kel::SlaveSettings slave;
    kel::MemoryLog log;
    kel::LineGate gate;
    kel::Transport transport;
    kel::RegisterRecord gain;

    BenchLine(kel::SerialPort &port, uint8_t station, int retry) : gate(port), transport(gate, link, slave, log) {
        link.Linked = 1;
        slave.Address = station;
        slave.Retry = retry;
        gain.Alias = QStringLiteral("位置增益");
        gain.WatchMode = QStringLiteral("REG_SEE");
        gain.StorageLength = 4;
        gain.VirtualAddress = drivesim::demo::PositionGain;
    }
};

}  // namespace bench
