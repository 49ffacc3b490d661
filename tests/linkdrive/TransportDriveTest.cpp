// The transport against the simulated drive on a pseudo-terminal: faulty
// replies give their log lines and results, and stray bytes never shift a
// later transaction.

#include "DeviceSerialPort.h"
#include "DriveSim.h"
#include "LogSink.h"
#include "MemoryLog.h"
#include "Transport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace kel;
namespace demo = drivesim::demo;

namespace {

RegisterRecord reg(int no, const QString &alias, const char *mode, int length, int address) {
    RegisterRecord r;
    r.Index = no - 1;
    r.Alias = alias;
    r.WatchMode = QString::fromLatin1(mode);
    r.StorageLength = length;
    r.VirtualAddress = address;
    return r;
}

struct TransportDrive : ::testing::Test {
    std::atomic<int> answered{0};   // requests the drive has answered; written by its thread, outlives it
    drivesim::DriveSim drive;
    DeviceSerialPort port;
    LinkState link;
    SlaveSettings slave;
    MemoryLog log;
    LineGate gate{port};
    Transport transport{gate, link, slave, log};
    const RegisterRecord speed = reg(3, QStringLiteral("速度给定"), "REG_SET", 2, demo::SpeedRef);
    const RegisterRecord torque = reg(4, QStringLiteral("转矩偏置"), "_REG_SET", 2, demo::TorqueOffset);

