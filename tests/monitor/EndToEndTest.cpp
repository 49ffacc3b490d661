// The plot of the real program against the simulated drive and its waveform
// sampler: channels chosen from the settings file, a link, automatic, single
// and rejected runs, with the bytes on the wire, the traces, the statistics
// grid and the log lines checked.

#include "PlotWorld.h"

#include "WaveWorld.h"

using namespace kel;
using namespace kel::test;

namespace {

class PlotEndToEnd : public testkit::WaveProgram {
protected:
    // CH1 a signed saw from -25, CH2 a count from 1000, CH3 from 70000, CH4 halves.
    PlotEndToEnd()
        : WaveProgram(waveLibrary(), [](int ch, uint16_t, int64_t s) {
              const double v[] = {double(s % 50) - 25, 1000.0 + double(s), 70000.0 + double(s), 0.5 * double(s)};
              return v[std::min(ch, 3)];
          }) {}

    PlotMonitor &plot() { return *app->plot; }
    TextGrid &stats() { return *frm().sgPlotState->grid(); }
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
    ASSERT_TRUE(drive.waitForFaultsDone(drivesim::Fault::ShortReply, 1, 20000)) << "the short stream went out";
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
