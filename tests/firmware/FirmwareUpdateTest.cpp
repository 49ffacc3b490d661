// The firmware page of the real window against the simulated drive and its
// boot loader: choosing a file, the whole update on the wire, the failures of
// each step, refused images, and the state the update leaves behind.

#include "FakeSerialPort.h"
#include "FirmwareWorld.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

using namespace kel;
using namespace kel::test;

namespace {

constexpr uint32_t kBase = 0x08000000;

// Lines of a successful update after the port is open (without the first two).
const QStringList kEnterLines = {"", " 从机 IAP 进入中...", " IAP 进入成功！"};
QStringList tailAfterChip() {
    return {"", " Flash 解锁中...", " 解锁成功！", "", " Flash 擦除中...", " 擦除成功！", "", " Flash 烧写中...",
            " 烧写成功！", "", " 从机复位中...", " 复位成功！"};
}

// The frames the drive heard, with each command step that was sent again
// taken once: on a busy machine an attempt of chip information, unlock or
// erase may fail (a reply cut by a pause of the drive) and the step is sent
// again, which is the update doing its job. False when a step went out more
// often than its attempts allow (10, 10 and 3); resets, records and the other
// frames are kept as they came.
bool stepsOnce(const std::vector<QByteArray> &heard, std::vector<QByteArray> *frames) {
    frames->clear();
    int repeats = 0;
    for (const QByteArray &f : heard) {
        const bool command = f.size() == 7 && (uint8_t(f[1]) == iap::CmdChipInfo || uint8_t(f[1]) == iap::CmdUnlock ||
                                               uint8_t(f[1]) == iap::CmdErase);
        if (command && !frames->empty() && frames->back() == f) {
            if (++repeats >= (uint8_t(f[1]) == iap::CmdErase ? 3 : 10)) return false;
            continue;
        }
        repeats = 0;
        frames->push_back(f);
    }
    return true;
}

// The update leaves the port closed, the heartbeat running and connecting allowed.
void expectIdle(FirmwareWorld &w) {
    EXPECT_FALSE(w.port.isOpen());
    EXPECT_EQ(w.app->link.IapBusy, 0);
    EXPECT_EQ(w.app->link.DispatcherBusy, 0);
    EXPECT_EQ(w.app->link.Linked, 0);
    EXPECT_TRUE(w.frm().tmrHeartbeat->isActive());
    EXPECT_TRUE(w.frm().btnIAP_Prog->isEnabled());
    EXPECT_TRUE(w.frm().btnIAP_selHexFile->isEnabled());
}

class FirmwarePage : public ::testing::Test {
protected:
    FirmwareWorld w;
    void SetUp() override {
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
    }
};

}  // namespace

TEST_F(FirmwarePage, ProgramsTheImageEndToEndAndConnectsAgainAfterwards) {
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);

    // 98 data records, the address and start records: 100 records to send.
    const QByteArray bytes = patternBytes(98 * 16);
    const QString path = w.writeHex(QStringLiteral("fw.hex"), hexImage(kBase, bytes, 16));
    w.choose(path);
    EXPECT_EQ(w.app->HexFilePath, path);
    EXPECT_EQ(w.frm().cbbIAP_hexFileName->currentIndex(), 0);
    EXPECT_EQ(w.frm().cbbIAP_hexFileName->currentText(), path);
    EXPECT_EQ(w.frm().stpnIAP_hexFileInfo->caption(), path);
    EXPECT_TRUE(w.frm().stpnIAP_hexFileModiTime->caption().startsWith(QStringLiteral("Last changed: ")));
    const QStringList log = w.logTexts();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("----------"));
    EXPECT_TRUE(log.back().startsWith(QStringLiteral("已打开固件文件(fw.hex)，文件最后被修改时间："))) << log.back().toStdString();

    w.drive.clearRequests();
    const LineGate::Seq sentBefore = w.app->gate.Mark();
    w.program();
    const int sent = int(w.app->gate.Mark() - sentBefore);

    QStringList timed;
    QStringList want = {" 已重新载入 .hex 文件！", " 打开端口 " + w.drive.portName() + " 成功！"};
    want << kEnterLines << "" << " 芯片信息读取中..." << " Chip ID:9F" << " Chip Rev:01" << " Flash 占用率：0.5981%";
    want << tailAfterChip();
    EXPECT_EQ(w.output(&timed), want);
    EXPECT_EQ(timed.size(), want.size() - 6);   // every line but the empty ones carries the time

    // Every frame on the wire, in order, a step sent again taken once.
    ASSERT_TRUE(w.drive.waitForRequests(sent, 20000));
    EXPECT_EQ(w.drive.requestCount(), sent);
    std::vector<QByteArray> seen;
    ASSERT_TRUE(stepsOnce(w.drive.requests(), &seen));
    ASSERT_EQ(seen.size(), 108u);
    std::vector<QByteArray> expected = {IapStateQueryFrame(1), IapEnterFrame(1), IapCommandFrame(1, 0x66, 'C', 'I'),
                                        IapCommandFrame(1, 0x61, 'U', 'L'), IapCommandFrame(1, 0x62, 'E', 'R')};
    for (const HexRecord &r : w.fw().image.HexRecordTable) expected.push_back(IapRecordFrame(1, r));
    for (int i = 0; i < 3; ++i) expected.push_back(IapCommandFrame(1, 0x69, 'S', 'R'));
    EXPECT_EQ(seen, expected);

    // The image arrived intact.
    EXPECT_TRUE(w.boot.errors().isEmpty()) << w.boot.errors().join('\n').toStdString();
    EXPECT_EQ(w.boot.frames(0x63), 100);
    EXPECT_EQ(w.boot.imageBytes(kBase, bytes.size()), bytes);
    EXPECT_EQ(w.boot.image().size(), size_t(bytes.size()));
    EXPECT_EQ(w.boot.startAddress(), kBase);

    expectIdle(w);
    EXPECT_EQ(w.frm().lblIAP_Cnt->text(), QStringLiteral("1"));
    EXPECT_EQ(w.frm().lblHexRec_Cnt->text(), QStringLiteral("99"));
    EXPECT_EQ(w.fw().IapProgressMax, 133);
    EXPECT_FALSE(w.frm().pbIAP_Prog->isHidden());
    EXPECT_EQ(w.frm().pbIAP_Prog->value(), 100);
    EXPECT_EQ(w.app->SlaveInBootLoader, 0);
    EXPECT_EQ(w.app->HexReloaded, 0);

    // The next pass returns the window to its unconnected state; connecting
    // again finds the drive's application running.
    w.pumpEvents();
    w.app->dispatcher.tmrHeartbeatTimer();
    EXPECT_EQ(w.frm().btnLink->text(), QStringLiteral("连 接"));
    w.app->btnLinkClick();
    EXPECT_EQ(w.app->link.Linked, 1);
    EXPECT_FALSE(w.boot.inBootLoader());
}

