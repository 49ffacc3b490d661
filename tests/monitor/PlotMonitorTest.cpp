// The plot logic on the real window over a scripted port: channel lists and
// channel selection, depth, starting and stopping, the frame job (request
// bytes, timing, acceptance, decoding, triggers) and the drawing with its
// statistics.

#include "PlotWorld.h"

#include "DrawnText.h"

#include "Colors.h"
#include "Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <qcustomplot.h>

#include <algorithm>
#include <numeric>
#include <tuple>

using namespace kel;
using namespace kel::test;

namespace {

const QString kCaption = QStringLiteral("监 视");

// Builds a sample list of exactly n values: head first, then fill repeated. A head longer than n
// is cut by the resize. For example, repeat({0, 5, 0xFFFB}, 500) gives those three values followed
// by 497 zeros.
std::vector<int> repeat(std::initializer_list<int> head, int n, int fill = 0) {
    std::vector<int> v(head);
    while (int(v.size()) < n) v.push_back(fill);
    v.resize(size_t(n));
    return v;
}

// Collects every item text of a combo box in order, so a whole list can be checked with one
// expectation.
QStringList listItems(const QComboBox *cb) {
    QStringList l;
    for (int i = 0; i < cb->count(); ++i) l << cb->itemText(i);
    return l;
}

// ---------------------------------------------------------------- lists

TEST_F(PlotWorld, ListsOfferTaggedSampleKinds) {
    // Each item is the record's library position plus one in brackets, then its alias. Tags 8 and
    // 10 are missing, so the records at those positions are not offered.
    const QStringList want{QStringLiteral("[3] 速度"), QStringLiteral("[4] 电流"), QStringLiteral("[5] 位置"),
                           QStringLiteral("[6] 温度"), QStringLiteral("[7] 报警"), QStringLiteral("[9] 字节"),
                           QStringLiteral("[11] 有符号")};
    // All eight lists, four for the plot and four for the scope, are filled from the same library
    // and must match item for item.
    for (QComboBox *cb : {frm.cbbPlot_Ch1, frm.cbbPlot_Ch2, frm.cbbPlot_Ch3, frm.cbbPlot_Ch4, frm.cbbScope_Ch1,
                          frm.cbbScope_Ch2, frm.cbbScope_Ch3, frm.cbbScope_Ch4}) {
        EXPECT_EQ(listItems(cb), want) << cb->objectName().toStdString();
        // Here the visible-row limit equals the item count of seven; the refill test shows it
        // stopping at 30.
        EXPECT_EQ(cb->maxVisibleItems(), 7);
        EXPECT_EQ(cb->currentIndex(), -1) << "nothing was chosen before";
    }
}

TEST_F(PlotWorld, RefillKeepsOrClampsTheSelection) {
    // Ch1 points at the sixth item, Ch2 at nothing and Scope Ch3 at the second. The refill can
    // then be checked for clamping, for keeping -1 and for keeping an index still in range.
    frm.cbbPlot_Ch1->setCurrentIndex(5);
    frm.cbbPlot_Ch2->setCurrentIndex(-1);
    frm.cbbScope_Ch3->setCurrentIndex(1);
    // A copy of the record bound to CH1, compared after the refill to show that filling the lists
    // rebinds no channel.
    const RegisterRecord bound = plot.PlotChannelRegs[0];

    auto lib = waveLibrary();
    lib.resize(5);   // three candidates left: [3], [4], [5]
    setLibrary(lib);
    plot.FillWaveChannelLists();
    EXPECT_EQ(frm.cbbPlot_Ch1->count(), 3);
    // Index 5 does not fit three items, so it is clamped to the last one, 2. The indices that
    // still fit, and -1, are kept.
    EXPECT_EQ(frm.cbbPlot_Ch1->currentIndex(), 2) << "the last item";
    EXPECT_EQ(frm.cbbPlot_Ch2->currentIndex(), -1);
    EXPECT_EQ(frm.cbbScope_Ch3->currentIndex(), 1);
    EXPECT_EQ(plot.PlotChannelRegs[0], bound) << "refilling rebinds nothing";

    lib.resize(2);   // no candidates
    setLibrary(lib);
    plot.FillWaveChannelLists();
    // With zero items the index drops to -1 and the visible-row limit to 0.
    EXPECT_EQ(frm.cbbPlot_Ch1->count(), 0);
    EXPECT_EQ(frm.cbbPlot_Ch1->currentIndex(), -1);
    EXPECT_EQ(frm.cbbPlot_Ch1->maxVisibleItems(), 0);

    // 31 candidates: 31 items, 30 shown at once.
    const std::vector<RegisterRecord> base = waveLibrary();
    // The first two library records are never candidates, so they are copied unchanged and the 31
    // clones follow them.
    std::vector<RegisterRecord> many(base.begin(), base.begin() + 2);
    for (int i = 0; i < 31; ++i) {
        // NoSpeed is a tag, one more than the record's library position, hence the minus one.
        RegisterRecord r = base[NoSpeed - 1];
        r.Alias = QStringLiteral("s%1").arg(i);
        many.push_back(r);
    }
    setLibrary(many);
    plot.FillWaveChannelLists();
    EXPECT_EQ(frm.cbbScope_Ch4->count(), 31);
    // With 31 items the visible-row limit stops at 30.
    EXPECT_EQ(frm.cbbScope_Ch4->maxVisibleItems(), 30);
    // Item 30 is library position 32 (two leading records plus clone 30), so its tag is 33 and its
    // alias s30.
    EXPECT_EQ(frm.cbbScope_Ch4->itemText(30), QStringLiteral("[33] s30"));

    // Without a library nothing changes.
    setLibrary({});
    plot.FillWaveChannelLists();
    EXPECT_EQ(frm.cbbScope_Ch4->count(), 31);
}

TEST_F(PlotWorld, ChoosingAChannelBindsItAndSetsTheSignBox) {
    // Each case pairs a tag with the state CH2's sign box must take once that kind is chosen.
    struct Case {
        int no;
        bool sign;
    } cases[] = {{NoSigned, true}, {NoCurr, false}, {NoTemp, true}, {NoSpeed, true}, {NoPos, false}, {NoAlarm, false}};
    for (const Case &c : cases) {
        // A stale statistic in CH2's column, which choosing a channel must blank.
        stats().setCell(3, 2, QStringLiteral("old"));
        choose(2, c.no);
        const RegisterRecord &r = plot.PlotChannelRegs[1];
        // The record bound to CH2 carries the library position, which is the tag minus one.
        EXPECT_EQ(r.Index, c.no - 1);
        EXPECT_EQ(frm.chbPlot_Ch2_Sign->isChecked(), c.sign) << c.no;
        // Both the statistics grid and the data grid get a CH2 header in column 2.
        EXPECT_EQ(stats().cell(0, 2), QStringLiteral("CH2"));
        EXPECT_EQ(stats().cell(3, 2), QString());
        EXPECT_EQ(frm.sgPlotData->grid()->cell(0, 2), QStringLiteral("CH2"));
    }
    // The check reads the record left by the last case, the alarm kind.
    EXPECT_EQ(plot.PlotChannelRegs[1].WatchMode, QStringLiteral("REG_SEE")) << "REG_ALM is read as REG_SEE";

    // An item without a usable number switches the channel off instead.
    frm.chbPlot_Ch3->setChecked(true);
    // An item whose brackets hold no number, so no tag can be read from it.
    frm.cbbPlot_Ch3->addItem(QStringLiteral("[] 无"));
    frm.cbbPlot_Ch3->setCurrentIndex(frm.cbbPlot_Ch3->count() - 1);
    // setCurrentIndex does not emit activated, so the signal is raised by hand to run the choose
    // handler.
    emit frm.cbbPlot_Ch3->activated(frm.cbbPlot_Ch3->currentIndex());
    EXPECT_FALSE(frm.chbPlot_Ch3->isChecked());
    // Axis 2 belongs to CH3 and is hidden together with the channel.
    EXPECT_FALSE(chart().yVisible(2));
    // So does a channel switched on with nothing chosen in its list.
    frm.cbbPlot_Ch4->setCurrentIndex(-1);
    // Unchecking first makes the next setChecked(true) a real change, so the toggle handler runs;
    // with no item chosen it unchecks the box again.
    frm.chbPlot_Ch4->setChecked(false);
    frm.chbPlot_Ch4->setChecked(true);
    EXPECT_FALSE(frm.chbPlot_Ch4->isChecked());
}

// ---------------------------------------------------------------- depth

TEST_F(PlotWorld, DepthFromTheEditAndTheEnabledChannels) {
    // Speed samples take 2 bytes and position samples 4, so each row of CH1 and CH2 is 6 bytes.
    channels({{1, NoSpeed}, {2, NoPos}});
    frm.edtPlot_DataLen->setValue(10000);
    EXPECT_EQ(plot.PlotRowBytes, 6);
    // 10000 / 6 = 1666.67, floored to 1666 rows. The 4 leftover bytes are never requested.
    EXPECT_EQ(plot.PlotDepth, 1666);
    const TextGrid &data = *frm.sgPlotData->grid();
    // One header row plus 1666 data rows, numbered 0 to 1665 in column 0.
    EXPECT_EQ(data.rows(), 1667);
    EXPECT_EQ(data.cell(1, 0), QStringLiteral("0"));
    EXPECT_EQ(data.cell(1666, 0), QStringLiteral("1665"));

    // The stream of such a frame is 9,996 bytes: a drive that stays silent shows it.
    frm.btnPlot_Auto->click();
    // No reply is scripted, so the run stops, reporting 0 of 1666 × 6 = 9996 bytes.
    pass();
    ASSERT_FALSE(lines().isEmpty());
    EXPECT_EQ(lines().last(), kCaption + QStringLiteral("监控中止：收到数据0/9996个字节。"));

    struct Case {
        double typed, kept;
    } cases[] = {{25000, 20000}, {500, 1000}, {20000, 20000}, {1000, 1000}};
    for (const Case &c : cases) {
        // The value is set as text, as typed, so the edit's own range handling runs.
        frm.edtPlot_DataLen->setText(QString::number(c.typed));
        EXPECT_EQ(frm.edtPlot_DataLen->value(), c.kept) << c.typed;
    }

    frm.chbPlot_Ch1->setChecked(false);
    frm.chbPlot_Ch2->setChecked(false);
    // With no channel enabled the depth is 0 and the data grid keeps only its header row.
    EXPECT_EQ(plot.PlotDepth, 0);
    EXPECT_EQ(data.rows(), 1);
}

// ---------------------------------------------------------------- start

TEST_F(PlotWorld, StartIsRefusedWithoutChannelsOrControlRegister) {
    // chbPlot_Ch holds the four channel boxes. With all of them off the depth is 0, which start
    // refuses.
    for (QCheckBox *b : frm.chbPlot_Ch) b->setChecked(false);
    frm.btnPlot_Single->click();
    EXPECT_EQ(jobs.PlotRunning, 0);
    // Exactly one error line and nothing else.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].kind, LogKind::Error);
    EXPECT_EQ(log.lines[0].message, kCaption + QStringLiteral("：监控项数据长度为0，或者没有勾选任何一个通道。"));

    channels({{1, NoSpeed}});
    // Start needs the control register in ARR_WAV mode, restored below. REG_SEE makes it refuse
    // with a missing-record message.
    regs.PlotControlReg.WatchMode = QStringLiteral("REG_SEE");
    frm.btnPlot_Normal->click();
    EXPECT_EQ(jobs.PlotRunning, 0);
    EXPECT_EQ(log.lines.back().message, kCaption + QStringLiteral("：没找到与实时监控控制相关的寄存器信息记录！"));

    // No link after the connect attempt: dropped without a word.
    regs.PlotControlReg.WatchMode = QStringLiteral("ARR_WAV");
    // With the link down, start tries to connect, and the link stays down afterwards.
    link.Linked = 0;
    const size_t before = log.lines.size();
    frm.btnPlot_Auto->click();
    // connects counts the attempts made by the three start clicks in this test.
    EXPECT_EQ(connects, 3);
    EXPECT_EQ(jobs.PlotRunning, 0);
    // No log line and no request bytes, because the run never began.
    EXPECT_EQ(log.lines.size(), before);
    EXPECT_TRUE(port.writes.empty());
}

// ------------------------------------------------------------ auto run

TEST_F(PlotWorld, AutomaticRunAcquiresDecodesAndDraws) {
    channels({{1, NoSpeed}});
    // One 2-byte channel, so 1000 bytes give 500 rows.
    frm.edtPlot_DataLen->setValue(1000);
    ASSERT_EQ(plot.PlotDepth, 500);
    // The scripted port reports the read as taking 12345 µs, which the caption shows as 12.345ms.
    port.readMicros = 12345;

    frm.btnPlot_Auto->click();
    EXPECT_EQ(jobs.PlotRunning, 1);
    EXPECT_EQ(plot.PlotMode, pmAuto);
    EXPECT_EQ(lines().last(), QStringLiteral("启动") + kCaption + QStringLiteral("（自动触发）..."));
    EXPECT_EQ(frm.btnPlot_Auto->text(), QStringLiteral("停 止"));
    EXPECT_EQ(frm.stpnPlot_State->caption(), QStringLiteral("自动触发"));
    // During a run the other start buttons and every setting that shapes the frame are disabled.
    for (QWidget *w : std::initializer_list<QWidget *>{frm.btnPlot_Single, frm.btnPlot_Normal, frm.chbPlot_Ch1,
                                                       frm.cbbPlot_Ch1, frm.edtPlot_DataLen, frm.cbbPlot_TrgCh,
                                                       frm.chbPlot_Monitor})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    // Values 0..9 repeated, the first one 0xFFFE (-2: the channel is signed).
    std::vector<int> v;
    for (int i = 0; i < 500; ++i) v.push_back(i % 10);
    // As a signed 16-bit word 0xFFFE is -2, and the speed kind is signed (see the sign cases), so
    // it decodes as -2.
    v[0] = 0xFFFE;
    port.reply(words(v));
    pass();

    ASSERT_EQ(port.writes.size(), 1u);
    // The one request is a Modbus write of 6 registers (12 data bytes) at 0x0400 to unit 1,
    // followed by its CRC. The last two data bytes, 01 F4, are the depth 500.
    EXPECT_EQ(hexText(port.writes[0]),
              hexText(withCrc(hexBytes("01 10 04 00 00 06 0C 00 01 01 00 00 00 00 00 00 00 01 F4"))));
    EXPECT_EQ(frm.stpnPlot_DataLen->caption(), QStringLiteral("数据=  1000bytes"));
    // The elapsed caption is the port's read time. FrameTimeMs, 12.286, is a separate figure, and
    // it is the one the X axis and the time total use.
    EXPECT_EQ(frm.stpnPlot_XTime->caption(), QStringLiteral("耗时=   12.345ms"));
    EXPECT_DOUBLE_EQ(plot.FrameTimeMs(), 12.286);
    // The running total of samples over all frames of the run: 500 after one frame.
    EXPECT_EQ(frm.stpnPlot_TotalDataNB->caption(), QStringLiteral("共500"));
    EXPECT_EQ(frm.stpnPlot_TotalXTime->caption(), QStringLiteral("共12.286"));
    // The channel record shows the frame's last sample: index 499 reads 499 % 10 = 9.
    EXPECT_EQ(plot.PlotChannelRegs[0].Value, 9);
    EXPECT_EQ(plot.PlotChannelRegs[0].ValueHex, QStringLiteral("0009"));

    // The trace: 500 points over [0, T].
    ASSERT_EQ(chart().count(0), 500);
    // Sample 13 is 13 % 10 = 3.
    EXPECT_EQ(chart().yAt(0, 0), -2);
    EXPECT_EQ(chart().yAt(0, 13), 3);
    EXPECT_EQ(chart().xAt(0, 0), 0);
    // Points are spread evenly over [0, T], so sample i sits at i × 12.286 / 499 and the last one
    // lands exactly on T.
    EXPECT_EQ(chart().xAt(0, 499), 12.286);
    // With auto span the X span edit takes the frame time.
    EXPECT_EQ(frm.edtPlot_X_Span->value(), 12.286);
    EXPECT_DOUBLE_EQ(chart().xSpan(), 12.286);

    // Statistics of the frame, then of two frames.
    const double mean = (4.5 * 500 - 2) / 500;
    EXPECT_EQ(stats().cell(1, 1), formatG(mean));
    // Statistics rows: 1 mean, 2 span (9 - (-2) = 11), 3 minimum, 4 maximum, 5 history span, 6
    // history minimum, 7 history maximum.
    EXPECT_EQ(stats().cell(2, 1), QStringLiteral("11"));
    EXPECT_EQ(stats().cell(3, 1), QStringLiteral("-2"));
    EXPECT_EQ(stats().cell(4, 1), QStringLiteral("9"));
    EXPECT_EQ(stats().cell(5, 1), QStringLiteral("11"));
    // Auto span copies the span and the minimum into CH1's range edits.
    EXPECT_EQ(frm.edtPlot_CH1_Span->value(), 11);
    EXPECT_EQ(frm.edtPlot_CH1_Min->value(), -2);

    // Second frame with 20 as its first sample: the frame's range becomes 0..20, while the history
    // keeps -2 from the first frame.
    v[0] = 20;
    port.reply(words(v));
    pass();
    EXPECT_EQ(frm.stpnPlot_TotalDataNB->caption(), QStringLiteral("共1000"));
    EXPECT_EQ(chart().count(0), 500) << "without history each frame replaces the trace";
    EXPECT_EQ(stats().cell(3, 1), QStringLiteral("0"));
    EXPECT_EQ(stats().cell(4, 1), QStringLiteral("20"));
    EXPECT_EQ(stats().cell(6, 1), QStringLiteral("-2"));
    EXPECT_EQ(stats().cell(7, 1), QStringLiteral("20"));
    EXPECT_EQ(port.writes[1], port.writes[0]) << "the same block for every frame of a run";

    // Clicking Auto again during the run stops it and restores the idle text and the enabled
    // controls.
    frm.btnPlot_Auto->click();
    EXPECT_EQ(jobs.PlotRunning, 0);
    EXPECT_EQ(lines().last(), kCaption + QStringLiteral("（自动触发）停止。"));
    EXPECT_EQ(frm.btnPlot_Auto->text(), QStringLiteral("自 动"));
    EXPECT_EQ(frm.stpnPlot_State->caption(), QStringLiteral(" 停 止 "));
    EXPECT_TRUE(frm.btnPlot_Single->isEnabled());
    EXPECT_TRUE(frm.chbPlot_Ch1->isEnabled());
    // After the stop, a further turn of the job writes no request.
    pass();
    EXPECT_EQ(port.writes.size(), 2u) << "a stopped run asks for nothing";
}

TEST_F(PlotWorld, AnotherPageInFrontPausesTheRun) {
    channels({{1, NoSpeed}});
    frm.edtPlot_DataLen->setValue(1000);
    frm.btnPlot_Auto->click();
    // With the parameters page in front, the run stays registered but sends no request.
    frm.rzbtnPrmsClick();
    pass();
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(jobs.PlotRunning, 1);
    // Back on the plot page, the frame is requested and the scripted reply is drawn.
    frm.rzbtnPlotClick();
    port.reply(words(repeat({1}, 500)));
    pass();
    EXPECT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(frm.stpnPlot_TotalDataNB->caption(), QStringLiteral("共500"));
}

// ------------------------------------------------------ short streams

TEST_F(PlotWorld, ShortStreamsAreToleratedUpToTheErrorLength) {
    channels({{1, NoPos}});   // 4-byte samples: 250 rows of 1000 bytes
    frm.edtPlot_DataLen->setValue(1000);
    // Error length: up to 100 missing bytes are still accepted.
    frm.edtPlot_ErrLen->setValue(100);
    frm.btnPlot_Auto->click();
    QByteArray stream;
    // Every 4-byte row reads 7.
    for (int i = 0; i < 250; ++i) stream += hexBytes("00 07 00 00");
    // 900 bytes are 225 whole rows, 100 short of 1000, which is exactly at the tolerance.
    port.reply(stream.left(900));   // exactly E - D bytes
    pass();
    EXPECT_EQ(jobs.PlotRunning, 1);
    ASSERT_EQ(chart().count(0), 250);
    // Row 224 is the last one received; rows from 225 on are filled with zeros.
    EXPECT_EQ(chart().yAt(0, 224), 7);
    EXPECT_EQ(chart().yAt(0, 225), 0) << "missing bytes read as zero";
    EXPECT_EQ(frm.stpnPlot_TotalDataNB->caption(), QStringLiteral("共250"));
}

TEST_F(PlotWorld, ShortStreamsStopTheRunAndDropTheLink) {
    // Each case is a reply, or a port failure, that must stop the run, drop the link and log one
    // error. The second and third are 5-byte Modbus exception frames (function 0x90, code 02) from
    // units 1 and 2. Only the one from unit 1, the unit these requests address, gets the
    // illegal-address wording.
    struct Case {
        QByteArray reply;
        bool fail;
        QString message;
    } cases[] = {
        {QByteArray(899, '\0'), false, kCaption + QStringLiteral("监控中止：收到数据899/1000个字节。")},
        {withCrc(hexBytes("01 90 02")), false, kCaption + QStringLiteral("监控中止不合法数据地址：收到数据5/1000个字节。")},
        {withCrc(hexBytes("02 90 02")), false, kCaption + QStringLiteral("监控中止：收到数据5/1000个字节。")},
        {QByteArray(), true, kCaption + QStringLiteral("监控中止：收到数据0/1000个字节。")},
    };
    channels({{1, NoSpeed}});
    frm.edtPlot_DataLen->setValue(1000);
    for (const Case &c : cases) {
        // The previous case dropped the link and may have closed the port, so both are set up
        // again before the next start.
        link = LinkState();
        link.Linked = 1;
        if (!port.isOpen()) port.open();
        log.clear();
        frm.btnPlot_Auto->click();
        ASSERT_EQ(jobs.PlotRunning, 1);
        if (c.fail)
            port.replyFailure();
        else
            port.reply(c.reply);
        // The job is called directly, so exactly one acquisition runs.
        plot.JobPlotAcquire();
        // Two lines: the start line, then the stop error of kind ErrorRdPlotNum.
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[1].kind, LogKind::ErrorRdPlotNum);
        EXPECT_EQ(log.lines[1].message, c.message);
        EXPECT_EQ(jobs.PlotRunning, 0);
        EXPECT_EQ(frm.stpnPlot_State->caption(), QStringLiteral(" 中 断 "));
        EXPECT_EQ(frm.btnPlot_Auto->text(), QStringLiteral("自 动"));
        EXPECT_EQ(link.LinkLost, 1);
        // Only the failed read counts as a communication failure; short and exception replies do
        // not.
        EXPECT_EQ(link.CommFailCount, c.fail ? 1 : 0);
    }
}

