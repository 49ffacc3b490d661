// A drive that sends one reply twice, the copy 0, 2, 3 or 50 ms after the
// first, in both editions: the copy must never be taken for the next
// request's reply. Six parameters of one register each hold 111 .. 666, so
// that a shifted exchange would show a neighbour's value. Each test first
// shows that the copy went out and that the gate saw it (the drive hears
// every request here, so a copy always leaves bytes before a request, behind
// a reply or after a job), and only then judges the outcome: every job whose
// result is kept or reported shows the drive's true values or logs that it
// dropped them: the parameter refresh, the backup, the panel's displays and
// 保存所有已改 (a key write).

#include "Colors.h"
#include "FaultSeen.h"
#include "ProgramWorld.h"
#include "Records.h"

#include "Files.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <tuple>

using namespace kel;
using namespace kel::testkit;

namespace {

constexpr int kParams = 6;
constexpr uint16_t kFirstParam = 0x10;
constexpr uint16_t kKeyAddress = 0x02;
QString truth(int k) { return QString::number(111 * (k + 1)); }

std::vector<RegisterRecord> sixParams() {
    std::vector<RegisterRecord> v{
        record({QStringLiteral("控制字"), QStringLiteral("REG_CTL"), 2, 0x00, 0, 0, 65535, {}, {}, {},
                QStringLiteral("ctl"), 0x20000000}),
        record({QStringLiteral("按键"), QStringLiteral("REG_KEY"), 2, kKeyAddress, 0, 0, 65535, {},
                QStringLiteral("[VKEY]"), {}, QStringLiteral("key"), 0x20000004}),
    };
    for (int k = 0; k < kParams; ++k)
        v.push_back(record({QStringLiteral("参数%1").arg(k + 1), QStringLiteral("REG_SET"), 2, kFirstParam + k, 0,
                            111.0 * (k + 1), 1000, {}, {}, QStringLiteral("参数"), QStringLiteral("p%1").arg(k + 1),
                            0x20000010 + 2 * k}));
    return indexed(v);
}

// The program on the six parameters; the blue and red displays show the
// first two (No.3 and No.4), so that the panel reads them as well. Passes
// run when the test says so.
struct SixWorld : DriveProgram<> {
    bool start(const Edition &edition, QString *why) {
        if (!writeLib(QStringLiteral("six.rrc"), sixParams()) ||
            !writeSettings(oneSlaveSettings(QStringLiteral("Six"), QStringLiteral("six.rrc"),
                                            QStringLiteral("蓝数码管地址=3\n红数码管地址=4\n"))))
            return *why = QStringLiteral("cannot write the settings file or the library"), false;
        drive.setRecords(sixParams());
        return launch({.edition = edition, .drive = true, .heartbeat = false}, why);
    }
    TextGrid &para() { return *frm().sgPara->grid(); }
    QStringList log() const { return logTexts(*app); }
    int copies() const { return drive.faultsDone(drivesim::Fault::DuplicateReply); }
    uint32_t slips() const { return app->gate.Slips(); }
    QStringList values() {
        QStringList v;
        for (int r = 1; r < para().rows(); ++r) v << para().cell(r, 3);
        return v;
    }
    std::atomic<int> fired{0};   // copies armed by duplicateOn that met their request
    // The next request for `request` is answered twice, the copy `ms` later.
    void duplicateOn(const QByteArray &request, int ms) {
        drive.setRequestHandler([this, request, ms, armed = std::make_shared<std::atomic<bool>>(false)](
                                    const QByteArray &q, QByteArray *) {
            if (q.left(request.size()) == request && !armed->exchange(true)) {
                drive.injectFault(drivesim::Fault::DuplicateReply, 1, ms);
                ++fired;
            }
            return false;
        });
    }
};

// The request of a one-register read.
QByteArray readOf(uint16_t address) {
    QByteArray b;
    b.append(char(1)).append(char(3)).append(char(address >> 8)).append(char(address & 0xFF));
    b.append(char(0)).append(char(1));
    return drivesim::withCrc(b);
}

QStringList truths() {
    QStringList t;
    for (int k = 0; k < kParams; ++k) t << truth(k);
    return t;
}

// Edition, copy delay in ms.
using Case = std::tuple<bool, int>;

class DuplicateReply : public ::testing::TestWithParam<Case> {
protected:
    SixWorld w;
    void SetUp() override {
        QString why;
        ASSERT_TRUE(w.start(std::get<0>(GetParam()) ? Edition::edition340() : Edition::current(), &why))
            << why.toStdString();
    }
    int copyMs() const { return std::get<1>(GetParam()); }
    // Whatever the test ran, no job read or wrote the line but through its gate.
    void TearDown() override { EXPECT_EQ(w.app->cmprtComm.ungatedIo(), 0u); }
};

}  // namespace

