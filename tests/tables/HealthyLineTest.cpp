// A healthy line whose replies jitter (0 to 3 ms before the first byte, as
// behind a USB serial adapter) to a drive whose registers all hold the same
// value, so that every reply of a list is the same bytes: nothing on such a
// line is evidence, and equal neighbours are no copies. Every read goes out
// exactly once and nothing is logged, for a watched list and for a full
// refresh (刷  新), in both editions.

#include "ProgramWorld.h"
#include "Records.h"

#include "Files.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace kel;
using namespace kel::testkit;

namespace {

constexpr int kRows = 8;
constexpr uint16_t kFirstParam = 0x10;    // REG_ASET: the parameter list and the common-parameter list
constexpr uint16_t kFirstState = 0x100;   // REG_SEE: the state list
constexpr int kJitterMs = 3;

std::vector<RegisterRecord> zeroLibrary() {
    std::vector<RegisterRecord> v{record({QStringLiteral("控制字"), QStringLiteral("REG_CTL"), 2, 0x00, 0, 0, 65535,
                                          {}, {}, {}, QStringLiteral("ctl"), 0x20000000})};
    for (int k = 0; k < kRows; ++k)
        v.push_back(record({QStringLiteral("常用%1").arg(k + 1), QStringLiteral("REG_ASET"), 2, kFirstParam + k, 0, 0,
                            65535, {}, {}, QStringLiteral("参数"), QStringLiteral("a%1").arg(k + 1),
                            0x20000010 + 2 * k}));
    for (int k = 0; k < kRows; ++k)
        v.push_back(record({QStringLiteral("状态%1").arg(k + 1), QStringLiteral("REG_SEE"), 2, kFirstState + k, 0, 0,
                            65535, {}, {}, QStringLiteral("状态"), QStringLiteral("s%1").arg(k + 1),
                            0x20000100 + 2 * k}));
    return indexed(v);
}

struct ZeroWorld : DriveProgram<> {
    bool start(const Edition &edition, uint32_t seed, QString *why) {
        if (!writeLib(QStringLiteral("zero.rrc"), zeroLibrary()) ||
            !writeSettings(oneSlaveSettings(QStringLiteral("Zero"), QStringLiteral("zero.rrc"))))
            return *why = QStringLiteral("cannot write the settings file or the library"), false;
        drive.setRecords(zeroLibrary());
        drive.setReplyJitter(kJitterMs, seed);
        return launch({.edition = edition, .drive = true, .heartbeat = false}, why);
    }
    QStringList log() const { return logTexts(*app); }
    // One-register reads heard since the drive's log was cleared, by address.
    std::map<uint16_t, int> readsOf() const {
        std::map<uint16_t, int> n;
        for (const QByteArray &q : drive.requests())
            if (q.size() == 8 && q[1] == char(3) && q[4] == char(0) && q[5] == char(1))
                ++n[uint16_t(uint8_t(q[2]) << 8 | uint8_t(q[3]))];
        return n;
    }
    // The panel's other periodic reads (the online check, the state and
    // alarm panes, the displays, the outputs, a list's current row) are held
    // off, so that the drive's log holds only what the test counts.
    void holdOffOtherReads() {
        for (const StampSlot slot : {StampOnlineCheck, StampRefreshAlarm, StampRefreshState, StampRefreshDisplays,
                                     StampRefreshOutputs, StampRefreshCurrentRow})
            app->dispatcher.JobStamps[size_t(slot)] = app->dispatcher.Now() + (int64_t(1) << 50);
    }
};

// Edition, seed of the drive's jitter.
using Case = std::tuple<bool, uint32_t>;

class HealthyLine : public ::testing::TestWithParam<Case> {
protected:
    ZeroWorld w;
    void SetUp() override {
        QString why;
        ASSERT_TRUE(w.start(std::get<0>(GetParam()) ? Edition::edition340() : Edition::current(),
                            std::get<1>(GetParam()), &why))
            << why.toStdString();
        ASSERT_EQ(w.drive.replyJitter(), kJitterMs);
        w.app->btnLinkClick();
        ASSERT_EQ(w.app->link.Linked, 1);
        w.pass();
    }
    // Whatever the test ran, no job read or wrote the line but through its gate.
    void TearDown() override { EXPECT_EQ(w.app->cmprtComm.ungatedIo(), 0u); }
};

std::string caseName(const ::testing::TestParamInfo<Case> &i) {
    return std::string(std::get<0>(i.param) ? "Edition340" : "Current") + "_Seed" +
           std::to_string(std::get<1>(i.param));
}

}  // namespace

