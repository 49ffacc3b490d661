// The oscilloscope: sample decoding, bit mode, feed count and block
// acceptance; settings, channels and depth, start and stop, the block job
// over a scripted port, the screen feed, the data page and the colours.

#include "MonitorWorld.h"

#include "Colors.h"
#include "Text.h"

#include <QDialog>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

using namespace kel;
using namespace kel::test;

namespace {

// Each case gives a watch mode, a storage length, the row bytes, the count DecodeScopeSample
// should return, and the Value and ValueHex it should leave behind.
TEST(ScopeDecode, SamplesByKind) {
    struct Case {
        const char *mode;
        int length;
        const char *bytes;
        int size;
        double value;
        const char *hex;
    };
    const Case cases[] = {
        {"REG_SEE", 2, "FF FE", 2, 65534, "FFFE"},
        {"_REG_SEE", 2, "FF FE", 2, 65534, "FFFE"},   // no sign for 1- and 2-byte samples
        {"ARR_SEE", 8, "80", 1, 128, "80"},
        {"_ARR_2SEE", 8, "80 01", 2, 32769, "8001"},
        {"REG_SEE", 4, "FF FE FF FF", 4, -2, "FFFFFFFE"},
        {"_REG_SET", 4, "00 02 00 01", 4, 65538, "00010002"},
        {"FREG_SEE", 4, "00 00 3F 80", 4, 1.0, ""},
        {"ARR_4SEE", 8, "00 00 3F 80", 4, 7, "OLD"},   // not decoded
        {"REG_SEE", 3, "01 02 03", 3, 7, "OLD"},
        {"REG_SEE", 2, "12", 2, 0x1200, "1200"},        // past the row: 0
    };
    for (const Case &c : cases) {
        RegisterRecord r;
        r.WatchMode = QString::fromLatin1(c.mode);
        r.StorageLength = c.length;
        // Value 7 and hex "OLD" are preset so that the cases that decode nothing show the record
        // untouched.
        r.Value = 7;
        r.ValueHex = QStringLiteral("OLD");
        const QByteArray b = hexBytes(c.bytes);
        EXPECT_EQ(DecodeScopeSample(r, 0, reinterpret_cast<const uint8_t *>(b.constData()), int(b.size())), c.size)
            << c.mode;
        EXPECT_EQ(r.Value, c.value) << c.mode << " " << c.bytes;
        EXPECT_EQ(r.ValueHex, QString::fromLatin1(c.hex)) << c.mode << " " << c.bytes;
    }
}

// ScopeBitValue shifts and masks: 3 masked with 1 gives 1, and 2 gives 0; -1 under 0xFF gives
// 0xFF; a shift of 35 acts as 3, so 8 becomes 1.
TEST(ScopeDecode, BitModeFeedCountAndAcceptance) {
    EXPECT_EQ(ScopeBitValue(3, 1, 0), 1);
    EXPECT_EQ(ScopeBitValue(2, 1, 0), 0);
    EXPECT_EQ(ScopeBitValue(-1, 0xFF, 4), 0xFF);
    EXPECT_EQ(ScopeBitValue(8, 1, 35), 1) << "the low 5 bits of the shift: 3";
    EXPECT_EQ(ScopeBitValue(-1, -1, 0), 4294967295.0) << "unsigned";
    // 4294967298.9 loses its fraction and wraps to 2, and 2 masked with 0xF is 2; NaN gives 0.
    EXPECT_EQ(ScopeBitValue(4294967298.9, 0xF, 0), 2) << "wraps modulo 2^32";
    EXPECT_EQ(ScopeBitValue(std::nan(""), -1, 0), 0);

    // The result is 83, half of the 166 samples; a tiny division still feeds 1, and a block time
    // of 0 or a very large count is capped at 65446.
    EXPECT_EQ(ScopeFeedCount(0.01, 166, 20, 65446), 83);
    EXPECT_EQ(ScopeFeedCount(0.00000001, 166, 20, 65446), 1);
    EXPECT_EQ(ScopeFeedCount(0.01, 166, 0, 65446), 65446) << "a block time of 0";
    EXPECT_EQ(ScopeFeedCount(0.1, 10000, 0.001, 65446), 65446);

    // ScopeAcceptedRows takes 166 - missing rows when a block is 0, 1 or 2 bytes short of 996, and
    // rejects with -1 when it is 3 short, over-long or empty.
    for (auto [got, rows] : {std::pair{996, 166}, {995, 165}, {994, 164}, {993, -1}, {997, -1}, {0, -1}})
        EXPECT_EQ(ScopeAcceptedRows(got, 996, 166), rows) << got;

    // The table holds time entries in nanoseconds (index 15 / 1e9 is 0.001), and volts entries
    // start at kScopeVoltsBase.
    ASSERT_EQ(ScopeDivTable.size(), 44u);
    EXPECT_EQ(ScopeDivTable[15] / 1e9, 0.001) << "1ms";
    EXPECT_EQ(ScopeDivTable[kScopeVoltsBase + 15], 0.0001) << "100uV";
    EXPECT_EQ(ScopeDivTable[kScopeVoltsBase + 14], 0.001) << "1mV";
}

// Fixture for the scope tests: the scope page and its data page are put in front, so blocks reach
// the data grid.
class ScopeTest : public MonitorWorld {
protected:
    void SetUp() override {
        MonitorWorld::SetUp();
        frm.miFunc_ScopeClick();
        frm.miView_ScopeDataClick();
    }
    // CH1 the 2-byte speed, CH2 the 4-byte position, both ticked.
    void twoChannels() {
        // Rows are then 2 + 4 = 6 bytes, and a length of 1000 gives 166 whole rows.
        choose(frm.cbbScope_Ch1, NoSpeed);
        choose(frm.cbbScope_Ch2, NoPos);
        frm.chbScope_Ch1->setChecked(true);
        frm.chbScope_Ch2->setChecked(true);
        frm.edtScope_DataLen->setValue(1000);
        scope.UpdateScopeDepth();   // the enable boxes have no handler of their own
    }
    // A block of rows: CH1 2 bytes high first, CH2 4 bytes low register first.
    static QByteArray rows(int n, int from = 0) {
        // CH1 is a = from + i, high byte first; CH2 is w = 100000 + from + i, with its low 16-bit
        // word first and each word high byte first, so 100163 (0x00018743) is sent as 87 43 00 01.
        QByteArray b;
        for (int i = 0; i < n; ++i) {
            const int a = from + i, w = 100000 + from + i;
            b.append(char(a >> 8)).append(char(a & 0xFF));
            b.append(char((w >> 8) & 0xFF)).append(char(w & 0xFF)).append(char(w >> 24)).append(char((w >> 16) & 0xFF));
        }
        return b;
    }
    TextGrid &data() { return *frm.sgScopeData->grid(); }
};

// The start-up settings on the form are passed to the screen before any change by the user.
TEST_F(ScopeTest, StartUpSettingsReachTheScreen) {
    EXPECT_TRUE(screen().triggerAuto());
    EXPECT_TRUE(screen().triggerPositiveSlope());
    EXPECT_EQ(screen().triggerLevel(), 50);
    EXPECT_EQ(screen().triggerSource(), 0);
    EXPECT_EQ(screen().samplesPerSecond(), 200000);
    EXPECT_EQ(screen().secondsPerDiv(), 0.01);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(screen().voltsPerDiv(k), 5) << k;
        EXPECT_EQ(screen().coupling(k), ScopeScreen::DC) << k;
    }
    EXPECT_EQ(screen().channelColor(0), QColor(128, 255, 255));
    EXPECT_EQ(screen().channelColor(2), QColor(255, 128, 128));
    // Channel 4 starts at position -37.5.
    EXPECT_EQ(screen().position(3), -37.5);
    EXPECT_EQ(frm.lblScope_CH2_Bit->text(), QStringLiteral(" CH2"));
    EXPECT_EQ(frm.chbScope_Ch2->palette().color(QPalette::Button), screen().channelColor(1));
    EXPECT_EQ(jobs.ScopeRunning, 0);
}