TEST_P(DuplicateReply, ParameterRefreshShowsTheTrueValuesOrDropsThem) {
    w.frm().btnParaUpdate->click();   // connects, then posts the refresh
    ASSERT_EQ(w.app->link.Linked, 1);
    ASSERT_EQ(w.para().rows(), kParams + 1);
    w.duplicateOn(readOf(kFirstParam), copyMs());
    const qsizetype before = w.log().size();
    const int copies = w.copies();
    const uint32_t slips = w.slips();
    w.pass();
    const QStringList lines = w.log().mid(before);
    ASSERT_TRUE(faultDone(w.drive, drivesim::Fault::DuplicateReply, copies));
    ASSERT_TRUE(gateSaw(*w.app, slips));
    const QString told = QStringLiteral("参 数：更新了6个参数的值。");
    // A run whose replies slipped is dropped ("参 数：应答与请求错位，读到
    // 的值已作废，重新刷新。") and run once more; whichever run is kept shows
    // every value as the drive holds it.
    EXPECT_EQ(w.values(), truths()) << lines.join('\n').toStdString() << "\n" << w.values().join(' ').toStdString();
    EXPECT_TRUE(lines.contains(told)) << lines.join('\n').toStdString();
}

TEST_P(DuplicateReply, BackupHoldsTheTrueValuesOrIsNotWritten) {
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);
    const QString path = bakDir() + QStringLiteral("/six.pmb");
    w.dialogs.fileAnswers = {path};
    w.frm().btnParaBackup->click();
    ASSERT_EQ(w.app->jobs.BackupPending, 1);
    w.duplicateOn(readOf(kFirstParam + 1), copyMs());
    const int copies = w.copies();
    const uint32_t slips = w.slips();
    w.pass();
    const QStringList lines = w.log();
    ASSERT_TRUE(faultDone(w.drive, drivesim::Fault::DuplicateReply, copies));
    ASSERT_TRUE(gateSaw(*w.app, slips));
    ASSERT_TRUE(lines.contains(QStringLiteral("参数备份成功！"))) << lines.join('\n').toStdString();
    const QStringList file = fromGbk(readAll(path)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(file.size(), 2 + kParams + 1);
    for (int k = 0; k < kParams; ++k)
        EXPECT_TRUE(file[2 + k].contains(QStringLiteral(" %1 = 参数%2").arg(truth(k)).arg(k + 1)))
            << file[2 + k].toStdString();
}