// A watched list, the state list or the common-parameter list, until its
// watch has run ten times: each run reads every row once, and only once (the
// drive hears nothing else: rows x runs requests).
TEST_P(HealthyLine, AWatchedListReadsEveryRowOncePerRun) {
    MainWindow &f = w.frm();
    struct Watch {
        const char *name;
        std::function<void()> start;
        const int32_t *blink;   // moves on every run of the watch
        GridView *list;
    };
    const Watch watches[] = {
        {"state list",
         [&] {
             f.pgcView->setActivePage(f.tsRTPrj);
             f.chbRTPrj_MultiWatch->setChecked(true);
         },
         &w.app->link.RTPrjBlink, f.sgRTPrj},
        {"common-parameter list",
         [&] {
             f.pgcOper->setActivePage(f.tsAssignMonitor);
             f.chbAssignMonitor_MultiWatch->setChecked(true);
         },
         &w.app->link.AssignMonitorBlink, f.sgAssignMonitor},
    };
    for (const Watch &watch : watches) {
        SCOPED_TRACE(watch.name);
        watch.start();
        const qsizetype before = w.log().size();
        const uint32_t slips = w.app->gate.Slips();
        w.holdOffOtherReads();
        w.drive.clearRequests();
        // Passes 3 ms apart until the watch has run ten times, however long
        // a busy machine makes them take.
        int runs = 0;
        int32_t blink = *watch.blink;
        const bool ran = w.passUntil(
            [&] {
                runs += *watch.blink != blink;
                blink = *watch.blink;
                if (runs >= 10) return true;
                w.sleeper.sleep(3);
                return false;
            },
            30000);
        f.chbRTPrj_MultiWatch->setChecked(false);
        f.chbAssignMonitor_MultiWatch->setChecked(false);
        ASSERT_TRUE(ran) << runs << " runs";
        // The list's rows and their registers.
        const std::vector<RegisterRecord> lib = zeroLibrary();
        const TextGrid &g = *watch.list->grid();
        std::map<uint16_t, int> rows;
        for (int r = 1; r < g.rows(); ++r) {
            const int no = g.cell(r, 1).trimmed().toInt();
            if (no >= 1 && no <= int(lib.size())) ++rows[uint16_t(lib[size_t(no - 1)].VirtualAddress)];
        }
        ASSERT_GE(rows.size(), size_t(kRows));
        const std::map<uint16_t, int> reads = w.readsOf();
        EXPECT_EQ(w.drive.requestCount(), int(rows.size()) * runs) << "requests against " << runs << " runs";
        for (const auto &[a, n] : rows)
            EXPECT_EQ(reads.count(a) ? reads.at(a) : 0, n * runs) << "register 0x" << std::hex << a;
        // Nothing was taken for evidence, nothing logged (but the watch's own stop line).
        EXPECT_EQ(w.app->gate.Slips(), slips);
        const QStringList lines = w.log().mid(before);
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("停止["))) << lines[0].toStdString();
    }
}

// 刷  新 of the parameter list, ten times: each run reads every row once,
// reports the update and nothing else.
TEST_P(HealthyLine, ARefreshReadsEveryRowOnce) {
    MainWindow &f = w.frm();
    f.pgcView->setActivePage(f.tsPara);
    w.holdOffOtherReads();
    ASSERT_EQ(f.sgPara->grid()->rows(), kRows + 1);
    const uint32_t slips = w.app->gate.Slips();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        w.drive.clearRequests();
        const qsizetype before = w.log().size();
        f.btnParaUpdate->click();
        w.pass();
        const std::map<uint16_t, int> reads = w.readsOf();
        EXPECT_EQ(w.drive.requestCount(), kRows);
        EXPECT_EQ(reads.size(), size_t(kRows));
        for (int k = 0; k < kRows; ++k)
            EXPECT_EQ(reads.count(uint16_t(kFirstParam + k)) ? reads.at(uint16_t(kFirstParam + k)) : 0, 1) << "row " << k + 1;
        EXPECT_EQ(w.log().mid(before), QStringList{QStringLiteral("参 数：更新了%1个参数的值。").arg(kRows)});
        for (int r = 1; r <= kRows; ++r) EXPECT_EQ(f.sgPara->grid()->cell(r, 3), QStringLiteral("0")) << "row " << r;
        w.sleeper.sleep(3);
    }
    EXPECT_EQ(w.app->gate.Slips(), slips);
}

INSTANTIATE_TEST_SUITE_P(BothEditions, HealthyLine,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(1u, 2u)), caseName);
