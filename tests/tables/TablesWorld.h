#pragma once
// The real main window with the table logic over a scripted port: a small
// working library, the value lists filled from it, frames built by hand.

#include "Tables.h"
#include "WindowWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kel::test {

using FakeProgress = testkit::CountingProgress;

using testkit::hexText;
using testkit::withCrc;
inline QByteArray hex(const char *text) { return testkit::hexBytes(text); }

// Station 1 frames.
inline QByteArray readRequest(int addr, int n) {
    QByteArray b;
    b.append(char(1)).append(char(3)).append(char(addr >> 8)).append(char(addr & 0xFF));
    b.append(char(0)).append(char(n));
    return withCrc(b);
}
inline QByteArray readReply(std::initializer_list<uint16_t> regs) {
    QByteArray b;
    b.append(char(1)).append(char(3)).append(char(2 * regs.size()));
    for (uint16_t r : regs) b.append(char(r >> 8)).append(char(r & 0xFF));
    return withCrc(b);
}
inline QByteArray writeRequest(int addr, const char *dataHex) {
    const QByteArray data = hex(dataHex);
    QByteArray b;
    b.append(char(1)).append(char(0x10)).append(char(addr >> 8)).append(char(addr & 0xFF));
    b.append(char(0)).append(char(data.size() / 2)).append(char(data.size()));
    b.append(data);
    return withCrc(b);
}
inline QByteArray writeAck(int addr, int n) {
    QByteArray b;
    b.append(char(1)).append(char(0x10)).append(char(addr >> 8)).append(char(addr & 0xFF));
    b.append(char(0)).append(char(n));
    return withCrc(b);
}

// The working library of these tests; register No. = position + 1.
enum RegNo {
    NoSpeed = 1,     // REG_SET 2 bytes @0x10, 0..100, default 50
    NoOffset = 2,    // _REG_SET 2 bytes @0x11, -10..10, default -2
    NoGain = 3,      // REG_SET 4 bytes @0x12, 0..4294967295, default 100000
    NoBand = 4,      // FREG_SET 4 bytes @0x14, 0..10, default 1.5
    NoVolt = 5,      // REG_SEE 2 bytes @0x100
    NoTemp = 6,      // FREG_SEE 4 bytes @0x102
    NoCurr = 7,      // ARR_2SEE 8 bytes @0x200
    NoSave = 8,      // REG_EEC 2 bytes @0x01
    NoVersion = 9,   // ARR_SWV 4 bytes @0x300
    NoState = 10,    // _REG_SEE 2 bytes @0x104
    kLibSize = 10
};

inline std::vector<RegisterRecord> tablesLibrary() {
    auto r = [](const char *alias, const char *mode, int len, int va, double lo, double def, double hi,
                const char *unit, const char *remark) {
        return testkit::record({QString::fromUtf8(alias), QString::fromLatin1(mode), len, va, lo, def, hi,
                                QString::fromUtf8(unit), QString::fromUtf8(remark), {}, QStringLiteral("v%1").arg(va)});
    };
    std::vector<RegisterRecord> v{
        r("速度", "REG_SET", 2, 0x10, 0, 50, 100, "rpm", "[NSET]速度给定"),
        r("偏置", "_REG_SET", 2, 0x11, -10, -2, 10, "", ""),
        r("增益", "REG_SET", 4, 0x12, 0, 100000, 4294967295.0, "", ""),
        r("带宽", "FREG_SET", 4, 0x14, 0, 1.5, 10, "kHz", ""),
        r("电压", "REG_SEE", 2, 0x100, 0, 0, 800, "V", ""),
        r("温度", "FREG_SEE", 4, 0x102, -40, 0, 200, "C", ""),
        r("电流", "ARR_2SEE", 8, 0x200, 0, 0, 65535, "mA", ""),
        r("保存", "REG_EEC", 2, 0x01, 0, 0, 1, "", "[EECC]"),
        r("版本", "ARR_SWV", 4, 0x300, 0, 0, 0, "", ""),
        r("状态", "_REG_SEE", 2, 0x104, -100, 0, 100, "", ""),
    };
    return testkit::indexed(v);
}

class TablesWorld : public ::testing::Test, public testkit::TablesParts {
protected:
    std::function<void()> onConnect;   // what a connect does (default: nothing, stays offline)

    TextGrid &assign() { return *frm.sgAssignMonitor->grid(); }
    TextGrid &info() { return *frm.sgRegInfo->grid(); }

    void SetUp() override {
        frm.InitTables();
        t.wireWindow();
        t.ConnectSlave = [this] {
            ++connects;
            if (onConnect) onConnect();
        };
        slave.Address = 1;
        slave.Retry = 0;
        setLibrary(tablesLibrary());
        t.WorkLibCount = [] { return int(kLibSize); };
        GetRegByNo(lib(), NoSave, &regs.EepromCtrlReg);

        fillList(para(), {NoSpeed, NoOffset, NoGain, NoBand});
        fillList(state(), {NoVolt, NoTemp, NoCurr, NoState});
        fillList(assign(), {NoSpeed});
        assign().setRows(3);   // one blank row at its end
        fillList(*frm.sgCmd->grid(), {NoSpeed});
        fillList(*frm.sgNormalMonitor->grid(), {NoVolt});
        port.open();
        link.Linked = 1;
    }

    void fillList(TextGrid &g, std::initializer_list<int> nos) { testkit::fillList(g, lib(), nos); }

    // Selects a row as a click would, without the click's request.
    void select(TextGrid &g, int row) {
        g.setCurrentRow(row);
        ASSERT_TRUE(t.SelectRegRow(g));
    }

    QColor editColor() const { return frm.edtParaSetVal->palette().color(QPalette::Base); }
};

}  // namespace kel::test
