#pragma once
// Shared pieces of the cursor and oscilloscope tests: a small working library
// with wave channels and the wave control register, and the real main window
// with the plot, its cursors and the oscilloscope over a scripted port and a
// clock that moves only when told.

#include "Dialogs.h"
#include "PlotCursors.h"
#include "ScopeMonitor.h"
#include "ScopeScreen.h"
#include "PlotParts.h"
#include "ScriptedDialogs.h"

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <vector>

namespace kel::test {

// Register numbers of the library below (No. = position + 1).
enum WaveNo {
    NoCtl = 1,     // REG_CTL 2 bytes @0x00
    NoWave = 2,    // ARR_WAV 12 bytes @0x400 [WCMD], the wave control register
    NoSpeed = 3,   // _REG_SEE 2 bytes @0x100 [WAVE]
    NoPos = 4,     // REG_SEE 4 bytes @0x102 [WAVE]
    NoTemp = 5,    // FREG_SEE 4 bytes @0x104 [WAVE]
    NoCurr = 6,    // ARR_2SEE 8 bytes @0x200 [WAVE]
    NoBytes = 7,   // ARR_SET 4 bytes @0x300 [WAVE]
};

inline std::vector<RegisterRecord> monitorLibrary() {
    const auto r = testkit::waveRecord;
    std::vector<RegisterRecord> v{
        r("控制字", "REG_CTL", 2, 0x00, ""),      r("波形控制", "ARR_WAV", 12, 0x400, "[WCMD]"),
        r("速度", "_REG_SEE", 2, 0x100, "[WAVE]"), r("位置", "REG_SEE", 4, 0x102, "[WAVE]"),
        r("温度", "FREG_SEE", 4, 0x104, "[WAVE]"), r("电流", "ARR_2SEE", 8, 0x200, "[WAVE]"),
        r("字节", "ARR_SET", 4, 0x300, "[WAVE]"),
    };
    return testkit::indexed(v);
}

// The user picks register `no` in a channel list.
inline void chooseRegister(QComboBox *cb, int no) {
    cb->setCurrentIndex(cb->findText(QStringLiteral("[%1]").arg(no), Qt::MatchStartsWith));
    emit cb->activated(cb->currentIndex());
}

class MonitorWorld : public ::testing::Test, public testkit::PlotParts {
protected:
    ScriptedDialogs dialogs;
    PlotCursors cursors{frm, plot, dialogs};
    LineGate gate{port};
    ScopeMonitor scope{frm, gate, link, jobs, slave, regs, log, clock, false};

    ScopeScreen &screen() { return scope.screen(); }

    void SetUp() override {
        wirePlot();
        cursors.wireWindow();
        scope.wireWindow();
        scope.wireDispatcher(dispatcher);
        scope.ConnectSlave = [this] { ++connects; };
        useLibrary(monitorLibrary(), NoWave);
        regs.ScopeControlReg = regs.PlotControlReg;
        plot.InitPlotSettings();
        scope.InitScopeSettings();
        plot.FillWaveChannelLists();
        port.open();
        link.Linked = 1;
    }

    static void choose(QComboBox *cb, int no) { chooseRegister(cb, no); }
};

}  // namespace kel::test
