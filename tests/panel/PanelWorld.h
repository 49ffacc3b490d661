#pragma once
// The real program with a slave "Panel" whose library binds every panel
// role: a settings file and a small .rrc written into a temporary folder, the
// real start-up, and either a register-map port with a fake clock (unit
// tests, jobs called one by one) or the simulated drive on a
// pseudo-terminal with the real clock (end to end).

#include "FakeSerialPort.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "MainWindow.h"
#include "PanelJobs.h"
#include "Transport.h"

#include "Frames.h"
#include "ProgramWorld.h"
#include "Records.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace kel::test {

// Register numbers (working-library rows) of the panel library.
enum PanelNo {
    NoCtrl = 1,     // REG_CTL  2 @0x00
    NoEeprom = 2,   // REG_EEC  2 @0x01 [EECC]
    NoVKey = 3,     // REG_KEY  2 @0x02 [VKEY]
    NoAlarm = 4,    // REG_ALM  2 @0x03 [ALML]
    NoState = 5,    // REG_STA  2 @0x04 [STAL]
    NoDist = 6,     // REG_IST  2 @0x05 [DIST]
    NoDost = 7,     // REG_OST  4 @0x06 [DOST]
    NoSpeed = 8,    // _REG_SEE 2 @0x10  blue display
    NoCount = 9,    // REG_SEE  4 @0x12  red display
    NoTemp = 10,    // FREG_SEE 4 @0x14  green display
    NoOut1 = 11,    // REG_SEE  2 @0x16  gauge 1
    NoOut2 = 12,    // _REG_SEE 2 @0x17  gauge 2
    NoParam = 13,   // REG_SET  2 @0x20 [NSET] parameter and common-parameter lists
    NoSwv = 14,     // ARR_SWV  4 @0x30
    NoHwv = 15,     // ARR_HWV  4 @0x32
    NoProg1 = 16,   // REG_SEE  2 @0x40 [PRG1] max 200
    NoProg2 = 17,   // REG_SEE  2 @0x41 [PRG2] max 50
    NoSpc1 = 18,    // REG_SET  2 @0x42 [SPC1] 0..1000
    NoSpc2 = 19,    // REG_SET  2 @0x43 [SPC2] 0..1000
    NoSlider = 20,  // REG_SET  2 @0x60 slider target, -5000..5000
    NoMct = 21,     // ARR_MCT  8 @0x70
    kPanelLibSize = 21
};

namespace addr {
constexpr uint16_t Ctrl = 0x00, Eeprom = 0x01, VKey = 0x02, Alarm = 0x03, State = 0x04, Dist = 0x05, Dost = 0x06,
                   Speed = 0x10, Count = 0x12, Temp = 0x14, Out1 = 0x16, Out2 = 0x17, Param = 0x20, Swv = 0x30,
                   Hwv = 0x32, Prog1 = 0x40, Prog2 = 0x41, Spc1 = 0x42, Spc2 = 0x43, Slider = 0x60, Mct = 0x70,
                   Fun = 0x74, Ftd = 0x78, Ftn = 0x7A;
}

