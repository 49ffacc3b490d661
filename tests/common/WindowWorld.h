#pragma once
// The real main window with the program's parts built by the test over a
// scripted port: link state, job slots, slave settings, bound registers and a
// log in memory; no settings file and no start-up.

#include "BoundRegs.h"
#include "Edition.h"
#include "FakeClock.h"
#include "Frames.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MemoryLog.h"
#include "MainWindow.h"
#include "Records.h"
#include "SlaveSettings.h"
#include "Tables.h"

#include <vector>

namespace kel::testkit {

template <typename Port, typename ClockT>
struct WindowParts {
    WindowParts() = default;
    explicit WindowParts(Edition edition) : frm{edition} {}

    MainWindow frm{Edition::current()};
    ClockT clock;
    Port port;
    LinkState link;
    JobSlots jobs;
    SlaveSettings slave;
    BoundRegs regs;
    MemoryLog log;

    TextGrid &lib() { return *frm.sgApp_RegLib->grid(); }
    void setLibrary(const std::vector<RegisterRecord> &recs) { showLibrary(lib(), recs); }
    QStringList lines() const { return log.messages(); }
};

// With the value lists' logic over a scripted port and a fake clock.
struct TablesParts : WindowParts<FakeSerialPort, FakeClock> {
    CountingProgress progress;
    LineGate gate{port};
    Transport transport{gate, link, slave, log};
    Tables t{frm, transport, link, jobs, log, progress, clock, regs};
    int connects = 0;

    TextGrid &para() { return *frm.sgPara->grid(); }
    TextGrid &state() { return *frm.sgRTPrj->grid(); }
};

}  // namespace kel::testkit