TEST_F(ScopeTest, SettingHandlersActAtOnce) {
    // Index 15 of the time list is the table's 0.001 entry, and the same index in a volts list is
    // 0.0001.
    frm.cbbScope_SecDiv->setCurrentIndex(15);   // "1ms"
    emit frm.cbbScope_SecDiv->activated(15);
    EXPECT_EQ(screen().secondsPerDiv(), 0.001);
    frm.cbbScope_CH2_VoltDiv->setCurrentIndex(15);   // "100uV"
    emit frm.cbbScope_CH2_VoltDiv->activated(15);
    EXPECT_EQ(screen().voltsPerDiv(1), 0.0001);
    frm.cbbScope_CH3_Coupling->setCurrentIndex(2);
    emit frm.cbbScope_CH3_Coupling->activated(2);
    EXPECT_EQ(screen().coupling(2), ScopeScreen::GND);
    // A coupling index the lists do not have leaves the channel's coupling as it was.
    scope.SetScopeCoupling(2, 7);
    EXPECT_EQ(screen().coupling(2), ScopeScreen::GND) << "another index changes nothing";

    // Typed rates are clamped: 500 rises to the least value, 1000, and 3000000 falls to 2000000.
    frm.edtScope_SamplesPerSec->setText(QStringLiteral("500"));
    EXPECT_EQ(frm.edtScope_SamplesPerSec->value(), 1000);
    EXPECT_EQ(screen().samplesPerSecond(), 1000);
    frm.edtScope_SamplesPerSec->setText(QStringLiteral("3000000"));
    EXPECT_EQ(screen().samplesPerSecond(), 2000000);
    // A trigger level of 5 is raised to 10.
    frm.edtScope_TriggerLevel->setText(QStringLiteral("5"));
    EXPECT_EQ(frm.edtScope_TriggerLevel->value(), 10);
    EXPECT_EQ(screen().triggerLevel(), 10);

    frm.cbbScope_TriggerSlope->setCurrentIndex(1);
    emit frm.cbbScope_TriggerSlope->activated(1);
    EXPECT_FALSE(screen().triggerPositiveSlope());
    frm.chbScope_TriggerAuto->setChecked(false);
    EXPECT_FALSE(screen().triggerAuto());

    // Trigger source 2 gives its channel's colour to the base of all three trigger controls.
    frm.cbbScope_TriggerSrc->setCurrentIndex(2);
    emit frm.cbbScope_TriggerSrc->activated(2);
    EXPECT_EQ(screen().triggerSource(), 2);
    for (QWidget *w : std::initializer_list<QWidget *>{frm.cbbScope_TriggerSrc, frm.edtScope_TriggerLevel,
                                                       frm.cbbScope_TriggerSlope})
        EXPECT_EQ(w->palette().color(QPalette::Base), screen().channelColor(2)) << w->objectName().toStdString();
}