TEST_F(PlotWorld, TheLargestStreamFitsTheBuffers) {
    // Four 2-byte channels and a depth edit of 20,000 bytes: 2,500 rows of 8 bytes.
    channels({{1, NoSpeed}, {2, NoCurr}, {3, NoAlarm}, {4, NoSigned}});
    frm.edtPlot_DataLen->setValue(20000);
    // 20000 / 8 = 2500 rows, the largest edit over four 2-byte channels.
    ASSERT_EQ(plot.PlotDepth, 2500);
    frm.btnPlot_Auto->click();
    std::vector<int> v;
    // Row i holds 10i + c in channel c, so the last row reads 24990 + c, which fits a signed
    // 16-bit word.
    for (int i = 0; i < 2500; ++i)
        for (int c = 0; c < 4; ++c) v.push_back(10 * i + c);
    port.reply(words(v));
    pass();
    ASSERT_EQ(port.writes.size(), 1u);
    // mid(7, 12) skips the 7 header bytes (unit, function, address, register count, byte count)
    // and keeps the 12 data bytes before the CRC. They end in 09 C4, the depth 2500.
    EXPECT_EQ(port.writes[0].mid(7, 12), hexBytes("00 0F 01 00 02 00 01 06 02 10 09 C4"));
    EXPECT_EQ(jobs.PlotRunning, 1);
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(chart().count(k), 2500);
        EXPECT_EQ(chart().yAt(k, 2499), 24990 + k);
    }
}

