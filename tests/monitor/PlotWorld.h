#pragma once
// The real main window with the plot logic over a scripted port and a clock
// that moves only when told: a small working library with wave channels and
// the wave control register, frames built by hand.

#include "BoundRegs.h"
#include "Clock.h"
#include "Dispatcher.h"
#include "FakeSerialPort.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "PlotChart.h"
#include "PlotMonitor.h"
#include "SlaveSettings.h"
#include "Transport.h"

#include <gtest/gtest.h>

#include <vector>

namespace kel::test {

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

inline QByteArray hexBytes(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
inline std::string hexText(const QByteArray &b) { return b.toHex(' ').toUpper().toStdString(); }
inline QByteArray withCrc(QByteArray b) {
    const uint16_t crc = ModbusCrc16(0, int(b.size()), reinterpret_cast<const uint8_t *>(b.constData()));
    return b.append(char(crc & 0xFF)).append(char(crc >> 8));
}

// Register numbers of the library below (No. = position + 1).
enum WaveNo {
    NoCtl = 1,      // REG_CTL 2 bytes @0x00
    NoWave = 2,     // ARR_WAV 12 bytes @0x400, the wave control register
    NoSpeed = 3,    // _REG_SEE 2 bytes @0x100 [WAVE]
    NoCurr = 4,     // ARR_2SEE 8 bytes @0x200 [WAVE]
    NoPos = 5,      // REG_SEE 4 bytes @0x102 [WAVE]
    NoTemp = 6,     // FREG_SEE 4 bytes @0x104 [WAVE]
    NoAlarm = 7,    // REG_ALM 2 bytes @0x106 [WAVE]: offered as REG_SEE
    NoGain = 8,     // FREG_SET 4 bytes @0x10 [WAVE]: never offered
    NoBytes = 9,    // ARR_SET 4 bytes @0x300 [WAVE]
    NoPlain = 10,   // REG_SEE 2 bytes @0x108, no tag: not offered
    NoSigned = 11,  // _ARR_2SEE 4 bytes @0x210 [WAVE]
};

inline std::vector<RegisterRecord> waveLibrary() {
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
        r("控制字", "REG_CTL", 2, 0x00, ""),        r("波形控制", "ARR_WAV", 12, 0x400, "[WCMD]"),
        r("速度", "_REG_SEE", 2, 0x100, "[WAVE]"),   r("电流", "ARR_2SEE", 8, 0x200, "[WAVE]"),
        r("位置", "REG_SEE", 4, 0x102, "[WAVE]"),    r("温度", "FREG_SEE", 4, 0x104, "[WAVE]"),
        r("报警", "REG_ALM", 2, 0x106, "[WAVE]"),    r("增益", "FREG_SET", 4, 0x10, "[WAVE]"),
        r("字节", "ARR_SET", 4, 0x300, "[WAVE]"),    r("电压", "REG_SEE", 2, 0x108, ""),
        r("有符号", "_ARR_2SEE", 4, 0x210, "[WAVE]"),
    };
    for (size_t i = 0; i < v.size(); ++i) v[i].Index = int32_t(i);
    return v;
}

class PlotWorld : public ::testing::Test {
protected:
    MainWindow frm{Edition::current()};
    MicroClock clock;
    TimedPort port;
    LinkState link;
    JobSlots jobs;
    SlaveSettings slave;
    BoundRegs regs;
    MemoryLog log;
    Dispatcher dispatcher{link, port, clock};
    PlotMonitor plot{frm, port, link, jobs, slave, regs, log, clock};
    int connects = 0;

    TextGrid &lib() { return *frm.sgApp_RegLib->grid(); }
    TextGrid &stats() { return *frm.sgPlotState->grid(); }
    PlotChart &chart() { return plot.chart(); }

    void SetUp() override {
        port.clock = &clock;
        frm.InitTables();
        plot.wireWindow();
        plot.wireDispatcher(dispatcher);
        plot.ConnectWithUiLock = [this] { ++connects; };
        setLibrary(waveLibrary());
        GetRegByNo(lib(), NoWave, &regs.PlotControlReg);
        regs.PlotControlReg.WatchMode = QStringLiteral("ARR_WAV");
        plot.InitPlotSettings();
        plot.FillWaveChannelLists();
        port.open();
        link.Linked = 1;
        frm.rzbtnPlotClick();
    }

    void setLibrary(const std::vector<RegisterRecord> &recs) {
        SetWorkLibRowCount(lib(), int(recs.size()));
        for (size_t i = 0; i < recs.size(); ++i) ShowWorkLibRow(lib(), int(i) + 1, recs[i]);
    }

    // Index of the list item naming register `no`; -1 when not listed.
    int itemOf(int no) const {
        return frm.cbbPlot_Ch1->findText(QStringLiteral("[%1]").arg(no), Qt::MatchStartsWith);
    }
    // The user picks register `no` in channel n's list.
    void choose(int n, int no) {
        QComboBox *cb = frm.cbbPlot_Ch[size_t(n - 1)];
        cb->setCurrentIndex(cb->findText(QStringLiteral("[%1]").arg(no), Qt::MatchStartsWith));
        emit cb->activated(cb->currentIndex());
    }
    // Channels on with their registers, the others off.
    void channels(std::initializer_list<std::pair<int, int>> on) {
        for (QCheckBox *b : frm.chbPlot_Ch) b->setChecked(false);
        for (auto [n, no] : on) {
            choose(n, no);
            frm.chbPlot_Ch[size_t(n - 1)]->setChecked(true);
        }
    }

    // Rows of 2-byte samples, high byte first.
    static QByteArray words(const std::vector<int> &values) {
        QByteArray b;
        for (int v : values) b.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
        return b;
    }

    void pass() { dispatcher.tmrHeartbeatTimer(); }
    QStringList lines() const { return log.messages(); }
};

}  // namespace kel::test
