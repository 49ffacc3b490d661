// Requests, routing, the table jobs, the row operations and their log lines,
// the value bytes of writes, batch mode, initialise-to-defaults, the
// power-down-save flag and the set-value flash.

#include "JobSteps.h"
#include "TablesWorld.h"

#include "Colors.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace kel;
using namespace kel::test;

namespace {

using TableJobs = TablesWorld;

TEST_F(TableJobs, RoutingOfEditRequests) {
    struct Case {
        int target;
        uint8_t *modify;    // slot of code 5
        uint8_t *restore;   // slot of codes 3 and 4
    };
    const Case cases[] = {
        {etNone, nullptr, nullptr},
        {etPara, &jobs.ParaJobPending, &jobs.ParaJobPending},
        {etRTPrj, &jobs.RTPrjJobPending, &jobs.RTPrjJobPending},
        {etAssignMonitor, &jobs.AssignMonitorJobPending, &jobs.AssignMonitorJobPending},
        {etNormalMonitor, nullptr, nullptr},
        {etAssignMonitorWatch, &jobs.AssignMonitorJobPending, nullptr},
        {etNormalMonitorWatch, nullptr, nullptr},
        {etRTPrjWatch, &jobs.RTPrjJobPending, nullptr},
        {etCmd, &jobs.CmdJobPending, nullptr},
        {etSpcWindow1, nullptr, nullptr},
        {etSpcWindow1Watch, &jobs.SpcWindow1ReqPending, &jobs.SpcWindow1ReqPending},
        {etSpcWindow2, nullptr, nullptr},
        {etSpcWindow2Watch, &jobs.SpcWindow2ReqPending, &jobs.SpcWindow2ReqPending},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(t.routeFor(c.target, jcModify).pending, c.modify) << c.target;
        EXPECT_EQ(t.routeFor(c.target, jcRestoreDefault).pending, c.restore) << c.target;
        EXPECT_EQ(t.routeFor(c.target, jcRestorePrevious).pending, c.restore) << c.target;
    }

    // The buttons post through it: 默认 while the state list's watch-all is on
    // posts nothing, 确认修改 still goes to the state slot.
    t.EditTarget = etRTPrjWatch;
    frm.btnParaGetDft->click();
    EXPECT_EQ(jobs.RTPrjJobPending, 0);
    frm.btnParaModified->click();
    EXPECT_EQ(jobs.RTPrjJobPending, 1);
    EXPECT_EQ(jobs.RTPrjJobCode, jcModify);
    t.EditTarget = etSpcWindow2Watch;
    frm.btnParaGetPreModi->click();
    EXPECT_EQ(jobs.SpcWindow2ReqCode, jcRestorePrevious);
    EXPECT_TRUE(frm.btnParaGetPreModi->isEnabled());
}

TEST_F(TableJobs, EepromFlagOfAHostileRegisterIsRefusedWithALine) {
    // Length and address whose 32-bit sum wraps to 0: refused with a line, not skipped silently.
    regs.EepromCtrlReg.StorageLength = INT32_MIN;
    regs.EepromCtrlReg.VirtualAddress = INT32_MIN;
    EXPECT_FALSE(t.WriteEepromSaveFlag(true));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].message.endsWith(QStringLiteral("：无法写数据！数据长度-2147483648无效")));
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(TableJobs, OnlyTheFirstThreeTargetsConnectFirst) {
    link.Linked = 0;
    bool gridEnabledDuringConnect = true;
    onConnect = [&] { gridEnabledDuringConnect = frm.sgRTPrj->isEnabled(); };
    for (int target = etNone; target <= etSpcWindow2Watch; ++target) {
        connects = 0;
        t.EditTarget = target;
        t.RequestModify();
        t.RequestRestoreDefaults();
        t.RequestRestorePrevious();
        const bool first = target == etPara || target == etRTPrj || target == etAssignMonitor;
        EXPECT_EQ(connects, first ? 3 : 0) << target;
    }
    t.EditTarget = etRTPrj;
    t.RequestModify();
    EXPECT_FALSE(gridEnabledDuringConnect);
    EXPECT_TRUE(frm.sgRTPrj->isEnabled());
    EXPECT_EQ(jobs.RTPrjJobPending, 0);   // the connect failed: nothing is posted

    // after a failed handshake no request connects again
    link.HandshakeFailed = 1;
    connects = 0;
    t.RequestModify();
    frm.chkPara_SaveToEEPROM->setChecked(true);
    t.RequestParaRefresh();
    EXPECT_EQ(connects, 0);

    // the power-down-save box connects whatever the target
    link.HandshakeFailed = 0;
    t.EditTarget = etCmd;
    frm.chkPara_SaveToEEPROM->setChecked(false);
    EXPECT_EQ(connects, 1);
}