// ------------------------------------------------------------ triggers

TEST_F(PlotWorld, SingleModeDrawsTheFirstTriggeredFrameThenStops) {
    channels({{1, NoSpeed}});
    frm.edtPlot_DataLen->setValue(1000);
    // History is ticked before a single run; starting in single mode clears it.
    frm.chbPlot_Monitor->setChecked(true);
    frm.btnPlot_Single->click();
    EXPECT_FALSE(frm.chbPlot_Monitor->isChecked()) << "single runs have no history";
    EXPECT_EQ(lines().last(), QStringLiteral("启动") + kCaption + QStringLiteral("（单次触发）..."));

    port.reply(words(repeat({0, 0, 0}, 500)));   // no trigger: counted, not drawn
    pass();
    EXPECT_EQ(jobs.PlotRunning, 1);
    // A frame with no trigger is counted in the total but leaves the chart empty.
    EXPECT_EQ(chart().count(0), 0);
    EXPECT_EQ(frm.stpnPlot_TotalDataNB->caption(), QStringLiteral("共500"));

    port.reply(words(repeat({0, 5, 0xFFFB}, 500)));   // 0, 5, -5: the upper trigger at the second sample
    pass();
    EXPECT_EQ(chart().count(0), 500);
    // The first triggered frame ends a single run.
    EXPECT_EQ(jobs.PlotRunning, 0);
    EXPECT_EQ(frm.btnPlot_Auto->text(), QStringLiteral("自 动"));
    EXPECT_EQ(frm.stpnPlot_State->caption(), QStringLiteral(" 停 止 "));
    EXPECT_EQ(lines().last(), QStringLiteral("实时波形：通道1发生了上限触发，停止") + kCaption + QStringLiteral("（触发方式）。"));
    EXPECT_EQ(frm.stpnPlot_TrgVal->caption(), QStringLiteral("触发值= 5"));
    EXPECT_EQ(frm.stpnPlot_TrgCh->caption(), QStringLiteral("CH1上限触发"));
    // The trigger read-outs and the upper limit edit take CH1's chart colour.
    EXPECT_EQ(frm.stpnPlot_TrgCh->fillColor(), chart().channelColor(0));
    EXPECT_EQ(frm.edtPlot_TrgValHigh->palette().color(QPalette::Base), chart().channelColor(0));
}

