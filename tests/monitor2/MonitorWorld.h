#pragma once
// Shared pieces of the cursor and oscilloscope tests: a small working library
// with wave channels and the wave control register, and the real main window
// with the plot, its cursors and the oscilloscope over a scripted port and a
// clock that moves only when told.

#include "BoundRegs.h"
#include "Clock.h"
#include "Dialogs.h"
#include "Dispatcher.h"
#include "FakeSerialPort.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "PlotChart.h"
#include "PlotCursors.h"
#include "PlotMonitor.h"
#include "ScopeMonitor.h"
#include "ScopeScreen.h"
#include "SlaveSettings.h"
#include "Transport.h"

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <vector>

namespace kel::test {

inline QByteArray hexBytes(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
inline std::string hexText(const QByteArray &b) { return b.toHex(' ').toUpper().toStdString(); }
inline QByteArray withCrc(QByteArray b) {
    const uint16_t crc = ModbusCrc16(0, int(b.size()), reinterpret_cast<const uint8_t *>(b.constData()));
    return b.append(char(crc & 0xFF)).append(char(crc >> 8));
}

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
    auto r = [](const char *alias, const char *mode, int len, int va, const char *remark) {
        RegisterRecord x;
        x.Alias = QString::fromUtf8(alias);
        x.WatchMode = QString::fromLatin1(mode);
        x.StorageLength = len;
        x.VirtualAddress = va;
        x.Max = 65535;
        x.Remark = QString::fromUtf8(remark);
        x.Name = QStringLiteral("v%1").arg(va);
        return x;
    };
    std::vector<RegisterRecord> v{
        r("控制字", "REG_CTL", 2, 0x00, ""),      r("波形控制", "ARR_WAV", 12, 0x400, "[WCMD]"),
        r("速度", "_REG_SEE", 2, 0x100, "[WAVE]"), r("位置", "REG_SEE", 4, 0x102, "[WAVE]"),
        r("温度", "FREG_SEE", 4, 0x104, "[WAVE]"), r("电流", "ARR_2SEE", 8, 0x200, "[WAVE]"),
        r("字节", "ARR_SET", 4, 0x300, "[WAVE]"),
    };
    for (size_t i = 0; i < v.size(); ++i) v[i].Index = int32_t(i);
    return v;
}

// Microsecond ticks; a read can take a set time.
struct MicroClock : Clock {
    int64_t now = 0;
    int64_t counter() const override { return now; }
    int64_t frequency() const override { return 1000000; }
};

class TimedPort : public FakeSerialPort {
public:
    MicroClock *clock = nullptr;
    int64_t readMicros = 0;   // each read takes this long
    int read(uint8_t *buf, int n) override {
        if (clock) clock->now += readMicros;
        return FakeSerialPort::read(buf, n);
    }
};

// The user picks register `no` in a channel list.
inline void chooseRegister(QComboBox *cb, int no) {
    cb->setCurrentIndex(cb->findText(QStringLiteral("[%1]").arg(no), Qt::MatchStartsWith));
    emit cb->activated(cb->currentIndex());
}

class MonitorWorld : public ::testing::Test {
protected:
    MainWindow frm{Edition::current()};
    MicroClock clock;
    TimedPort port;
    LinkState link;
    JobSlots jobs;
    SlaveSettings slave;
    BoundRegs regs;
    MemoryLog log;
    ScriptedDialogs dialogs;
    Dispatcher dispatcher{link, port, clock};
    PlotMonitor plot{frm, port, link, jobs, slave, regs, log, clock};
    PlotCursors cursors{frm, plot, dialogs};
    ScopeMonitor scope{frm, port, link, jobs, slave, regs, log, clock, false};
    int connects = 0;

    TextGrid &lib() { return *frm.sgApp_RegLib->grid(); }
    PlotChart &chart() { return plot.chart(); }
    ScopeScreen &screen() { return scope.screen(); }

    void SetUp() override {
        port.clock = &clock;
        frm.InitTables();
        plot.wireWindow();
        plot.wireDispatcher(dispatcher);
        plot.ConnectWithUiLock = [this] { ++connects; };
        cursors.wireWindow();
        scope.wireWindow();
        scope.wireDispatcher(dispatcher);
        scope.ConnectSlave = [this] { ++connects; };
        setLibrary(monitorLibrary());
        GetRegByNo(lib(), NoWave, &regs.PlotControlReg);
        regs.PlotControlReg.WatchMode = QStringLiteral("ARR_WAV");
        regs.ScopeControlReg = regs.PlotControlReg;
        plot.InitPlotSettings();
        scope.InitScopeSettings();
        plot.FillWaveChannelLists();
        port.open();
        link.Linked = 1;
    }

    void setLibrary(const std::vector<RegisterRecord> &recs) {
        SetWorkLibRowCount(lib(), int(recs.size()));
        for (size_t i = 0; i < recs.size(); ++i) ShowWorkLibRow(lib(), int(i) + 1, recs[i]);
    }

    static void choose(QComboBox *cb, int no) { chooseRegister(cb, no); }

    void pass() { dispatcher.tmrHeartbeatTimer(); }
    QStringList lines() const { return log.messages(); }
};

}  // namespace kel::test
