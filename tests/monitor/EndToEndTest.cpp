// The plot of the real program against the simulated drive and its waveform
// sampler: channels chosen from the settings file, a link, automatic, single
// and rejected runs, with the bytes on the wire, the traces, the statistics
// grid and the log lines checked.

#include "PlotWorld.h"

#include "DeviceSerialPort.h"
#include "Dialogs.h"
#include "DriveSim.h"
#include "KelApp.h"
#include "Paths.h"
#include "PortList.h"
#include "Text.h"
#include "WaveSource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

using namespace kel;
using namespace kel::test;

namespace {

class PlotEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir dir;
    drivesim::DriveSim drive;
    std::unique_ptr<drivesim::WaveSource> wave;
    DeviceSerialPort port;
    FixedPortList ports;
    SystemClock clock;
    SystemSleeper sleeper;
    ScriptedDialogs dialogs;
    std::unique_ptr<KelApp> app;

    void SetUp() override {
        setExeDirOverride(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("Lib"));
        QString why;
        ASSERT_TRUE(drivesim::DriveSim::writeLibrary(libDir() + QStringLiteral("/wave.rrc"), waveLibrary(), &why))
            << why.toStdString();
        QFile ini(settingsPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(toGbk(QStringLiteral("[从机]\r\n从机个数=1\r\n从机1=Wave\r\n当前从机=1\r\n"
                                       "[Wave]\r\n寄存器库文件=wave.rrc\r\n站号=1\r\n控制字地址=1\r\n控制字长度=2\r\n"
                                       "[实时波形]\r\nCH1=0\r\nCH2=1\r\nCH3=2\r\nCH4=3\r\n")));
        ini.close();

        drive.setRecords(waveLibrary());
        wave = std::make_unique<drivesim::WaveSource>(drive, 0x400);
        // CH1 a signed saw from -25, CH2 a count from 1000, CH3 from 70000, CH4 halves.
        wave->setGenerator([](int ch, uint16_t, int64_t s) {
            switch (ch) {
            case 0: return double(s % 50) - 25;
            case 1: return 1000.0 + double(s);
            case 2: return 70000.0 + double(s);
            default: return 0.5 * double(s);
            }
        });
        ASSERT_TRUE(drive.start(QString(), &why)) << why.toStdString();
        ports.list = {drive.portName()};
        app = std::make_unique<KelApp>(Edition::current(), KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        app->FormCreate();
        // A loaded machine can hold the drive's thread up between two bytes of
        // a stream for longer than the usual 20 ms; these tests are not about that.
        SerialTimeouts t = port.timeouts();
        t.readInterval = 500;
        port.setTimeouts(t);
        port.setPort(drive.portName());
        app->RefreshPortCombos();
    }

    void TearDown() override {
        app.reset();
        wave.reset();
        drive.stop();
        setExeDirOverride(QString());
    }

    MainWindow &frm() { return *app->frm; }
    PlotMonitor &plot() { return *app->plot; }
    TextGrid &stats() { return *frm().sgPlotState->grid(); }
    void pass() { app->dispatcher.tmrHeartbeatTimer(); }
    // Passes until `done` or a time limit.
    template <typename Done>
    bool passUntil(Done done, int ms = 4000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            pass();
        }
        return true;
    }
    QStringList logTexts() const {
        QStringList out;
        const QTreeWidget *lv = app->frm->lvOperInfo;
        for (int i = lv->topLevelItemCount() - 1; i >= 0; --i) out << lv->topLevelItem(i)->text(1);
        return out;
    }
    int controlWrites() const {
        int n = 0;
        for (const QByteArray &f : drive.requests())
            if (f.size() == 21 && uint8_t(f[1]) == 0x10 && uint8_t(f[2]) == 0x04 && uint8_t(f[3]) == 0x00) ++n;
        return n;
    }
    void linkAndShowPlot() {
        app->btnLinkClick();
        ASSERT_EQ(app->link.Linked, 1);
        frm().rzbtnPlotClick();
        frm().edtPlot_DataLen->setValue(1000);   // 12-byte rows: 83 samples, 996 bytes a frame
        ASSERT_EQ(plot().PlotDepth, 83);
        wave->resetCounters();
    }
};

TEST_F(PlotEndToEnd, ChannelsComeFromTheSettingsFile) {
    EXPECT_EQ(frm().cbbPlot_Ch1->currentText(), QStringLiteral("[3] 速度"));
    EXPECT_EQ(frm().cbbPlot_Ch4->currentText(), QStringLiteral("[6] 温度"));
    EXPECT_EQ(plot().PlotChannelRegs[0].Index, NoSpeed - 1);
    EXPECT_EQ(plot().PlotChannelRegs[3].WatchMode, QStringLiteral("FREG_SEE"));
    EXPECT_TRUE(frm().chbPlot_Ch1_Sign->isChecked());
    EXPECT_FALSE(frm().chbPlot_Ch2_Sign->isChecked());
    EXPECT_EQ(app->regs.PlotControlReg.WatchMode, QStringLiteral("ARR_WAV"));
    EXPECT_EQ(frm().cbbScope_Ch1->count(), 7);
}

TEST_F(PlotEndToEnd, AutomaticRunDrawsEveryFrame) {
    linkAndShowPlot();
    frm().btnPlot_Auto->click();
    ASSERT_EQ(app->jobs.PlotRunning, 1);
    ASSERT_TRUE(passUntil([&] { return plot().PlotTotalSamples >= 3 * 83; }))
        << "linked " << int(app->link.Linked) << ", samples " << plot().PlotTotalSamples;

    // The block on the wire: all four channels, their addresses, 83 samples.
    bool seen = false;
    for (const QByteArray &f : drive.requests())
        seen |= f == withCrc(hexBytes("01 10 04 00 00 06 0C 00 0F 01 00 02 00 01 02 01 04 00 53"));
    EXPECT_TRUE(seen);
    EXPECT_EQ(frm().stpnPlot_DataLen->caption(), QStringLiteral("数据=   996bytes"));

    // The last frame, decoded and drawn.
    const int frames = plot().PlotTotalSamples / 83;
    const int64_t first = int64_t(frames - 1) * 83;
    for (int k = 0; k < 4; ++k) ASSERT_EQ(plot().chart().count(k), 83) << k;
    for (int i : {0, 41, 82}) {
        const int64_t s = first + i;
        EXPECT_EQ(plot().chart().yAt(0, i), double(s % 50) - 25) << i;
        EXPECT_EQ(plot().chart().yAt(1, i), 1000.0 + double(s)) << i;
        EXPECT_EQ(plot().chart().yAt(2, i), 70000.0 + double(s)) << i;
        EXPECT_EQ(plot().chart().yAt(3, i), 0.5 * double(s)) << i;
    }
    EXPECT_EQ(plot().chart().xAt(0, 82), plot().FrameTimeMs());
    EXPECT_GT(plot().FrameTimeMs(), 0);
    const int64_t last = first + 82;
    EXPECT_EQ(plot().PlotChannelRegs[2].ValueHex, QStringLiteral("%1").arg(70000 + last, 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(stats().cell(3, 2), formatG(1000.0 + double(first)));
    EXPECT_EQ(stats().cell(4, 2), formatG(1000.0 + double(last)));
    EXPECT_EQ(stats().cell(6, 2), QStringLiteral("1000"));
    EXPECT_EQ(stats().cell(7, 4), formatG(0.5 * double(last)));
    EXPECT_EQ(stats().cell(3, 1), QStringLiteral("-25"));
    EXPECT_EQ(stats().cell(4, 1), QStringLiteral("24"));

    frm().btnPlot_Auto->click();
    EXPECT_EQ(app->jobs.PlotRunning, 0);
    EXPECT_EQ(logTexts().last(), QStringLiteral("监 视（自动触发）停止。"));
    const int writes = controlWrites();
    pass();
    pass();
    EXPECT_EQ(controlWrites(), writes);
    EXPECT_EQ(app->link.Linked, 1) << "the link stays up";
}

TEST_F(PlotEndToEnd, SingleRunStopsAtTheFirstTrigger) {
    linkAndShowPlot();
    frm().edtPlot_TrgValHigh->setValue(20);
    frm().edtPlot_TrgValLow->setValue(-100);
    frm().btnPlot_Single->click();
    ASSERT_TRUE(passUntil([&] { return app->jobs.PlotRunning == 0; }));
    EXPECT_EQ(controlWrites(), 1);
    EXPECT_EQ(logTexts().last(), QStringLiteral("实时波形：通道1发生了上限触发，停止监 视（触发方式）。"));
    EXPECT_EQ(frm().stpnPlot_TrgVal->caption(), QStringLiteral("触发值= 20"));
    EXPECT_EQ(plot().chart().count(0), 83);
    EXPECT_EQ(frm().btnPlot_Auto->text(), QStringLiteral("自 动"));
}

TEST_F(PlotEndToEnd, ShortStreamDropsTheLink) {
    linkAndShowPlot();
    drive.injectFault(drivesim::Fault::ShortReply, 1, 200);
    frm().btnPlot_Auto->click();
    ASSERT_TRUE(passUntil([&] { return app->link.Linked == 0; }));
    // A read error of the plot shows its time only (the unit tests check its
    // text); the port's close line follows it.
    const QStringList log = logTexts();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QString());
    EXPECT_EQ(app->frm->lvOperInfo->topLevelItem(1)->toolTip(1), QString());
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("连接已断开，"))) << log.last().toStdString();
    EXPECT_EQ(app->jobs.PlotRunning, 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(frm().btnPlot_Auto->text(), QStringLiteral("自 动"));
}

}  // namespace