TEST_F(FirmwarePage, RunningBootLoaderSkipsTheEnterStepAndAnUnchangedFileIsReused) {
    w.boot.setInBootLoader(true);
    w.choose(w.writeHex(QStringLiteral("small.hex"), hexImage(kBase, patternBytes(40), 16)));
    w.program();
    QStringList out = w.output();
    ASSERT_GE(out.size(), 3);
    EXPECT_EQ(out[2], QStringLiteral(""));
    EXPECT_EQ(out[3], QStringLiteral(" 芯片信息读取中..."));
    EXPECT_EQ(w.boot.frames(0x10), 0);
    EXPECT_EQ(out.back(), QStringLiteral(" 复位成功！"));

    // Second run of the same file: no reload line; the drive runs its
    // application again, so the boot loader is entered.
    w.program();
    out = w.output();
    ASSERT_GE(out.size(), 4);
    EXPECT_TRUE(out[0].startsWith(QStringLiteral(" 打开端口 ")));
    EXPECT_EQ(out.mid(1, 3), kEnterLines);
    EXPECT_EQ(out.back(), QStringLiteral(" 复位成功！"));
    EXPECT_EQ(w.frm().lblIAP_Cnt->text(), QStringLiteral("2"));
    EXPECT_EQ(w.boot.imageBytes(kBase, 40), patternBytes(40));
    expectIdle(w);
}

TEST(FirmwareFailures, EachStepReportsItsCodeAndLeavesThePortClosed) {
    struct Case {
        const char *name;
        std::function<void(drivesim::BootLoader &)> arrange;
        QStringList tail;         // last lines of the output
        int successCount;         // lblIAP_Cnt afterwards
        uint8_t inBootLoader;     // SlaveInBootLoader afterwards
    };
    const Case cases[] = {
        {"enter answered without 0xF0",
         [](drivesim::BootLoader &b) { b.setEnterReply(QByteArray::fromHex("0110000A00011122")); },
         {" 从机 IAP 进入中...", " IAP 进入失败！", "错误代码：7"}, 0, 0},
        {"chip information refused: reported and skipped",
         [](drivesim::BootLoader &b) { b.refuseNext(0x66, 10, 0xE6); },
         QStringList{" 芯片信息读取中...", " 读取失败！", "错误代码：3"} + tailAfterChip(), 1, 0},
        {"unlock refused", [](drivesim::BootLoader &b) { b.refuseNext(0x61, 10, 0xE1); },
         {" Flash 解锁中...", " 解锁失败！", "错误代码：3"}, 0, 1},
        {"erase answered 0xFE", [](drivesim::BootLoader &b) { b.refuseNext(0x62, 3, 0xFE); },
         {" Flash 擦除中...", " 擦除失败！", "错误代码：5"}, 0, 1},
        {"nine record failures are absorbed", [](drivesim::BootLoader &b) { b.refuseNext(0x63, 9, 0xFD); },
         {" 烧写成功！", "", " 从机复位中...", " 复位成功！"}, 1, 0},
        {"the tenth record failure ends it", [](drivesim::BootLoader &b) { b.refuseNext(0x63, 10, 0xFE); },
         {" Flash 烧写中...", " 烧写失败！", "错误代码：5"}, 0, 1},
        {"two failed reset replies add their codes", [](drivesim::BootLoader &b) { b.refuseNext(0x69, 2, 0xFF); },
         {" 从机复位中...", " 复位失败！", "错误代码：12"}, 1, 1},
    };
    const QByteArray bytes = patternBytes(5 * 16);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareWorld w;
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
        c.arrange(w.boot);
        w.choose(w.writeHex(QStringLiteral("fw.hex"), hexImage(kBase, bytes, 16)));
        w.program();
        const QStringList out = w.output();
        ASSERT_GE(out.size(), c.tail.size());
        EXPECT_EQ(out.mid(out.size() - c.tail.size()), c.tail);
        EXPECT_EQ(w.frm().lblIAP_Cnt->text(), QString::number(c.successCount));
        EXPECT_EQ(w.app->SlaveInBootLoader, c.inBootLoader);
        if (c.successCount) {
            EXPECT_EQ(w.boot.imageBytes(kBase, bytes.size()), bytes);
        }
        expectIdle(w);
    }
}