TEST_P(DuplicateReply, DisplaysNeverShowANeighboursValue) {
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);
    QStringList red, blue;
    // Passes 5 ms apart, noting what the displays show, until `done` holds.
    auto runUntil = [&](const std::function<bool()> &done) {
        return w.passUntil(
            [&] {
                red << w.frm().ssiRed->text();
                blue << w.frm().ssiBlue->text();
                if (done()) return true;
                w.sleeper.sleep(5);
                return false;
            },
            30000);
    };
    auto showTruth = [&] { return red.last() == truth(1) && blue.last() == truth(0); };
    ASSERT_TRUE(runUntil(showTruth));
    red.clear();
    blue.clear();
    // Copies of a reply of the first parameter, which the list's current
    // row and the blue display both read, one after the other: each meets
    // its request and goes out, and the gate sees it, before the next.
    const int copies = w.copies();
    const uint32_t slips = w.slips();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int fired = w.fired;
        w.duplicateOn(readOf(kFirstParam), copyMs());
        ASSERT_TRUE(runUntil([&] { return w.fired > fired; })) << "the copy met its request";
        ASSERT_TRUE(faultDone(w.drive, drivesim::Fault::DuplicateReply, copies, i + 1));
        ASSERT_TRUE(gateSaw(*w.app, slips, uint32_t(i + 1))) << "each copy left its evidence";
    }
    // Forty passes more, and until the displays and the list's current row
    // show the drive's values again.
    int more = 0;
    ASSERT_TRUE(runUntil([&] { return ++more > 40 && showTruth() && w.values().first() == truth(0); }))
        << red.join(' ').toStdString() << "\n" << blue.join(' ').toStdString();
    red.removeDuplicates();
    blue.removeDuplicates();
    EXPECT_EQ(red, QStringList{truth(1)});
    EXPECT_EQ(blue, QStringList{truth(0)});
    EXPECT_EQ(w.values().first(), truth(0)) << "the list's current row";
}

// The displays' registers change on every pass, each within a range of its
// own, while replies come twice, first from a drive that hears every
// request, then from one that is deaf while it answers: a display shows a
// value of its own register or keeps the one it had.
//
// A deaf drive's copy that meets the next request leaves nothing on the
// line: no master can tell it from that request's reply. The gate reads
// such a copy again only for ten seconds after the line last misbehaved, so
// the deaf phase follows the hearing one at once and this test shows the
// gate's wariness after evidence, not that a lone deaf copy can be found.
TEST_P(DuplicateReply, MovingDisplaysNeverShowANeighboursValue) {
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);
    const QString blueBefore = w.frm().ssiBlue->text(), redBefore = w.frm().ssiRed->text();
    QStringList blue, red;
    int k = 0;
    for (const bool deaf : {false, true}) {
        SCOPED_TRACE(deaf ? "deaf while busy" : "hearing");
        w.drive.setDropWhileBusy(deaf);
        const int copies = w.copies(), fired = w.fired;
        const uint32_t slips = w.slips();
        // Passes 5 ms apart, a copy armed every forty, until three copies
        // have met their request, however long a busy machine takes.
        int passes = 0;
        const bool met = w.passUntil(
            [&] {
                if (passes++ > 0) {   // what the pass before showed
                    blue << w.frm().ssiBlue->text();
                    red << w.frm().ssiRed->text();
                }
                if (w.fired - fired >= 3) return true;
                w.sleeper.sleep(5);
                ++k;
                w.drive.setReg(kFirstParam, uint16_t(100 + k % 400));       // No.3, the blue display
                w.drive.setReg(kFirstParam + 1, uint16_t(500 + k % 400));   // No.4, the red display
                if (k % 40 == 0) w.duplicateOn(readOf(uint16_t(kFirstParam + (k / 40) % 2)), copyMs());
                return false;
            },
            30000);
        w.drive.setRequestHandler(nullptr);
        const int armed = w.fired - fired;
        ASSERT_TRUE(met) << armed << " copies armed that met their request";
        ASSERT_TRUE(faultDone(w.drive, drivesim::Fault::DuplicateReply, copies, armed));
        // A hearing drive's copies leave evidence, and that evidence keeps
        // the gate wary through the deaf phase.
        if (!deaf) {
            ASSERT_TRUE(gateSaw(*w.app, slips, uint32_t(armed)));
        }
    }
    blue.removeDuplicates();
    red.removeDuplicates();
    auto own = [](const QStringList &shown, int lo, const QString &before) {
        QStringList wrong;
        for (const QString &s : shown) {
            bool ok = false;
            const int v = s.toInt(&ok);
            if (s != before && !(ok && v >= lo && v < lo + 400)) wrong << s;
        }
        return wrong;
    };
    EXPECT_EQ(own(blue, 100, blueBefore), QStringList{});
    EXPECT_EQ(own(red, 500, redBefore), QStringList{});
    EXPECT_GT(blue.size(), 3) << "the moving value was shown";
    EXPECT_GT(red.size(), 3) << "the moving value was shown";
}