TEST_F(TableJobs, RequestWhilePendingIsDropped) {
    t.EditTarget = etPara;
    t.RequestModify();
    t.RequestRestoreDefaults();
    EXPECT_EQ(jobs.ParaJobCode, jcModify);
    jobs.ParaJobPending = 0;
    t.RequestRestoreDefaults();
    EXPECT_EQ(jobs.ParaJobCode, jcRestoreDefault);
}

struct WriteCase {
    int no;
    double x;
    const char *data;   // null: refused as out of range
};

TEST_F(TableJobs, WriteParameterValueBytes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const WriteCase cases[] = {
        {NoSpeed, 100, "00 64"},
        {NoSpeed, 0, "00 00"},
        {NoSpeed, 100.5, nullptr},
        {NoSpeed, -0.5, nullptr},
        {NoOffset, -1.7, "FF FF"},
        {NoOffset, 9.9, "00 09"},
        {NoGain, 305419896, "56 78 12 34"},
        {NoGain, 3000000000.0, "5E 00 B2 D0"},
        {NoGain, 4294967295.0, "FF FF FF FF"},
        {NoBand, 1.0, "00 00 3F 80"},
        {NoBand, 1.5, "00 00 3F C0"},
        {NoBand, 10.5, nullptr},
        {NoSpeed, nan, nullptr},
        {NoBand, nan, nullptr},
        {NoSpeed, std::numeric_limits<double>::infinity(), nullptr},
    };
    for (const WriteCase &c : cases) {
        RegisterRecord rec;
        GetRegByNo(lib(), c.no, &rec);
        port.writes.clear();
        log.clear();
        t.SetValueFlash = 0;
        if (c.data) port.reply(writeAck(rec.VirtualAddress, (rec.StorageLength + 1) / 2));
        const bool ok = t.WriteParameterValue(rec, c.x);
        if (c.data) {
            EXPECT_TRUE(ok) << c.no << " " << c.x;
            ASSERT_EQ(port.writes.size(), 1u);
            EXPECT_EQ(hexText(port.writes[0]), hexText(writeRequest(rec.VirtualAddress, c.data))) << c.x;
            EXPECT_EQ(editColor(), clLime);
        } else {
            EXPECT_FALSE(ok) << c.no << " " << c.x;
            EXPECT_TRUE(port.writes.empty()) << c.x;
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0].kind, LogKind::Error);
            EXPECT_EQ(log.lines[0].message, registerPrefix(rec) + "：参数值超出设置范围！");
            EXPECT_EQ(editColor(), clRed);
        }
    }
}

TEST_F(TableJobs, WritesWithoutALayoutOrLinkSendNothing) {
    RegisterRecord rec;
    GetRegByNo(lib(), NoCurr, &rec);   // an 8-byte array
    EXPECT_FALSE(t.WriteParameterValue(rec, 1));
    GetRegByNo(lib(), NoGain, &rec);
    rec.StorageLength = 3;
    EXPECT_FALSE(t.WriteParameterValue(rec, 1));
    rec.StorageLength = 4;
    rec.WatchMode = "ARR_2SET";   // 4 bytes of an array kind
    EXPECT_FALSE(t.WriteParameterValue(rec, 1));
    GetRegByNo(lib(), NoVolt, &rec);   // read-only: the transport refuses it
    EXPECT_FALSE(t.WriteParameterValue(rec, 1));
    link.Linked = 0;
    GetRegByNo(lib(), NoSpeed, &rec);
    EXPECT_FALSE(t.WriteParameterValue(rec, 5));
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(t.SetValueFlash, 0);
}

