#pragma once
// The real main window with the value lists, the group trees, the backup
// files and the search wired over a scripted port: a small grouped working
// library, the lists filled from it as a configuration would.

#include "Dialogs.h"
#include "GroupTrees.h"
#include "ListSearch.h"
#include "ParaBackup.h"
#include "Tables.h"
#include "ScriptedDialogs.h"
#include "WindowWorld.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace kel::test {

using testkit::CountingProgress;

// Register No. = position + 1.
enum No {
    NoSpeed = 1,   // REG_SET 2 @0x10, group A
    NoOffset = 2,  // _REG_SET 2 @0x11, no group (shown as 其它)
    NoGain = 3,    // REG_SET 4 @0x12, group A, [MASK]
    NoBand = 4,    // FREG_SET 4 @0x14, group B
    NoVolt = 5,    // REG_SEE 2 @0x100, group S
    NoCtrl = 6,    // REG_CTL 2 @0x00, group A
    NoCurr = 7,    // ARR_2SEE 8 @0x200, group S
    NoSave = 8,    // REG_EEC 2 @0x01, group B, [EECC]
    NoLimit = 9,   // REG_SET 2 @0x20, group S (a node of the state tree only)
    NoTemp = 10,   // FREG_SEE 4 @0x102, group T
    kLibSize = 10
};

inline std::vector<RegisterRecord> groupedLibrary() {
    auto r = [](const char *alias, const char *mode, int len, int va, double lo, double hi, const char *group,
                const char *remark) {
        return testkit::record({QString::fromUtf8(alias), QString::fromLatin1(mode), len, va, lo, 0, hi,
                                QStringLiteral("u"), QString::fromUtf8(remark), QString::fromUtf8(group),
                                QStringLiteral("v%1").arg(va)});
    };
    std::vector<RegisterRecord> v{
        r("速度", "REG_SET", 2, 0x10, 0, 100, "A", ""),      r("偏置", "_REG_SET", 2, 0x11, -10, 10, "", ""),
        r("增益", "REG_SET", 4, 0x12, 0, 1e6, "A", "[MASK]"), r("带宽", "FREG_SET", 4, 0x14, 0, 10, "B", ""),
        r("电压", "REG_SEE", 2, 0x100, 0, 800, "S", ""),     r("控制字", "REG_CTL", 2, 0x00, 0, 65535, "A", ""),
        r("电流", "ARR_2SEE", 8, 0x200, 0, 0, "S", ""),      r("保存", "REG_EEC", 2, 0x01, 0, 1, "B", "[EECC]"),
        r("限幅", "REG_SET", 2, 0x20, 0, 100, "S", ""),      r("温度", "FREG_SEE", 4, 0x102, -40, 200, "T", ""),
    };
    return testkit::indexed(v);
}

class Tables2World : public ::testing::Test, public testkit::TablesParts {
protected:
    FakeSleeper sleeper{&clock};
    ScriptedDialogs dialogs;
    QString bakPath;
    QStringList bakHistory;
    GroupTrees trees{frm, t, progress};
    ParaBackup backup{frm, t, trees, link, jobs, log, progress, sleeper, dialogs, slave, bakPath, bakHistory};
    ListSearch search{frm, t, log};

    TextGrid &bak() { return *frm.sgParaBak->grid(); }

    void SetUp() override {
        frm.InitTables();
        t.wireWindow();
        trees.wireWindow();
        backup.wireWindow();
        search.wireWindow();
        t.ConnectSlave = backup.ConnectSlave = [this] { ++connects; };
        slave.Name = QStringLiteral("Demo");
        setLibrary(groupedLibrary());
        t.WorkLibCount = [] { return int(kLibSize); };
        // As the configuration fills them: by stored watch mode.
        fill(para(), {NoSpeed, NoOffset, NoGain, NoBand});
        fill(state(), {NoVolt, NoCurr, NoCtrl, NoTemp});
        trees.BuildParaTree();
        trees.BuildStateTree();
        // Offline, and the last connect failed: no request connects.
        link.HandshakeFailed = 1;
    }

    void fill(TextGrid &g, std::initializer_list<int> nos) { testkit::fillList(g, lib(), nos); }

    // Column `col` of rows 1.. of a grid.
    static QStringList column(const TextGrid &g, int col) {
        QStringList out;
        for (int r = 1; r < g.rows(); ++r) out << g.cell(r, col);
        return out;
    }
};

}  // namespace kel::test
