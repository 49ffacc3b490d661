// A drive that sends one reply twice, the copy 0, 2, 3 or 50 ms after the
// first, in both editions, with and without a drive that is deaf while it
// answers: the watched lists, a special-function window and the
// slave-information table show each row's own register, never a neighbour's.
// The registers move on every read, each within a range of its own, so a
// value taken from a shifted reply would fall into another row's range.
//
// Each test first shows that the copies went out and that the gate saw the
// hearing drive's copies, and only then judges what was shown. A deaf
// drive's copy that meets the next request leaves nothing on the line: no
// master can tell it from that request's reply when the two replies have the
// same length. The gate reads such a copy again only for ten seconds after
// the line last misbehaved, so the deaf phase always follows a hearing one
// whose evidence the test has seen: it shows that wariness, not that a lone
// deaf copy on a healthy line can be found (it cannot).

#include "FaultSeen.h"
#include "ProgramWorld.h"
#include "Records.h"

#include "Files.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

using namespace kel;
using namespace kel::testkit;

namespace {

constexpr int kSpan = 400;   // each moving register stays within lo .. lo + kSpan - 1

// A register that moves on every read.
struct Moving {
    uint16_t address;
    int len;   // 2 or 4 bytes
    int lo;
};

// Common parameters (REG_ASET: parameter list and common-parameter list) and
// states (REG_SEE: state list; tagged for special-function window 1 too).
const Moving kParams[] = {{0x10, 2, 1000}, {0x11, 2, 2000}, {0x12, 4, 300000}};
const Moving kStates[] = {{0x100, 2, 3000}, {0x101, 2, 4000}, {0x102, 4, 500000}, {0x104, 2, 6000}};

// The slave-information rows: six texts of which four have the same length,
// and the power-down-save register.
struct InfoText {
    const char *mode;
    uint16_t address;
    int len;
    const char *text;   // the text shown; %1 stands for the round
};
const InfoText kInfo[] = {{"ARR_SWV", 0x300, 4, "V1.%1"},     {"ARR_HWV", 0x302, 4, "H2.%1"},
                          {"ARR_MCT", 0x304, 8, "KS220-4%1"}, {"ARR_FUN", 0x308, 8, "POSITIO%1"},
                          {"ARR_FTD", 0x30C, 4, "202%1"},     {"ARR_FTN", 0x30E, 4, "KEL%1"}};
constexpr uint16_t kEeprom = 0x01;

std::vector<RegisterRecord> liveLibrary() {
    std::vector<RegisterRecord> v{
        record({QStringLiteral("控制字"), QStringLiteral("REG_CTL"), 2, 0x00, 0, 0, 65535, {}, {}, {},
                QStringLiteral("ctl"), 0x20000000}),
        record({QStringLiteral("掉电保存"), QStringLiteral("REG_EEC"), 2, kEeprom, 0, 0, 1, {}, QStringLiteral("[EECC]"),
                {}, QStringLiteral("eec"), 0x20000002}),
    };
    int k = 0;
    for (const Moving &m : kParams)
        v.push_back(record({QStringLiteral("常用%1").arg(++k), QStringLiteral("REG_ASET"), m.len, m.address, 0,
                            double(m.lo), 4294967295.0, {}, {}, QStringLiteral("参数"), QStringLiteral("a%1").arg(k),
                            0x20000010 + 4 * k}));
    k = 0;
    for (const Moving &m : kStates)
        v.push_back(record({QStringLiteral("状态%1").arg(++k), QStringLiteral("REG_SEE"), m.len, m.address, 0,
                            double(m.lo), 4294967295.0, {}, QStringLiteral("[SPC1]"), QStringLiteral("状态"),
                            QStringLiteral("s%1").arg(k), 0x20000100 + 4 * k}));
    k = 0;
    for (const InfoText &t : kInfo)
        v.push_back(record({QStringLiteral("信息%1").arg(++k), QString::fromLatin1(t.mode), t.len, t.address, 0, 0, 0,
                            {}, {}, QStringLiteral("信息"), QStringLiteral("i%1").arg(k), 0x20000200 + 8 * k}));
    return indexed(v);
}

// The program on that library, passes run when the test says so. The drive
// moves each moving register on every read of it, and sends the reply to
// the request armed by duplicateOn twice.
struct LiveWorld : DriveProgram<> {
    std::mutex mu;
    QByteArray armed;   // the head of the request whose reply comes twice; empty: none
    int armedMs = 0;
    int fired = 0;      // copies armed by duplicateOn that met their request
    bool moving = false;
    std::map<uint16_t, Moving> movers;
    std::map<uint16_t, int> reads;