TEST_F(PlotWorld, NormalModeDrawsTriggeredFramesAndKeepsRunning) {
    channels({{1, NoSpeed}, {2, NoCurr}});
    frm.edtPlot_DataLen->setValue(1000);   // 4-byte rows, 250 of them
    // Trigger channel index 1 is CH2.
    frm.cbbPlot_TrgCh->setCurrentIndex(1);
    frm.edtPlot_TrgValHigh->setValue(1.9);
    // Limits of ±1.9. The frame below shows the upper one acting as 1.
    frm.edtPlot_TrgValLow->setValue(-1.9);
    frm.btnPlot_Normal->click();
    // Builds 250 rows with CH1 = 7 and CH2 = 0, except CH2 at row 3, which takes ch2First.
    auto rows = [](int ch2First) {
        std::vector<int> v;
        for (int i = 0; i < 250; ++i) {
            v.push_back(7);                        // CH1
            v.push_back(i == 3 ? ch2First : 0);    // CH2, the trigger channel
        }
        return words(v);
    };
    // CH2 stays at 0: no trigger and nothing drawn.
    port.reply(rows(0));
    pass();
    EXPECT_EQ(chart().count(1), 0);
    port.reply(rows(1));   // the limit 1.9 counts as 1
    pass();
    EXPECT_EQ(chart().count(1), 250);
    EXPECT_EQ(chart().count(0), 250);
    // Unlike single mode, the run continues after a trigger.
    EXPECT_EQ(jobs.PlotRunning, 1);
    EXPECT_EQ(frm.stpnPlot_TrgCh->caption(), QStringLiteral("CH2上限触发"));
    EXPECT_EQ(frm.stpnPlot_TrgVal->caption(), QStringLiteral("触发值= 1"));
    EXPECT_EQ(lines().last(), QStringLiteral("启动") + kCaption + QStringLiteral("（正常触发）...")) << "no line in normal mode";

    // The Auto button also stops a normal run.
    frm.btnPlot_Auto->click();
    EXPECT_EQ(lines().last(), kCaption + QStringLiteral("（正常触发）停止。"));

    // The trigger channel switched off: nothing is ever drawn, the totals still grow.
    frm.chbPlot_Ch2->setChecked(false);
    // With only CH1 on, 1000 bytes give 500 two-byte samples. The trigger channel is off, so no
    // sample can trigger.
    frm.btnPlot_Normal->click();
    port.reply(words(repeat({9, 9, 9}, 500)));
    pass();
    EXPECT_EQ(chart().count(0), 0);
    EXPECT_EQ(frm.stpnPlot_TotalDataNB->caption(), QStringLiteral("共500"));
}

// ------------------------------------------------------------- drawing

class Drawing : public PlotWorld {
protected:
    // Starts with CH1 bound, all statistics zeroed and fresh filter states. CH1's history holds
    // the reset pair, 2147483647 as minimum and -2147483648 as maximum, so the first drawn frame
    // replaces both.
    void SetUp() override {
        PlotWorld::SetUp();
        channels({{1, NoSpeed}});
        for (RegisterRecord &r : plot.PlotChannelRegs) r.Min = r.Max = r.HistMin = r.HistMax = 0;
        plot.PlotChannelRegs[0].HistMin = 2147483647.0;
        plot.PlotChannelRegs[0].HistMax = -2147483648.0;
        for (KalmanState &s : plot.PlotChannelKalman) KalmanInit(s);
    }
    // Loads values into CH1's buffer and draws them. t is the frame's time and s the total time so
    // far, which places the frame on the X axis in history mode.
    void frame(std::initializer_list<double> values, double t = 10, double s = 10) {
        plot.PlotFrameSamples = int(values.size());
        std::copy(values.begin(), values.end(), plot.PlotBuffers[0].begin());
        plot.DrawPlotFrame(t, s);
    }
    // The drawn Y values of channel k, in order.
    std::vector<double> trace(int k = 0) {
        std::vector<double> v;
        for (int i = 0; i < chart().count(k); ++i) v.push_back(chart().yAt(k, i));
        return v;
    }
};