TEST_F(TableJobs, ModifyDefaultAndPreviousOnTheParameterList) {
    select(para(), 1);
    para().setCell(1, 3, "20");
    frm.edtParaSetVal->setText("30");

    auto run = [&](int code) {
        jobs.ParaJobPending = 1;
        jobs.ParaJobCode = code;
        t.JobParaTable();
        EXPECT_EQ(jobs.ParaJobPending, 0);
        EXPECT_EQ(jobs.ParaJobCode, 0);
    };
    port.reply(writeAck(0x10, 1));
    run(jcModify);
    EXPECT_EQ(hexText(port.writes.back()), hexText(writeRequest(0x10, "00 1E")));
    EXPECT_EQ(para().cell(1, 6), "20");   // the value before this write
    EXPECT_EQ(log.lines.back().kind, LogKind::Ok);
    EXPECT_EQ(log.lines.back().message, "No.1 速度：修改成功！");

    // modify twice, then 取消: back to the value before the second write
    para().setCell(1, 3, "30");
    frm.edtParaSetVal->setText("40");
    port.reply(writeAck(0x10, 1));
    run(jcModify);
    EXPECT_EQ(para().cell(1, 6), "30");
    para().setCell(1, 3, "40");
    port.reply(writeAck(0x10, 1));
    run(jcRestorePrevious);
    EXPECT_EQ(hexText(port.writes.back()), hexText(writeRequest(0x10, "00 1E")));
    EXPECT_EQ(frm.edtParaSetVal->value(), 30);
    EXPECT_EQ(para().cell(1, 6), "40");
    EXPECT_EQ(log.lines.back().message, "No.1 速度：已经恢复为改前值！");

    port.reply(writeAck(0x10, 1));
    run(jcRestoreDefault);
    EXPECT_EQ(hexText(port.writes.back()), hexText(writeRequest(0x10, "00 32")));
    EXPECT_EQ(frm.edtParaSetVal->value(), 50);
    EXPECT_EQ(log.lines.back().message, "No.1 速度：已经恢复为默认值！");
}

TEST_F(TableJobs, RestorePreviousNeedsOneNumberInColumnSix) {
    for (const char *before : {"", "  ", "1 2 3 ", "abc"}) {
        para().setCell(2, 6, before);
        para().setCurrentRow(2);
        log.clear();
        t.RestorePreviousRows(para());
        ASSERT_EQ(log.lines.size(), 1u) << before;
        EXPECT_EQ(log.lines[0].kind, LogKind::Error);
        EXPECT_EQ(log.lines[0].message, "No.2 偏置：没有修改历史，故不能恢复！");
    }
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(TableJobs, FailedWriteLeavesColumnSixAndLogsNoSuccess) {
    select(para(), 1);
    para().setCell(1, 3, "20");
    frm.edtParaSetVal->setText("30");
    port.reply(withCrc(hex("01 90 02")));   // exception reply to function 16
    t.ModifyRows(para());
    EXPECT_EQ(para().cell(1, 6), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].message.indexOf("通信出错"), -1);
    EXPECT_EQ(t.SetValueFlash, 0);
}

TEST_F(TableJobs, ModifyAfterRefreshWhenAskedLogsTheCount) {
    frm.chkPara_UpdateAfterModi->setChecked(true);
    select(para(), 1);
    frm.edtParaSetVal->setText("7");
    port.reply(writeAck(0x10, 1));
    port.reply(readReply({7}));
    port.reply(readReply({1}));
    port.reply(readReply({3, 0}));
    port.reply(readReply({0, 0x3F80}));
    jobs.ParaJobPending = 1;
    jobs.ParaJobCode = jcModify;
    t.JobParaTable();
    EXPECT_EQ(para().cell(1, 3), "7");
    EXPECT_EQ(lines().back(), "参 数：更新了4个参数的值。");
    EXPECT_EQ(log.lines.back().kind, LogKind::None);
}

TEST_F(TableJobs, RefreshAllJobsLogAndRunTheCompare) {
    int compares = 0;
    t.CompareParaBackup = [&] { ++compares; };
    jobs.ComparePending = 1;
    jobs.ParaJobPending = 1;
    jobs.ParaJobCode = jcRefreshAll;
    for (auto r : {readReply({0}), readReply({0}), readReply({0, 0}), readReply({0, 0})}) port.reply(r);
    t.JobParaTable();
    EXPECT_EQ(lines(), QStringList{"参 数：更新了4个参数的值。"});
    EXPECT_EQ(compares, 1);
    EXPECT_EQ(jobs.ComparePending, 0);

    jobs.RTPrjJobPending = 1;
    jobs.RTPrjJobCode = jcRefreshAll;
    for (auto r : {readReply({0}), readReply({0, 0}), readReply({0, 0, 0, 0}), readReply({0})}) port.reply(r);
    t.JobRTPrjTable();
    EXPECT_EQ(lines().back(), "状 态：更新了4个项目的值。");
    EXPECT_EQ(jobs.RTPrjJobPending, 0);
}

TEST_F(TableJobs, RefreshLogCountsOnlyTheRowsRead) {
    // Speed and offset take one register, gain and band two; an empty reply
    // is a failed read with its own line.
    const struct {
        std::vector<QByteArray> replies;
        QStringList counted;
    } cases[] = {
        {{readReply({5}), readReply({1}), readReply({3, 0}), readReply({0, 0x3F80})}, {"参 数：更新了4个参数的值。"}},
        // After a failed read the next good one is confirmed by a second like it.
        {{readReply({5}), {}, {}, readReply({0, 0x3F80}), readReply({0, 0x3F80})}, {"参 数：更新了2个参数的值。"}},
        {{{}, {}, {}, {}}, {}},
    };
    for (const auto &c : cases) {
        log.clear();
        for (const QByteArray &r : c.replies) port.reply(r);
        jobs.ParaJobPending = 1;
        jobs.ParaJobCode = jcRefreshAll;
        t.JobParaTable();
        QStringList counted;
        for (const QString &l : lines())
            if (l.contains("更新了")) counted << l;
        EXPECT_EQ(counted, c.counted) << lines().join('\n').toStdString();
    }
}