    bool start(const Edition &edition, QString *why) {
        if (!writeLib(QStringLiteral("live.rrc"), liveLibrary()) ||
            !writeSettings(oneSlaveSettings(QStringLiteral("Live"), QStringLiteral("live.rrc"))))
            return *why = QStringLiteral("cannot write the settings file or the library"), false;
        drive.setRecords(liveLibrary());
        for (const Moving &m : kParams) movers[m.address] = m;
        for (const Moving &m : kStates) movers[m.address] = m;
        for (const auto &[a, m] : movers) put(m, 0);
        drive.setReg(kEeprom, 1);
        setTexts(0);
        drive.setRequestHandler([this](const QByteArray &q, QByteArray *) {
            std::lock_guard<std::mutex> lock(mu);
            if (q.size() >= 6 && q[1] == char(3)) {
                const uint16_t a = uint16_t(uint8_t(q[2]) << 8 | uint8_t(q[3]));
                const auto it = movers.find(a);
                if (moving && it != movers.end()) put(it->second, ++reads[a]);
            }
            if (!armed.isEmpty() && q.startsWith(armed)) {
                drive.injectFault(drivesim::Fault::DuplicateReply, 1, armedMs);
                armed.clear();
                ++fired;
            }
            return false;
        });
        return launch({.edition = edition, .drive = true, .heartbeat = false}, why);
    }
    void put(const Moving &m, int k) {
        const uint32_t v = uint32_t(m.lo + k % kSpan);
        if (m.len == 4)
            drive.setReg32(m.address, v);
        else
            drive.setReg(m.address, uint16_t(v));
    }
    void setTexts(int round) {
        for (const InfoText &t : kInfo)
            drive.setText(t.address, QString::fromLatin1(t.text).arg(round).toLatin1(), t.len);
    }
    void setMoving(bool on) {
        std::lock_guard<std::mutex> lock(mu);
        moving = on;
    }
    // The next request for `request` is answered twice, the copy `ms` later.
    void duplicateOn(const QByteArray &request, int ms) {
        std::lock_guard<std::mutex> lock(mu);
        armed = request;
        armedMs = ms;
    }
    int firedCopies() {
        std::lock_guard<std::mutex> lock(mu);
        return fired;
    }
    int copies() const { return drive.faultsDone(drivesim::Fault::DuplicateReply); }
    QStringList log() const { return logTexts(*app); }
    // Passes for `ms`, each followed by `look`.
    template <typename Look>
    void run(int ms, Look look) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            pass();
            look();
            sleeper.sleep(3);
        }
    }
};

// The head of a read of `address` (station, function, address).
QByteArray readHead(uint16_t address) {
    QByteArray b;
    b.append(char(1)).append(char(3)).append(char(address >> 8)).append(char(address & 0xFF));
    return b;
}

QString editionName(bool e340) { return e340 ? "Edition340" : "Current"; }

// Edition, copy delay in ms.
using Case = std::tuple<bool, int>;

class LiveBase {
protected:
    LiveWorld w;
    void startOn(bool edition340) {
        QString why;
        ASSERT_TRUE(w.start(edition340 ? Edition::edition340() : Edition::current(), &why)) << why.toStdString();
        w.app->btnLinkClick();
        ASSERT_EQ(w.app->link.Linked, 1);
        w.pass();
    }
    // Whatever the test ran, no job read or wrote the line but through its gate.
    void checkGated() {
        if (w.app) {
            EXPECT_EQ(w.app->cmprtComm.ungatedIo(), 0u);
        }
    }
};

// ------------------------------------------------------------ watched lists

enum class View { CommonParameters, States, SpecialWindow1 };
using ListCase = std::tuple<View, bool, int>;

class DuplicateLiveList : public ::testing::TestWithParam<ListCase>, protected LiveBase {
protected:
    void SetUp() override { startOn(std::get<1>(GetParam())); }
    void TearDown() override { checkGated(); }
    int copyMs() const { return std::get<2>(GetParam()); }
};

}  // namespace