TEST_F(Drawing, FrameAndHistoryStatistics) {
    // {3, 7, 5}: mean 5, span 7 - 3 = 4.
    frame({3, 7, 5});
    EXPECT_EQ(stats().cell(1, 1), QStringLiteral("5"));
    EXPECT_EQ(stats().cell(2, 1), QStringLiteral("4"));
    EXPECT_EQ(stats().cell(3, 1), QStringLiteral("3"));
    EXPECT_EQ(stats().cell(4, 1), QStringLiteral("7"));
    // {1, 2, 2}: the frame range is 1..2 and the history range 1..7, so the history span is 6.
    frame({1, 2, 2});
    EXPECT_EQ(stats().cell(3, 1), QStringLiteral("1"));
    EXPECT_EQ(stats().cell(4, 1), QStringLiteral("2"));
    EXPECT_EQ(stats().cell(5, 1), QStringLiteral("6"));
    EXPECT_EQ(stats().cell(6, 1), QStringLiteral("1"));
    EXPECT_EQ(stats().cell(7, 1), QStringLiteral("7"));
    EXPECT_EQ(stats().cell(1, 2), QString()) << "a channel that is off is not written";
}

// The history of a channel starts from its first drawn frame, also far
// beyond the 32-bit reset values; a channel with nothing drawn since its
// reset leaves its range edits alone.
TEST_F(Drawing, HistoryStartsFromTheFirstFrameNear3e38) {
    // Auto span must be on so that CH1's range edits follow each frame.
    ASSERT_TRUE(frm.chbPlot_AutoSpan->isChecked());
    // CH2 is off and its history reset; its edits must keep the values typed below.
    RegisterRecord &idle = plot.PlotChannelRegs[1];   // CH2: off, reset
    idle.HistMin = 2147483647.0;
    idle.HistMax = -2147483648.0;
    frm.edtPlot_CH2_Min->setValue(7);
    frm.edtPlot_CH2_Span->setValue(9);
    const struct {
        std::vector<double> frame;
        const char *lo, *hi;
    } cases[] = {{{3e38, 3.1e38}, "3E38", "3.1E38"}, {{-3e38, -2.9e38}, "-3E38", "-2.9E38"}, {{5, 6}, "5", "6"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lo);
        RegisterRecord &r = plot.PlotChannelRegs[0];
        // Each case starts a fresh history, so rows 6 and 7 equal the frame's own extremes, even
        // beyond the 32-bit reset values.
        r.HistMin = 2147483647.0;
        r.HistMax = -2147483648.0;
        plot.PlotFrameSamples = int(c.frame.size());
        std::copy(c.frame.begin(), c.frame.end(), plot.PlotBuffers[0].begin());
        plot.DrawPlotFrame(10, 10);
        EXPECT_EQ(stats().cell(6, 1), QString::fromLatin1(c.lo));
        EXPECT_EQ(stats().cell(7, 1), QString::fromLatin1(c.hi));
        // Every frame is ascending, so its first value is the minimum the edit takes.
        EXPECT_EQ(frm.edtPlot_CH1_Min->value(), c.frame.front());
    }
    EXPECT_EQ(frm.edtPlot_CH2_Min->value(), 7);
    EXPECT_EQ(frm.edtPlot_CH2_Span->value(), 9);
}

TEST_F(Drawing, HistoryAppendsAfterTheTotalTime) {
    // Empty trace, history ticked and X tracking on, so frames add up instead of replacing each
    // other.
    chart().clearChannel(0);
    frm.chbPlot_Monitor->setChecked(true);
    chart().setXTracking(0, true);
    frame({1, 2, 3}, 10, 10);
    // With a total time of 20 the second frame spans 10..20, starting where the first one ended.
    frame({4, 5, 6}, 10, 20);
    ASSERT_EQ(chart().count(0), 6);
    EXPECT_EQ(chart().xAt(0, 3), 10);
    EXPECT_EQ(chart().xAt(0, 5), 20);
    // The statistics cover all six held points: 21 / 6 = 3.5.
    EXPECT_EQ(stats().cell(1, 1), QStringLiteral("3.5"));
    EXPECT_EQ(chart().xMax(), 20) << "the time axis follows the newest point";
}

TEST_F(Drawing, ArithmeticThenFilterOrBitMode) {
    // Math option 1 with operand 100: 10 + 100 = 110 goes into the filter.
    frm.cbbPlot_Ch1_Math->setCurrentIndex(1);   // 加
    frm.edtPlot_Ch1_Math->setValue(100);
    frm.cbbPlot_CH1_OperOpt->setCurrentIndex(1);
    frm.chbPlot_CH1_BitEn->setChecked(true);     // the filter wins
    frame({10, 10});
    KalmanState k;
    KalmanInit(k);
    // The expected values come from the same filter steps on a fresh state with the same two
    // parameters.
    const double first = KalmanStep(k, 110, 0.0001, 0.0005);
    const double second = KalmanStep(k, 110, 0.0001, 0.0005);
    EXPECT_EQ(trace(), (std::vector<double>{first, second}));
    frame({10});
    EXPECT_EQ(trace(), (std::vector<double>{KalmanStep(k, 110, 0.0001, 0.0005)})) << "the filter carries its state";

    // Filter and math off, so bit mode acts alone.
    frm.cbbPlot_CH1_OperOpt->setCurrentIndex(0);
    frm.cbbPlot_Ch1_Math->setCurrentIndex(0);
    frm.edtPlot_CH1_BitMask->setValue(1);
    frm.edtPlot_CH1_BitShift->setValue(3);
    // Mask 1 and shift 3 give (v >> 3) & 1. So 8 → 1, 7 → 0, and -1 → 1, because the shift keeps
    // the sign bits.
    frame({8, 7, -1});
    EXPECT_EQ(trace(), (std::vector<double>{1, 0, 1}));
}

TEST_F(Drawing, SamplesSpreadOverTheSpanAndAxesFollowTheEdits) {
    // With auto span off, the X span comes from the edit.
    frm.chbPlot_AutoSpan->setChecked(false);
    frm.edtPlot_X_Span->setValue(40);
    // Five samples over 40: sample i sits at i × 40 / 4, so sample 2 is at 20 and sample 4 at 40.
    frame({1, 2, 3, 4, 5});
    EXPECT_EQ(chart().xAt(0, 4), 40);
    EXPECT_EQ(chart().xAt(0, 2), 20);
    EXPECT_EQ(chart().xSpan(), 40);
    // A channel whose axis does not track takes its minimum and zoomed span from the edits.
    chart().setYTracking(0, false);
    frm.edtPlot_CH1_Min->setValue(-5);
    frm.edtPlot_CH1_Span->setValue(80);
    // With span 80 and this scale, the axis span comes out as 40.
    frm.edtPlot_CH1_SpanScale->setValue(300);
    frame({1, 2});
    EXPECT_EQ(chart().yMin(0), -5);
    EXPECT_EQ(chart().ySpan(0), 40);
}