TEST_F(ScopeTest, ChannelsDepthAndDataGrid) {
    twoChannels();
    // The chosen registers are copied into the channel records: CH1 has the speed's address 0x100,
    // and CH2 the position's watch mode.
    EXPECT_EQ(scope.ScopeChannelRegs[0].VirtualAddress, 0x100);
    EXPECT_EQ(scope.ScopeChannelRegs[1].WatchMode, QStringLiteral("REG_SEE"));
    EXPECT_EQ(scope.ScopeRowBytes, 6);
    EXPECT_EQ(scope.ScopeDepth, 166);
    // The grid has a header row plus four channel rows, and 2 title columns plus one column per
    // sample: 2 + 166 = 168.
    EXPECT_EQ(data().rows(), 5);
    EXPECT_EQ(data().cols(), 168);
    EXPECT_EQ(data().cell(0, 1), QString());
    // Sample columns are numbered from 1, starting at column 2, so column 167 is sample 166.
    EXPECT_EQ(data().cell(0, 2), QStringLiteral("1"));
    EXPECT_EQ(data().cell(0, 167), QStringLiteral("166"));
    EXPECT_EQ(data().cell(1, 0), QStringLiteral("CH1"));
    EXPECT_EQ(data().cell(2, 1), QStringLiteral("[4] 位置"));
    EXPECT_EQ(scope.BuildScopeControlBlock(), 3);
    // The control block is compared byte for byte with the one expected for these two channels and
    // this depth.
    EXPECT_EQ(hexText(scope.ScopeControlBlock.toBytes()), "00 03 01 00 01 02 00 00 00 00 00 A6");

    // Typed depths are kept within 100 .. 10000.
    frm.edtScope_DataLen->setText(QStringLiteral("50"));
    // The typed 50 rises to 100, and 100 bytes hold 100 / 6 = 16 rows.
    EXPECT_EQ(frm.edtScope_DataLen->value(), 100);
    EXPECT_EQ(scope.ScopeDepth, 16);
    frm.edtScope_DataLen->setText(QStringLiteral("20000"));
    EXPECT_EQ(frm.edtScope_DataLen->value(), 10000);

    // No channel ticked: depth 0, the grid has its two title columns only.
    for (QCheckBox *b : frm.chbScope_Ch) b->setChecked(false);
    frm.edtScope_DataLen->setValue(1000);
    EXPECT_EQ(scope.ScopeDepth, 0);
    EXPECT_EQ(data().cols(), 2);
    frm.btnScope->click();
    EXPECT_EQ(lines().last(), QStringLiteral("示波器：采样深度为0或者没有选择任何一个通道！"));
    EXPECT_EQ(log.lines.back().kind, LogKind::Error);
    EXPECT_EQ(jobs.ScopeRunning, 0);
}

