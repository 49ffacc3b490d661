#include "Dispatcher.h"
#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "JobSlots.h"
#include "LogSink.h"
#include "MemoryLog.h"
#include "RegisterRecord.h"
#include "SlaveSettings.h"
#include "Transport.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kel;

namespace {

struct World {
    LinkState link;
    FakeSerialPort port;
    FakeClock clock;
    Dispatcher d{link, port, clock};
    std::vector<int> ran;
    std::vector<std::string> steps;

    World() {
        for (int j = 0; j < kDispatchJobCount; ++j) d.jobs[j] = [this, j] { ran.push_back(j); };
        d.SetUnlinkedUi = [this] { steps.push_back("unlinked"); };
        d.EndSetValueFlash = [this] { steps.push_back("flash"); };
        d.ShowValueBits = [this] { steps.push_back("bits"); };
        d.UpdateTitleAndStatus = [this] { steps.push_back("title"); };
        d.ShowRegDetail = [this] { steps.push_back("detail"); };
        d.WriteParaBackup = [this] { steps.push_back("write"); };
        d.ReadParaBackup = [this] { steps.push_back("read"); };
        d.ImportParaBackup = [this] { steps.push_back("import"); return 0; };
    }
    void linkUp() {
        port.setPort(QStringLiteral("fake"));
        port.open();
        link.Linked = 1;
    }
};

const std::vector<std::string> kAlwaysOn = {"flash", "bits", "title", "detail", "write", "read", "import"};

}  // namespace

TEST(Dispatcher, LinkedPassRunsEveryJobInOrderThenTheAlwaysOnSteps) {
    World w;
    w.linkUp();
    w.d.HeartbeatDispatch();
    std::vector<int> expected;
    for (int j = 0; j < kDispatchJobCount; ++j) expected.push_back(j);
    EXPECT_EQ(w.ran, expected);
    EXPECT_EQ(w.steps, kAlwaysOn);
    EXPECT_TRUE(w.port.isOpen());
    EXPECT_EQ(w.link.Linked, 1);
}

TEST(Dispatcher, UnlinkedPassCleansUpAndRunsAlwaysOnSteps) {
    World w;
    w.link.HandshakeFailed = 1;
    w.link.CommFailCount = 7;
    w.link.OnlineTicks = 3;
    w.d.HeartbeatDispatch();
    EXPECT_TRUE(w.ran.empty());
    std::vector<std::string> expected = {"unlinked"};
    expected.insert(expected.end(), kAlwaysOn.begin(), kAlwaysOn.end());
    EXPECT_EQ(w.steps, expected);
    EXPECT_EQ(w.link.HandshakeFailed, 0);
    EXPECT_EQ(w.link.CommFailCount, 0);
    EXPECT_EQ(w.link.OnlineTicks, 0);
}

TEST(Dispatcher, TwentiethFailureInParameterJobSkipsLaterJobsButNotCleanUp) {
    World w;
    w.linkUp();
    w.link.CommFailCount = 19;
    w.d.jobs[JobParaTable] = [&w] {
        w.ran.push_back(JobParaTable);
        EXPECT_TRUE(CountCommFailure(w.link));
    };
    w.d.HeartbeatDispatch();
    EXPECT_EQ(w.ran, (std::vector<int>{JobCmdTable, JobAssignMonitorTable, JobParaTable}));
    EXPECT_FALSE(w.port.isOpen());
    EXPECT_EQ(w.link.Linked, 0);
    EXPECT_EQ(w.link.LinkLost, 0);
    EXPECT_EQ(w.steps.front(), "unlinked");
    EXPECT_EQ(w.steps.size(), kAlwaysOn.size() + 1);
}

TEST(Dispatcher, FailuresCountSinceConnectingNotInARow) {
    // Real transactions on a scripted line: each failed one is a port failure,
    // and good ones come between them.
    LinkState link;
    FakeSerialPort port;
    port.setPort(QStringLiteral("fake"));
    port.open();
    link.Linked = 1;
    SlaveSettings slave;
    slave.Retry = 0;
    MemoryLog log;
    LineGate gate(port);
    Transport transport(gate, link, slave, log);
    RegisterRecord rec;
    rec.StorageLength = 2;
    rec.VirtualAddress = 0x0010;
    rec.WatchMode = QStringLiteral("REG_SEE");
    auto good = [&] {
        port.reply(QByteArray::fromHex("0103020007F986"));   // station 1, value 7, CRC low byte first
        // After a failed read the read is sent twice and its later reply used.
        if (gate.InDoubt()) port.reply(QByteArray::fromHex("0103020007F986"));
        EXPECT_EQ(transport.ReadRegisterValue(rec, nullptr), QStringLiteral("7"));
    };
    auto failed = [&] {
        port.replyFailure();
        EXPECT_EQ(transport.ReadRegisterValue(rec, nullptr), QString());
    };
    for (int i = 1; i <= 19; ++i) {
        good();
        failed();
        good();
        ASSERT_EQ(link.CommFailCount, i);
        ASSERT_EQ(link.LinkLost, 0);
    }
    // the 20th failure since connecting drops the link, whatever came between
    failed();
    EXPECT_EQ(link.LinkLost, 1);
    EXPECT_EQ(link.CommFailCount, 0);
    EXPECT_TRUE(CountCommFailure(link));   // once lost, every further failure answers lost
}