// The range page's 最小 and 量程 edits, filled from each frame's history:
// a number is drawn from its start with its sign and leading digit, in the
// exponent form far from 1 (a tiny range never reads 0), cut with "…" and
// whole on hover when too long, and keeps its value; a typed range still
// sets the axis.
TEST_F(Drawing, RangeEditsShowTheStartAndMagnitudeOfEveryRange) {
    // The window is shown at design size on the range page so that the edits are laid out and
    // painted.
    frm.resize(1024, 768);
    frm.pgcOper->setActivePage(frm.tsPlotOpt);
    frm.pgcPlotOpt->setActivePage(frm.tsPlotOpt_Range);
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    // A few event passes let pending layout settle before the edits are measured.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    NumEdit *const min = frm.edtPlot_CH1_Min, *const span = frm.edtPlot_CH1_Span;
    ASSERT_TRUE(min->isVisible() && span->isVisible());

    // The first nonzero digit of a text, for comparing the leading digit of the drawn and the full
    // form whatever the notation.
    const auto firstDigit = [](const QString &t) {
        for (QChar c : t)
            if (c >= u'1' && c <= u'9') return c;
        return QChar();
    };
    // Sends a tooltip help event at the edit's centre and returns the tooltip then shown, or an
    // empty string if none.
    const auto hover = [](NumEdit *e) {
        QToolTip::hideText();
        const QPoint at = e->rect().center();
        QHelpEvent h(QEvent::ToolTip, at, e->mapToGlobal(at));
        QApplication::sendEvent(e, &h);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const struct {
        std::vector<double> frame;
        const char *minExp, *spanExp;   // the exponent each edit must show; null: plain
    } cases[] = {
        {{0, 12.5}, nullptr, nullptr},
        {{3e38, 3.1e38}, "E38", "E37"},
        {{-3.4028234663852886e38, -3e38}, "E38", "E37"},
        {{2e-8, 1.7e-7}, "E-8", "E-7"},
        {{-2.5e-7, -2.5e-7}, "E-7", nullptr},   // a zero span
    };
    // Counts the values whose drawn text was shortened, proving that the ellipsis branch ran at
    // least once.
    int cut = 0;
    for (const auto &c : cases) {
        plot.PlotChannelRegs[0].HistMin = 2147483647.0;   // a fresh history
        plot.PlotChannelRegs[0].HistMax = -2147483648.0;
        plot.PlotFrameSamples = int(c.frame.size());
        std::copy(c.frame.begin(), c.frame.end(), plot.PlotBuffers[0].begin());
        plot.DrawPlotFrame(10, 10);
        // The edits must take the minimum lo and the span hi - lo. In the last case the span is
        // zero, so that edit must draw 0.
        const double lo = *std::min_element(c.frame.begin(), c.frame.end());
        const double hi = *std::max_element(c.frame.begin(), c.frame.end());
        for (auto [e, v, exp] : {std::tuple{min, lo, c.minExp}, std::tuple{span, hi - lo, c.spanExp}}) {
            SCOPED_TRACE(e->objectName().toStdString() + " " + formatG(v).toStdString());
            const QString whole = e->text();
            // Whatever is drawn, the numeric value must match to about 14 significant digits.
            EXPECT_NEAR(e->value(), v, std::abs(v) * 1e-14) << "the value stays whole";
            const DrawnText drawn = drawnBy(*e);
            EXPECT_FALSE(drawn.clipped);
            if (v == 0) {
                EXPECT_EQ(drawn.text, QStringLiteral("0"));
                continue;
            }
            EXPECT_EQ(drawn.text.startsWith(u'-'), v < 0) << drawn.text.toStdString();
            EXPECT_EQ(firstDigit(drawn.text), firstDigit(formatG(v))) << drawn.text.toStdString();
            if (exp)
                EXPECT_TRUE(drawn.text.contains(QLatin1String(exp))) << drawn.text.toStdString();
            else
                EXPECT_FALSE(drawn.text.contains(u'E')) << drawn.text.toStdString();
            // A drawn text that differs from the edit's text was shortened to fit its width.
            if (drawn.text != whole) {
                ++cut;
                EXPECT_TRUE(drawn.text.endsWith(QStringLiteral("…"))) << drawn.text.toStdString();
                EXPECT_EQ(hover(e), whole);
            }
        }
    }
    QToolTip::hideText();
    EXPECT_GT(cut, 0) << "no range was too long for its edit";

    // Typed ranges, an exponent among them, set the axis of a channel that
    // does not track.
    frm.chbPlot_AutoSpan->setChecked(false);
    chart().setYTracking(0, false);
    for (auto [e, typed] : {std::pair{min, "-40"}, std::pair{span, "2.5E-7"}}) {
        // The selection makes the typed keys replace the whole text.
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, QString::fromLatin1(typed));
        EXPECT_EQ(e->text(), QString::fromLatin1(typed));
    }
    frm.btnPlot_CH1_RstRange->setFocus();
    frame({1, 2});
    EXPECT_EQ(chart().yMin(0), -40);
    // The span is parsed from the text "2.5E-7", so it is compared as a double.
    EXPECT_DOUBLE_EQ(chart().ySpan(0), 2.5e-7);
    frm.hide();
}

TEST_F(PlotWorld, ColoursFollowThePlotChannels) {
    for (int k = 0; k < 4; ++k) {
        // Each channel box and value panel takes the chart colour of its channel.
        EXPECT_EQ(frm.chbPlot_Ch[size_t(k)]->palette().color(QPalette::Window), chart().channelColor(k));
        EXPECT_EQ(frm.stpnPlot_ChVal[size_t(k)]->fillColor(), chart().channelColor(k));
    }
    frm.cbbPlot_TrgCh->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so it is raised to run the handler that colours the
    // trigger list.
    emit frm.cbbPlot_TrgCh->activated(2);
    EXPECT_EQ(frm.cbbPlot_TrgCh->palette().color(QPalette::Button), chart().channelColor(2));

    // The statistics grid: channel headers in the channel colours, the three
    // current rows on the info colour.
    choose(1, NoSpeed);
    frm.resize(1024, 768);
    frm.pgcOper->setActivePage(frm.tsPlotOpt);
    frm.pgcPlotOpt->setActivePage(frm.tsPlotState);
    frm.show();
    QCoreApplication::processEvents();
    GridView *g = frm.sgPlotState;
    // Moves the current row to 6, away from row 3, the cell sampled below.
    g->grid()->setCurrentRow(6);
    const QImage img = g->grab().toImage();
    QHeaderView *h = g->horizontalHeader();
    // A point 4 pixels in from the right and bottom of header section 1, CH1's column, inside the
    // fill and clear of the border.
    const QPoint inHeader(h->sectionViewportPosition(1) + h->sectionSize(1) - 4, h->height() - 4);
    EXPECT_EQ(img.pixelColor(h->viewport()->mapTo(g, inHeader)), chart().channelColor(0));
    const QRect cell = g->visualRect(g->model()->index(g->modelRow(3), 1));
    EXPECT_EQ(img.pixelColor(g->viewport()->mapTo(g, cell.bottomRight() - QPoint(2, 2))), clInfoBk);
    frm.hide();
}

