// The oscilloscope of the real program, shown from code (its menu entries are
// hidden), against the simulated drive: blocks acquired and shown on the data
// page and the screen, a short block taken, a broken one dropping the link.

#include "DriveWorld.h"

using namespace kel;
using namespace kel::test;

namespace {

class ScopeEndToEnd : public DriveWorld {
protected:
    ScopeMonitor &scope() { return *app->scope; }
    TextGrid &data() { return *frm().sgScopeData->grid(); }
    // The scope page and its data page in front; CH1 the speed, CH2 the
    // position, 1000 bytes a block (rows of 6 bytes: 166 samples).
    void showScope() {
        link();
        frm().miFunc_ScopeClick();
        frm().miView_ScopeDataClick();
        chooseRegister(frm().cbbScope_Ch1, NoSpeed);
        chooseRegister(frm().cbbScope_Ch2, NoPos);
        frm().chbScope_Ch2->setChecked(true);
        frm().edtScope_DataLen->setValue(999);
        frm().edtScope_DataLen->setValue(1000);
        ASSERT_EQ(scope().ScopeDepth, 166);
        wave->resetCounters();
    }
    // CH1 is a 2-byte channel: the saw's negative values come back unsigned.
    static double speed(int64_t s) {
        const double v = double(s % 50) - 25;
        return v < 0 ? v + 65536 : v;
    }
};

TEST_F(ScopeEndToEnd, AcquiresBlocksAndShowsThem) {
    showScope();
    EXPECT_TRUE(frm().chbScope_Ch1->isChecked()) << "ticked when the slave was applied";
    frm().btnScope->click();
    ASSERT_EQ(app->jobs.ScopeRunning, 1);
    ASSERT_TRUE(passUntil([&] { return wave->frames() >= 2 && data().cell(1, 167) != QString(); }));

    // The oscilloscope form of the block: CH1 and CH2, their addresses, 166 samples.
    const std::vector<QByteArray> requests = drive.requests();
    EXPECT_GE(std::count(requests.begin(), requests.end(),
                         withCrc(hexBytes("01 10 04 00 00 06 0C 00 03 01 00 01 02 00 00 00 00 00 A6"))),
              2);
    // The data page lists the last block: the generator's samples of its rows.
    const int64_t first = int64_t(wave->frames() - 1) * 166;
    for (int i : {0, 1, 83, 165}) {
        EXPECT_EQ(data().cell(1, i + 2), formatG(speed(first + i))) << i;
        EXPECT_EQ(data().cell(2, i + 2), formatG(1000.0 + double(first + i))) << i;
    }
    EXPECT_EQ(data().cell(1, 1), QStringLiteral("[3] 速度"));
    EXPECT_EQ(data().cell(3, 2), QString()) << "CH3 is not ticked";
    EXPECT_EQ(frm().stpnScope_DataLen->caption(), QStringLiteral("数据总量= 166"));
    EXPECT_TRUE(frm().stpnScope_XTime->caption().startsWith(QStringLiteral("采样耗时= ")));
    EXPECT_GT(scope().ScopeFrameTimeMs, 0);
    // The screen is fed and shows the channels.
    EXPECT_GT(scope().screen().valuesAdded(0), 0);
    scope().screen().updateScreen();
    EXPECT_GT(scope().screen().shownCount(1), 0);

    frm().btnScope->click();
    EXPECT_EQ(app->jobs.ScopeRunning, 0);
    EXPECT_EQ(logTexts().last(), QStringLiteral("停止示波器..."));
    const int writes = controlWrites();
    pass();
    pass();
    EXPECT_EQ(controlWrites(), writes);
    EXPECT_EQ(app->link.Linked, 1);
}

TEST_F(ScopeEndToEnd, ShortBlockIsTakenBrokenBlockDropsTheLink) {
    showScope();
    drive.injectFault(drivesim::Fault::ShortReply, 1, 2);
    frm().btnScope->click();
    ASSERT_TRUE(passUntil([&] { return wave->frames() >= 1 && scope().ScopeFrameSamples != 0; }));
    ASSERT_TRUE(drive.waitForFaultsDone(drivesim::Fault::ShortReply, 1, 20000)) << "the short block went out";
    EXPECT_EQ(scope().ScopeFrameSamples, 164);
    EXPECT_EQ(app->link.Linked, 1);

    drive.injectFault(drivesim::Fault::ShortReply, 1, 3);
    ASSERT_TRUE(passUntil([&] { return app->link.Linked == 0; }));
    ASSERT_TRUE(drive.waitForFaultsDone(drivesim::Fault::ShortReply, 2, 20000)) << "the broken block went out";
    const QStringList log = logTexts();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("示波器：监控中止，收到数据993/996个字节"));
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("连接已断开，"))) << log.last().toStdString();
    EXPECT_EQ(app->jobs.ScopeRunning, 0);
    EXPECT_EQ(frm().btnScope->text(), QStringLiteral("启 动"));
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