inline std::vector<RegisterRecord> panelLibrary() {
    auto r = [](const char *alias, const char *mode, int len, int va, double lo, double def, double hi,
                const char *unit, const char *remark) {
        return testkit::record({QString::fromUtf8(alias), QString::fromLatin1(mode), len, va, lo, def, hi,
                                QString::fromUtf8(unit), QString::fromUtf8(remark), {}, QStringLiteral("v%1").arg(va),
                                0x20000000 + va});
    };
    std::vector<RegisterRecord> v{
        r("控制字", "REG_CTL", 2, addr::Ctrl, 0, 0, 65535, "", ""),
        r("掉电保存", "REG_EEC", 2, addr::Eeprom, 0, 0, 1, "", "[EECC]"),
        r("虚拟按键", "REG_KEY", 2, addr::VKey, 0, 0, 65535, "", "[VKEY]"),
        r("报警代码", "REG_ALM", 2, addr::Alarm, 0, 0, 65535, "", "[ALML]"),
        r("状态代码", "REG_STA", 2, addr::State, 0, 0, 65535, "", "[STAL]"),
        r("输入端子", "REG_IST", 2, addr::Dist, 0, 0, 65535, "", "[DIST]"),
        r("输出端子", "REG_OST", 4, addr::Dost, 0, 0, 4294967295.0, "", "[DOST]"),
        r("转速", "_REG_SEE", 2, addr::Speed, -6000, 0, 6000, "rpm", ""),
        r("计数", "REG_SEE", 4, addr::Count, 0, 0, 4294967295.0, "p", ""),
        r("温度", "FREG_SEE", 4, addr::Temp, -40, 0, 200, "℃", ""),
        r("模拟输出1", "REG_SEE", 2, addr::Out1, 0, 0, 100, "%", ""),
        r("模拟输出2", "_REG_SEE", 2, addr::Out2, -100, 0, 100, "%", ""),
        r("增益", "REG_SET", 2, addr::Param, 0, 10, 100, "", "[NSET]"),
        r("软件版本", "ARR_SWV", 4, addr::Swv, 0, 0, 0, "", ""),
        r("硬件版本", "ARR_HWV", 4, addr::Hwv, 0, 0, 0, "", ""),
        r("自学习进度", "REG_SEE", 2, addr::Prog1, 0, 0, 200, "", "[PRG1]"),
        r("辨识进度", "REG_SEE", 2, addr::Prog2, 0, 0, 50, "", "[PRG2]"),
        r("自学习电流", "REG_SET", 2, addr::Spc1, 0, 100, 1000, "A", "[SPC1]"),
        r("辨识频率", "REG_SET", 2, addr::Spc2, 0, 200, 1000, "Hz", "[SPC2]"),
        r("滑动给定", "REG_SET", 2, addr::Slider, -5000, 0, 5000, "rpm", ""),
        r("机器型号", "ARR_MCT", 8, addr::Mct, 0, 0, 0, "", ""),
        r("功能", "ARR_FUN", 8, addr::Fun, 0, 0, 0, "", ""),
        r("日期", "ARR_FTD", 4, addr::Ftd, 0, 0, 0, "", ""),
        r("厂家", "ARR_FTN", 4, addr::Ftn, 0, 0, 0, "", ""),
    };
    return testkit::indexed(v);
}

// The settings file: one slave "Panel" whose displays, gauges and sliders are
// bound by number, with three alarm and two state texts.
inline bool writePanelSettings(QString *why) {
    QDir(exeDir()).mkdir(QStringLiteral("Lib"));
    QDir(exeDir()).mkdir(QStringLiteral("Bak"));
    if (!testkit::writeLib(QStringLiteral("panel.rrc"), panelLibrary()) ||
        !testkit::writeSettings(testkit::oneSlaveSettings(
            QStringLiteral("Panel"), QStringLiteral("panel.rrc"),
            QStringLiteral("蓝数码管地址=8\n红数码管地址=9\n绿数码管地址=10\n"
                           "模拟量1地址=11\n模拟量2地址=12\n"
                           "蓝滑动条地址=20\n蓝滑动条最大值=3000\n蓝滑动条最小值=-3000\n"
                           "红滑动条地址=20\n红滑动条最大值=3000\n红滑动条最小值=-3000\n"
                           "绿滑动条地址=20\n绿滑动条最大值=100\n绿滑动条最小值=0\n"
                           "ErrorN=3\nError1=[5]过流\nError2=[7]过压\nError3=[12]欠压\n"
                           "StateN=2\nState1=[03]待机\nState2=[1]运行\n"))))
        return *why = QStringLiteral("cannot write the settings file or the library"), false;
    return true;
}

using testkit::withCrc;
inline QByteArray frame(const char *hexText) { return withCrc(testkit::hexBytes(hexText)); }
inline std::string hexOf(const QByteArray &b) { return testkit::hexText(b); }

// A drive in memory: answers 03, 05, 06 and 16 of station 1 from a register
// map, as soon as the request is written. Addresses in `silent` get no
// answer to a read, addresses in `refused` exception 02 (illegal address).
class MapPort : public FakeSerialPort {
public:
    std::map<uint16_t, uint16_t> regs;
    std::map<uint16_t, bool> coils;
    std::set<uint16_t> silent;
    std::set<uint16_t> refused;

    void set32(uint16_t a, uint32_t v) {
        regs[a] = uint16_t(v & 0xFFFF);
        regs[uint16_t(a + 1)] = uint16_t(v >> 16);
    }
    // Two characters per register, the first in its low byte.
    void setText(uint16_t a, const QByteArray &text, int bytes) {
        for (int i = 0; i < bytes; i += 2) {
            const uint8_t lo = i < text.size() ? uint8_t(text[i]) : 0;
            const uint8_t hi = i + 1 < text.size() ? uint8_t(text[i + 1]) : 0;
            regs[uint16_t(a + i / 2)] = uint16_t(hi << 8 | lo);
        }
    }
    void setFloat(uint16_t a, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        set32(a, bits);
    }
    // Writes of function 05, 06 or 16 seen so far.
    std::vector<QByteArray> writeFrames() const {
        std::vector<QByteArray> out;
        for (const QByteArray &w : writes)
            if (w.size() > 1 && (w[1] == 0x05 || w[1] == 0x06 || w[1] == 0x10)) out.push_back(w);
        return out;
    }
    // Function 03 requests for one address.
    int readsOf(uint16_t a) const {
        int n = 0;
        for (const QByteArray &w : writes)
            if (w.size() == 8 && w[1] == 0x03 && ((uint8_t(w[2]) << 8) | uint8_t(w[3])) == a) ++n;
        return n;
    }