TEST_F(ScopeTest, StartAndStop) {
    twoChannels();
    // Unlinked, a start asks for a connection once through ConnectSlave and adds no scope line.
    link.Linked = 0;
    frm.btnScope->click();
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(lines().isEmpty()) << "a failed connect leaves no message of the scope's own";
    // After a failed handshake another start does not try to connect again.
    link.HandshakeFailed = 1;
    frm.btnScope->click();
    EXPECT_EQ(connects, 1) << "no new connect after a failed one";
    link.HandshakeFailed = 0;
    link.Linked = 1;

    // A control register whose watch mode is not ARR_WAV is not taken, and the scope reports it.
    regs.ScopeControlReg.WatchMode = QStringLiteral("REG_SEE");
    frm.btnScope->click();
    EXPECT_EQ(lines().last(), QStringLiteral("示波器：没找到与示波器控制相关的寄存器信息记录！"));
    regs.ScopeControlReg.WatchMode = QStringLiteral("ARR_WAV");

    // A start changes the button text and disables the channel, depth and rate controls; the start
    // line is logged with kind None.
    frm.btnScope->click();
    EXPECT_EQ(jobs.ScopeRunning, 1);
    EXPECT_EQ(frm.btnScope->text(), QStringLiteral("停 止"));
    EXPECT_TRUE(frm.btnScope->isEnabled());
    EXPECT_FALSE(frm.cbbScope_Ch3->isEnabled());
    EXPECT_FALSE(frm.chbScope_Ch1->isEnabled());
    EXPECT_FALSE(frm.edtScope_DataLen->isEnabled());
    EXPECT_FALSE(frm.edtScope_SamplesPerSec->isEnabled());
    EXPECT_EQ(lines().last(), QStringLiteral("启动示波器..."));
    EXPECT_EQ(log.lines.back().kind, LogKind::None);

    // A stop enables them again and logs the stop line.
    frm.btnScope->click();
    EXPECT_EQ(jobs.ScopeRunning, 0);
    EXPECT_EQ(frm.btnScope->text(), QStringLiteral("启 动"));
    EXPECT_TRUE(frm.cbbScope_Ch3->isEnabled());
    EXPECT_TRUE(frm.edtScope_SamplesPerSec->isEnabled());
    EXPECT_EQ(lines().last(), QStringLiteral("停止示波器..."));
}