TEST(Dispatcher, SelfTimedJobRenewsItsStampBeforeTheLinkTestAndNeverCatchesUp) {
    World w;
    w.clock.now = 1000;
    w.d.InitStamps();
    EXPECT_EQ(w.d.JobStamps[StampRefreshAlarm], 0);   // alarm refresh runs on the first linked pass
    EXPECT_EQ(w.d.JobStamps[StampOnlineCheck], 1000);

    w.clock.advanceMs(499);
    EXPECT_FALSE(w.d.SelfTimed(StampOnlineCheck, 500));
    w.clock.advanceMs(1);
    // due, but the port is closed: the stamp is renewed all the same
    EXPECT_FALSE(w.d.SelfTimed(StampOnlineCheck, 500));
    EXPECT_EQ(w.d.JobStamps[StampOnlineCheck], 1500);

    w.linkUp();
    w.clock.advanceMs(2000);   // four periods late: runs once
    EXPECT_TRUE(w.d.SelfTimed(StampOnlineCheck, 500));
    EXPECT_FALSE(w.d.SelfTimed(StampOnlineCheck, 500));
}

TEST(Dispatcher, SelfTimedJobRunsAtTheFirstPassOnePeriodAfterItsLastRunStarted) {
    // Passes come at irregular spacings (repeating); some a long way apart.
    const struct {
        double period;
        std::vector<int> spacing;
    } cases[] = {
        {25, {7}},                // a job due between two passes runs at the later one
        {11, {5, 6}},
        {5, {5, 6, 9}},           // as short as a pass: it runs on every pass
        {55, {5, 6, 5, 6, 23}},
        {100, {6, 6, 150}},       // late by more than a period: runs once, no burst after it
        {40, {13, 1, 1, 30}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.period);
        World w;
        w.linkUp();
        w.clock.now = 0;
        w.d.InitStamps();
        int64_t last = 0;   // start of the last run (the start-up stamp at first)
        int runs = 0;
        for (int k = 0; w.clock.now < 3000; ++k) {
            w.clock.advanceMs(c.spacing[size_t(k) % c.spacing.size()]);
            const int64_t t = w.clock.now;
            if (w.d.SelfTimed(StampSpcWindow1, c.period)) {
                EXPECT_GE(double(t - last), c.period) << "run at " << t;   // never sooner than a period
                EXPECT_EQ(w.d.JobStamps[StampSpcWindow1], t);             // counted from this run's start
                last = t;
                ++runs;
            } else {
                EXPECT_LT(double(t - last), c.period) << "no run at " << t;   // the first pass it is due
                EXPECT_EQ(w.d.JobStamps[StampSpcWindow1], last);
            }
        }
        EXPECT_GE(runs, int(3000 / (c.period + 150)));
    }
}

TEST(Dispatcher, JobThatThrowsLeavesHeartbeatRunningAndBusyClear) {
    World w;
    w.linkUp();
    std::vector<bool> timer;
    QString reported;
    w.d.setTimerEnabled = [&timer](bool on) { timer.push_back(on); };
    w.d.reportUnexpected = [&reported](const QString &what) { reported = what; };
    w.d.jobs[JobParaTable] = [&w] {
        EXPECT_EQ(w.link.DispatcherBusy, 1);
        throw std::runtime_error("boom");
    };
    w.d.tmrHeartbeatTimer();
    EXPECT_EQ(w.link.DispatcherBusy, 0);
    EXPECT_EQ(timer, (std::vector<bool>{false, true}));
    EXPECT_EQ(reported, QStringLiteral("boom"));
}

TEST(Dispatcher, SecondRequestWhileSlotPendingIsDropped) {
    JobSlots s;
    EXPECT_TRUE(PostTableJob(s.ParaJobPending, s.ParaJobCode, jcRefreshAll));
    EXPECT_FALSE(PostTableJob(s.ParaJobPending, s.ParaJobCode, jcModify));
    EXPECT_EQ(s.ParaJobCode, jcRefreshAll);
    s.ParaJobPending = 0;
    s.ParaJobCode = 0;
    EXPECT_TRUE(PostTableJob(s.ParaJobPending, s.ParaJobCode, jcModify));
    EXPECT_EQ(s.ParaJobCode, jcModify);
}

TEST(Dispatcher, ImportCountIsReportedOnlyWhenParametersWereWritten) {
    World w;
    int reported = -1;
    w.d.ReportImported = [&reported](int n) { reported = n; };
    w.d.HeartbeatDispatch();
    EXPECT_EQ(reported, -1);
    w.d.ImportParaBackup = [] { return 12; };
    w.d.HeartbeatDispatch();
    EXPECT_EQ(reported, 12);
}