    void SetUp() override {
        ASSERT_TRUE(drive.start());
        port.setPort(drive.portName());
        // Short waits keep a silent attempt quick: read total 150 + 2 x n ms.
        port.setTimeouts({20, 2, 150, 2, 150});
        port.open();
        link.Linked = 1;
        slave.Address = 1;
        slave.Retry = 1;
        drive.setMonitor([this](const QByteArray &, const QByteArray &) { ++answered; });
    }
    void TearDown() override {
        port.close();
        drive.stop();
    }
    QString read(const RegisterRecord &r) { return transport.ReadRegisterValue(r, nullptr); }
    // Waits until every request the drive has heard is answered (its reply,
    // a late one included, has gone out), however slow a busy machine makes it.
    bool answeredAll() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answered < drive.requestCount()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

}  // namespace

TEST_F(TransportDrive, FaultyRepliesGiveTheirLinesAndTheRetryRecovers) {
    using drivesim::Fault;
    const QString p = QStringLiteral("No.3 速度给定");
    const LogKind dataErr = LogKind::ErrorRdDataNum;
    struct Case {
        const char *name;
        Fault fault;
        int count;
        int param;
        QString result;           // empty: the read failed
        QStringList lines;        // every line logged
        LogKind kind;
        uint32_t slips;           // evidence the gate counts: each bad reply with bytes in it
    };
    const Case cases[] = {
        {"bad CRC twice", Fault::BadCrc, 2, 0, {}, {p + "：CRC错误！", p + "：CRC错误！"}, LogKind::Error, 2},
        {"wrong station twice", Fault::WrongStation, 2, 0, {},
         {p + "：数据错误！收到数据7/7个字节", p + "：数据错误！收到数据7/7个字节"}, dataErr, 2},
        {"short reply twice", Fault::ShortReply, 2, 1, {},
         {p + "：数据错误！收到数据6/7个字节", p + "：数据错误！收到数据6/7个字节"}, dataErr, 2},
        {"no reply once, then the retry", Fault::NoReply, 1, 0, "1000", {p + "：数据错误！收到数据0/7个字节"}, dataErr, 0},
        {"bad CRC once, then the retry", Fault::BadCrc, 1, 0, "1000", {p + "：CRC错误！"}, LogKind::Error, 1},
    };
    for (const Case &c : cases) {
        log.clear();
        drive.clearFaults();
        drive.clearFaultsDone();
        drive.injectFault(c.fault, c.count, c.param);
        const uint32_t slips = gate.Slips();
        const QString v = read(speed);
        // The faults happened, and the gate counted those it can see.
        EXPECT_TRUE(drive.waitForFaultsDone(c.fault, c.count, 20000)) << c.name;
        EXPECT_EQ(drive.faultsDone(c.fault), c.count) << c.name;
        EXPECT_EQ(gate.Slips() - slips, c.slips) << c.name;
        EXPECT_EQ(v, c.result) << c.name;
        EXPECT_EQ(log.messages(), c.lines) << c.name;
        for (const auto &l : log.lines) EXPECT_EQ(l.kind, c.kind) << c.name;
        drive.clearFaults();
    }
}

TEST_F(TransportDrive, ExceptionReplyIsLoggedForEachAttempt) {
    const RegisterRecord outside = reg(9, QStringLiteral("越界"), "REG_SEE", 2, 0x7000);
    EXPECT_EQ(read(outside), QString());
    EXPECT_EQ(log.messages(), QStringList(2, QStringLiteral("No.9 越界：通信出错——不合法数据地址")));
    EXPECT_EQ(drive.requestCount(), 2);
}

TEST_F(TransportDrive, NoiseAndLateRepliesDoNotShiftLaterTransactions) {
    // A noise byte before the reply: the first attempt sees a shifted frame
    // (its last byte may still straggle into the retry). Once the pass is
    // over, the next transactions start from a clean line.
    drive.injectFault(drivesim::Fault::NoiseByte, 1, 0x55);
    const uint32_t slips = gate.Slips();
    read(speed);
    ASSERT_TRUE(drive.waitForFaultsDone(drivesim::Fault::NoiseByte, 1, 20000));
    EXPECT_GT(gate.Slips(), slips) << "the shifted frame is evidence";
    EXPECT_GE(log.lines.size(), 1u);
    ASSERT_TRUE(answeredAll());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the pass ends
    log.clear();
    EXPECT_EQ(read(torque), QStringLiteral("-20"));
    EXPECT_EQ(read(speed), QStringLiteral("1000"));
    EXPECT_TRUE(log.lines.empty()) << log.messages().join('\n').toStdString();

    // A reply later than the read total and the guard after it: the first
    // attempt times out, the retry takes that late reply (its own register's)
    // and the retry's own reply comes right behind it. The read gives the
    // drive's value or fails with its lines; the next transaction must not
    // take the stray reply for its answer.
    log.clear();
    drive.injectFault(drivesim::Fault::LateReply, 1, 250);
    const QString late = read(speed);
    ASSERT_TRUE(drive.waitForFaultsDone(drivesim::Fault::LateReply, 1, 20000)) << "the late reply went out";
    if (late.isEmpty())
        EXPECT_FALSE(log.lines.empty());
    else
        EXPECT_EQ(late, QStringLiteral("1000"));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("No.3 速度给定：数据错误！收到数据0/7个字节")));
    ASSERT_TRUE(answeredAll());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the pass ends
    log.clear();
    EXPECT_EQ(read(torque), QStringLiteral("-20"));
    EXPECT_EQ(read(speed), QStringLiteral("1000"));
    EXPECT_TRUE(log.lines.empty()) << log.messages().join('\n').toStdString();
}