TEST_F(ScopeTest, BlocksOfTheExpectedLengthOrOneOrTwoShort) {
    twoChannels();
    frm.btnScope->click();
    ASSERT_EQ(jobs.ScopeRunning, 1);
    clock.now = 0;
    // Each read takes 20 ms of the test clock, which the time caption shows as 20.000.
    port.readMicros = 20000;   // 20 ms a block

    // For blocks 0, 1 and 2 bytes short, each pass writes the same single control request and
    // takes 166 - missing samples while keeping the link.
    for (int missing : {0, 1, 2}) {
        port.writes.clear();
        port.reply(rows(166).left(996 - missing));
        pass();
        ASSERT_EQ(port.writes.size(), 1u) << missing;
        EXPECT_EQ(port.writes[0], withCrc(hexBytes("01 10 04 00 00 06 0C 00 03 01 00 01 02 00 00 00 00 00 A6")));
        EXPECT_EQ(scope.ScopeFrameSamples, 166 - missing) << missing;
        EXPECT_EQ(link.LinkLost, 0);
    }
    // The rows from the first byte of the block: CH1 0, 1, 2, .., CH2 100000, ...
    EXPECT_EQ(scope.ScopeBuffers[0][0], 0);
    EXPECT_EQ(scope.ScopeBuffers[0][163], 163);
    EXPECT_EQ(scope.ScopeBuffers[1][163], 100163);
    // The last decoded CH2 row is sample 163: 100163 is 0x00018743.
    EXPECT_EQ(scope.ScopeChannelRegs[1].ValueHex, QStringLiteral("00018743"));
    EXPECT_EQ(data().cell(1, 2), QStringLiteral("0"));
    // Column 165 is sample 163, since sample columns start at 2.
    EXPECT_EQ(data().cell(2, 165), QStringLiteral("100163"));
    EXPECT_EQ(frm.stpnScope_XTime->caption(), QStringLiteral("采样耗时= 20.000"));
    EXPECT_EQ(frm.stpnScope_DataLen->caption(), QStringLiteral("数据总量= 164"));

    // A block 3 bytes short ends the run with an error, and the pass drops the link.
    port.reply(rows(166).left(993));
    pass();
    EXPECT_EQ(lines().last(), QStringLiteral("示波器：监控中止，收到数据993/996个字节"));
    EXPECT_EQ(log.lines.back().kind, LogKind::Error);
    EXPECT_EQ(jobs.ScopeRunning, 0);
    EXPECT_EQ(frm.btnScope->text(), QStringLiteral("启 动"));
    EXPECT_EQ(link.Linked, 0) << "the pass dropped the link";
}

// A block with bytes behind it may be another's, or shifted by them: it is
// not drawn, and it ends the run as a block of the wrong length does.
TEST_F(ScopeTest, ABlockWithBytesBehindItIsNotDrawn) {
    twoChannels();
    frm.btnScope->click();
    ASSERT_EQ(jobs.ScopeRunning, 1);
    port.reply(rows(166));
    pass();
    ASSERT_EQ(scope.ScopeFrameSamples, 166);
    ASSERT_EQ(data().cell(1, 2), QStringLiteral("0"));
    const int64_t fed = screen().valuesAdded(0);
    const uint32_t slips = gate.Slips();

    // The 996-byte block plus a 6-byte row makes 1002 bytes, the count given in the error line.
    port.reply(rows(166, 5000) + rows(1, 9000));   // a whole block, and a row behind it
    pass();
    // Every scripted reply was read, and the gate counted the trailing bytes as a slip.
    ASSERT_TRUE(port.replies.empty());
    ASSERT_GT(gate.Slips(), slips) << "the bytes behind the block were seen";

    // Nothing of it reached the buffers, the data page or the screen.
    EXPECT_EQ(scope.ScopeBuffers[0][0], 0);
    // The buffers, the grid and the screen feed still hold the earlier block: CH1 165 and CH2
    // 100165 at index 165.
    EXPECT_EQ(scope.ScopeBuffers[0][165], 165);
    EXPECT_EQ(scope.ScopeBuffers[1][165], 100165);
    EXPECT_EQ(data().cell(1, 2), QStringLiteral("0"));
    EXPECT_EQ(data().cell(2, 167), QStringLiteral("100165"));
    EXPECT_EQ(screen().valuesAdded(0), fed);
    EXPECT_EQ(lines().last(), QStringLiteral("示波器：监控中止，收到数据1002/996个字节"));
    EXPECT_EQ(log.lines.back().kind, LogKind::Error);
    EXPECT_EQ(jobs.ScopeRunning, 0);
    EXPECT_EQ(frm.btnScope->text(), QStringLiteral("启 动"));
    EXPECT_EQ(link.Linked, 0) << "the pass dropped the link";
}