namespace {
std::string listCaseName(const ::testing::TestParamInfo<ListCase> &i) {
    const char *names[] = {"CommonParameters", "States", "SpecialWindow1"};
    return std::string(names[int(std::get<0>(i.param))]) + "_" + editionName(std::get<1>(i.param)).toStdString() +
           "_Copy" + std::to_string(std::get<2>(i.param)) + "ms";
}
}  // namespace

// The list's registers change on every read while replies come twice: every
// row, and its history cells, only ever hold values of the row's own
// register, and the moving values are shown.
TEST_P(DuplicateLiveList, MovingRowsNeverShowANeighboursValue) {
    const View view = std::get<0>(GetParam());
    MainWindow &f = w.frm();
    GridView *list = nullptr;
    std::vector<Moving> regs;
    if (view == View::CommonParameters) {
        list = f.sgAssignMonitor;
        regs.assign(std::begin(kParams), std::end(kParams));
        f.pgcOper->setActivePage(f.tsAssignMonitor);
        f.chbAssignMonitor_MultiWatch->setChecked(true);
        ASSERT_EQ(w.app->jobs.AssignMonitorWatchOn, 1);
    } else if (view == View::States) {
        list = f.sgRTPrj;
        regs.assign(std::begin(kStates), std::end(kStates));
        f.pgcView->setActivePage(f.tsRTPrj);
        f.chbRTPrj_MultiWatch->setChecked(true);
        ASSERT_EQ(w.app->jobs.RTPrjWatchOn, 1);
    } else {
        list = f.sgSpcWindow1;
        regs.assign(std::begin(kStates), std::end(kStates));
        f.pgcView->setActivePage(f.tsSpcWindow1);
        ASSERT_EQ(w.app->jobs.SpcWindow1WatchOn, 1);
    }
    TextGrid &g = *list->grid();
    // Row r holds register No. in column 1; map each row to its register.
    const std::vector<RegisterRecord> lib = liveLibrary();
    std::map<int, Moving> rowReg;
    for (int r = 1; r < g.rows(); ++r) {
        const int no = g.cell(r, 1).trimmed().toInt();
        if (no < 1) continue;
        for (const Moving &m : regs)
            if (lib[no - 1].VirtualAddress == m.address) rowReg[r] = m;
    }
    ASSERT_EQ(rowReg.size(), regs.size()) << "every moving register has its row";

    std::map<int, QStringList> shown;
    auto look = [&] {
        for (const auto &[r, m] : rowReg)
            for (int c : {3, 7, 8}) shown[r * 10 + c] << g.cell(r, c);
    };
    w.setMoving(true);
    int k = 0;
    for (const bool deaf : {false, true}) {
        SCOPED_TRACE(deaf ? "deaf while busy" : "hearing");
        w.drive.setDropWhileBusy(deaf);
        const int copies = w.copies(), fired = w.firedCopies();
        const uint32_t slips = w.app->gate.Slips();
        // Passes 3 ms apart, a copy armed every fifteenth, until five copies
        // have met their request, however long a busy machine takes.
        int passes = 0;
        const bool met = w.passUntil(
            [&] {
                if (passes > 0) look();   // what the pass before showed
                if (w.firedCopies() - fired >= 5) return true;
                if (passes > 0) w.sleeper.sleep(3);
                ++passes;
                if (++k % 15 == 0) w.duplicateOn(readHead(regs[(k / 15) % regs.size()].address), copyMs());
                return false;
            },
            30000);
        const int n = w.firedCopies() - fired;
        ASSERT_TRUE(met) << n << " copies armed that met their request, in " << passes << " passes; "
                         << w.drive.bytesUnheard() << " bytes unheard\n" << w.log().join('\n').toStdString();
        ASSERT_TRUE(faultDone(w.drive, drivesim::Fault::DuplicateReply, copies, n));
        // The hearing drive's copies leave evidence; it keeps the gate wary
        // through the deaf phase.
        if (!deaf) {
            ASSERT_TRUE(gateSaw(*w.app, slips, uint32_t(n)));
        }
    }
    w.setMoving(false);
    w.drive.setDropWhileBusy(false);

    for (const auto &[r, m] : rowReg) {
        for (int c : {3, 7, 8}) {
            QStringList s = shown[r * 10 + c];
            s.removeDuplicates();
            QStringList wrong;
            for (const QString &v : s) {
                bool ok = false;
                const qlonglong n = v.toLongLong(&ok);
                if (!v.isEmpty() && !(ok && n >= m.lo && n < m.lo + kSpan)) wrong << v;
            }
            EXPECT_EQ(wrong, QStringList{}) << "row " << r << " column " << c << " (register 0x" << std::hex
                                            << m.address << std::dec << ", values " << m.lo << " ..)";
            if (c == 3) {
                EXPECT_GT(s.size(), 3) << "row " << r << ": the moving value was shown";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothEditions, DuplicateLiveList,
                         ::testing::Combine(::testing::Values(View::CommonParameters, View::States,
                                                              View::SpecialWindow1),
                                            ::testing::Values(false, true), ::testing::Values(0, 2, 3, 50)),
                         listCaseName);

// ------------------------------------------------------------ slave information

namespace {

class DuplicateLiveInfo : public ::testing::TestWithParam<Case>, protected LiveBase {
protected:
    void SetUp() override { startOn(std::get<0>(GetParam())); }
    void TearDown() override { checkGated(); }
    int copyMs() const { return std::get<1>(GetParam()); }
    QStringList rows() {
        QStringList v;
        const TextGrid &g = *w.frm().sgSlaveInfo->grid();
        for (int r = 0; r < g.rows(); ++r) v << g.cell(r, 1);
        return v;
    }
};

QStringList infoTruths(int round) {
    QStringList t;
    for (const InfoText &i : kInfo) t << QString::fromLatin1(i.text).arg(round);
    t << QStringLiteral("是");
    return t;
}

}  // namespace

// One read of a 刷  新 run is answered twice: every row shows its own text
// (or, after a logged failed read, stays as a failed read leaves it), never
// a neighbour's nor an older one; a run whose replies slipped is dropped and
// read again.
TEST_P(DuplicateLiveInfo, RefreshShowsEveryRowsOwnText) {
    ASSERT_EQ(rows(), infoTruths(0)) << "read after connecting";
    std::vector<uint16_t> reads;
    for (const InfoText &i : kInfo) reads.push_back(i.address);
    reads.push_back(kEeprom);
    int round = 0;
    for (const bool deaf : {false, true}) {
        w.drive.setDropWhileBusy(deaf);
        for (size_t k = 0; k < reads.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "copy of the read of 0x" << std::hex << reads[k] << std::dec
                                            << (deaf ? ", deaf drive" : ""));
            ++round;
            const int shownRound = round % 10;
            w.setTexts(shownRound);
            w.duplicateOn(readHead(reads[k]), copyMs());
            const qsizetype before = w.log().size();
            const int copies = w.copies();
            const uint32_t slips = w.app->gate.Slips();
            w.frm().btnSlaveInfoUpdate->click();
            ASSERT_EQ(w.app->jobs.SlaveInfoJobPending, 1);
            w.pass();
            const QStringList lines = w.log().mid(before);
            ASSERT_TRUE(faultDone(w.drive, drivesim::Fault::DuplicateReply, copies));
            if (!deaf) {
                ASSERT_TRUE(gateSaw(*w.app, slips));
            }
            // A read that failed in a run that stayed in step leaves its row
            // as a failed read does (empty; "否…" on the power-down-save
            // row), and the transport logged the failure (a data-count error
            // line carries no text).
            const bool failed = std::any_of(lines.begin(), lines.end(), [](const QString &l) {
                return l.isEmpty() || l.contains(QStringLiteral("错误"));
            });
            const QStringList shown = rows(), truth = infoTruths(shownRound);
            ASSERT_EQ(shown.size(), truth.size());
            for (int r = 0; r < truth.size(); ++r) {
                const QString asFailed = r == truth.size() - 1 ? QStringLiteral("否，断电后不保存参数") : QString();
                EXPECT_TRUE(shown[r] == truth[r] || (failed && shown[r] == asFailed))
                    << "row " << r << " shows \"" << shown[r].toStdString() << "\" instead of \""
                    << truth[r].toStdString() << "\"; copy of the read of 0x" << std::hex << reads[k] << std::dec
                    << (deaf ? ", deaf drive" : "") << "\n"
                    << lines.join('\n').toStdString();
            }
            // Let a late copy go by before the next round.
            w.run(120, [] {});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothEditions, DuplicateLiveInfo,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(0, 2, 3, 50)),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return editionName(std::get<0>(i.param)).toStdString() + "_Copy" +
                                    std::to_string(std::get<1>(i.param)) + "ms";
                         });
