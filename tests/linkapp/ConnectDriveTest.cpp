// The real window against the simulated drive on a pseudo-terminal.

#include "AppFixture.h"
#include "DeviceSerialPort.h"
#include "DriveSim.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

// Each test starts from a program launched against the simulated drive (baud-rate code 13, nothing
// created), with the "Demo" slave chosen and its control word bound to the drive's demo
// control-word address; `finish()` in TearDown ends that program again.
struct DriveFixture : ::testing::Test, testkit::DriveProgram<> {
    void SetUp() override {
        QString why;
        // A failed launch stops the test here and prints the reason `launch` wrote into `why`.
        ASSERT_TRUE(launch({.drive = true, .create = false, .baudRateCode = 13}, &why)) << why.toStdString();
        chooseSlave(*app, QStringLiteral("Demo"), drivesim::demo::CtrlWord);
    }
    void TearDown() override { finish(); }
};

}  // namespace

TEST_F(DriveFixture, ConnectButtonLinksAndClickingAgainDisconnects) {
    app->frm->btnLink->click();
    ASSERT_EQ(app->link.Linked, 1);
    ASSERT_GE(drive.requests().size(), 1u);
    EXPECT_EQ(drive.requests().front(), QByteArray::fromHex("010300000001840A"));
    EXPECT_TRUE(app->frm->lblSlv1_ComParams->text().endsWith(QStringLiteral(" Opened")));
    pumpEvents();
    QStringList log = logTexts(*app);
    EXPECT_TRUE(log.contains(QStringLiteral("握手成功！通信开始...")));
    EXPECT_TRUE(log.contains(drive.portName() + QStringLiteral(" 已经打开。")));

    app->frm->btnLink->click();
    EXPECT_FALSE(port.isOpen());
    // The port is already closed after the second click, yet the closing line is checked after two
    // heartbeat passes with events pumped in between, so the count of exactly 1 catches a pass
    // that would log the disconnect again.
    app->dispatcher.tmrHeartbeatTimer();
    pumpEvents();
    app->dispatcher.tmrHeartbeatTimer();
    log = logTexts(*app);
    EXPECT_EQ(log.count(QStringLiteral("连接已断开，") + drive.portName() + QStringLiteral(" 已经关闭。")), 1);
    EXPECT_EQ(app->frm->btnLink->text(), QStringLiteral("连 接"));
    EXPECT_EQ(app->link.Linked, 0);
}

// The drive answers only at 9600 while the program starts at code 13, so only the baud-rate search
// can link; it ends on code 7, and the line itself must be at 9600 afterwards.
TEST_F(DriveFixture, SearchLinksWithADriveAt9600) {
    drive.setBaudRate(9600);
    // shorter waits than the real ones keep the search quick
    port.setTimeouts({20, 2, 150, 2, 150});
    // With retries at 0 each rate gets a single try, so the search logs exactly 8 attempt lines,
    // the same count as the scripted port in ConnectTest.
    app->frm->edtSlave_setRetry->setValue(0);
    app->frm->chbAutoBaudRate->setChecked(true);
    app->frm->btnLink->click();
    ASSERT_EQ(app->link.Linked, 1);
    EXPECT_EQ(app->CurSlave.BaudRate, 7);
    EXPECT_EQ(drive.lineBaudRate(), 9600);
    EXPECT_EQ(countStartingWith(logTexts(*app), QStringLiteral("kelGUI[")), 8);
}

TEST_F(DriveFixture, VanishedDeviceDropsTheLinkCleanly) {
    app->frm->btnLink->click();
    ASSERT_EQ(app->link.Linked, 1);
    // a periodic read, as the refresh jobs make
    int reads = 0;
    // The refresh job is swapped for one that reads the control word and counts its runs, so the
    // test can see that a pass really reaches the port before the drive goes away.
    app->dispatcher.jobs[JobRefreshCurrentRow] = [this, &reads] {
        ++reads;
        app->transport.ReadRegisterValue(app->regs.CtrlWordReg, nullptr);
    };
    app->regs.CtrlWordReg.WatchMode = QStringLiteral("REG_SET");
    app->dispatcher.tmrHeartbeatTimer();
    ASSERT_EQ(reads, 1);
    // The drive side of the line vanishes; heartbeat passes then run for at most 10 seconds of
    // real time, pumping events after each one, until the program drops the link by itself.
    drive.closeLine();
    QElapsedTimer t;
    t.start();
    while (app->link.Linked && t.elapsed() < 10000) {
        app->dispatcher.tmrHeartbeatTimer();
        pumpEvents(1);
    }
    EXPECT_EQ(app->link.Linked, 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(app->frm->btnLink->text(), QStringLiteral("连 接"));
    EXPECT_TRUE(app->frm->cbbSlave->isEnabled());
    // The line's own account of the failure is logged, once.
    pumpEvents();
    // Exactly one line starting with the serial-error prefix may appear; the whole log is printed
    // on failure to show any repeats.
    const QStringList errors = logTexts(*app).filter(QRegularExpression(QStringLiteral("^串口错误：")));
    ASSERT_EQ(errors.size(), 1) << logTexts(*app).join('\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("串口错误：") + drive.portName() + QStringLiteral(": ")))
        << errors.first().toStdString();
    EXPECT_EQ(testkit::logIcon(*app, errors.first()), OperLog::kIconError);
}

TEST_F(DriveFixture, PortThatCannotBeOpenedIsReportedWithTheSystemsReason) {
    // A path that cannot exist makes the open fail, so the last log line must carry the system's
    // own reason for the failure inside the full-width parentheses.
    const QString missing = QStringLiteral("/nonexistent/ttyKEL");
    port.setPort(missing);
    app->frm->btnLink->click();
    EXPECT_FALSE(port.isOpen());
    const QString line = logTexts(*app).last();
    EXPECT_TRUE(line.startsWith(QStringLiteral("打开端口 ") + missing +
                                QStringLiteral(" 时出错：端口可能不存在或者已被占用！（")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("No such file or directory）"))) << line.toStdString();
}
