// Connecting with a scripted port: handshake frame, baud-rate search with its
// pauses and progress, failure handling, disconnect requests.

#include "AppFixture.h"
#include "FakeSerialPort.h"
#include "Tables.h"
#include "Transport.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

// Answers a control-word read only while the line is at the drive's rate.
class RatePort : public FakeSerialPort {
public:
    // The baud-rate code at which reads are answered; tests set 13 so that the first try, made at
    // the launch rate, already succeeds.
    int driveCode = 7;    // 9600
    bool dead = false;
    int read(uint8_t *buf, int n) override {
        // A reply is queued only when the line is live, set to the drive's rate, the last write
        // was an 8-byte frame whose second byte is 0x03, and no earlier reply is still pending;
        // the last condition keeps repeated reads from stacking up replies.
        if (!dead && baudRateCode() == driveCode && !writes.empty() && writes.back().size() == 8 &&
            uint8_t(writes.back()[1]) == 0x03 && pending.isEmpty()) {
            QByteArray r = QByteArray::fromHex("0103020007");
            // The reply gets its CRC appended low byte first, so the program's frame check accepts
            // it.
            const uint16_t c = ModbusCrc16(0, int(r.size()), reinterpret_cast<const uint8_t *>(r.constData()));
            r.append(char(c & 0xFF));
            r.append(char(c >> 8));
            pending = r;
        }
        return FakeSerialPort::read(buf, n);
    }
};

// A sleeper that lets a test act in the pause before each try.
struct HookSleeper : FakeSleeper {
    using FakeSleeper::FakeSleeper;
    // Gets the pause in milliseconds and runs before the fake sleep advances the clock, so the
    // test acts between tries.
    std::function<void(int)> beforeSleep;
    void sleep(int ms) override {
        if (beforeSleep) beforeSleep(ms);
        FakeSleeper::sleep(ms);
    }
};

// Every test uses a launched program on port "fake0" at code 13 with the "Demo" slave chosen, and
// `progress` gathers each value the progress bar takes.
struct ConnectFixture : ::testing::Test, testkit::ProgramWorld<RatePort, FakeClock, HookSleeper, ScriptedDialogs> {
    std::vector<int> progress;

    void SetUp() override {
        QString why;
        ports.list = {QStringLiteral("fake0")};
        ASSERT_TRUE(launch({.create = false, .portName = QStringLiteral("fake0"), .baudRateCode = 13}, &why));
        chooseSlave(*app, QStringLiteral("Demo"), 0);
        QObject::connect(app->frm->pbProgBar, &QProgressBar::valueChanged, [this](int v) { progress.push_back(v); });
    }
    void TearDown() override { finish(); }
    // Each handshake try logs one line starting with "kelGUI[" (see the second log line checked
    // below), so this counts tries.
    int attemptLines() { return countStartingWith(logTexts(*app), QStringLiteral("kelGUI[")); }
};

}  // namespace

TEST_F(ConnectFixture, FirstTryLinksWithTheControlWordRead) {
    // With the drive at the launch rate the first try links, which is why no pause is ever taken.
    port.driveCode = 13;
    app->btnLinkClick();
    ASSERT_EQ(app->link.Linked, 1);
    EXPECT_EQ(port.writes.front(), QByteArray::fromHex("010300000001840A"));
    const QStringList log = logTexts(*app);
    EXPECT_TRUE(log.contains(QStringLiteral("握手成功！通信开始...")));
    // The port's open event logs first, where the port opened.
    ASSERT_GE(log.size(), 2);
    // The port's open line comes before the attempt line because the port opens before the
    // handshake starts.
    EXPECT_EQ(log[0], QStringLiteral("fake0 已经打开。"));
    EXPECT_EQ(log[1], QStringLiteral("kelGUI[fake0, 115200, 8, 1, None]正在尝试与 “Demo” 进行握手..."));
    EXPECT_TRUE(app->frm->lblSlv1_ComParams->text().endsWith(QStringLiteral(" Opened")));
    EXPECT_EQ(app->frm->btnLink->text(), QStringLiteral("断 开"));
    EXPECT_EQ(app->frm->miDevice_Link->text(), QStringLiteral("断 开(&L)"));
    EXPECT_EQ(app->link.LinkedOnce, 1);
    EXPECT_EQ(app->jobs.NormalStateWatchOn, 1);
    EXPECT_TRUE(sleeper.calls.empty());
    EXPECT_TRUE(app->frm->btnLink->isEnabled());
}

TEST_F(ConnectFixture, SearchFindsTheDriveAt9600) {
    app->frm->chbAutoBaudRate->setChecked(true);
    app->btnLinkClick();
    ASSERT_EQ(app->link.Linked, 1);
    EXPECT_EQ(app->CurSlave.BaudRate, 7);
    EXPECT_EQ(port.baudRateCode(), 7);
    // The first try is made after a 100 ms pause, then each search step pauses 50 ms longer than
    // the one before it, starting at 0; eight pauses mean eight tries, the last at code 7.
    EXPECT_EQ(sleeper.calls, (std::vector<int>{100, 0, 50, 100, 150, 200, 250, 300}));
    EXPECT_EQ(attemptLines(), 8);
    // The bar moves in steps of 11 for the six search steps it reports and is hidden again once
    // the link is made.
    EXPECT_EQ(progress, (std::vector<int>{11, 22, 33, 44, 55, 66}));
    EXPECT_TRUE(app->frm->pbProgBar->isHidden());
}