TEST_F(FirmwarePage, FlashUsageByChipAndOverloadRefusedBeforeUnlocking) {
    // 131073 data bytes: 2340 records of 56 bytes and one of 33.
    const QString big = w.writeHex(QStringLiteral("big.hex"), hexImage(kBase, patternBytes(131073), 56));
    w.choose(big);
    struct Case { uint8_t chip; QString usage; bool overload; };
    for (const Case &c : {Case{0x6F, "100.0008", true}, Case{0x9F, "50.0004", false}, Case{0x42, "0", false}}) {
        SCOPED_TRACE(c.chip);
        w.boot.setChip(c.chip, 0x03);
        w.boot.refuseNext(0x61, 10, 0xE1);   // stop the update at the unlock
        w.drive.clearRequests();
        w.program();
        const QStringList out = w.output();
        const qsizetype at = out.indexOf(QStringLiteral(" Flash 占用率：") + c.usage + QStringLiteral("%"));
        ASSERT_GE(at, 0) << out.join('\n').toStdString();
        EXPECT_EQ(out[at - 2], QStringLiteral(" Chip ID:") + QString::number(c.chip, 16).toUpper());
        EXPECT_EQ(out[at - 1], QStringLiteral(" Chip Rev:03"));
        if (c.overload) {
            EXPECT_EQ(out.mid(at + 1), QStringList{" 警告：Flash 过载！"});
            for (const QByteArray &f : w.drive.requests()) EXPECT_NE(uint8_t(f[1]), 0x61);
        } else {
            EXPECT_EQ(out.back(), QStringLiteral("错误代码：3"));
        }
        expectIdle(w);
    }
}

TEST_F(FirmwarePage, CorruptFileIsRefusedAndItsRepairIsReloaded) {
    QStringList lines = hexImage(kBase, patternBytes(64), 16);
    const QString goodLine = lines[2];
    lines[2] = goodLine.left(goodLine.size() - 2) + QStringLiteral("00");   // checksum damaged
    const QString path = w.writeHex(QStringLiteral("bad.hex"), lines, 120);
    w.choose(path);
    w.drive.clearRequests();
    w.program();
    EXPECT_EQ(w.output(), QStringList{" 固件文件有误：第 3 行：校验和错误，未编程！"});
    EXPECT_EQ(w.logTexts().back(), QStringLiteral("固件文件有误(bad.hex)：第 3 行：校验和错误"));
    EXPECT_EQ(w.drive.requestCount(), 0);
    expectIdle(w);

    // The same file repaired on disk: 编 程 reloads it and logs that first.
    lines[2] = goodLine;
    w.writeHex(QStringLiteral("bad.hex"), lines, 10);
    w.program();
    // (the port's open and close lines of the update follow them)
    const QStringList log = w.logTexts();
    const qsizetype rule = log.lastIndexOf(QStringLiteral("----------"));
    ASSERT_GE(rule, 0);
    ASSERT_LT(rule + 1, log.size());
    EXPECT_TRUE(log[rule + 1].startsWith(QStringLiteral("已重新载入 .hex 文件(bad.hex)，Last changed: ")))
        << log[rule + 1].toStdString();
    const QStringList out = w.output();
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.front(), QStringLiteral(" 已重新载入 .hex 文件！"));
    EXPECT_EQ(out.back(), QStringLiteral(" 复位成功！"));
    EXPECT_EQ(w.boot.imageBytes(kBase, 64), patternBytes(64));
}

TEST_F(FirmwarePage, NothingChosenOrMissingFileDoesNothing) {
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);
    w.drive.clearRequests();
    w.program();
    EXPECT_EQ(w.app->link.Linked, 1);
    EXPECT_TRUE(w.port.isOpen());
    EXPECT_TRUE(w.output().isEmpty());
    EXPECT_EQ(w.drive.requestCount(), 0);

    const QString missing = w.dir.path() + QStringLiteral("/missing.hex");
    w.choose(missing);
    EXPECT_EQ(w.logTexts().back(), QStringLiteral("文件打开失败，固件文件不存在:") + missing);
    EXPECT_TRUE(w.app->HexFilePath.isEmpty());
    EXPECT_EQ(w.frm().cbbIAP_hexFileName->count(), 1);   // only the prompt
    EXPECT_EQ(w.app->link.Linked, 1);
}

TEST_F(FirmwarePage, PortProblemsEndTheUpdateEarly) {
    w.choose(w.writeHex(QStringLiteral("fw.hex"), hexImage(kBase, patternBytes(32), 16)));
    const QString notSerial = w.writeHex(QStringLiteral("ttyFile"), {QStringLiteral(":00000001FF")});
    // The port cannot be opened: the line ends with the system's reason.
    struct Case {
        const char *name;
        QString port;
        bool held;   // another program has the port open
    };
    const Case cases[] = {
        {"no such device", w.dir.path() + QStringLiteral("/ttyGone"), false},
        {"not a serial device", notSerial, false},
        {"held by another program", w.drive.portName(), true},
    };
    bool reloaded = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceSerialPort other;
        other.setPort(c.port);
        if (c.held) {
            ASSERT_NO_THROW(other.open());
        }
        // What the serial layer says when it cannot open this port.
        QString reason;
        DeviceSerialPort probe;
        probe.setPort(c.port);
        try {
            probe.open();
        } catch (const SerialPortError &e) {
            reason = QString::fromUtf8(e.what());
        }
        ASSERT_FALSE(probe.isOpen());
        ASSERT_GT(reason.size(), (QStringLiteral("cannot open ") + c.port + QStringLiteral(": ")).size())
            << reason.toStdString();

        w.ports.list = {c.port};
        w.port.setPort(c.port);
        w.drive.clearRequests();
        w.program();
        QStringList want;
        if (reloaded) want << QStringLiteral(" 已重新载入 .hex 文件！");
        reloaded = false;
        want << QStringLiteral(" 打开端口 ") + c.port + QStringLiteral(" 时出错：端口可能不存在或者已被占用！（") + reason +
                    QStringLiteral("）");
        EXPECT_EQ(w.output(), want);
        EXPECT_EQ(w.drive.requestCount(), 0);
        expectIdle(w);
    }

    w.ports.list.clear();
    w.program();
    EXPECT_EQ(w.output(), QStringList{" 没有端口可用！"});
    EXPECT_TRUE(w.port.port().isEmpty());
    EXPECT_EQ(w.drive.requestCount(), 0);
    expectIdle(w);
}