TEST_P(DuplicateReply, SaveAllChangedIsNotConfirmedOnADoubtfulAcknowledgement) {
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);
    const QByteArray keyWrite = drivesim::withCrc(QByteArray::fromHex("011000020001"));
    w.duplicateOn(keyWrite.left(6), copyMs());
    const int copies = w.copies();
    const uint32_t slips = w.slips();
    w.frm().btnSaveChange->click();
    const qsizetype before = w.log().size();
    w.sleeper.sleep(110);
    w.pass();
    ASSERT_TRUE(faultDone(w.drive, drivesim::Fault::DuplicateReply, copies));
    ASSERT_GT(w.slips(), slips) << "the key's check saw the copy";
    EXPECT_EQ(w.drive.reg(kKeyAddress), 35);
    const QStringList lines = w.log().mid(before);
    // A reply came behind the acknowledgement: it cannot be told from a
    // reply taken for another request, so the key is not confirmed.
    EXPECT_NE(w.frm().edtVKeyVal->palette().color(QPalette::Base), clWindow);
    EXPECT_TRUE(lines.contains(QStringLiteral("No.2 按键：应答与请求错位，按键35未确认！"))) << lines.join('\n').toStdString();
    // The line is in step again: the next key is confirmed.
    w.drive.setRequestHandler(nullptr);
    w.frm().btnF1->click();
    w.sleeper.sleep(110);
    w.pass();
    EXPECT_EQ(w.drive.reg(kKeyAddress), 15);
    EXPECT_EQ(w.frm().edtVKeyVal->palette().color(QPalette::Base), clWindow);
}

// A parameter write whose echo comes twice: the drive holds the value that
// was asked for, the write is sent once, and it is reported as written only
// when its echo stood alone.
TEST_P(DuplicateReply, AWriteIsSentOnceAndReportedOnlyWhenItsEchoStoodAlone) {
    w.frm().btnParaUpdate->click();
    ASSERT_EQ(w.app->link.Linked, 1);
    w.pass();
    GridView *v = w.frm().sgPara;
    const QRect r = v->visualRect(v->model()->index(v->modelRow(2), 2));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(w.para().currentRow(), 2);
    w.pass();
    const QByteArray writeHead = QByteArray::fromHex("01100011");
    w.duplicateOn(writeHead, copyMs());
    w.drive.clearRequests();
    const qsizetype before = w.log().size();
    const int copies = w.copies();
    const uint32_t slips = w.slips();
    w.frm().edtParaSetVal->setText(QStringLiteral("777"));
    w.frm().btnParaModified->click();
    w.pass();
    ASSERT_TRUE(faultDone(w.drive, drivesim::Fault::DuplicateReply, copies));
    ASSERT_TRUE(gateSaw(*w.app, slips));
    EXPECT_EQ(w.drive.reg(kFirstParam + 1), 777);
    int writes = 0;
    for (const QByteArray &r : w.drive.requests()) writes += r.startsWith(writeHead);
    EXPECT_EQ(writes, 1);
    const QStringList lines = w.log().mid(before);
    const bool unconfirmed = lines.contains(QStringLiteral("No.4 参数2：应答与请求错位，写入未得到确认！"));
    // A copy that comes at once is seen behind the echo; a later one may
    // come after the write's check, when it shifts nothing of it.
    if (copyMs() == 0) {
        EXPECT_TRUE(unconfirmed) << lines.join('\n').toStdString();
    }
    // Either way the next refresh shows the drive's value, never a neighbour's.
    w.sleeper.sleep(60);
    w.frm().btnParaUpdate->click();
    w.pass();
    EXPECT_EQ(w.values()[1], QStringLiteral("777"));
}

INSTANTIATE_TEST_SUITE_P(BothEditions, DuplicateReply,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(0, 2, 3, 50)),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(std::get<0>(i.param) ? "Edition340" : "Current") + "_Copy" +
                                    std::to_string(std::get<1>(i.param)) + "ms";
                         });