// The dead port never answers, so all eleven tries fail, the pauses rising to 450 ms; because a
// link was made before (LinkedOnce = 1), the port and the rate list go back to code 13 and
// LinkedOnce is cleared.
TEST_F(ConnectFixture, DeadLineFailsAfterElevenTriesAndRestoresTheLastGoodRate) {
    port.dead = true;
    app->link.LinkedOnce = 1;
    app->frm->chbAutoBaudRate->setChecked(true);
    app->btnLinkClick();
    EXPECT_EQ(app->link.Linked, 0);
    EXPECT_EQ(attemptLines(), 11);
    EXPECT_EQ(sleeper.calls, (std::vector<int>{100, 0, 50, 100, 150, 200, 250, 300, 350, 400, 450}));
    const QStringList log = logTexts(*app);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("握手失败！请确认从机是否已经上电或（和）通信电缆是否已经连接。"));
    EXPECT_EQ(log.last(), QStringLiteral("连接已断开，fake0 已经关闭。"));
    EXPECT_EQ(port.baudRateCode(), 13);
    EXPECT_EQ(app->frm->comcbbBaudRate->currentIndex(), 13);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(app->link.LinkedOnce, 0);
    EXPECT_EQ(app->link.HandshakeFailed, 1);
    EXPECT_TRUE(app->frm->cbbSlave->isEnabled());
    // every button is enabled again after a connect from the button
    for (QPushButton *b : app->frm->findChildren<QPushButton *>()) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(ConnectFixture, RefusedRateFailsOnlyThatTryOfTheSearch) {
    // Codes 11 and 8 are refused by the port, yet the search still counts them as tries and goes
    // on past them to code 7.
    port.acceptBaud = [](int code) { return code != 11 && code != 8; };   // 56000 and 14400
    // Each try takes the settings page into the slave settings: change the period in
    // the pause before each try and note what the slave settings held at the next pause.
    std::vector<int> periodSeen;
    int n = 0;
    // At each pause the test first notes the period the slave settings hold, then sets a new
    // period n + 1000 on the page, n counting the pauses.
    sleeper.beforeSleep = [&](int) {
        periodSeen.push_back(app->CurSlave.Period);
        app->frm->edtSlave_setPeriod->setValue(1000 + n++);
    };
    app->frm->chbAutoBaudRate->setChecked(true);
    app->btnLinkClick();
    EXPECT_EQ(app->link.Linked, 1);
    EXPECT_EQ(app->CurSlave.BaudRate, 7);
    EXPECT_EQ(attemptLines(), 8);
    // Each attempt line names the rate tried, the refused ones too.
    QStringList rates;
    for (const QString &l : logTexts(*app))
        if (l.startsWith(QStringLiteral("kelGUI[fake0, "))) rates << l.section(QStringLiteral(", "), 1, 1);
    EXPECT_EQ(rates, (QStringList{"115200", "115200", "57600", "56000", "38400", "19200", "14400", "9600"}));
    // Every try, the refused 56000 and 14400 included, ran the settings copy.
    ASSERT_EQ(periodSeen.size(), 8u);
    // The value seen at pause i is the one set at pause i−1 (for example 1003 at pause 4), proving
    // that the try between them copied the page; pauses 0 and 1 are not checked. The final 1007
    // was set at the eighth pause and copied by the last try.
    for (size_t i = 2; i < periodSeen.size(); ++i) EXPECT_EQ(periodSeen[i], int(1000 + i - 1)) << i;
    EXPECT_EQ(app->CurSlave.Period, 1007);
}

TEST_F(ConnectFixture, NoSlaveChosenOrNoPortGivesItsErrorLine) {
    // Index 0 counts as no slave chosen; then, with a slave chosen but the port list empty, the
    // no-port line is logged and no port name is set.
    app->frm->cbbSlave->setCurrentIndex(0);
    app->btnLinkClick();
    EXPECT_EQ(logTexts(*app).last(), QStringLiteral("连接之前，请首先选择从机！"));
    EXPECT_FALSE(port.isOpen());

    ports.list.clear();
    app->frm->cbbSlave->setCurrentIndex(1);
    app->btnLinkClick();
    EXPECT_EQ(logTexts(*app).last(),
              QStringLiteral("本系统无串口可用，请确认系统配置或“以管理员身份运行”本程序！"));
    EXPECT_TRUE(port.port().isEmpty());
}

TEST_F(ConnectFixture, PortThatCannotBeOpenedLeavesThePanelsEnabled) {
    port.refuseOpen = true;
    app->btnLinkClick();
    EXPECT_EQ(logTexts(*app).last(), QStringLiteral("打开端口 fake0 时出错：端口可能不存在或者已被占用！（cannot open fake0）"));
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(app->frm->szpnlCommSet->isEnabled());
}