// At the design size the four channel columns of the statistics share the
// grid's width and all lie in view; a statistic too long for its column is
// cut keeping its exponent, the same in every row (the three painted ones
// too), and shows whole on hover.
TEST_F(PlotWorld, StatisticsColumnsAllInViewAndCutAlike) {
    frm.resize(1024, 768);
    frm.pgcOper->setActivePage(frm.tsPlotOpt);
    frm.pgcPlotOpt->setActivePage(frm.tsPlotState);
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    GridView *g = frm.sgPlotState;
    // Each of the four channel columns is wider than zero and ends inside the viewport.
    for (int c = 1; c <= 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(g->colWidth(c), 0);
        EXPECT_LE(g->columnViewportPosition(c) + g->colWidth(c), g->viewport()->width());
    }

    // A value too long for a column at this size; its exponent tail must survive the cut.
    const QString value = QStringLiteral("1.19952230341732E-5");
    for (int r = 1; r <= 7; ++r) stats().setCell(r, 4, value);
    const QString shown = g->shownText(1, 4);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("E-5…"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("1.1"))) << shown.toStdString();
    // Rows 2 to 7 show the same cut text as row 1.
    for (int r = 2; r <= 7; ++r) EXPECT_EQ(g->shownText(r, 4), shown) << r;

    // A painted row draws that same text.
    const QRect cell = g->visualRect(g->model()->index(g->modelRow(3), 4));
    // Paints row 3, column 4 with a given text into a white image of the cell's size, using the
    // grid's own cell drawing.
    auto paint = [&](const QString &text) {
        stats().setCell(3, 4, text);
        QImage img(cell.size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QStyleOptionViewItem o;
        o.rect = QRect(QPoint(0, 0), cell.size());
        o.font = g->font();
        o.widget = g;
        EXPECT_TRUE(g->drawCell(&p, o, 3, 4));
        return img;
    };
    // Equal images mean the painted row cuts the full value to exactly the shown text.
    EXPECT_EQ(paint(value), paint(shown));

    // Hovering the cut cell shows the whole value.
    stats().setCell(3, 4, value);
    QToolTip::hideText();
    const QPoint at = cell.center();
    // A tooltip event at the cell's centre, in viewport coordinates.
    QHelpEvent e(QEvent::ToolTip, at, g->viewport()->mapToGlobal(at));
    QApplication::sendEvent(g->viewport(), &e);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), value);
    QToolTip::hideText();
    frm.hide();
}

// With 历史 ticked the traces keep at most the cap of newest points; the
// oldest drop off the left, and the statistics cover what is held.
TEST_F(Drawing, HistoryKeepsTheNewestPointsUpToTheCap) {
    chart().clearChannel(0);
    frm.chbPlot_Monitor->setChecked(true);
    chart().setXTracking(0, true);
    const int n = PlotMonitor::kMaxPlotDepth;
    // Enough full-depth frames to pass the point cap by three frames.
    const int frames = PlotChart::kMaxPoints / n + 3;
    double total = 0;
    for (int f = 0; f < frames; ++f) {
        plot.PlotFrameSamples = n;
        // Frame f holds f, f+1, f+2 repeating, so the last frame's maximum is frames - 1 + 2.
        for (int i = 0; i < n; ++i) plot.PlotBuffers[0][size_t(i)] = f + i % 3;
        if (f == 0) plot.PlotBuffers[0][7] = -500;   // the one low value, in the first frame
        total += 10;
        // The total time grows by 10 per frame, so frame f ends at 10(f + 1).
        plot.DrawPlotFrame(10, total);
        ASSERT_LE(chart().count(0), PlotChart::kMaxPoints) << "frame " << f;
    }
    const int held = chart().count(0);
    // Beside the cap, a frame's first point shares its X with the previous
    // frame's last one; the two go together.
    EXPECT_GE(held, PlotChart::kMaxPoints - 1);
    EXPECT_EQ(chart().xAt(0, held - 1), total) << "the newest point is kept";
    // By time, every point older than the last cap's worth of frames has been dropped.
    EXPECT_GE(chart().xAt(0, 0), total - 10.0 * PlotChart::kMaxPoints / n) << "the oldest went";

    std::vector<double> y(static_cast<size_t>(held));
    for (int i = 0; i < held; ++i) y[size_t(i)] = chart().yAt(0, i);
    const double low = *std::min_element(y.begin(), y.end());
    EXPECT_EQ(stats().cell(3, 1), formatG(low));
    // The maximum comes from the last frame: frames + 1.
    EXPECT_EQ(stats().cell(4, 1), formatG(frames - 1 + 2));
    EXPECT_NEAR(stats().cell(1, 1).toDouble(), std::accumulate(y.begin(), y.end(), 0.0) / held, 1e-9);
    EXPECT_EQ(stats().cell(6, 1), QStringLiteral("-500")) << "the history minimum keeps what went";
}

// CH1 and CH2 are shown in the upper half of the data view, CH3 and CH4 in
// the lower half, each axis with its ticks in its own half.
TEST_F(PlotWorld, ChannelAxesShareTheHeightInTwoHalves) {
    QCustomPlot *plt = frm.pltPlot;
    // A fixed 800 × 400 viewport, so the pixel positions do not depend on the window size.
    plt->setViewport(QRect(0, 0, 800, 400));
    plt->replot();
    const QRect v = chart().dataView();
    // The middle of the data view, the boundary between the upper and lower halves.
    const double mid = v.top() + v.height() / 2.0;
    // Each case gives an axis, its side, minimum and span, and the pixels where its lower and
    // upper ends must land. bottom() + 1 is used because QRect::bottom is one pixel above the
    // edge.
    struct Case {
        int axis;
        QCPAxis::AxisType side;
        double min, span;
        double pixelOfMin, pixelOfTop;   // where min and min + span are drawn
    } cases[] = {
        {0, QCPAxis::atLeft, 10, 20, mid, double(v.top())},
        {1, QCPAxis::atRight, -5, 100, mid, double(v.top())},
        {2, QCPAxis::atLeft, 10, 20, double(v.bottom() + 1), mid},
        {3, QCPAxis::atRight, 0, -50, double(v.bottom() + 1), mid},   // a negative span: shown from min - 50 up to min
    };
    for (const Case &c : cases) {
        chart().setYMin(c.axis, c.min);
        chart().setYSpan(c.axis, c.span);
    }
    plt->replot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.axis);
        QCPAxis *y = chart().yAxis(c.axis);
        EXPECT_EQ(y->axisType(), c.side);
        EXPECT_EQ(chart().channelYAxis(c.axis), c.axis);
        // A negative span swaps the ends: min 0 with span -50 puts -50 at the bottom and 0 at the
        // top.
        const double lo = std::min(c.min, c.min + c.span), hi = std::max(c.min, c.min + c.span);
        EXPECT_NEAR(y->coordToPixel(lo), c.pixelOfMin, 1.0);
        EXPECT_NEAR(y->coordToPixel(hi), c.pixelOfTop, 1.0);
        ASSERT_FALSE(y->tickVector().isEmpty());
        // Every tick lies within its axis range, so the ticks stay inside the channel's half.
        for (double t : y->tickVector()) {
            EXPECT_GE(t, lo - 1e-9);
            EXPECT_LE(t, hi + 1e-9);
        }
    }
    EXPECT_EQ(chart().yMin(0), 10) << "the chart keeps the channel's own minimum and span";
    EXPECT_EQ(chart().ySpan(3), -50);
    // The cursor axis spans the whole height.
    EXPECT_NEAR(chart().yAxis(PlotChart::kCursorAxis)->coordToPixel(100), v.top(), 1.0);
    // The cursor axis maps 0..100 over the full height, from bottom edge to top.
    EXPECT_NEAR(chart().yAxis(PlotChart::kCursorAxis)->coordToPixel(0), v.bottom() + 1, 1.0);
}