    int write(const uint8_t *data, int n) override {
        const int r = FakeSerialPort::write(data, n);
        pending = answer(writes.back());
        return r;
    }

private:
    QByteArray answer(const QByteArray &q) {
        if (q.size() < 8 || uint8_t(q[0]) != 1) return {};
        auto u16 = [&q](int i) { return uint16_t((uint8_t(q[i]) << 8) | uint8_t(q[i + 1])); };
        const uint8_t fn = uint8_t(q[1]);
        const uint16_t a = u16(2);
        QByteArray r;
        r.append(char(1)).append(char(fn));
        if (fn == 0x03) {
            if (silent.count(a)) return {};
            if (refused.count(a)) return withCrc(QByteArray::fromHex("018302"));
            const uint16_t n = u16(4);
            r.append(char(2 * n));
            for (uint16_t i = 0; i < n; ++i) {
                const uint16_t v = regs.count(uint16_t(a + i)) ? regs[uint16_t(a + i)] : 0;
                r.append(char(v >> 8)).append(char(v & 0xFF));
            }
        } else if (fn == 0x06 || fn == 0x05) {
            if (fn == 0x06)
                regs[a] = u16(4);
            else
                coils[a] = uint8_t(q[4]) == 0xFF;
            r.append(q.mid(2, 4));
        } else if (fn == 0x10) {
            const uint16_t n = u16(4);
            for (uint16_t i = 0; i < n; ++i) regs[uint16_t(a + i)] = u16(7 + 2 * i);
            r.append(q.mid(2, 4));
        } else {
            return {};
        }
        return withCrc(r);
    }
};

using testkit::logTexts;

// The program over a register-map port and a fake clock; the heartbeat is
// stopped, jobs and passes are run by hand.
class PanelUnit : public ::testing::Test, public testkit::ScriptedProgram<MapPort> {
protected:
    void SetUp() override {
        QString why;
        ASSERT_TRUE(writePanelSettings(&why)) << why.toStdString();
        clock.now = 1000000;
        ports.list = {QStringLiteral("fake0")};
        ASSERT_TRUE(launch({.heartbeat = false, .portName = QStringLiteral("fake0")}, &why));
        ASSERT_EQ(app->CurSlave.Name, QStringLiteral("Panel"));
        for (const RegisterRecord &r : panelLibrary()) {
            const int n = std::max(1, (r.StorageLength + 1) / 2);
            for (int i = 0; i < n; ++i) port.regs[uint16_t(r.VirtualAddress + i)] = 0;
        }
    }
    void TearDown() override { finish(); }

    PanelJobs &panel() { return *app->panel; }
    // Connects with the connect button; the handshake reads the control word.
    void link() {
        app->btnLinkClick();
        ASSERT_EQ(app->link.Linked, 1);
        port.writes.clear();
    }
    // Moves time on by ms.
    void wait(int ms) { clock.advanceMs(ms); }
    QStringList log() const { return logTexts(*app); }
};

// The program against the simulated drive on a pseudo-terminal, with the
// real serial port and clock.
class PanelDrive : public ::testing::Test, public testkit::DriveProgram<> {
protected:
    void SetUp() override {
        QString why;
        ASSERT_TRUE(writePanelSettings(&why)) << why.toStdString();
        drive.setRecords(panelLibrary());
        ASSERT_TRUE(launch({.drive = true, .heartbeat = false}, &why)) << why.toStdString();
    }
    void TearDown() override { finish(); }

    // Passes, 5 ms apart, for about ms milliseconds.
    void run(int ms) {
        const int64_t end = clock.counter() + int64_t(ms) * 1000000;
        while (clock.counter() < end) {
            pass();
            sleeper.sleep(5);
        }
    }
    // Passes until done() holds or ms have gone by.
    template <typename F>
    bool runUntil(F done, int ms) {
        const int64_t end = clock.counter() + int64_t(ms) * 1000000;
        while (clock.counter() < end) {
            pass();
            if (done()) return true;
            sleeper.sleep(5);
        }
        return done();
    }
    QStringList log() const { return logTexts(*app); }
};

}  // namespace kel::test
