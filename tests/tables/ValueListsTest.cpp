// Row refresh and history, the register-info current value, stars and their
// counts, select-all, the watch-list buttons and the history reset.

#include "TablesWorld.h"
#include "Text.h"

#include <QCheckBox>
#include <QLabel>

#include <cstring>

using namespace kel;
using namespace kel::test;

namespace {

using ValueLists = TablesWorld;

const QString kCaption = QStringLiteral("参 数");

TEST_F(ValueLists, HistoryKeepsTheSmallestAndLargestValueRead) {
    for (uint16_t v : {5, 3, 7}) port.reply(readReply({v}));
    ASSERT_TRUE(t.RefreshGridRow(para(), 1, kCaption));
    EXPECT_EQ(para().cell(1, 7), "5");   // the first read fills both
    EXPECT_EQ(para().cell(1, 8), "5");
    EXPECT_TRUE(t.RefreshGridRow(para(), 1, kCaption));
    EXPECT_TRUE(t.RefreshGridRow(para(), 1, kCaption));
    EXPECT_EQ(para().cell(1, 3), "7");
    EXPECT_EQ(para().cell(1, 4), "0007");
    EXPECT_EQ(para().cell(1, 7), "3");
    EXPECT_EQ(para().cell(1, 8), "7");
    ASSERT_EQ(port.writes.size(), 3u);
    EXPECT_EQ(hexText(port.writes[0]), hexText(readRequest(0x10, 1)));
}

TEST_F(ValueLists, FloatAndSignedRowsShowTheirValues) {
    port.reply(readReply({0x0000, 0x3FC0}));   // 1.5, low register first
    EXPECT_TRUE(t.RefreshGridRow(para(), 4, kCaption));
    EXPECT_EQ(para().cell(4, 3), "1.5");
    EXPECT_EQ(para().cell(4, 4), "0000C03F");   // the single's bytes, lowest first
    EXPECT_EQ(para().cell(4, 7), "1.5");
    EXPECT_EQ(para().cell(4, 8), "1.5");
    EXPECT_EQ(hexText(port.writes[0]), hexText(readRequest(0x14, 2)));

    port.reply(readReply({0xFFFE}));   // -2
    EXPECT_TRUE(t.RefreshGridRow(para(), 2, kCaption));
    EXPECT_EQ(para().cell(2, 3), "-2");
    EXPECT_EQ(para().cell(2, 4), "FFFE");
    EXPECT_EQ(para().cell(2, 7), "-2");
}

// A float row's history starts from its first value, also beyond ±2^63,
// and is never shown as a stand-in bound.
TEST_F(ValueLists, FloatHistoryStartsFromTheFirstValueRead) {
    const struct {
        std::vector<float> reads;
        float lo, hi;
    } cases[] = {
        {{3.4e38f}, 3.4e38f, 3.4e38f},
        {{-1e38f}, -1e38f, -1e38f},   // (a single whose top byte is FF reads as 0)
        {{1e19f, 3.4e38f}, 1e19f, 3.4e38f},
        {{-1e19f, -1e38f, 2.5e-4f}, -1e38f, 2.5e-4f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reads.front());
        para().setCell(4, 7, QString());
        para().setCell(4, 8, QString());
        for (float v : c.reads) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            port.reply(readReply({uint16_t(bits & 0xFFFF), uint16_t(bits >> 16)}));   // low register first
            ASSERT_TRUE(t.RefreshGridRow(para(), 4, QStringLiteral("参数")));
        }
        EXPECT_EQ(para().cell(4, 7), formatG(double(c.lo)));
        EXPECT_EQ(para().cell(4, 8), formatG(double(c.hi)));
        if (c.reads.size() == 1 && c.lo > 0) {
            EXPECT_EQ(para().cell(4, 7), QStringLiteral("3.39999995214436E38"));
        }
    }
}

TEST_F(ValueLists, ArrayRowShowsListsAndNoHistory) {
    state().setCell(3, 7, "1");
    state().setCell(3, 8, "9");
    port.reply(readReply({1200, 1185, 1210, 0}));
    EXPECT_TRUE(t.RefreshGridRow(state(), 3, kCaption));
    EXPECT_EQ(state().cell(3, 3), "1200 1185 1210 0 ");
    EXPECT_EQ(state().cell(3, 4), "04B0 04A1 04BA 0000 ");
    EXPECT_EQ(state().cell(3, 7), "");
    EXPECT_EQ(state().cell(3, 8), "");
    EXPECT_EQ(info().cell(12, 1), "04B0 04A1 04BA 0000 ");
}