// A port that cannot be opened fails the connect as a failed handshake
// does: the requests of the same action do not try again; after the next
// dispatcher pass a request connects again.
TEST_F(ConnectFixture, PortThatCannotBeOpenedCountsAsAFailedConnectUntilTheNextPass) {
    const QString openError = QStringLiteral("打开端口 fake0 时出错");
    port.refuseOpen = true;
    // A refused open sets HandshakeFailed, so the two requests that follow neither log another
    // open error nor make a try; the heartbeat pass clears the flag, and the next request tries to
    // open again.
    app->tables->RequestParaRefresh();
    EXPECT_EQ(app->link.HandshakeFailed, 1);
    app->tables->RequestStateRefresh();
    app->tables->RequestParaRefresh();
    EXPECT_EQ(countStartingWith(logTexts(*app), openError), 1);
    EXPECT_EQ(attemptLines(), 0);

    app->dispatcher.tmrHeartbeatTimer();
    EXPECT_EQ(app->link.HandshakeFailed, 0);
    app->tables->RequestParaRefresh();
    EXPECT_EQ(countStartingWith(logTexts(*app), openError), 2);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(ConnectFixture, ControlWordLengthOutOfRangeIsRefused) {
    // chooseSlave set a length of 2; 5 is refused before anything is written to the port.
    app->regs.CtrlWordReg.StorageLength = 5;
    app->btnLinkClick();
    EXPECT_TRUE(logTexts(*app).contains(QStringLiteral("控制字数据长度非法，请在“从机设置”中重新设置。")));
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(ConnectFixture, EarlierEditionPicksTheHandshakeByProtocolText) {
    struct Case { const char *protocol; bool links; };
    // Under the earlier edition only the "Modbus:RTU" protocol text leads to a handshake frame and
    // a link; the other texts write nothing, yet each case still logs one attempt line.
    for (const Case &c : {Case{"Modbus:RTU", true}, Case{"Free", false}, Case{"Other", false}}) {
        RatePort p;
        p.driveCode = 13;
        p.setPort(QStringLiteral("fake0"));
        KelApp old(Edition::edition340(), KelDeps{&p, &ports, &clock, &sleeper, &dialogs});
        chooseSlave(old, QStringLiteral("Demo"), 0);
        QComboBox *proto = old.frm->cbbSlave_setProtocol;
        // The protocol text is added to the list when the list lacks it, so each case can select
        // it.
        if (proto->findText(QString::fromUtf8(c.protocol)) < 0) proto->addItem(QString::fromUtf8(c.protocol));
        proto->setCurrentIndex(proto->findText(QString::fromUtf8(c.protocol)));
        old.btnLinkClick();
        EXPECT_EQ(old.link.Linked, c.links ? 1 : 0) << c.protocol;
        EXPECT_EQ(p.writes.empty(), !c.links) << c.protocol;
        EXPECT_EQ(countStartingWith(logTexts(old), QStringLiteral("kelGUI[")), 1) << c.protocol;
    }
}

TEST_F(ConnectFixture, DisconnectDuringAPassClosesThePortAtItsEnd) {
    port.driveCode = 13;
    app->btnLinkClick();
    ASSERT_EQ(app->link.Linked, 1);
    std::vector<int> ran;
    // Each job records its index, and the virtual-key job also asks for a disconnect; the port
    // must still be open inside the job and closed once the pass is over, with both captions back
    // to 连 接.
    for (int j = 0; j < kDispatchJobCount; ++j) app->dispatcher.jobs[j] = [&ran, j] { ran.push_back(j); };
    app->dispatcher.jobs[JobVirtualKey] = [this, &ran] {
        ran.push_back(JobVirtualKey);
        app->RequestDisconnect();
        EXPECT_TRUE(port.isOpen());
    };
    app->dispatcher.tmrHeartbeatTimer();
    EXPECT_EQ(ran.back(), int(JobVirtualKey));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(app->link.Linked, 0);
    EXPECT_EQ(app->frm->btnLink->text(), QStringLiteral("连 接"));
    EXPECT_EQ(app->frm->miDevice_Link->text(), QStringLiteral("连 接(&L)"));
}

TEST_F(ConnectFixture, ScanningTwiceAddsEachPortOnce) {
    ports.list = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    // A scan returns 1 while ports exist and 0 when none do; a second scan of the same list leaves
    // the combo's item count unchanged.
    EXPECT_EQ(app->ScanSerialPorts(), 1);
    const int n = app->frm->comcbbPort->count();
    EXPECT_EQ(app->ScanSerialPorts(), 1);
    EXPECT_EQ(app->frm->comcbbPort->count(), n);
    ports.list.clear();
    EXPECT_EQ(app->ScanSerialPorts(), 0);
    EXPECT_EQ(logTexts(*app).last(), QStringLiteral("本系统无串口可用，请确认系统配置或”以管理者身份运行“本程序！"));
}