TEST_F(ScopeTest, RingIndexesCarryOverAndTheJobWaitsForItsPage) {
    twoChannels();
    frm.btnScope->click();
    // A block of 165 rows wraps the write index back to 0 at 165.
    port.reply(rows(166).left(995));   // 165 rows: the indexes stop at 165
    pass();
    EXPECT_EQ(scope.ScopeWriteIndex[0], 0) << "wrapped at the 165 samples of the block";
    // The next full block is written from index 0, so it holds 1000 to 1165.
    port.reply(rows(166, 1000));
    pass();
    EXPECT_EQ(scope.ScopeWriteIndex[0], 0);
    EXPECT_EQ(scope.ScopeBuffers[0][0], 1000);
    EXPECT_EQ(scope.ScopeBuffers[0][165], 1165);

    // With another view in front, a pass writes no request, but the scope is still running.
    frm.rzbtnPrmsClick();   // another view in front: the scope pauses
    port.writes.clear();
    pass();
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(jobs.ScopeRunning, 1);

    // The data page not in front: the grid keeps what it shows.
    frm.miFunc_ScopeClick();
    // The scope view is back but the data page is not, so the buffers take 2000 while the grid
    // keeps showing 1000.
    frm.miView_OperInfoClick();
    port.reply(rows(166, 2000));
    pass();
    EXPECT_EQ(scope.ScopeBuffers[0][0], 2000);
    EXPECT_EQ(data().cell(1, 2), QStringLiteral("1000"));
}

TEST_F(ScopeTest, OddControlRegisterWritesItsOwnByteCount) {
    twoChannels();
    // With an 11-byte control register, the request is built from the register's own length rather
    // than from the block's 12 bytes.
    regs.ScopeControlReg.StorageLength = 11;
    frm.btnScope->click();
    port.reply(rows(166));
    pass();
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0], withCrc(hexBytes("01 10 04 00 00 06 0B 00 03 01 00 01 02 00 00 00 00 00")));
}

TEST_F(ScopeTest, ScreenFeedAppliesBitModeThenArithmetic) {
    // Form defaults: bit mode with mask 1 and shift 0, then "乘" 5.
    scope.ScopeFrameSamples = 20;
    scope.ScopeFrameTimeMs = 200;   // 10 ms a division: 1 value of each block
    // Even indexes hold 2 and odd ones hold 3; entries 0, 10, .., 90 are all even.
    for (int i = 0; i < 100; ++i) scope.ScopeBuffers[0][size_t(i)] = i % 2 ? 3 : 2;
    const int64_t before = screen().valuesAdded(0);
    scope.ShowScopeFrame();
    EXPECT_EQ(screen().valuesAdded(0) - before, 60) << "ten blocks of six, one value each";
    EXPECT_TRUE(screen().doubleBuffered());
    screen().updateScreen();
    const int n = screen().shownCount(0);
    ASSERT_GT(n, 0);
    // Values of entries 0, 10, .., 90 (all even: 2 -> 0), then the newest.
    EXPECT_EQ(screen().shownValue(0, n - 1), 0);
    // Entry 90 now becomes 3 & 1 = 1, and times 5 gives 5.
    scope.ScopeBuffers[0][90] = 3;
    scope.ShowScopeFrame();
    screen().updateScreen();
    EXPECT_EQ(screen().shownValue(0, screen().shownCount(0) - 1), 5) << "3 & 1 = 1, times 5";

    // A block time of 0 feeds the most the buffers allow, inside them.
    scope.ScopeFrameTimeMs = 0;
    const int64_t at = screen().valuesAdded(3);
    scope.ShowScopeFrame();
    // With a block time of 0 the feed count is 60 x (bufferSize - 90), so the feed stays inside
    // the buffers.
    EXPECT_EQ(screen().valuesAdded(3) - at, 60 * (scope.bufferSize() - 90));
}