TEST_F(ValueLists, CurrentValueRowFollowsTheListRefreshed) {
    struct Case {
        TextGrid *grid;
        int row;
        const char *want;
    };
    info().setCell(12, 1, "old");
    const Case cases[] = {{&para(), 1, "42"}, {&state(), 1, "42"}, {&assign(), 1, ""}};
    for (const Case &c : cases) {
        port.reply(readReply({42}));
        EXPECT_TRUE(t.RefreshGridRow(*c.grid, c.row, kCaption));
        EXPECT_EQ(info().cell(12, 1), c.want);
    }
    // the common-parameter list also shows the history of its current row
    EXPECT_EQ(frm.lblAssignMonitor_HistVal->text(), "No.1： 42 to 42");
}

TEST_F(ValueLists, FailedReadLeavesTheRowAsItWas) {
    para().setCell(1, 3, "9");
    para().setCell(1, 7, "9");
    port.reply(hex("01 83 02 C0 F1"));   // exception: bad address
    EXPECT_FALSE(t.RefreshGridRow(para(), 1, kCaption));
    EXPECT_EQ(para().cell(1, 3), "9");
    EXPECT_EQ(para().cell(1, 7), "9");
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(ValueLists, RowsWithoutARegisterAreSkippedWithoutTraffic) {
    TextGrid &g = *frm.sgCmd->grid();
    g.setRows(2);
    g.clearRow(1);
    EXPECT_EQ(t.RefreshRowsInStep(g, 1, 1, false, QStringLiteral("命令")), 0);   // nothing sent
    for (const char *no : {"0", "11", "99", "x", "-1"}) {
        g.setCell(1, 1, no);
        EXPECT_FALSE(t.RefreshGridRow(g, 1, kCaption));
    }
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(t.RefreshGridRow(para(), 0, kCaption));
}

TEST_F(ValueLists, HostileLengthAndAddressAreRefusedWithALine) {
    // Length and address whose 32-bit sum wraps (to 0 in the first case):
    // the read is refused with an error line, never skipped silently.
    const struct {
        int32_t length, address;
    } cases[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, 1}, {INT32_MAX, INT32_MAX}};
    for (const auto &c : cases) {
        RegisterRecord rec;
        GetRegByNo(lib(), 1, &rec);
        rec.StorageLength = c.length;
        rec.VirtualAddress = c.address;
        ShowWorkLibRow(lib(), 1, rec);
        log.lines.clear();
        EXPECT_FALSE(t.RefreshGridRow(para(), 1, kCaption));
        ASSERT_EQ(log.lines.size(), 1u) << c.length << " " << c.address;
        EXPECT_TRUE(log.lines[0].message.contains(QStringLiteral("无法读取数据！数据长度"))) << c.length;
    }
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(ValueLists, FullRefreshWithProgressReadsEveryRow) {
    port.reply(readReply({1}));
    port.reply(readReply({2}));
    port.reply(readReply({3, 0}));
    port.reply(readReply({0, 0x3F80}));
    EXPECT_EQ(t.RefreshRowsInStep(para(), 1, 4, true, QStringLiteral("参 数")), 4);
    EXPECT_EQ(progress.max, 4);
    EXPECT_EQ(progress.positions, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(progress.hides, 1);
    EXPECT_EQ(para().cell(3, 3), "3");
    EXPECT_EQ(para().cell(4, 3), "1");
}

TEST_F(ValueLists, DoubleClickTogglesTheStarAndCounts) {
    para().setCurrentRow(2);
    t.sgParaDblClick();
    EXPECT_EQ(para().cell(2, 0), "*");
    EXPECT_EQ(frm.lblPara_SlctCnt->text(), "[1/4]");
    EXPECT_FALSE(frm.chkPara_ModiSlcts->isEnabled());
    para().setCurrentRow(3);
    t.sgParaDblClick();
    EXPECT_EQ(frm.lblPara_SlctCnt->text(), "[2/4]");
    EXPECT_TRUE(frm.chkPara_ModiSlcts->isEnabled());   // two or more stars
    t.sgParaDblClick();
    EXPECT_EQ(para().cell(3, 0), "");
    EXPECT_EQ(frm.lblPara_SlctCnt->text(), "[1/4]");

    // another text in column 0 stays; a row without a number is left alone
    para().setCell(4, 0, "#");
    para().setCurrentRow(4);
    t.sgParaDblClick();
    EXPECT_EQ(para().cell(4, 0), "#");
    state().setCell(2, 1, "");
    state().setCurrentRow(2);
    frm.lblRTPrj_SlctCnt->setText("...");
    t.sgRTPrjDblClick();
    EXPECT_EQ(state().cell(2, 0), "");
    EXPECT_EQ(frm.lblRTPrj_SlctCnt->text(), "...");
}

TEST_F(ValueLists, SelectAllStarsTheBlankLastRowToo) {
    frm.chbAssignMonitor_SlctAll->setChecked(true);   // runs its handler
    EXPECT_EQ(assign().cell(1, 0), "*");
    EXPECT_EQ(assign().cell(2, 0), "*");
    frm.chbAssignMonitor_SlctAll->setChecked(false);
    EXPECT_EQ(assign().cell(1, 0), "");
    EXPECT_EQ(assign().cell(2, 0), "");

    // nothing while the current row has no number
    assign().setCurrentRow(2);
    frm.chbAssignMonitor_SlctAll->setChecked(true);
    EXPECT_EQ(assign().cell(1, 0), "");

    // the hidden boxes of the parameter and state lists
    frm.chbParaSlctAll->setChecked(true);
    EXPECT_EQ(frm.lblPara_SlctCnt->text(), "[4/4]");
    frm.chbRTPrjSlctAll->setChecked(true);
    EXPECT_EQ(frm.lblRTPrj_SlctCnt->text(), "[4/4]");
}

TEST_F(ValueLists, HistoryResetOnlyWhileTheCommonListIsSelected) {
    assign().setCell(1, 7, "1");
    assign().setCell(1, 8, "2");
    select(para(), 1);
    t.lblAssignMonitor_HistValDblClick();
    EXPECT_EQ(assign().cell(1, 7), "1");
    select(assign(), 1);
    ASSERT_EQ(t.EditTarget, etAssignMonitor);
    t.lblAssignMonitor_HistValDblClick();
    EXPECT_EQ(assign().cell(1, 7), "");
    EXPECT_EQ(assign().cell(1, 8), "");
}

TEST_F(ValueLists, WatchListButtonsMoveStateRows) {
    // ">" copies the current starred row into the blank last row
    state().setCurrentRow(1);
    t.btnRTPrjAddOnetoWatchingClick();   // not starred: nothing
    EXPECT_EQ(assign().rows(), 3);
    state().setCell(1, 0, "*");
    t.btnRTPrjAddOnetoWatchingClick();
    ASSERT_EQ(assign().rows(), 4);
    EXPECT_EQ(assign().cell(2, 1), "5");
    EXPECT_EQ(assign().cell(2, 2), "电压");
    EXPECT_EQ(assign().cell(2, 5), "V");
    EXPECT_EQ(assign().cell(3, 1), "");
    t.btnRTPrjAddOnetoWatchingClick();   // already listed
    EXPECT_EQ(assign().rows(), 4);

    // ">>" copies every starred row not yet listed
    state().setCell(2, 0, "*");
    state().setCell(4, 0, "*");
    t.btnRTPrjAddtoWatchingClick();
    ASSERT_EQ(assign().rows(), 6);
    EXPECT_EQ(assign().cell(3, 1), "6");
    EXPECT_EQ(assign().cell(4, 1), "10");

    // "<" removes the current row, "<<" empties the list but keeps its header
    assign().setCurrentRow(2);
    t.btnjDelRTPrjWatchingClick();
    EXPECT_EQ(assign().rows(), 5);
    EXPECT_EQ(assign().cell(2, 1), "6");
    t.btnjDelAllRTPrjWatchingClick();
    EXPECT_EQ(assign().rows(), 2);
    EXPECT_EQ(assign().cell(1, 1), "");
    EXPECT_EQ(assign().cell(0, 3), "DEC");
    EXPECT_EQ(assign().cell(0, 7), "历史最小");
    t.btnjDelRTPrjWatchingClick();   // the last data row goes, an empty one comes back
    EXPECT_EQ(assign().rows(), 2);
    EXPECT_EQ(assign().currentRow(), 1);
}

}  // namespace
