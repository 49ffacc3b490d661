#pragma once
// The real main window with the plot and a dispatcher over a scripted port
// whose reads take time on a microsecond clock, and the frame helpers under
// the names the plot tests use.

#include "Dispatcher.h"
#include "PlotChart.h"
#include "PlotMonitor.h"
#include "WindowWorld.h"

namespace kel::testkit {

// With the plot and a dispatcher over a port whose reads take time on a
// microsecond clock.
struct PlotParts : WindowParts<TimedPort, MicroClock> {
    Dispatcher dispatcher{link, port, clock};
    LineGate gate{port};
    PlotMonitor plot{frm, gate, link, jobs, slave, regs, log, clock};
    int connects = 0;

    PlotChart &chart() { return plot.chart(); }
    void pass() { dispatcher.tmrHeartbeatTimer(); }

    // The window's tables, the plot wired to them and to the dispatcher; a
    // connect only counts.
    void wirePlot() {
        port.clock = &clock;
        frm.InitTables();
        plot.wireWindow();
        plot.wireDispatcher(dispatcher);
        plot.ConnectWithUiLock = [this] { ++connects; };
    }
    // The working library; register `waveNo` is the wave control register.
    void useLibrary(const std::vector<RegisterRecord> &recs, int waveNo) {
        setLibrary(recs);
        GetRegByNo(lib(), waveNo, &regs.PlotControlReg);
        regs.PlotControlReg.WatchMode = QStringLiteral("ARR_WAV");
    }
};

}  // namespace kel::testkit

namespace kel::test {

using testkit::hexBytes;
using testkit::hexText;
using testkit::MicroClock;
using testkit::TimedPort;
using testkit::withCrc;

}  // namespace kel::test