TEST_F(ScopeTest, ScreenTriggersOnTheChosenSlope) {
    ScopeScreen &s = screen();
    s.setSamplesPerSecond(1000);
    // 1000 samples a second at 0.01 s a division gives the asserted 100 samples on a screen.
    s.setSecondsPerDiv(0.01);   // 100 samples a screen
    ASSERT_EQ(s.screenSamples(), 100);
    s.setVoltsPerDiv(0, 1);
    s.setPosition(0, 0);        // value v at 12.5 v percent; level 50 % is 0
    // Normal trigger mode shows a screen only after a trigger is found.
    s.setTriggerAuto(false);
    // A step up at sample 120 of 200.
    s.beginData();
    // The only edge is a rise from -1 to 1 at sample 120.
    for (int i = 0; i < 200; ++i) s.addValue(0, i < 120 ? -1 : 1);
    s.endData();
    s.updateScreen();
    ASSERT_TRUE(s.triggered());
    ASSERT_EQ(s.shownCount(0), 100);
    // The trigger is placed at shown index 50, with -1 before it.
    EXPECT_EQ(s.shownValue(0, 49), -1);
    EXPECT_EQ(s.shownValue(0, 50), 1) << "the trigger in the middle of the screen";

    // There is no falling edge, so the screen does not trigger and keeps the last screen it
    // showed.
    s.setTriggerPositiveSlope(false);
    s.updateScreen();
    EXPECT_FALSE(s.triggered());
    EXPECT_EQ(s.shownValue(0, 50), 1) << "a normal trigger keeps the screen";
    s.setTriggerAuto(true);
    s.updateScreen();
    EXPECT_EQ(s.shownCount(0), 100);
    // The automatic trigger shows samples 100 to 199, which puts the rise at 120 - 100 = 20.
    EXPECT_EQ(s.shownValue(0, 19), -1) << "the automatic trigger shows the newest screen: samples 100 .. 199";
    EXPECT_EQ(s.shownValue(0, 20), 1);
    s.setCoupling(0, ScopeScreen::GND);
    s.updateScreen();
    // GND coupling draws the channel at y 0.
    EXPECT_EQ(s.shownY(0, 0), 0);
}

TEST_F(ScopeTest, DataGridPainterColoursTheChannelColumn) {
    QImage img(60, 20, QImage::Format_ARGB32);
    QPainter p(&img);
    QStyleOptionViewItem o;
    o.rect = QRect(0, 0, 60, 20);
    // Row 2, column 0 is drawn by the scope in CH2's colour, and the call returns true; column 1
    // and the header row return false.
    EXPECT_TRUE(scope.sgScopeDataDrawCell(&p, o, 2, 0));
    EXPECT_EQ(img.pixelColor(50, 15), screen().channelColor(1));
    EXPECT_FALSE(scope.sgScopeDataDrawCell(&p, o, 2, 1));
    EXPECT_FALSE(scope.sgScopeDataDrawCell(&p, o, 0, 0));
}

TEST_F(ScopeTest, ToolbarAndColours) {
    // The cursor button switches the screen cursor and its image index between 83 (on) and 82
    // (off).
    frm.btnScope_Cursor->click();
    EXPECT_TRUE(screen().cursorOn());
    EXPECT_EQ(frm.btnScope_Cursor->property("imageIndex").toInt(), 83);
    frm.btnScope_Cursor->click();
    EXPECT_FALSE(screen().cursorOn());
    EXPECT_EQ(frm.btnScope_Cursor->property("imageIndex").toInt(), 82);
    frm.btnScope_Editor->click();
    ASSERT_NE(screen().editor(), nullptr);
    EXPECT_TRUE(screen().editor()->isVisible());
    // The editor holds an ok button with its expected caption.
    const QPushButton *ok = screen().editor()->findChild<QPushButton *>(QStringLiteral("ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    screen().editor()->close();

    // Colours changed in the editor reach the controls with the next view change.
    screen().setChannelColor(1, clRed);
    frm.rzbtnPrmsClick();
    frm.miFunc_ScopeClick();
    EXPECT_EQ(frm.cbbScope_Ch2->palette().color(QPalette::Base), clRed);
    EXPECT_EQ(frm.lblScope_CH2_Bit->palette().color(QPalette::Window), clRed);
}

}  // namespace

namespace {

TEST(ScopeEditions, EarlierEditionKeepsOneBufferEntryMore) {
    testkit::WindowParts<FakeSerialPort, MicroClock> w{Edition::edition340()};
    LineGate gate{w.port};
    // Built with true as its last argument, the scope's buffers have 65537 entries.
    ScopeMonitor earlier(w.frm, gate, w.link, w.jobs, w.slave, w.regs, w.log, w.clock, true);
    EXPECT_EQ(earlier.bufferSize(), 65537);
    EXPECT_EQ(earlier.ScopeBuffers[3].size(), 65537u);
    earlier.ScopeFrameSamples = 10;
    earlier.ScopeFrameTimeMs = 0;   // the feed stays inside the larger buffers too
    earlier.ShowScopeFrame();
    // The zero block time feed is 60 x (65537 - 90), so it stays inside the larger buffers.
    EXPECT_EQ(earlier.screen().valuesAdded(0), 60 * (65537 - 90));
}

}  // namespace