TEST_F(TransportDrive, LateRepliesAreNeverTakenForTheNextTransaction) {
    // Read total here: 150 + 2 x 7 = 164 ms; the guard after a failed attempt
    // is 41 ms, the silence checked after a recovery 41 ms. Late replies just
    // past the limit, inside the guard, and far past it, with one retry and
    // with three. Each read that follows gives the drive's own value or fails
    // with a logged line, never the value of the read before it.
    const int limit = int(port.timeouts().readTotalMs(7));
    const LineGuard guard = GuardTimes(port, 7);
    EXPECT_EQ(guard.afterFailureMs, 41);
    EXPECT_EQ(guard.afterRecoveryMs, 41);
    for (const int retry : {1, 3}) {
        for (const int past : {5, 30, 160, 1000}) {
            SCOPED_TRACE(QStringLiteral("retry %1, %2 ms past").arg(retry).arg(past).toStdString());
            slave.Retry = retry;
            const int lateDone = drive.faultsDone(drivesim::Fault::LateReply);
            drive.injectFault(drivesim::Fault::LateReply, 1, limit + past);
            const RegisterRecord *regs[] = {&speed, &torque, &speed, &torque, &speed};
            struct Got { QString value, truth; bool logged; };
            std::vector<Got> got;
            for (const RegisterRecord *r : regs) {
                log.clear();
                const QString v = read(*r);
                got.push_back({v, r == &speed ? QStringLiteral("1000") : QStringLiteral("-20"), !log.lines.empty()});
            }
            if (retry == 3 && past <= 30) got.push_back({read(speed), QStringLiteral("1000"), false});
            // The late reply went out before the reads are judged.
            ASSERT_TRUE(drive.waitForFaultsDone(drivesim::Fault::LateReply, lateDone + 1, limit + past + 20000));
            for (size_t i = 0; i < got.size(); ++i) {
                if (got[i].value.isEmpty())
                    EXPECT_TRUE(got[i].logged) << "read " << i << " failed without a line";
                else
                    EXPECT_EQ(got[i].value, got[i].truth) << "read " << i;
            }
            // Once the drive has answered everything and a pass's pause has
            // gone by, the line is clean again.
            ASSERT_TRUE(answeredAll());
            std::this_thread::sleep_for(std::chrono::milliseconds(limit + past));
            log.clear();
            EXPECT_EQ(read(torque), QStringLiteral("-20"));
            EXPECT_EQ(transport.WriteSingleRegister(torque, 0xFFEC), 2);
            EXPECT_EQ(read(speed), QStringLiteral("1000"));
            EXPECT_TRUE(log.lines.empty()) << log.messages().join('\n').toStdString();
        }
    }
}