// Every tick label of the four channel axes is drawn whole inside the data
// view's height, clear of the row above it (edit button, time read-out) and
// apart from every other label on its side, for the window's design size and
// a smaller one, with the usual and with extreme ranges.
TEST_F(PlotWorld, TickLabelsStayWholeInsideTheChartAndApart) {
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    QCustomPlot *plt = frm.pltPlot;
    // The size the window opens with is taken as its design size.
    const QSize design = frm.size();
    struct Range {
        double min, span;
    };
    const struct {
        const char *name;
        QSize window;
        Range ranges[4];
    } cases[] = {
        {"0..100", design, {{0, 100}, {0, 100}, {0, 100}, {0, 100}}},
        {"32-bit", design, {{-2147483648.0, 4294967295.0}, {0, 2147483647}, {-2147483648.0, 0}, {-1e9, 3e9}}},
        {"fractions and a reversed span", design, {{0, 0.001}, {-0.5, 1}, {100, -50}, {1e-6, 1e-6}}},
        {"smaller window", design - QSize(0, 200), {{0, 100}, {0, 100}, {-1000, 6000}, {0, 100}}},
    };
    // A child widget's rectangle in the chart's coordinates.
    const auto chartBox = [&](QWidget *w) { return QRect(w->mapTo(plt, QPoint(0, 0)), w->size()); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resizes the window and sets all four ranges before replotting.
        frm.resize(c.window);
        for (int a = 0; a < 4; ++a) {
            chart().setYMin(a, c.ranges[a].min);
            chart().setYSpan(a, c.ranges[a].span);
        }
        QCoreApplication::processEvents();
        plt->replot();
        const QRect view = chart().dataView();
        const QRect edit = chartBox(chart().editButton());
        const QRect readout = chartBox(frm.stbPlot_XStatus);
        QVector<QRect> sides[2];
        for (int a = 0; a < 4; ++a) {
            SCOPED_TRACE(a);
            const QVector<QRect> boxes = chart().tickLabelBoxes(a);
            EXPECT_GE(boxes.size(), 2);
            for (const QRect &b : boxes) {
                EXPECT_TRUE(plt->rect().contains(b)) << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
                EXPECT_GE(b.top(), view.top());
                EXPECT_LE(b.bottom(), view.bottom());
                EXPECT_FALSE(b.intersects(edit));
                EXPECT_FALSE(b.intersects(readout));
                // Axes 0 and 2 are on the left and 1 and 3 on the right, so the labels are grouped
                // by a % 2.
                sides[a % 2] << b;
            }
        }
        // Growing each box one pixel downward makes labels that merely touch count as overlapping,
        // so labels on the same side need at least one pixel of gap.
        for (const QVector<QRect> &side : sides)
            for (qsizetype i = 0; i < side.size(); ++i)
                for (qsizetype j = i + 1; j < side.size(); ++j)
                    EXPECT_FALSE(side[i].adjusted(0, 0, 0, 1).intersects(side[j]))
                        << side[i].y() << "+" << side[i].height() << " / " << side[j].y() << "+" << side[j].height();
    }
}

// The chart's own editor: each series' visibility and colour; closing it
// runs the plot's after-close handler, which recolours the controls.
TEST_F(PlotWorld, ChartEditorSetsColoursAndVisibilityAndItsCloseRecolours) {
    // The chart's edit button and its editor dialog are found by object name.
    auto *edit = frm.pltPlot->findChild<QToolButton *>(QStringLiteral("pltPlot_Edit"));
    ASSERT_NE(edit, nullptr);
    edit->click();
    auto *editor = frm.pltPlot->findChild<QDialog *>(QStringLiteral("pltPlotEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());

    // visible3 is the third series, CH3, which is chart index 2.
    auto *shown3 = editor->findChild<QCheckBox *>(QStringLiteral("visible3"));
    ASSERT_NE(shown3, nullptr);
    EXPECT_TRUE(shown3->isChecked());
    shown3->click();
    EXPECT_FALSE(chart().channelVisible(2));
    EXPECT_TRUE(chart().channelVisible(1));

    const QColor pick(10, 200, 30);
    // color2 is CH2's colour button. Accepting the colour dialog recolours the chart at once.
    editor->findChild<QPushButton *>(QStringLiteral("color2"))->click();
    auto *dialog = editor->findChild<QColorDialog *>(QStringLiteral("plotColorDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(pick);
    dialog->accept();
    EXPECT_EQ(chart().channelColor(1), pick);
    EXPECT_NE(frm.stpnPlot_Ch2Val->fillColor(), pick) << "the controls follow when the editor closes";

    // Trigger colours left by a run; the close handler resets them.
    setFill(frm.edtPlot_TrgValHigh, Qt::red);
    frm.stpnPlot_TrgCh->setFillColor(Qt::red);
    // OK closes the editor and runs the close handler: CH2's box, value panel and axis scale take
    // the new colour, and the trigger colours go back to the window and button-face defaults.
    QPushButton *ok = editor->findChild<QPushButton *>(QStringLiteral("ok"));
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    ok->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(frm.chbPlot_Ch2->palette().color(QPalette::Window), pick);
    EXPECT_EQ(frm.stpnPlot_Ch2Val->fillColor(), pick);
    EXPECT_EQ(chart().yScaleColor(1), pick);
    EXPECT_EQ(frm.edtPlot_TrgValHigh->palette().color(QPalette::Base), clWindow);
    EXPECT_EQ(frm.stpnPlot_TrgCh->fillColor(), clBtnFace);

    // Opened again it shows the chart as it is; closed by its window, the handler runs too.
    edit->click();
    // The reopened editor shows CH3 still hidden.
    EXPECT_FALSE(shown3->isChecked());
    frm.stpnPlot_TrgCh->setFillColor(Qt::red);
    editor->close();
    EXPECT_EQ(frm.stpnPlot_TrgCh->fillColor(), clBtnFace);
}

// The adaptive filter's Q of every channel takes decimals: the start-up
// 0.0001 stays, and the filter of CH3 and CH4 runs with it.
TEST_F(PlotWorld, FilterQEditsOfAllChannelsTakeDecimals) {
    NumEdit *q[4] = {frm.edtPlot_Ch1_Kalm_Q, frm.edtPlot_Ch2_Kalm_Q, frm.edtPlot_Ch3_Kalm_Q, frm.edtPlot_Ch4_Kalm_Q};
    QComboBox *filter[4] = {frm.cbbPlot_CH1_OperOpt, frm.cbbPlot_CH2_OperOpt, frm.cbbPlot_CH3_OperOpt,
                            frm.cbbPlot_CH4_OperOpt};
    // All four channels are bound so that each draws a trace.
    channels({{1, NoSpeed}, {2, NoSpeed}, {3, NoSpeed}, {4, NoSpeed}});
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q[k]->value(), 0.0001) << "CH" << k + 1;
        filter[k]->setCurrentIndex(1);
    }
    // Fresh filter states, so every channel's trace can be compared with one reference run.
    for (KalmanState &s : plot.PlotChannelKalman) KalmanInit(s);
    plot.PlotFrameSamples = 2;
    // Both samples of every channel are 10.
    for (auto &b : plot.PlotBuffers) b[0] = b[1] = 10;
    plot.DrawPlotFrame(10, 10);
    KalmanState k0;
    KalmanInit(k0);
    // Reference values: two filter steps from a fresh state with the start-up Q of 0.0001.
    const double first = KalmanStep(k0, 10, 0.0001, 0.0005), second = KalmanStep(k0, 10, 0.0001, 0.0005);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(chart().yAt(k, 0), first) << "CH" << k + 1;
        EXPECT_EQ(chart().yAt(k, 1), second) << "CH" << k + 1;
    }
    // Typed by the user.
    for (int k = 0; k < 4; ++k) {
        // Cleared first, so the typed keys form the whole text.
        q[k]->clear();
        QTest::keyClicks(q[k], QStringLiteral("0.25"));
        EXPECT_EQ(q[k]->value(), 0.25) << "CH" << k + 1;
    }
}

}  // namespace