// A refresh is a job of steps, one a row: a sync point about once a second
// of work bounds what a fault voids, and the refresh reads again from the
// first row voided, never from its start when a sync point came between.
TEST_F(TableJobs, ARefreshReadsAgainFromTheFirstRowAFaultVoided) {
    int compares = 0;
    t.CompareParaBackup = [&] { ++compares; };
    const QByteArray speed = readReply({5}), offset = readReply({0xFFFE}), gain = readReply({3, 0}),
                     band = readReply({0, 0x3F80});
    const QByteArray stray = readReply({7});
    const QByteArray rowRequest[] = {{}, readRequest(0x10, 1), readRequest(0x11, 1), readRequest(0x12, 2),
                                     readRequest(0x14, 2)};
    struct Case {
        const char *name;
        long long msPerWrite;             // 600: a sync point after the second row
        std::vector<QByteArray> replies;
        std::vector<QByteArray> late;     // what comes while the line is watched for silence
        std::vector<int> rowsRead;        // in the order the requests went out
        int backTo;                       // the row the refresh went on from (0: none)
    };
    const Case cases[] = {
        {"healthy", 600, {speed, offset, gain, band}, {}, {1, 2, 3, 4}, 0},
        {"bytes behind the last reply, after a sync point", 600, {speed, offset, gain, band + stray, gain, band},
         {}, {1, 2, 3, 4, 3, 4}, 3},
        {"bytes behind the last reply, no sync point yet", 0,
         {speed, offset, gain, band + stray, speed, offset, gain, band}, {}, {1, 2, 3, 4, 1, 2, 3, 4}, 1},
        {"bytes in the silence after the last reply", 600, {speed, offset, gain, band, gain, band},
         {QByteArray(), stray}, {1, 2, 3, 4, 3, 4}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        port.clockMs += 20000;   // far from any fault before
        port.msPerWrite = c.msPerWrite;
        port.writes.clear();
        port.lateArrivals.assign(c.late.begin(), c.late.end());
        para().clearCol(3, 1);
        log.clear();
        for (const QByteArray &r : c.replies) port.reply(r);
        const uint32_t slips = gate.Slips();
        jobs.ComparePending = 1;
        jobs.ParaJobPending = 1;
        jobs.ParaJobCode = jcRefreshAll;
        t.JobParaTable();
        if (c.backTo > 0) {
            EXPECT_GT(gate.Slips(), slips);   // the stray reply was seen
        }
        std::vector<int> rows;
        for (const QByteArray &w : port.writes)
            for (int r = 1; r <= 4; ++r)
                if (w == rowRequest[r]) rows.push_back(r);
        EXPECT_EQ(rows, c.rowsRead);
        EXPECT_TRUE(port.replies.empty());
        QStringList values;
        for (int r = 1; r < para().rows(); ++r) values << para().cell(r, 3);
        EXPECT_EQ(values, (QStringList{"5", "-2", "3", "1"}));
        QStringList expected;
        if (c.backTo > 0)
            expected << QStringLiteral("参 数：应答与请求错位，第%1行起读到的值已作废，从该行重新读取。").arg(c.backTo);
        expected << "参 数：更新了4个参数的值。";
        QStringList ours;
        for (const QString &line : lines())
            if (line.startsWith("参 数")) ours << line;
        EXPECT_EQ(ours, expected);
        EXPECT_EQ(t.ParaRefreshSlipped, 0);
        EXPECT_EQ(jobs.ComparePending, 0);
    }
    EXPECT_EQ(compares, 4);

    // Rows voided again and again, with nothing standing between: the
    // refresh gives up, keeps nothing, and the compare waits.
    port.clockMs += 20000;
    port.msPerWrite = 0;
    port.writes.clear();
    para().clearCol(3, 1);
    log.clear();
    for (int k = 0; k <= JobSteps::kBacksAllowed; ++k)
        for (const QByteArray &r : {speed, offset, gain, band + stray}) port.reply(r);
    const uint32_t slips = gate.Slips();
    jobs.ComparePending = 1;
    jobs.ParaJobPending = 1;
    jobs.ParaJobCode = jcRefreshAll;
    t.JobParaTable();
    EXPECT_EQ(gate.Slips(), slips + JobSteps::kBacksAllowed + 1);   // every stray reply was seen
    EXPECT_EQ(port.writes.size(), size_t(4 * (JobSteps::kBacksAllowed + 1)));
    EXPECT_TRUE(port.replies.empty());
    QStringList values;
    for (int r = 1; r < para().rows(); ++r) values << para().cell(r, 3);
    EXPECT_EQ(values, (QStringList{"", "", "", ""}));
    EXPECT_EQ(log.lines.back().message, "参 数：应答与请求错位，读到的值已作废，刷新失败！");
    EXPECT_EQ(log.lines.back().kind, LogKind::Error);
    EXPECT_EQ(t.ParaRefreshSlipped, 1);
    EXPECT_EQ(compares, 4);
    EXPECT_EQ(jobs.ComparePending, 1) << "the compare waits for a refresh that is kept";
    port.msPerWrite = 0;
}

TEST_F(TableJobs, CommandListRefreshesAndModifiesOnly) {
    frm.sgCmd->grid()->setCurrentRow(1);
    jobs.CmdJobPending = 1;
    jobs.CmdJobCode = jcRefreshRow;
    port.reply(readReply({12}));
    t.JobCmdTable();
    EXPECT_EQ(frm.sgCmd->grid()->cell(1, 3), "12");
    jobs.CmdJobPending = 1;
    jobs.CmdJobCode = jcRestoreDefault;   // not a code of this list
    t.JobCmdTable();
    EXPECT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(jobs.CmdJobPending, 0);
    EXPECT_EQ(jobs.CmdJobCode, 0);
}

TEST_F(TableJobs, BatchModeWritesTheStarredRows) {
    frm.chkPara_ModiSlcts->setChecked(true);
    para().setCell(2, 0, "*");
    para().setCell(4, 0, "*");
    t.CountParaSelection();   // two stars enable the (hidden) box
    ASSERT_TRUE(frm.chkPara_ModiSlcts->isEnabled());
    select(para(), 3);
    frm.edtParaSetVal->setText("5");

    // the current row is not starred: modify writes it alone
    port.reply(writeAck(0x12, 2));
    t.ModifyRows(para());
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(hexText(port.writes[0]), hexText(writeRequest(0x12, "00 05 00 00")));

    // default writes both starred rows, not the current one
    port.writes.clear();
    port.reply(writeAck(0x11, 1));
    port.reply(writeAck(0x14, 2));
    t.RestoreDefaultRows(para());
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(hexText(port.writes[0]), hexText(writeRequest(0x11, "FF FE")));
    EXPECT_EQ(hexText(port.writes[1]), hexText(writeRequest(0x14, "00 00 3F C0")));
    EXPECT_EQ(lines().mid(1), (QStringList{"No.2 偏置：已经恢复为默认值！", "No.4 带宽：已经恢复为默认值！"}));
    EXPECT_EQ(frm.edtParaSetVal->text(), "5");   // not changed in batch mode

    // restore previous passes over rows without a previous value
    port.writes.clear();
    para().setCell(2, 6, "");
    para().setCell(4, 6, "2.5");
    port.reply(writeAck(0x14, 2));
    t.RestorePreviousRows(para());
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(hexText(port.writes[0]), hexText(writeRequest(0x14, "00 00 40 20")));

    // a starred row without a number ends the batch
    port.writes.clear();
    log.clear();
    para().setCell(1, 0, "*");
    para().setCell(1, 1, "");
    t.RestoreDefaultRows(para());
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(lines(), QStringList{"批量修改中断！"});

    // with the box disabled the current row alone is written
    frm.chkPara_ModiSlcts->setEnabled(false);
    port.reply(writeAck(0x12, 2));
    t.RestoreDefaultRows(para());
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(hexText(port.writes[0]), hexText(writeRequest(0x12, "86 A0 00 01")));
}

TEST_F(TableJobs, InitialiseToDefaults) {
    para().setCell(2, 0, "*");
    for (int addr : {0x10, 0x12, 0x14}) port.reply(writeAck(addr, addr == 0x10 ? 1 : 2));
    jobs.ParaJobPending = 1;
    jobs.ParaJobCode = jcInitDefaults;
    for (auto r : {readReply({0}), readReply({0}), readReply({0, 0}), readReply({0, 0})}) port.reply(r);
    t.JobParaTable();
    EXPECT_EQ(port.writes.size(), 3u + 4u);   // three writes, then the refresh
    EXPECT_EQ(lines().back(), "参 数：总共3个参数被初始化。");

    // the third failure ends the walk and nothing is counted
    TextGrid &g = *frm.sgRTPrj->grid();
    fillList(g, {NoSpeed, NoOffset, NoGain, NoBand, NoSpeed});
    port.writes.clear();
    log.clear();
    port.reply(writeAck(0x10, 1));   // the first succeeds, the next three fail (no reply)
    EXPECT_EQ(t.InitRowsToDefaults(g), 0);
    EXPECT_EQ(port.writes.size(), 4u);
    EXPECT_EQ(progress.positions, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(progress.hides, 3);
}

// A batch over the starred rows stands only when the check after its last
// write finds every write standing: then each row has its line and its
// value before the write in column 6. An echo that comes again during that
// check sends the voided writes again; echoes that keep coming leave
// nothing reported.
TEST_F(TableJobs, ABatchIsReportedOnlyWhenItsEndCheckFindsEveryWriteStanding) {
    frm.chkPara_UpdateAfterModi->setChecked(false);
    frm.chkPara_ModiSlcts->setChecked(true);
    const QByteArray echoes[] = {writeAck(0x10, 1), writeAck(0x11, 1), writeAck(0x14, 2)};
    const QStringList rowNames = {"No.1 速度", "No.2 偏置", "No.4 带宽"};
    const QStringList shown = {"20", "-4", "6"};      // column 3 of rows 1, 2, 4
    const QStringList before = {"7", "3", "2.5"};     // column 6 of rows 1, 2, 4
    const int starredRows[] = {1, 2, 4};
    const int addresses[] = {0x10, 0x11, 0x14};
    struct Code {
        int code;
        const char *tail;
        const char *data[3];
    };
    const Code codes[] = {
        {jcModify, "：修改成功！", {"00 05", "00 05", "00 00 40 A0"}},
        {jcRestoreDefault, "：已经恢复为默认值！", {"00 32", "FF FE", "00 00 3F C0"}},
        {jcRestorePrevious, "：已经恢复为改前值！", {"00 07", "00 03", "00 00 40 20"}},
    };
    const int giveUp = JobSteps::kBacksAllowed + 1;
    struct Line {
        const char *name;
        int copies;   // the last echo comes again during the check after the last write, this many times
    };
    const Line lineCases[] = {{"in step", 0}, {"an echo comes again", 1}, {"echoes keep coming", giveUp}};
    for (const Code &code : codes) {
        for (const Line &lc : lineCases) {
            SCOPED_TRACE(std::string("code ") + std::to_string(code.code) + ", " + lc.name);
            port.clockMs += 20000;   // far from any fault before
            port.writes.clear();
            port.replies.clear();
            port.lateArrivals.clear();
            log.clear();
            para().clearCol(0, 1);
            for (int k = 0; k < 3; ++k) {
                para().setCell(starredRows[k], 0, "*");
                para().setCell(starredRows[k], 3, shown[k]);
                para().setCell(starredRows[k], 6, before[k]);
            }
            t.CountParaSelection();
            ASSERT_TRUE(frm.chkPara_ModiSlcts->isEnabled());
            select(para(), 1);
            frm.edtParaSetVal->setText("5");

            const int runs = std::min(lc.copies, giveUp - 1) + 1;   // the first run and the ones after a void
            for (int run = 0; run < runs; ++run)
                for (const QByteArray &e : echoes) port.reply(e);
            for (int k = 0; k < lc.copies; ++k) port.lateArrivals.insert(port.lateArrivals.end(), {echoes[2], {}});
            const uint32_t slips = gate.Slips();
            jobs.ParaJobPending = 1;
            jobs.ParaJobCode = code.code;
            t.JobParaTable();

            // The copies really came and were seen, and every scripted echo was used.
            ASSERT_EQ(gate.Slips(), slips + uint32_t(lc.copies));
            ASSERT_TRUE(port.lateArrivals.empty());
            ASSERT_TRUE(port.replies.empty());

            std::vector<std::string> expectedWrites;
            for (int run = 0; run < runs; ++run)
                for (int k = 0; k < 3; ++k)
                    expectedWrites.push_back(hexText(writeRequest(addresses[k], code.data[k])));
            std::vector<std::string> written;
            for (const QByteArray &w : port.writes) written.push_back(hexText(w));
            EXPECT_EQ(written, expectedWrites);

            QStringList expected;
            for (int run = 1; run < runs; ++run) expected << "批量修改：应答与请求错位，从No.1起重新写入。";
            const bool stands = lc.copies < giveUp;
            if (stands) {
                for (const QString &row : rowNames) expected << row + code.tail;
            } else {
                expected << "批量修改：应答与请求错位，写入未得到确认！";
            }
            EXPECT_EQ(lines().join("\n").toStdString(), expected.join("\n").toStdString());
            EXPECT_EQ(log.lines.back().kind, stands ? LogKind::Ok : LogKind::Error);
            QStringList column6;
            for (int r : starredRows) column6 << para().cell(r, 6);
            EXPECT_EQ(column6.join(" ").toStdString(), (stands ? shown : before).join(" ").toStdString());
        }
    }
}

// The writes of a batch go out one after another with no silence between
// them: the line is watched for silence once, after the last write.
TEST_F(TableJobs, BatchWritesGoOutAtTheLinesPace) {
    frm.chkPara_UpdateAfterModi->setChecked(false);
    frm.chkPara_ModiSlcts->setChecked(true);
    for (int r = 1; r <= 4; ++r) para().setCell(r, 0, "*");
    t.CountParaSelection();
    ASSERT_TRUE(frm.chkPara_ModiSlcts->isEnabled());
    select(para(), 1);
    for (const QByteArray &e : {writeAck(0x10, 1), writeAck(0x11, 1), writeAck(0x12, 2), writeAck(0x14, 2)})
        port.reply(e);
    jobs.ParaJobPending = 1;
    jobs.ParaJobCode = jcRestoreDefault;
    t.JobParaTable();
    ASSERT_EQ(port.writes.size(), 4u);
    EXPECT_TRUE(port.replies.empty());
    EXPECT_EQ(port.quietWaits, std::vector<int>{gate.SettleMs()});
    EXPECT_EQ(lines(), (QStringList{"No.1 速度：已经恢复为默认值！", "No.2 偏置：已经恢复为默认值！",
                                    "No.3 增益：已经恢复为默认值！", "No.4 带宽：已经恢复为默认值！"}));
}

// Initialising counts its rows only when the check after its last write
// finds every write standing; an echo that comes again during that check
// sends the voided rows again, echoes that keep coming count nothing.
TEST_F(TableJobs, InitialisingCountsOnlyWhenItsEndCheckFindsEveryWriteStanding) {
    const QByteArray echoes[] = {writeAck(0x10, 1), writeAck(0x11, 1), writeAck(0x12, 2), writeAck(0x14, 2)};
    const QByteArray defaults[] = {writeRequest(0x10, "00 32"), writeRequest(0x11, "FF FE"),
                                   writeRequest(0x12, "86 A0 00 01"), writeRequest(0x14, "00 00 3F C0")};
    const QByteArray reads[] = {readRequest(0x10, 1), readRequest(0x11, 1), readRequest(0x12, 2),
                                readRequest(0x14, 2)};
    const QByteArray values[] = {readReply({50}), readReply({0xFFFE}), readReply({0x86A0, 1}), readReply({0, 0x3FC0})};
    const int giveUp = JobSteps::kBacksAllowed + 1;
    struct Case {
        const char *name;
        int copies;   // the last echo comes again during the check after the last write, this many times
    };
    const Case cases[] = {{"in step", 0}, {"an echo comes again", 1}, {"echoes keep coming", giveUp}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        port.clockMs += 20000;   // far from any fault before
        port.writes.clear();
        port.replies.clear();
        port.lateArrivals.clear();
        log.clear();
        para().clearCol(0, 1);
        para().clearCol(3, 1);
        const bool stands = c.copies < giveUp;
        const int runs = std::min(c.copies, giveUp - 1) + 1;   // the first run and the ones after a void
        for (int run = 0; run < runs; ++run)
            for (const QByteArray &e : echoes) port.reply(e);
        if (stands)
            for (const QByteArray &v : values) port.reply(v);   // the refresh after a standing initialisation
        for (int k = 0; k < c.copies; ++k) port.lateArrivals.insert(port.lateArrivals.end(), {echoes[3], {}});
        const uint32_t slips = gate.Slips();
        jobs.ParaJobPending = 1;
        jobs.ParaJobCode = jcInitDefaults;
        t.JobParaTable();

        // The copies really came and were seen, and every scripted reply was used.
        ASSERT_EQ(gate.Slips(), slips + uint32_t(c.copies));
        ASSERT_TRUE(port.lateArrivals.empty());
        ASSERT_TRUE(port.replies.empty());

        std::vector<std::string> expectedWrites;
        for (int run = 0; run < runs; ++run)
            for (const QByteArray &d : defaults) expectedWrites.push_back(hexText(d));
        if (stands)
            for (const QByteArray &r : reads) expectedWrites.push_back(hexText(r));
        std::vector<std::string> written;
        for (const QByteArray &w : port.writes) written.push_back(hexText(w));
        EXPECT_EQ(written, expectedWrites);

        QStringList expected;
        for (int run = 1; run < runs; ++run) expected << "参数初始化：应答与请求错位，从第1行起重新写入。";
        expected << (stands ? "参 数：总共4个参数被初始化。" : "参数初始化：应答与请求错位，写入未得到确认！");
        EXPECT_EQ(lines().join("\n").toStdString(), expected.join("\n").toStdString());
        EXPECT_EQ(log.lines.back().kind, stands ? LogKind::None : LogKind::Error);
        QStringList column3;
        for (int r = 1; r < para().rows(); ++r) column3 << para().cell(r, 3);
        EXPECT_EQ(column3.join(" ").toStdString(), stands ? "50 -2 100000 1.5" : "   ");
    }
}

TEST_F(TableJobs, PowerDownSaveFlag) {
    // ticking posts code 6; the job writes 1 with function 06
    frm.chkPara_SaveToEEPROM->setChecked(true);
    EXPECT_EQ(jobs.ParaJobCode, jcEepromSave);
    port.reply(withCrc(hex("01 06 00 01 00 01")));
    t.JobParaTable();
    EXPECT_EQ(hexText(port.writes.back()), hexText(withCrc(hex("01 06 00 01 00 01"))));
    EXPECT_TRUE(frm.chkPara_SaveToEEPROM->isChecked());

    // without a bound register the write fails and the box goes back
    regs.EepromCtrlReg = RegisterRecord();
    frm.chkPara_SaveToEEPROM->setChecked(false);
    ASSERT_EQ(jobs.ParaJobPending, 1);
    t.JobParaTable();
    EXPECT_TRUE(frm.chkPara_SaveToEEPROM->isChecked());
    EXPECT_EQ(jobs.ParaJobPending, 0);   // the box's own request was dropped
    EXPECT_EQ(port.writes.size(), 1u);
}

TEST_F(TableJobs, StepBoxAndEditKeys) {
    select(para(), 1);
    frm.edtParaSetVal->setText("10");
    frm.edtPara_SliderStep->setValue(2);
    t.edtParaSetValKeyDown(Qt::Key_Up);   // step off: the value moves, nothing is posted
    EXPECT_EQ(frm.edtParaSetVal->value(), 12);
    EXPECT_EQ(jobs.ParaJobPending, 0);

    frm.chkPara_SaveToEEPROM->setChecked(true);
    jobs.ParaJobPending = 0;
    frm.chkParaSliderChgEn->setChecked(true);
    EXPECT_TRUE(frm.edtPara_SliderStep->isEnabled());
    EXPECT_FALSE(frm.chkPara_SaveToEEPROM->isChecked());
    EXPECT_EQ(jobs.ParaJobCode, jcEepromSave);
    jobs.ParaJobPending = 0;

    t.edtParaSetValKeyDown(Qt::Key_PageUp);
    EXPECT_EQ(frm.edtParaSetVal->value(), 32);
    EXPECT_EQ(jobs.ParaJobCode, jcModify);
    t.edtParaSetValKeyDown(Qt::Key_Down);   // dropped while pending, the value still moves
    EXPECT_EQ(frm.edtParaSetVal->value(), 30);
    jobs.ParaJobPending = 0;
    t.edtParaSetValKeyDown(Qt::Key_F2);
    EXPECT_EQ(jobs.ParaJobCode, jcRestoreDefault);
    jobs.ParaJobPending = 0;
    QTest::keyClick(frm.edtParaSetVal, Qt::Key_Return);
    EXPECT_EQ(jobs.ParaJobCode, jcModify);
    jobs.ParaJobPending = 0;
    QTest::keyClick(frm.sgPara, Qt::Key_F2);
    EXPECT_EQ(jobs.ParaJobCode, jcRestoreDefault);

    frm.chkParaSliderChgEn->setChecked(false);
    EXPECT_FALSE(frm.edtPara_SliderStep->isEnabled());
}

TEST_F(TableJobs, FlashEndsOnThePassAt800Ms) {
    t.StartSetValueFlash(LogKind::Error);
    EXPECT_EQ(editColor(), clRed);
    clock.advanceMs(300);
    t.StartSetValueFlash(LogKind::None);   // a success within the flash changes nothing
    EXPECT_EQ(editColor(), clRed);
    clock.advanceMs(499);
    t.EndSetValueFlash();
    EXPECT_EQ(editColor(), clRed);
    clock.advanceMs(1);
    t.EndSetValueFlash();
    EXPECT_EQ(editColor(), clWindow);
    EXPECT_EQ(t.SetValueFlash, 0);
    t.StartSetValueFlash(LogKind::Ok);
    EXPECT_EQ(editColor(), clLime);
}

}  // namespace