// A drive whose registers change on every read: after a failed read the
// next transaction reads the moving value at once (its request goes out
// twice and the later reply is used), with no mismatch and no line.
TEST_F(TransportDrive, AfterAFailedReadAMovingValueIsReadOnTheNextTransaction) {
    std::atomic<int> reads{0};
    drive.setMonitor([&](const QByteArray &request, const QByteArray &) {
        if (request.size() >= 2 && uint8_t(request[1]) == 0x03) drive.setReg(demo::SpeedRef, uint16_t(1000 + ++reads));
    });
    const RegisterRecord missing = reg(9, QStringLiteral("缺失"), "REG_SEE", 2, 0x7000);
    struct Case { const char *what; std::function<void()> fail; };
    const Case cases[] = {
        {"two lost replies", [&] {
             drive.injectFault(drivesim::Fault::NoReply, 2);
             EXPECT_EQ(read(speed), QString());
         }},
        {"a register the drive cannot answer", [&] {
             drive.injectFault(drivesim::Fault::NoReply, 2);
             EXPECT_EQ(read(missing), QString());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        drive.clearFaultsDone();
        c.fail();
        ASSERT_EQ(drive.faultsDone(drivesim::Fault::NoReply), 2) << "both replies were withheld";
        log.clear();
        drive.clearRequests();
        int last = 0;
        for (int k = 0; k < 5; ++k) {
            const QString v = read(speed);
            ASSERT_FALSE(v.isEmpty()) << k;
            // A new value each time, one the drive has held.
            EXPECT_GT(v.toInt(), last) << k;
            EXPECT_LE(v.toInt(), 1000 + reads.load()) << k;
            last = v.toInt();
        }
        EXPECT_TRUE(log.lines.empty()) << log.messages().join('\n').toStdString();
        // Once sent twice, right after the failure; then once a read.
        EXPECT_EQ(drive.requestCount(), 6);
    }
    drive.setMonitor(nullptr);   // before `reads` goes
}

namespace {

// The line's time-outs of each edition.
struct EditionLine : TransportDrive, ::testing::WithParamInterface<bool> {
    void SetUp() override {
        TransportDrive::SetUp();
        port.setTimeouts(GetParam() ? SerialTimeouts::edition340() : SerialTimeouts::current());
    }
};

}  // namespace

TEST_P(EditionLine, AVeryLateReplyToADrivesDeafWhileBusyIsNeverTheNextValue) {
    // The drive answers the speed read later than all its attempts and their
    // guards together, and drops what it hears meanwhile: the torque read's
    // first request goes unheard, and the late speed reply arrives in its
    // place with nothing behind it.
    drive.setDropWhileBusy(true);
    const int limit = int(port.timeouts().readTotalMs(7));
    const int guard = GuardTimes(port, 7).afterFailureMs;
    const int late = (slave.Retry + 1) * (limit + guard) + 100;
    drive.injectFault(drivesim::Fault::LateReply, 1, late);
    EXPECT_EQ(read(speed), QString());
    log.clear();
    const QString v = read(torque);
    // The late reply went out, and requests met it unheard: nothing on the
    // line tells it from the torque read's reply. The failed speed read
    // before it (a fault the gate sees) is what keeps it from being used.
    ASSERT_TRUE(drive.waitForFaultsDone(drivesim::Fault::LateReply, 1, late + 20000));
    EXPECT_GT(drive.bytesUnheard(), 0);
    if (v.isEmpty())
        EXPECT_FALSE(log.lines.empty());
    else
        EXPECT_EQ(v, QStringLiteral("-20")) << log.messages().join('\n').toStdString();
    EXPECT_EQ(read(speed), QStringLiteral("1000"));
    EXPECT_EQ(read(torque), QStringLiteral("-20"));
    // Only reads were sent again.
    for (const QByteArray &r : drive.requests()) EXPECT_EQ(uint8_t(r[1]), 0x03);
}

TEST_P(EditionLine, AReplySentTwiceNeverShiftsAJobUnnoticed) {
    // Three same-length reads, the first answered twice. The copy either
    // waits before a later request or is taken for its reply; either way the
    // job sees it (bytes before a request, behind a reply or after the job),
    // so no value read out of step is ever kept as if in step.
    const RegisterRecord voltage = reg(8, QStringLiteral("母线电压"), "REG_SEE", 2, demo::BusVoltage);
    const std::vector<std::pair<const RegisterRecord *, QString>> job = {
        {&speed, QStringLiteral("1000")}, {&torque, QStringLiteral("-20")}, {&voltage, QStringLiteral("310")}};
    for (const int copyAfter : {0, 3, 50}) {
        SCOPED_TRACE(copyAfter);
        LineGate g{port};
        Transport t{g, link, slave, log};   // a line in step
        log.clear();
        drive.injectFault(drivesim::Fault::DuplicateReply, 1, copyAfter);
        const uint64_t mark = g.Mark();
        const int copies = drive.faultsDone(drivesim::Fault::DuplicateReply);
        bool allTrue = true;
        for (const auto &[r, truth] : job) allTrue = t.ReadRegisterValue(*r, nullptr) == truth && allTrue;
        const bool inStep = t.InStepSince(mark);
        // The copy went out and the gate saw it, at the latest when it next
        // looks at the line (a copy after the job has shifted nothing of it).
        ASSERT_TRUE(drive.waitForFaultsDone(drivesim::Fault::DuplicateReply, copies + 1, 20000));
        if (g.Slips() == 0) g.Look(&link, false);
        EXPECT_GT(g.Slips(), 0u);
        EXPECT_TRUE(allTrue || !inStep) << log.messages().join('\n').toStdString();
        // Every slip found before a request is logged, naming the request
        // that found it without blaming its register.
        uint32_t slipLines = 0;
        for (const auto &l : log.lines) {
            if (!l.message.contains(QStringLiteral("”的请求前收到"))) continue;
            ++slipLines;
            EXPECT_TRUE(l.message.endsWith(QStringLiteral("个多余字节，此前的应答可能已错位！")));
            EXPECT_TRUE(l.message.startsWith(QStringLiteral("线路：发送“No.4 转矩偏置”")) ||
                        l.message.startsWith(QStringLiteral("线路：发送“No.8 母线电压”")))
                << l.message.toStdString();
        }
        EXPECT_LE(slipLines, g.Slips());
        ASSERT_TRUE(answeredAll());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

INSTANTIATE_TEST_SUITE_P(BothEditions, EditionLine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Edition340" : "Current"; });

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
