#pragma once
// The real main window with the value lists, the group trees, the backup
// files and the search wired over a scripted port: a small grouped working
// library, the lists filled from it as a configuration would.

#include "BoundRegs.h"
#include "Clock.h"
#include "Dialogs.h"
#include "FakeSerialPort.h"
#include "GroupTrees.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "ListSearch.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "ParaBackup.h"
#include "SlaveSettings.h"
#include "Tables.h"
#include "Transport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace kel::test {

struct CountingProgress : Progress {
    int max = -1, hides = 0;
    std::vector<int> positions;
    void BeginProgress(int32_t m) override {
        max = m;
        positions.clear();
    }
    void SetProgress(int32_t p) override { positions.push_back(p); }
    void HideProgress() override { ++hides; }
};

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
        RegisterRecord x;
        x.Alias = QString::fromUtf8(alias);
        x.Name = QStringLiteral("v%1").arg(va);
        x.WatchMode = QString::fromLatin1(mode);
        x.StorageLength = len;
        x.VirtualAddress = va;
        x.Min = lo;
        x.Max = hi;
        x.Unit = QStringLiteral("u");
        x.Group = QString::fromUtf8(group);
        x.Remark = QString::fromUtf8(remark);
        return x;
    };
    std::vector<RegisterRecord> v{
        r("速度", "REG_SET", 2, 0x10, 0, 100, "A", ""),      r("偏置", "_REG_SET", 2, 0x11, -10, 10, "", ""),
        r("增益", "REG_SET", 4, 0x12, 0, 1e6, "A", "[MASK]"), r("带宽", "FREG_SET", 4, 0x14, 0, 10, "B", ""),
        r("电压", "REG_SEE", 2, 0x100, 0, 800, "S", ""),     r("控制字", "REG_CTL", 2, 0x00, 0, 65535, "A", ""),
        r("电流", "ARR_2SEE", 8, 0x200, 0, 0, "S", ""),      r("保存", "REG_EEC", 2, 0x01, 0, 1, "B", "[EECC]"),
        r("限幅", "REG_SET", 2, 0x20, 0, 100, "S", ""),      r("温度", "FREG_SEE", 4, 0x102, -40, 200, "T", ""),
    };
    for (size_t i = 0; i < v.size(); ++i) v[i].Index = int32_t(i);
    return v;
}

class Tables2World : public ::testing::Test {
protected:
    MainWindow frm{Edition::current()};
    FakeSerialPort port;
    LinkState link;
    JobSlots jobs;
    SlaveSettings slave;
    MemoryLog log;
    CountingProgress progress;
    FakeClock clock;
    FakeSleeper sleeper{&clock};
    ScriptedDialogs dialogs;
    BoundRegs regs;
    QString bakPath;
    QStringList bakHistory;
    Transport transport{port, link, slave, log};
    Tables t{frm, transport, link, jobs, log, progress, clock, regs};
    GroupTrees trees{frm, t, progress};
    ParaBackup backup{frm, t, trees, link, jobs, log, progress, sleeper, dialogs, slave, bakPath, bakHistory};
    ListSearch search{frm, t, log};
    int connects = 0;

    TextGrid &para() { return *frm.sgPara->grid(); }
    TextGrid &state() { return *frm.sgRTPrj->grid(); }
    TextGrid &bak() { return *frm.sgParaBak->grid(); }
    TextGrid &lib() { return *frm.sgApp_RegLib->grid(); }

    void SetUp() override {
        frm.InitTables();
        t.wireWindow();
        trees.wireWindow();
        backup.wireWindow();
        search.wireWindow();
        t.ConnectSlave = backup.ConnectSlave = [this] { ++connects; };
        slave.Name = QStringLiteral("Demo");
        const auto recs = groupedLibrary();
        SetWorkLibRowCount(lib(), int(recs.size()));
        for (size_t i = 0; i < recs.size(); ++i) ShowWorkLibRow(lib(), int(i) + 1, recs[i]);
        t.WorkLibCount = [] { return int(kLibSize); };
        // As the configuration fills them: by stored watch mode.
        fill(para(), {NoSpeed, NoOffset, NoGain, NoBand});
        fill(state(), {NoVolt, NoCurr, NoCtrl, NoTemp});
        trees.BuildParaTree();
        trees.BuildStateTree();
        // Offline, and the last connect failed: no request connects.
        link.HandshakeFailed = 1;
    }

    void fill(TextGrid &g, std::initializer_list<int> nos) {
        g.setRows(int(nos.size()) + 1);
        int row = 1;
        for (int no : nos) {
            g.clearRow(row);
            g.setCell(row, 1, QString::number(no));
            g.setCell(row, 2, lib().cell(no, LibColAlias));
            g.setCell(row, 5, lib().cell(no, LibColUnit));
            ++row;
        }
        g.setCurrentRow(1);
    }

    // Column `col` of rows 1.. of a grid.
    static QStringList column(const TextGrid &g, int col) {
        QStringList out;
        for (int r = 1; r < g.rows(); ++r) out << g.cell(r, col);
        return out;
    }
    QStringList lines() const { return log.messages(); }
};

}  // namespace kel::test