TEST(FirmwareEdition340, HasNoFirmwarePage) {
    QTemporaryDir dir;
    setExeDirOverride(dir.path());
    FixedPortList ports;
    ScriptedDialogs dialogs;
    FakeClock clock;
    FakeSleeper sleeper(&clock);
    DeviceSerialPort port;
    {
        KelApp app(Edition::edition340(), KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        app.FormCreate();
        EXPECT_EQ(app.firmware, nullptr);
        EXPECT_FALSE(app.frm->pgcSlave->isTabVisible(app.frm->tsIAP));
        dialogs.fileAnswers.push_back(dir.path() + QStringLiteral("/x.hex"));
        app.frm->btnIAP_selHexFile->click();
        EXPECT_EQ(dialogs.fileAnswers.size(), 1u);   // no dialog was opened
    }
    setExeDirOverride(QString());
}

TEST_F(FirmwarePage, FileGoneSinceChosenSendsNothing) {
    const QString path = w.writeHex(QStringLiteral("fw.hex"), hexImage(kBase, patternBytes(32), 16));
    w.choose(path);
    w.program();
    ASSERT_EQ(w.output().back(), QStringLiteral(" 复位成功！"));

    // The table of the earlier text is not reused for a file that cannot be read.
    QFile::remove(path);
    w.drive.clearRequests();
    w.program();
    EXPECT_EQ(w.logTexts().back(), QStringLiteral("固件文件读取失败：") + path);
    EXPECT_TRUE(w.frm().redtIAP_hexFiletBuf->toPlainText().isEmpty());
    EXPECT_EQ(w.drive.requestCount(), 0);
    EXPECT_EQ(w.frm().lblIAP_Cnt->text(), QStringLiteral("1"));
    expectIdle(w);
}

namespace {

// A scripted port that notes the read time-outs in force at every frame written.
struct RecordingPort : FakeSerialPort {
    std::vector<SerialTimeouts> at;
    int write(const uint8_t *data, int n) override {
        at.push_back(timeouts());
        return FakeSerialPort::write(data, n);
    }
    // Frames of boot-loader command cmd, and the read total in force for each.
    std::vector<int> totals(uint8_t cmd) const {
        std::vector<int> out;
        for (size_t i = 0; i < writes.size(); ++i)
            if (writes[i].size() == 7 && uint8_t(writes[i][1]) == cmd) {
                EXPECT_EQ(at[i].readInterval, 20);
                EXPECT_EQ(at[i].readTotalMultiplier, 20);
                out.push_back(at[i].readTotalConstant);
            }
        return out;
    }
};

QByteArray crcFrame(const char *h) { return drivesim::withCrc(QByteArray::fromHex(h)); }

// The record table the update sends for these lines.
HexImage recordsOf(const QStringList &lines) {
    HexImage img;
    int32_t ext = 0;
    EXPECT_TRUE(img.Build(lines, ext, iap::MaxRecordData, nullptr));
    return img;
}

}  // namespace

TEST(FirmwareSteps, AttemptBudgetsAndReadTimeoutsOfEachCommand) {
    QTemporaryDir dir;
    setExeDirOverride(dir.path());
    FixedPortList ports;
    ports.list = {QStringLiteral("COM9")};
    ScriptedDialogs dialogs;
    FakeClock clock;
    FakeSleeper sleeper(&clock);
    RecordingPort port;
    {
        KelApp app(Edition::current(), KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        app.FormCreate();
        port.setPort(QStringLiteral("COM9"));
        const QString path = dir.path() + QStringLiteral("/fw.hex");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(hexImage(kBase, patternBytes(16), 16).join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        f.close();
        dialogs.fileAnswers.push_back(path);
        app.frm->btnIAP_selHexFile->click();

        const QByteArray inBoot = crcFrame("0103025750");
        // The last two lines of the output, the time of day cut off.
        auto tail = [&] {
            QStringList last = app.frm->redtIAP_InfoOutput->toPlainText().split(QLatin1Char('\n'));
            last = last.mid(last.size() - 2);
            if (!last.isEmpty()) last[0] = last[0].mid(8);
            return last;
        };
        // Chip information: ten refusals, reported and skipped; unlock
        // accepted at its tenth attempt; erase refused three times: the end.
        port.reply(inBoot);
        for (int i = 0; i < 10; ++i) port.reply(crcFrame("01E60000"));
        for (int i = 0; i < 9; ++i) port.reply(crcFrame("01E10000"));
        port.reply(crcFrame("01610000"));
        for (int i = 0; i < 3; ++i) port.reply(crcFrame("01E20000"));
        port.reply(crcFrame("01620000"));   // a fourth erase is never asked for
        app.frm->btnIAP_Prog->click();
        EXPECT_EQ(port.totals(0x66), std::vector<int>(10, 2000));
        EXPECT_EQ(port.totals(0x61), std::vector<int>(10, 3000));
        EXPECT_EQ(port.totals(0x62), std::vector<int>(3, 25000));
        EXPECT_EQ(tail(), (QStringList{QStringLiteral(" 擦除失败！"), QStringLiteral("错误代码：3")}));
        EXPECT_EQ(port.replies.size(), 1u);

        // Chip information stops at its first success; unlock gives up after ten.
        port.writes.clear();
        port.at.clear();
        port.replies.clear();
        port.reply(inBoot);
        port.reply(crcFrame("01669F01"));
        for (int i = 0; i < 10; ++i) port.reply(crcFrame("01E10000"));
        port.reply(crcFrame("01610000"));   // an eleventh unlock is never asked for
        app.frm->btnIAP_Prog->click();
        EXPECT_EQ(port.totals(0x66), std::vector<int>(1, 2000));
        EXPECT_EQ(port.totals(0x61), std::vector<int>(10, 3000));
        EXPECT_TRUE(port.totals(0x62).empty());
        EXPECT_EQ(tail(), (QStringList{QStringLiteral(" 解锁失败！"), QStringLiteral("错误代码：3")}));
    }
    setExeDirOverride(QString());
}

TEST(FirmwareLateReply, ARefusedRecordIsSentAgainAndSuccessMeansTheWholeImage) {
    // Eight data records between the address and start records.
    const QByteArray bytes = patternBytes(8 * 16);
    const QStringList lines = hexImage(kBase, bytes, 16);
    const HexImage img = recordsOf(lines);
    ASSERT_EQ(img.HexRecordCount, 10);
    const QByteArray before = IapRecordFrame(1, img.HexRecordTable[2]);
    const QByteArray late = IapRecordFrame(1, img.HexRecordTable[3]);
    const int limit = 2000 + 20 * 6;   // read total of a record reply

    // Record 3's first reply comes later than the read limit: just past it,
    // about 160 ms past, about a second past. The drive then refuses the
    // frame that follows record 3's second one.
    for (const int past : {10, 160, 1000}) {
        SCOPED_TRACE(past);
        // Written by the drive's thread: outlives the drive.
        std::atomic<int> lateSeen{0};
        std::mutex mu;
        QByteArray refused;
        FirmwareWorld w;
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
        w.port.setBaudRateCode(baudRateCodeFromText(QStringLiteral("9600")));
        w.drive.setMonitor([&](const QByteArray &request, const QByteArray &reply) {
            if (request == before) w.drive.injectFault(drivesim::Fault::LateReply, 1, limit + past);
            if (request == late && ++lateSeen == 2) w.boot.refuseNext(iap::FnProgram, 1, 0xE3);
            if (reply.size() > 1 && uint8_t(reply[1]) == 0xE3) {
                std::lock_guard<std::mutex> lock(mu);
                refused = request;
            }
        });
        w.choose(w.writeHex(QStringLiteral("fw.hex"), lines));
        w.program();
        const QStringList out = w.output();
        // The late reply went out and its record's attempt failed (the reply
        // itself is dropped in the guard silence or before the next frame),
        // so record 3 went out again, before the outcome is judged.
        ASSERT_TRUE(w.drive.waitForFaultsDone(drivesim::Fault::LateReply, 1, 20000));
        ASSERT_GE(lateSeen, 2);
        ASSERT_TRUE(out.contains(QStringLiteral(" 烧写成功！"))) << out.join('\n').toStdString();
        EXPECT_EQ(out.back(), QStringLiteral(" 复位成功！"));
        // Success means the boot loader holds every record of the image.
        EXPECT_TRUE(w.boot.errors().isEmpty()) << w.boot.errors().join('\n').toStdString();
        EXPECT_EQ(w.boot.imageBytes(kBase, bytes.size()), bytes);
        EXPECT_EQ(w.boot.startAddress(), kBase);
        const std::vector<QByteArray> carried = w.boot.records();
        for (const HexRecord &r : img.HexRecordTable) {
            const QByteArray body = IapRecordFrame(1, r).mid(3, 3 + r.ByteCount);
            EXPECT_NE(std::find(carried.begin(), carried.end(), body), carried.end()) << r.LineIndex;
        }
        // The refused record was sent again.
        QByteArray r;
        {
            std::lock_guard<std::mutex> lock(mu);
            r = refused;
        }
        ASSERT_FALSE(r.isEmpty());
        const std::vector<QByteArray> wire = w.drive.requests();
        EXPECT_GE(std::count(wire.begin(), wire.end(), r), 2) << r.toHex(' ').toStdString();
        expectIdle(w);
    }
}

TEST(FirmwareDuplicateAck, AnAcknowledgementSentTwiceSendsTheRecordAgainAndSuccessMeansTheWholeImage) {
    // Record 4's acknowledgement goes out twice (the copy 0, 3 or 50 ms after
    // it) and record 5 is refused. Acknowledgements carry no offset: a copy
    // taken for record 5's answer would leave a hole in the image. The copy
    // shows (waiting before record 5, or behind the answer to it), the record
    // it may have left unacknowledged goes again, and success means the
    // whole image is on the drive.
    const QStringList lines = hexImage(kBase, patternBytes(8 * 16), 16);
    const QByteArray bytes = patternBytes(8 * 16);
    const HexImage img = recordsOf(lines);
    ASSERT_EQ(img.HexRecordCount, 10);
    const QByteArray third = IapRecordFrame(1, img.HexRecordTable[3]);
    const QByteArray fourth = IapRecordFrame(1, img.HexRecordTable[4]);
    for (const int copyAfter : {0, 3, 50}) {
        SCOPED_TRACE(copyAfter);
        std::atomic<int> armed{0};   // written by the drive's thread: outlives the drive
        FirmwareWorld w;
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
        w.drive.setMonitor([&](const QByteArray &request, const QByteArray &) {
            if (request == third && armed == 0) {
                armed = 1;
                w.drive.injectFault(drivesim::Fault::DuplicateReply, 1, copyAfter);
            } else if (request == fourth && armed == 1) {
                armed = 2;
                w.boot.refuseNext(iap::FnProgram, 1, 0xE3);
            }
        });
        w.choose(w.writeHex(QStringLiteral("fw.hex"), lines));
        const uint32_t slips = w.app->gate.Slips();
        w.program();
        const QStringList out = w.output();
        // The fault happened: the copy went out and the gate saw it.
        ASSERT_EQ(armed, 2);
        ASSERT_TRUE(w.drive.waitForFaultsDone(drivesim::Fault::DuplicateReply, 1, 20000));
        EXPECT_GT(w.app->gate.Slips(), slips);
        // Then the outcome: the image whole, and only then success.
        EXPECT_TRUE(out.contains(QStringLiteral(" 烧写成功！"))) << out.join('\n').toStdString();
        EXPECT_EQ(w.boot.imageBytes(kBase, bytes.size()), bytes);
        EXPECT_TRUE(w.boot.errors().isEmpty()) << w.boot.errors().join('\n').toStdString();
        EXPECT_EQ(w.frm().lblIAP_Cnt->text(), QStringLiteral("1"));
        expectIdle(w);
    }
}

TEST(FirmwareDuplicateReply, AStateOrResetReplyFollowedByBytesFailsThatAttempt) {
    // The drive sends one reply twice, the copy 0, 3 or 50 ms after it, and
    // hears or drops what comes meanwhile. A reply with bytes behind it may
    // be an earlier step's: it never counts for its own step.
    //  - state query: the drive runs its boot loader already, but the query
    //    fails, so the enter step decides (and succeeds);
    //  - first reset: that attempt fails with 8; the second one succeeds.
    const QStringList lines = hexImage(kBase, patternBytes(5 * 16), 16);
    const HexImage img = recordsOf(lines);
    const QByteArray lastRecord = IapRecordFrame(1, img.HexRecordTable.back());
    enum Step { Query, Reset };
    struct Case {
        const char *name;
        Step step;
        int copyAfter;
        bool deafWhileBusy;
    };
    std::vector<Case> cases;
    for (const Step step : {Query, Reset}) {
        const char *name = step == Query ? "state query" : "first reset";
        for (const int copyAfter : {0, 3, 50}) cases.push_back({name, step, copyAfter, false});
        // The next frame comes while the drive still waits to send the copy.
        cases.push_back({name, step, 50, true});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", copy after " << c.copyAfter << " ms"
                                        << (c.deafWhileBusy ? ", deaf while busy" : ""));
        std::atomic<int> duplicated{0};   // written by the drive's thread: outlives the drive
        FirmwareWorld w;
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
        w.drive.setDropWhileBusy(c.deafWhileBusy);
        w.choose(w.writeHex(QStringLiteral("fw.hex"), lines));
        if (c.step == Query) {
            w.boot.setInBootLoader(true);
            w.drive.injectFault(drivesim::Fault::DuplicateReply, 1, c.copyAfter);   // the first frame: the query
            duplicated = 1;
        } else {
            w.drive.setMonitor([&](const QByteArray &request, const QByteArray &) {
                if (request == lastRecord && duplicated == 0) {
                    duplicated = 1;   // the next frame is the first reset
                    w.drive.injectFault(drivesim::Fault::DuplicateReply, 1, c.copyAfter);
                }
            });
        }
        const uint32_t slips = w.app->gate.Slips();
        const LineGate::Seq sentBefore = w.app->gate.Mark();
        w.program();
        const int sent = int(w.app->gate.Mark() - sentBefore);
        const QStringList out = w.output();
        // The copy went out, and the gate saw it: each step ends with the
        // whole check time, so even a deaf drive's copy comes before the
        // next frame, never in its place.
        EXPECT_EQ(duplicated, 1);
        ASSERT_TRUE(w.drive.waitForFaultsDone(drivesim::Fault::DuplicateReply, 1, 20000));
        EXPECT_GT(w.app->gate.Slips(), slips);
        ASSERT_GE(out.size(), 5) << out.join('\n').toStdString();
        if (c.step == Query) {
            EXPECT_EQ(out.mid(2, 3), kEnterLines) << out.join('\n').toStdString();
            EXPECT_EQ(w.boot.frames(0x10), 1);
            EXPECT_EQ(out.back(), QStringLiteral(" 复位成功！"));
            EXPECT_EQ(w.app->SlaveInBootLoader, 0);
            EXPECT_EQ(w.frm().lblIAP_Cnt->text(), QStringLiteral("1"));
        } else {
            EXPECT_EQ(out.mid(out.size() - 3),
                      (QStringList{QStringLiteral(" 从机复位中..."), QStringLiteral(" 复位失败！"),
                                   QStringLiteral("错误代码：8")}))
                << out.join('\n').toStdString();
            EXPECT_EQ(w.app->SlaveInBootLoader, 1);
            EXPECT_EQ(w.frm().lblIAP_Cnt->text(), QStringLiteral("1"));   // the image itself went through
        }
        // The same frames as ever, each sent once: the query, the enter, the
        // commands, the records, two resets with reply and one without (a
        // command step sent again on a busy machine taken once).
        std::vector<QByteArray> expected = {IapStateQueryFrame(1), IapEnterFrame(1),
                                            IapCommandFrame(1, iap::CmdChipInfo, 'C', 'I'),
                                            IapCommandFrame(1, iap::CmdUnlock, 'U', 'L'),
                                            IapCommandFrame(1, iap::CmdErase, 'E', 'R')};
        for (const HexRecord &r : img.HexRecordTable) expected.push_back(IapRecordFrame(1, r));
        for (int i = 0; i < 3; ++i) expected.push_back(IapCommandFrame(1, iap::CmdReset, 'S', 'R'));
        EXPECT_TRUE(w.drive.waitForRequests(sent, 20000));
        std::vector<QByteArray> heard;
        EXPECT_TRUE(stepsOnce(w.drive.requests(), &heard));
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(w.boot.imageBytes(kBase, 5 * 16), patternBytes(5 * 16));
        expectIdle(w);
    }
}

namespace {

// A record acknowledgement as the boot loader sends it.
QByteArray recordAck(uint8_t st) {
    QByteArray r;
    r.append(char(st)).append(char(iap::FnProgram)).append(char(0)).append(char(0));
    return drivesim::withCrc(r);
}

// Replies to `frame` as the drive sent them, in order (the monitor's view).
struct ReplyLog {
    std::mutex mu;
    std::vector<std::pair<QByteArray, QByteArray>> seen;
    void add(const QByteArray &request, const QByteArray &reply) {
        std::lock_guard<std::mutex> lock(mu);
        seen.emplace_back(request, reply);
    }
    std::vector<QByteArray> repliesTo(const QByteArray &frame) {
        std::lock_guard<std::mutex> lock(mu);
        std::vector<QByteArray> out;
        for (const auto &[q, a] : seen)
            if (q == frame) out.push_back(a);
        return out;
    }
};

}  // namespace

TEST(FirmwareRecordReplies, AMalformedReplyCostsOneErrorAndTheRecordGoesAgain) {
    // Record 4's first reply is malformed; the drive acknowledges the record
    // when it comes again. Success still means the whole image.
    const QByteArray bytes = patternBytes(8 * 16);
    const QStringList lines = hexImage(kBase, bytes, 16);
    const HexImage img = recordsOf(lines);
    ASSERT_EQ(img.HexRecordCount, 10);
    const QByteArray before = IapRecordFrame(1, img.HexRecordTable[3]);
    const QByteArray target = IapRecordFrame(1, img.HexRecordTable[4]);
    const QByteArray ack = recordAck(1);
    QByteArray badCrc = ack;
    badCrc[5] = char(uint8_t(badCrc[5]) ^ 0xFF);
    struct Case {
        const char *name;
        std::function<void(FirmwareWorld &)> arm;   // for the frame after record 3
        QByteArray malformed;                       // the reply that goes out to record 4 first
    };
    const Case cases[] = {
        {"bad CRC", [](FirmwareWorld &w) { w.drive.injectFault(drivesim::Fault::BadCrc); }, badCrc},
        {"wrong station", [](FirmwareWorld &w) { w.drive.injectFault(drivesim::Fault::WrongStation); },
         drivesim::withCrc(QByteArray::fromHex("02630000"))},
        {"short (4 bytes)", [](FirmwareWorld &w) { w.drive.injectFault(drivesim::Fault::ShortReply, 1, 2); },
         ack.left(4)},
        {"unknown function 0x64", [](FirmwareWorld &w) { w.boot.refuseNext(iap::FnProgram, 1, 0x64); },
         drivesim::withCrc(QByteArray::fromHex("01649F01"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // What the drive's thread writes to outlives the drive.
        ReplyLog replies;
        std::atomic<bool> armed{false};
        FirmwareWorld w;
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
        w.drive.setMonitor([&](const QByteArray &request, const QByteArray &reply) {
            replies.add(request, reply);
            if (request == before && !armed.exchange(true)) c.arm(w);
        });
        w.choose(w.writeHex(QStringLiteral("fw.hex"), lines));
        w.program();
        const QStringList out = w.output();

        // The fault happened: record 4 was answered malformed first, then
        // sent again and acknowledged.
        const std::vector<QByteArray> toTarget = replies.repliesTo(target);
        ASSERT_GE(toTarget.size(), 2u) << out.join('\n').toStdString();
        EXPECT_EQ(toTarget.front().toHex(' '), c.malformed.toHex(' '));
        EXPECT_EQ(toTarget.back().toHex(' '), ack.toHex(' '));

        // The outcome: programmed, the image whole, the reset done.
        EXPECT_TRUE(out.contains(QStringLiteral(" 烧写成功！"))) << out.join('\n').toStdString();
        EXPECT_EQ(out.back(), QStringLiteral(" 复位成功！"));
        EXPECT_EQ(w.boot.imageBytes(kBase, bytes.size()), bytes);
        EXPECT_EQ(w.boot.startAddress(), kBase);
        EXPECT_TRUE(w.boot.errors().isEmpty()) << w.boot.errors().join('\n').toStdString();
        EXPECT_EQ(w.frm().lblIAP_Cnt->text(), QStringLiteral("1"));
        EXPECT_EQ(w.app->SlaveInBootLoader, 0);
        expectIdle(w);
    }
}

TEST(FirmwareRecordReplies, TenMalformedRepliesEndTheUpdateWithTheLastOnesCode) {
    // The first record is answered with nine bad CRCs (7) and then a short
    // reply (8): the budget is spent and the last error's code reported.
    const QByteArray bytes = patternBytes(5 * 16);
    const QStringList lines = hexImage(kBase, bytes, 16);
    const HexImage img = recordsOf(lines);
    const QByteArray first = IapRecordFrame(1, img.HexRecordTable[0]);
    const QByteArray erase = IapCommandFrame(1, iap::CmdErase, 'E', 'R');
    // What the drive's thread writes to outlives the drive.
    ReplyLog replies;
    std::atomic<int> badCrcs{0};
    FirmwareWorld w;
    QString why;
    ASSERT_TRUE(w.start(&why)) << why.toStdString();
    w.drive.setMonitor([&](const QByteArray &request, const QByteArray &reply) {
        replies.add(request, reply);
        // The bad CRCs are for the frame after the erase, the first record.
        // An erase sent again (its attempt failed on a busy machine) meets
        // them instead: they are taken back, and armed after the erase that
        // goes out whole.
        if (request == erase) {
            if (drivesim::withCrc(reply.left(4)) == reply)
                w.drive.injectFault(drivesim::Fault::BadCrc, 9);
            else
                w.drive.clearFaults();
        }
        if (request == first && reply.size() == 6 && !drivesim::withCrc(reply.left(4)).endsWith(reply.mid(4)) &&
            ++badCrcs == 9)
            w.drive.injectFault(drivesim::Fault::ShortReply, 1, 2);
    });
    w.choose(w.writeHex(QStringLiteral("fw.hex"), lines));
    w.program();
    const QStringList out = w.output();

    // The faults happened: ten replies to the first record, nine with a bad
    // CRC and a last one of 4 bytes; no other record was sent.
    const std::vector<QByteArray> toFirst = replies.repliesTo(first);
    ASSERT_EQ(toFirst.size(), 10u) << out.join('\n').toStdString();
    EXPECT_EQ(badCrcs, 9);
    EXPECT_EQ(toFirst.back().size(), 4);
    for (const QByteArray &f : w.drive.requests()) {
        if (uint8_t(f[1]) == iap::FnProgram) {
            EXPECT_EQ(f, first);
        }
    }

    ASSERT_GE(out.size(), 3);
    EXPECT_EQ(out.mid(out.size() - 3),
              (QStringList{QStringLiteral(" Flash 烧写中..."), QStringLiteral(" 烧写失败！"), QStringLiteral("错误代码：8")}));
    EXPECT_FALSE(out.contains(QStringLiteral(" 烧写成功！")));
    EXPECT_EQ(w.frm().lblIAP_Cnt->text(), QStringLiteral("0"));
    EXPECT_EQ(w.app->SlaveInBootLoader, 1);
    EXPECT_EQ(w.boot.frames(iap::CmdReset), 0);
    expectIdle(w);
}

// Acknowledgements carry no record number: whatever voids them sends the
// records again from the first voided one, and success means every byte at
// its address on the boot loader.
TEST(FirmwareVoids, GoingBackAcrossAnAddressRecordSendsTheOneInForceFirst) {
    // Four records at the end of one 64 KiB segment, four at the start of
    // the next. Record 3's reply is lost: after its resend the line is known
    // in step. Record 6's acknowledgement (the first after the second
    // segment's address record) goes out twice: the copy voids the
    // acknowledgements since, record 4 (first segment) among them.
    const QByteArray bytes = patternBytes(8 * 16);
    const uint32_t base = kBase + 0x10000 - 4 * 16;
    const QStringList lines = hexImage(base, bytes, 16);
    const HexImage img = recordsOf(lines);
    ASSERT_EQ(img.HexRecordCount, 11);
    ASSERT_EQ(img.HexRecordTable[5].RecType, HexExtLinearAddress);
    auto frame = [&](int i) { return IapRecordFrame(1, img.HexRecordTable[size_t(i)]); };
    const QByteArray beforeLost = frame(2), beforeCopy = frame(5), firstAddress = frame(0);
    for (const int copyAfter : {0, 3}) {
        SCOPED_TRACE(copyAfter);
        std::atomic<int> armed{0};   // written by the drive's thread: outlives the drive
        FirmwareWorld w;
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
        w.drive.setMonitor([&](const QByteArray &request, const QByteArray &) {
            if (request == beforeLost && armed == 0) {
                armed = 1;
                w.drive.injectFault(drivesim::Fault::NoReply);
            } else if (request == beforeCopy && armed == 1) {
                armed = 2;
                w.drive.injectFault(drivesim::Fault::DuplicateReply, 1, copyAfter);
            }
        });
        w.choose(w.writeHex(QStringLiteral("fw.hex"), lines));
        const uint32_t slips = w.app->gate.Slips();
        w.program();
        const QStringList out = w.output();
        // The faults happened and the gate saw the copy.
        ASSERT_EQ(armed, 2);
        ASSERT_TRUE(w.drive.waitForFaultsDone(drivesim::Fault::NoReply, 1, 10000));
        ASSERT_TRUE(w.drive.waitForFaultsDone(drivesim::Fault::DuplicateReply, 1, 10000));
        EXPECT_GT(w.app->gate.Slips(), slips);
        // The loop went back into the first segment behind its address record.
        const std::vector<QByteArray> wire = w.drive.requests();
        EXPECT_GE(std::count(wire.begin(), wire.end(), firstAddress), 2);
        // Success, with every byte at its address and none elsewhere.
        EXPECT_TRUE(out.contains(QStringLiteral(" 烧写成功！"))) << out.join('\n').toStdString();
        EXPECT_EQ(w.boot.imageBytes(base, bytes.size()), bytes);
        EXPECT_EQ(w.boot.image().size(), size_t(bytes.size()));
        EXPECT_TRUE(w.boot.errors().isEmpty()) << w.boot.errors().join('\n').toStdString();
        expectIdle(w);
    }
}

TEST(FirmwareVoids, ACopiedAcknowledgementFollowedByAMalformedReplyIsEarnedAgain) {
    // A drive deaf while it answers sends record 3's acknowledgement twice:
    // the copy can meet record 4, which the drive never hears. The next
    // reply it sends has a bad CRC: that voids the acknowledgements since the
    // line was last in step, the copy among them.
    const QByteArray bytes = patternBytes(12 * 16);
    const QStringList lines = hexImage(kBase, bytes, 16);
    const HexImage img = recordsOf(lines);
    const QByteArray third = IapRecordFrame(1, img.HexRecordTable[2]);
    const QByteArray fourth = IapRecordFrame(1, img.HexRecordTable[3]);
    for (const int copyAfter : {0, 3}) {
        SCOPED_TRACE(copyAfter);
        std::atomic<int> armed{0};   // written by the drive's thread: outlives the drive
        FirmwareWorld w;
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
        w.drive.setDropWhileBusy(true);
        w.drive.setMonitor([&](const QByteArray &request, const QByteArray &) {
            if (request == third && armed == 0) {
                armed = 1;
                w.drive.injectFault(drivesim::Fault::DuplicateReply, 1, copyAfter);
            } else if (request == fourth && armed == 1) {
                armed = 2;
                w.drive.injectFault(drivesim::Fault::BadCrc);   // the next frame the drive hears
            }
        });
        w.choose(w.writeHex(QStringLiteral("fw.hex"), lines));
        const uint32_t slips = w.app->gate.Slips();
        w.program();
        const QStringList out = w.output();
        // The faults happened and the gate saw the evidence.
        ASSERT_EQ(armed, 2);
        ASSERT_TRUE(w.drive.waitForFaultsDone(drivesim::Fault::DuplicateReply, 1, 10000));
        ASSERT_TRUE(w.drive.waitForFaultsDone(drivesim::Fault::BadCrc, 1, 10000));
        EXPECT_GT(w.app->gate.Slips(), slips);
        // Success only with the image whole.
        EXPECT_TRUE(out.contains(QStringLiteral(" 烧写成功！"))) << out.join('\n').toStdString();
        EXPECT_EQ(w.boot.imageBytes(kBase, bytes.size()), bytes);
        EXPECT_TRUE(w.boot.errors().isEmpty()) << w.boot.errors().join('\n').toStdString();
        expectIdle(w);
    }
}
