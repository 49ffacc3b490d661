#include "FakeSerialPort.h"
#include "MemoryLog.h"
#include "TestBytes.h"
#include "Transport.h"
#include "ValueCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace kel {
namespace {

using test::hexBytes;
using test::hexText;

// Frame text with its CRC appended, low byte first.
QByteArray withCrc(const char *hex) {
    QByteArray b = hexBytes(hex);
    const uint16_t crc = ModbusCrc16(0, int(b.size()), reinterpret_cast<const uint8_t *>(b.constData()));
    b.append(char(crc & 0xFF));
    b.append(char(crc >> 8));
    return b;
}

const QString kPrefix = QStringLiteral("No.5 速度");
// The line for bytes found waiting before the register's request.
QString unaskedLine(int bytes) {
    return QStringLiteral("线路：发送“") + kPrefix + QStringLiteral("”的请求前收到%1个多余字节，此前的应答可能已错位！").arg(bytes);
}

class Link : public ::testing::Test {
protected:
    FakeSerialPort port;
    LinkState link;
    SlaveSettings slave;
    MemoryLog log;
    LineGate gate{port};
    Transport t{gate, link, slave, log};

    void SetUp() override {
        link.Linked = 1;
        slave.Address = 1;
        slave.Retry = 0;
        port.open();
        ASSERT_TRUE(port.isOpen());
    }

    static RegisterRecord reg(const char *tag, int len, int va = 0x4000) {
        RegisterRecord r;
        r.Index = 4;
        r.Alias = QStringLiteral("速度");
        r.WatchMode = QString::fromLatin1(tag);
        r.StorageLength = len;
        r.VirtualAddress = va;
        return r;
    }

    void expectLines(const std::vector<std::pair<LogKind, QString>> &want) {
        ASSERT_EQ(log.lines.size(), want.size()) << log.messages().join(QStringLiteral(" | ")).toStdString();
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(log.lines[i].kind, want[i].first) << i;
            EXPECT_EQ(log.lines[i].message, kPrefix + want[i].second) << i;
        }
    }
};

// ---------------------------------------------------------------- CRC

TEST(ModbusCrc, KnownValuesAndLengthZero) {
    const QByteArray b = hexBytes("01 03 00 00 00 01");
    const auto *p = reinterpret_cast<const uint8_t *>(b.constData());
    EXPECT_EQ(ModbusCrc16(0, 6, p), 0x0A84);
    EXPECT_EQ(withCrc("01 03 00 00 00 01").right(2), hexBytes("84 0A"));
    EXPECT_EQ(ModbusCrc16(0, 9, reinterpret_cast<const uint8_t *>("123456789")), 0x4B37);  // check value
    EXPECT_EQ(ModbusCrc16(1, 0, p), ModbusCrc16(1, 1, p));
    EXPECT_EQ(ModbusCrc16(2, 4, p), ModbusCrc16(0, 4, p + 2));
}

TEST(ModbusCrc, ExceptionTexts) {
    struct Case { const char *frame; QString text; };
    const Case cases[] = {
        {"01 83 01", QStringLiteral("不合法功能代码")}, {"01 83 02", QStringLiteral("不合法数据地址")},
        {"07 90 03", QStringLiteral("不合法数据")},     {"01 86 08", QStringLiteral("从机CRC校验错误")},
        {"01 83 04", QString()},
    };
    for (const Case &c : cases) {
        const QByteArray r = withCrc(c.frame);
        EXPECT_EQ(ModbusExceptionText(reinterpret_cast<const uint8_t *>(r.constData())), c.text) << c.frame;
    }
    const QByteArray bad = hexBytes("01 83 02 00 00");
    EXPECT_TRUE(ModbusExceptionText(reinterpret_cast<const uint8_t *>(bad.constData())).isEmpty());
}

// ---------------------------------------------------------------- 03

TEST_F(Link, ReadSendsTheFrameAndTakesExactlyTheReplyLength) {
    port.reply(withCrc("01 03 04 56 78 12 34"));
    QByteArray bytes;
    EXPECT_EQ(t.ReadRegisterValue(reg("REG_SEE", 4), &bytes), QStringLiteral("305419896"));
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(hexText(port.writes[0]), "01 03 40 00 00 02 D1 CB");
    EXPECT_EQ(hexText(bytes), "12 34 56 78");
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Link, ReadUsesStationAndTheLowAddressBits) {
    slave.Address = 0x11;
    port.reply(withCrc("11 03 02 00 2A"));
    EXPECT_EQ(t.ReadRegisterValue(reg("_REG_SET", 1, 0x12345), nullptr), QStringLiteral("42"));
    EXPECT_EQ(port.writes.at(0), withCrc("11 03 23 45 00 01"));
}

TEST_F(Link, FailedAttemptsAreLogged) {
    struct Case { QByteArray reply; LogKind kind; QString line; };
    const Case cases[] = {
        {withCrc("01 83 02"), LogKind::Error, QStringLiteral("：通信出错——不合法数据地址")},
        {hexBytes("01 83 02 00 00"), LogKind::Error, QStringLiteral("：通信出错——")},
        {withCrc("01 03 04 00 01"), LogKind::ErrorRdDataNum, QStringLiteral("：数据错误！收到数据7/9个字节")},
        {withCrc("02 03 04 00 01 00 02"), LogKind::ErrorRdDataNum, QStringLiteral("：数据错误！收到数据9/9个字节")},
        {withCrc("01 04 04 00 01 00 02"), LogKind::ErrorRdDataNum, QStringLiteral("：数据错误！收到数据9/9个字节")},
        {withCrc("02 83 02"), LogKind::ErrorRdDataNum, QStringLiteral("：数据错误！收到数据5/9个字节")},
        {hexBytes("01 03 04 00 01 00 02 00 00"), LogKind::Error, QStringLiteral("：CRC错误！")},
        {QByteArray(), LogKind::ErrorRdDataNum, QStringLiteral("：数据错误！收到数据0/9个字节")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hexText(c.reply));
        log.clear();
        port.writes.clear();
        port.reply(c.reply);
        QByteArray bytes = hexBytes("AA");
        EXPECT_TRUE(t.ReadRegisterValue(reg("REG_SEE", 4), &bytes).isEmpty());
        EXPECT_EQ(bytes, hexBytes("AA"));  // untouched on failure
        EXPECT_EQ(port.writes.size(), 1u);
        expectLines({{c.kind, c.line}});
    }
}

TEST_F(Link, AttemptsFollowRetry) {
    struct Case { int retry; std::vector<QByteArray> replies; size_t writes; bool ok; size_t lines; };
    const QByteArray good = withCrc("01 03 02 00 07");
    const Case cases[] = {
        {-1, {good}, 0, false, 0},
        {0, {}, 1, false, 1},
        {0, {good}, 1, true, 0},
        {1, {withCrc("01 83 02"), good}, 2, true, 1},
        {2, {}, 3, false, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.retry);
        log.clear();
        port.writes.clear();
        port.replies.clear();
        slave.Retry = c.retry;
        for (const QByteArray &r : c.replies) port.reply(r);
        // Each case starts on a line in step (a failed case leaves it in doubt).
        LineGate freshGate{port};
        Transport fresh{freshGate, link, slave, log};
        const QString text = fresh.ReadRegisterValue(reg("REG_SET", 2), nullptr);
        EXPECT_EQ(text, c.ok ? QStringLiteral("7") : QString());
        EXPECT_EQ(port.writes.size(), c.writes);
        EXPECT_EQ(log.lines.size(), c.lines);
    }
}

// ---------------------------------------------------------------- late replies

TEST(LineGuardTimes, FromTheCharacterTimeAndTheReadTimeouts) {
    struct Case { SerialTimeouts t; const char *baud; Parity parity; int expected; int afterFailure, afterRecovery, cap; };
    const Case cases[] = {
        // Neither silence grows with the length asked for; the cap follows the line time of the reply.
        {SerialTimeouts::current(), "115200", Parity::None, 7, 200 + 1, 100 + 1, 2000 + 2 + 201},
        {SerialTimeouts::current(), "9600", Parity::None, 7, 200 + 4, 100 + 4, 2000 + 16 + 204},
        {SerialTimeouts::current(), "1200", Parity::Even, 9, 200 + 33, 100 + 33, 2000 + 166 + 233},
        {SerialTimeouts::current(), "115200", Parity::None, 10000, 200 + 1, 100 + 1, 2000 + 1738 + 201},
        {SerialTimeouts::edition340(), "115200", Parity::None, 7, 100 + 1, 100 + 1, 50 + 2 + 101},
        {{20, 20, 25000, 20, 200}, "115200", Parity::None, 6, 2500 + 1, 1250 + 1, 25000 + 2 + 2501},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.baud) + " " + std::to_string(c.expected));
        FakeSerialPort port;
        port.setTimeouts(c.t);
        port.setBaudRateCode(baudRateCodeFromText(QString::fromLatin1(c.baud)));
        port.setParity(c.parity);
        const LineGuard g = GuardTimes(port, c.expected);
        EXPECT_EQ(g.afterFailureMs, c.afterFailure);
        EXPECT_EQ(g.afterRecoveryMs, c.afterRecovery);
        EXPECT_EQ(g.capMs, c.cap);
    }
}

// What the line gives for free: bytes before a request, bytes behind a whole
// reply, a wrong length or CRC. Each fails the attempt (an exception reply is
// an answer and does not), and after any failure the next read is sent twice
// with its later reply used. The healthy line waits for nothing.
TEST_F(Link, EvidenceFailsTheAttemptAndTheReadAfterItIsSentTwice) {
    const QByteArray seven = withCrc("01 03 02 00 07"), eight = withCrc("01 03 02 00 08"),
                     nine = withCrc("01 03 02 00 09");
    const int guard = GuardTimes(port, 7).afterFailureMs, check = GuardTimes(port, 7).afterRecoveryMs;
    const QString none;
    struct Case {
        const char *name;
        QByteArray waiting;            // bytes before the first request
        std::vector<QByteArray> replies;
        QString value;
        size_t writes;
        std::vector<QString> lines;
        std::vector<int> waits;        // silences waited for
        bool settles = false;          // the read recovered from doubt: one settle silence after it
    };
    QByteArray badCrc = eight;
    badCrc[6] = char(badCrc[6] ^ 0x55);
    const Case cases[] = {
        {"healthy", {}, {seven}, QStringLiteral("7"), 1, {}, {}},
        // Dropped, then the line resynchronised: the request goes out on a line in step.
        {"bytes waiting", seven, {eight}, QStringLiteral("8"), 1, {unaskedLine(7)}, {check}},
        // Resynchronised behind the reply: the next attempt goes out on a line in step.
        {"bytes behind", {}, {seven + seven, eight}, QStringLiteral("8"), 2,
         {kPrefix + QStringLiteral("：数据错误！收到数据14/7个字节")}, {check}},
        {"time-out", {}, {QByteArray(), eight, nine}, QStringLiteral("9"), 3,
         {kPrefix + QStringLiteral("：数据错误！收到数据0/7个字节")}, {guard}, true},
        {"bad CRC", {}, {badCrc, eight, nine}, QStringLiteral("9"), 3, {kPrefix + QStringLiteral("：CRC错误！")}, {guard}, true},
        {"short", {}, {seven.left(5), eight, nine}, QStringLiteral("9"), 3,
         {kPrefix + QStringLiteral("：数据错误！收到数据5/7个字节")}, {guard}, true},
        {"exception", {}, {withCrc("01 83 02"), eight}, QStringLiteral("8"), 2,
         {kPrefix + QStringLiteral("：通信出错——不合法数据地址")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineGate g{port};
        Transport fresh{g, link, slave, log};
        log.clear();
        port.writes.clear();
        port.quietWaits.clear();
        slave.Retry = 2;
        port.pending = c.waiting;
        for (const QByteArray &r : c.replies) port.reply(r);
        EXPECT_EQ(fresh.ReadRegisterValue(reg("REG_SEE", 2), nullptr), c.value);
        EXPECT_EQ(port.writes.size(), c.writes);
        ASSERT_EQ(log.lines.size(), c.lines.size()) << log.messages().join(QStringLiteral(" | ")).toStdString();
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(log.lines[i].message, c.lines[i]);
        // A read that recovered from doubt ends with one settle silence.
        std::vector<int> waits = c.waits;
        if (c.settles) waits.push_back(g.SettleMs());
        EXPECT_EQ(port.quietWaits, waits);
        EXPECT_FALSE(g.InDoubt());
        // The read after it is taken as it comes.
        port.writes.clear();
        port.reply(seven);
        EXPECT_EQ(fresh.ReadRegisterValue(reg("REG_SEE", 2), nullptr), QStringLiteral("7"));
        EXPECT_EQ(port.writes.size(), 1u);
        port.replies.clear();
    }
}

// Two registers of the same value give the same reply. On a healthy line that
// costs nothing; for ten seconds after the line misbehaved such a copy, to
// another request, may be a deaf drive's second send of the reply before:
// the read is sent once more and its later reply used.
TEST_F(Link, ACopyOfTheReplyBeforeIsDoubtedOnlyAfterAFault) {
    const QByteArray seven = withCrc("01 03 02 00 07"), eight = withCrc("01 03 02 00 08");
    const RegisterRecord a = reg("REG_SEE", 2, 0x4000), b = reg("REG_SEE", 2, 0x4001), c = reg("REG_SEE", 2, 0x4002);
    auto read = [&](const RegisterRecord &r) { return t.ReadRegisterValue(r, nullptr); };

    port.reply(seven);
    port.reply(seven);
    EXPECT_EQ(read(a), QStringLiteral("7"));
    EXPECT_EQ(read(b), QStringLiteral("7"));
    EXPECT_EQ(port.writes.size(), 2u) << "healthy: one request each";

    // A time-out: the line misbehaved.
    slave.Retry = 1;
    port.reply(QByteArray());
    port.reply(eight);
    port.reply(eight);   // the read after a failure goes out twice
    EXPECT_EQ(read(c), QStringLiteral("8"));
    port.clockMs += 6000;
    port.writes.clear();
    log.clear();
    port.reply(eight);   // a copy of c's reply, to a's request
    port.reply(seven);   // a's own, on the read sent once more
    EXPECT_EQ(read(a), QStringLiteral("7"));
    EXPECT_EQ(port.writes.size(), 2u);
    EXPECT_TRUE(log.lines.empty()) << "nothing to log: the read was sent once more";

    // Ten seconds after the fault the line counts as healthy again: a copy
    // doubted meanwhile is no fault of its own.
    port.clockMs += 4000;
    port.writes.clear();
    port.reply(seven);
    EXPECT_EQ(read(b), QStringLiteral("7"));
    EXPECT_EQ(port.writes.size(), 1u);
}

// An exception reply is an answer: after it a reply that copies the one
// before, to another request, is used as it comes. After a failed exchange
// such a copy is doubted for a while: once the read after it has recovered,
// the same copy is read once more and its later reply used.
TEST_F(Link, OnlyAFailedExchangeMakesACopyOfTheReplyBeforeDoubted) {
    const QByteArray seven = withCrc("01 03 02 00 07"), eight = withCrc("01 03 02 00 08"),
                     nine = withCrc("01 03 02 00 09");
    QByteArray badCrc = seven;
    badCrc[6] = char(badCrc[6] ^ 0x55);
    struct Case {
        const char *name;
        QByteArray reply;       // to the second read
        QString line;           // what that read logs
        bool failed;            // the exchange failed (the line is in doubt after it)
        size_t copyWrites;      // the read whose reply copies the one before
        QString copyValue;
    };
    const Case cases[] = {
        {"exception", withCrc("01 83 02"), QStringLiteral("：通信出错——不合法数据地址"), false, 1, QStringLiteral("8")},
        {"bad CRC", badCrc, QStringLiteral("：CRC错误！"), true, 2, QStringLiteral("9")},
        {"no reply", QByteArray(), QStringLiteral("：数据错误！收到数据0/7个字节"), true, 2, QStringLiteral("9")},
    };
    const RegisterRecord a = reg("REG_SEE", 2, 0x4000), b = reg("REG_SEE", 2, 0x4001), c = reg("REG_SEE", 2, 0x4002);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        LineGate g{port};
        Transport fresh{g, link, slave, log};
        auto read = [&](const RegisterRecord &r) { return fresh.ReadRegisterValue(r, nullptr); };
        slave.Retry = 0;
        port.replies.clear();
        port.reply(seven);
        ASSERT_EQ(read(a), QStringLiteral("7"));

        log.clear();
        port.reply(k.reply);
        ASSERT_TRUE(read(b).isEmpty());
        ASSERT_EQ(log.lines.size(), 1u);
        ASSERT_EQ(log.lines[0].message, kPrefix + k.line);
        ASSERT_EQ(g.InDoubt(), k.failed);

        // A value of its own: after a failure the read goes out twice.
        port.writes.clear();
        port.replies.clear();
        port.reply(eight);
        port.reply(eight);
        ASSERT_EQ(read(c), QStringLiteral("8"));
        ASSERT_EQ(port.writes.size(), k.failed ? 2u : 1u);
        ASSERT_FALSE(g.InDoubt());

        // A copy of c's reply, to a's request, then a's own.
        port.writes.clear();
        port.replies.clear();
        log.clear();
        port.reply(eight);
        port.reply(nine);
        EXPECT_EQ(read(a), k.copyValue);
        EXPECT_EQ(port.writes.size(), k.copyWrites);
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST_F(Link, GuardSilenceIsOwedToTheNextRequestOnly) {
    const int guard = GuardTimes(port, 7).afterFailureMs;
    struct Case { long long pauseMs; bool lateBytes; std::vector<int> waits; };
    const Case cases[] = {
        {0, false, {guard}},          // the next request at once: the whole silence
        {guard - 30, false, {30}},    // after a pause of its own: only what is missing
        {guard + 5, false, {}},       // a pause longer than the guard: a look at the input
        {guard + 5, true, {guard}},   // bytes came meanwhile: the silence counts from them
        {guard - 30, true, {30, guard}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pauseMs);
        LineGate g{port};
        Transport fresh{g, link, slave, log};
        port.quietWaits.clear();
        // A failed read: its last attempt leaves the silence owed, unspent.
        EXPECT_TRUE(fresh.ReadRegisterValue(reg("REG_SEE", 2), nullptr).isEmpty());
        EXPECT_TRUE(port.quietWaits.empty());
        port.clockMs += c.pauseMs;
        if (c.lateBytes) port.pending = withCrc("01 03 02 00 05");
        port.reply(withCrc("01 06 40 00 00 03"));
        EXPECT_EQ(fresh.WriteSingleRegister(reg("REG_SET", 2), 3), 2);
        // Then the settle silence that confirms the write.
        std::vector<int> waits = c.waits;
        waits.push_back(g.SettleMs());
        EXPECT_EQ(port.quietWaits, waits);
        EXPECT_EQ(g.Slips(), 0u);   // a failed request's late reply is no evidence
    }
}

// What a failure owes belongs to the port's opening it was owed on, and is
// what the line needs to fall silent, whatever the length asked for.
TEST_F(Link, AGuardSilenceIsSizedForTheLineAndGoesWithThePort) {
    // A failed 10,000-byte block owes the same silence as a failed short read.
    uint8_t block[10000];
    LineGate::Io io = gate.Exchange(hexBytes("01 10 40 00"), block, 10000, &link);
    EXPECT_EQ(gate.Judge(io, LineGate::Reply::Bad, LineGate::Kind::Write, false, &link), LineGate::Verdict::Failed);
    ASSERT_TRUE(gate.SilenceOwed());
    port.reply(withCrc("01 03 02 00 07"));   // the read after a failure goes out twice
    port.reply(withCrc("01 03 02 00 07"));
    EXPECT_EQ(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr), QStringLiteral("7"));
    ASSERT_FALSE(port.quietWaits.empty());
    EXPECT_EQ(port.quietWaits.front(), GuardTimes(port, 7).afterFailureMs);
    EXPECT_LT(port.quietWaits.front(), 300);

    // Closing the port clears what was owed: the next opening talks at once.
    port.quietWaits.clear();
    slave.Retry = 0;
    EXPECT_TRUE(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr).isEmpty());
    ASSERT_TRUE(gate.SilenceOwed());
    port.close();
    port.open();
    EXPECT_FALSE(gate.SilenceOwed());
    EXPECT_FALSE(gate.InDoubt());
    port.writes.clear();
    port.reply(withCrc("01 03 02 00 08"));
    EXPECT_TRUE(t.ProbeRead(1, 0, 1, 1));
    EXPECT_EQ(port.writes.size(), 1u);
    EXPECT_TRUE(port.quietWaits.empty());
}

TEST_F(Link, AWriteIsNeverSentTwice) {
    slave.Retry = 0;
    EXPECT_TRUE(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr).isEmpty());
    ASSERT_TRUE(gate.InDoubt());
    port.writes.clear();
    port.reply(withCrc("01 06 40 00 00 03"));
    EXPECT_EQ(t.WriteSingleRegister(reg("REG_SET", 2), 3), 2);
    EXPECT_EQ(port.writes.size(), 1u);
    // A reply sent twice: the write was carried out, but its echo is not
    // known to be its own: reported as not confirmed, never sent again.
    port.writes.clear();
    log.clear();
    port.reply(withCrc("01 06 40 00 00 04") + withCrc("01 06 40 00 00 04"));
    EXPECT_EQ(t.WriteSingleRegister(reg("REG_SET", 2), 4), 0);
    EXPECT_EQ(port.writes.size(), 1u);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().message, kPrefix + QStringLiteral("：应答与请求错位，写入未得到确认！"));
}

TEST_F(Link, InputWaitingBeforeARequestIsLoggedAsASlip) {
    port.pending = withCrc("01 03 02 00 05");   // a reply sent twice
    port.reply(withCrc("01 06 40 00 00 03"));
    EXPECT_EQ(t.WriteSingleRegister(reg("REG_SET", 2), 3), 2);
    EXPECT_EQ(gate.Slips(), 1u);
    // The line names the request that found the bytes, not as the one at fault.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].kind, LogKind::Error);
    EXPECT_EQ(log.lines[0].message, unaskedLine(7));
    // The handshake logs nothing of its own.
    log.clear();
    port.pending = hexBytes("01");
    port.reply(withCrc("01 03 02 00 05"));
    EXPECT_TRUE(t.ProbeRead(1, 0, 1, 1));
    EXPECT_EQ(gate.Slips(), 2u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Link, AJobIsInStepWhenNoEvidenceCameUpToTheSettleSilenceAfterIt) {
    // A quiet line after the last reply: one settle silence.
    uint64_t mark = gate.Mark();
    port.reply(withCrc("01 03 02 00 07"));
    EXPECT_EQ(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr), QStringLiteral("7"));
    EXPECT_TRUE(t.InStepSince(mark));
    EXPECT_EQ(port.quietWaits, std::vector<int>{gate.SettleMs()});
    // Bytes behind a reply void the whole job, the good reads before it too.
    mark = gate.Mark();
    port.reply(withCrc("01 03 02 00 07"));
    port.reply(withCrc("01 03 02 00 07") + withCrc("01 03 02 00 07"));
    port.reply(withCrc("01 03 02 00 08"));
    slave.Retry = 1;
    EXPECT_EQ(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr), QStringLiteral("7"));
    EXPECT_EQ(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr), QStringLiteral("8"));
    EXPECT_FALSE(t.InStepSince(mark));
    // The next job starts in step.
    mark = gate.Mark();
    port.reply(withCrc("01 03 02 00 09"));
    EXPECT_EQ(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr), QStringLiteral("9"));
    EXPECT_TRUE(t.InStepSince(mark));
    // After a failed last transaction the owed silence takes its late reply:
    // no evidence against what came before.
    mark = gate.Mark();
    slave.Retry = 0;
    EXPECT_TRUE(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr).isEmpty());
    port.pending = withCrc("01 03 02 00 07");
    const uint32_t slips = gate.Slips();
    EXPECT_TRUE(t.InStepSince(mark));
    EXPECT_EQ(gate.Slips(), slips);
}

TEST_F(Link, RepliesThatEchoAnotherRequestAreDataErrors) {
    struct Case { std::function<bool()> run; QByteArray reply; QString line; };
    const QString dataErr = QStringLiteral("：数据错误！收到数据");
    const Case cases[] = {
        // A read of two registers answered with a byte count of 2 and a pad.
        {[&] { return !t.ReadRegisterValue(reg("REG_SEE", 4), nullptr).isEmpty(); }, withCrc("01 03 02 00 01 00 02"),
         dataErr + "9/9个字节"},
        {[&] { return t.WriteRegisterValue(reg("REG_SET", 2), hexBytes("00 01")) != 0; }, withCrc("01 10 40 01 00 01"),
         dataErr + "8/8个字节"},   // another address
        {[&] { return t.WriteRegisterValue(reg("REG_SET", 2), hexBytes("00 01")) != 0; }, withCrc("01 10 40 00 00 02"),
         dataErr + "8/8个字节"},   // another quantity
        {[&] { return t.WriteSingleRegister(reg("REG_SET", 2), 0x1234) != 0; }, withCrc("01 06 40 00 12 35"),
         dataErr + "8/8个字节"},   // another value
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hexText(c.reply));
        log.clear();
        port.reply(c.reply);
        EXPECT_FALSE(c.run());
        expectLines({{LogKind::ErrorRdDataNum, c.line}});
    }
}

TEST_F(Link, ReadDecodesArraysAndKeepsTheirDecimals) {
    port.reply(withCrc("01 03 06 01 02 03 04 05 00"));
    QByteArray bytes;
    EXPECT_EQ(t.ReadRegisterValue(reg("ARR_2SEE", 5), &bytes), QStringLiteral("0102 0304 "));
    EXPECT_EQ(t.LastArrayDecimals, QStringLiteral("258 772 "));
    EXPECT_EQ(hexText(bytes), "01 02 03 04 05");
    EXPECT_EQ(hexText(port.writes.at(0).left(6)), "01 03 40 00 00 03");

    // Every read empties the list, even one that fails or reads a scalar.
    EXPECT_TRUE(t.ReadRegisterValue(reg("ARR_2SEE", 5), &bytes).isEmpty());
    EXPECT_TRUE(t.LastArrayDecimals.isEmpty());
    t.LastArrayDecimals = QStringLiteral("x ");
    port.reply(withCrc("01 03 02 00 01"));
    port.reply(withCrc("01 03 02 00 01"));   // after the failed read the first good reply is confirmed
    EXPECT_EQ(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr), QStringLiteral("1"));
    EXPECT_TRUE(t.LastArrayDecimals.isEmpty());
}

TEST_F(Link, TextReadLeavesTheValueBytes) {
    port.reply(withCrc("01 03 04 31 56 30 2E"));
    QByteArray bytes = hexBytes("AA BB");
    EXPECT_EQ(t.ReadRegisterValue(reg("ARR_SWV", 4), &bytes), QStringLiteral("V1.0"));
    EXPECT_EQ(bytes, hexBytes("AA BB"));
    EXPECT_TRUE(t.LastArrayDecimals.isEmpty());
}

TEST_F(Link, GoodReplyWithoutADecodingEndsTheAttempts) {
    slave.Retry = 3;
    port.reply(withCrc("01 03 04 00 00 00 01"));
    EXPECT_TRUE(t.ReadRegisterValue(reg("REG_ALM", 4), nullptr).isEmpty());
    EXPECT_EQ(port.writes.size(), 1u);
    EXPECT_TRUE(log.lines.empty());
}

// ---------------------------------------------------------------- refusals

TEST_F(Link, PreconditionsRefuseWithoutIo) {
    struct Case { bool open; bool linked; bool readOk, write16Ok, write06Ok, coilOk, descOk; };
    const Case cases[] = {
        {false, true, false, false, false, false, false},
        {true, false, false, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.open);
        if (!c.open) port.close();
        else if (!port.isOpen()) port.open();
        link.Linked = c.linked;
        auto sent = [&](auto run) {
            port.writes.clear();
            run();
            return !port.writes.empty();
        };
        uint8_t desc[16];
        EXPECT_EQ(sent([&] { t.ReadRegisterValue(reg("REG_SET", 2), nullptr); }), c.readOk);
        EXPECT_EQ(sent([&] { t.WriteRegisterValue(reg("REG_SET", 2), hexBytes("00 01")); }), c.write16Ok);
        EXPECT_EQ(sent([&] { t.WriteSingleRegister(reg("REG_SET", 2), 1); }), c.write06Ok);
        EXPECT_EQ(sent([&] { t.WriteSingleCoil(1, 1); }), c.coilOk);
        EXPECT_EQ(sent([&] { t.ReadRegisterDescriptor(reg("REG_SET", 2), desc); }), c.descOk);
    }
}

TEST_F(Link, RefusedWatchModesFailSilently) {
    EXPECT_TRUE(t.ReadRegisterValue(reg("REG_STA", 2), nullptr).isEmpty());
    EXPECT_TRUE(t.ReadRegisterValue(reg("ARR_SWA", 4), nullptr).isEmpty());
    EXPECT_TRUE(t.ReadRegisterValue(reg("reg_see", 2), nullptr).isEmpty());
    EXPECT_EQ(t.WriteRegisterValue(reg("REG_SEE", 2), hexBytes("00 01")), 0);
    EXPECT_EQ(t.WriteRegisterValue(reg("ARR_SWV", 2), hexBytes("00 01")), 0);
    EXPECT_EQ(t.WriteSingleRegister(reg("FREG_SET", 4), 1), 0);
    EXPECT_EQ(t.WriteSingleRegister(reg("ARR_1SET", 2), 1), 0);
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Link, LengthZeroAndBadLengthsAreLoggedWithoutIo) {
    struct Case { std::function<bool(Transport &)> run; QString line; };
    const QByteArray b(64, '\x01');
    const Case cases[] = {
        {[](Transport &x) { return x.ReadRegisterValue(reg("REG_SEE", 0), nullptr).isEmpty(); },
         QStringLiteral("：无法读取数据！数据长度为0，请更新寄存器库")},
        {[](Transport &x) { return x.ReadRegisterValue(reg("REG_STA", 0), nullptr).isEmpty(); },
         QStringLiteral("：无法读取数据！数据长度为0，请更新寄存器库")},
        {[&](Transport &x) { return x.WriteRegisterValue(reg("FREG_SET", 0), b) == 0; },
         QStringLiteral("：无法读取数据！数据长度为0，请更新寄存器库。")},
        {[](Transport &x) { return x.WriteSingleRegister(reg("FREG_SET", 0), 1) == 0; },
         QStringLiteral("：无法读取数据！数据长度为0，请更新寄存器库。")},
        {[](Transport &x) { return x.WriteSingleRegister(reg("REG_SET", 4), 1) == 0; },
         QStringLiteral("：无法写数据！数据长度为0")},
        {[](Transport &x) { return x.ReadRegisterValue(reg("ARR_1SEE", 1019), nullptr).isEmpty(); },
         QStringLiteral("：无法读取数据！数据长度1019超过1018个字节")},
        {[](Transport &x) { return x.ReadRegisterValue(reg("REG_SEE", -2), nullptr).isEmpty(); },
         QStringLiteral("：无法读取数据！数据长度-2无效")},
        {[&](Transport &x) { return x.WriteRegisterValue(reg("ARR_1SET", 55), b) == 0; },
         QStringLiteral("：无法写数据！数据长度55超过54个字节")},
        {[&](Transport &x) { return x.WriteRegisterValue(reg("ARR_2SET", -4), b) == 0; },
         QStringLiteral("：无法写数据！数据长度-4无效")},
        {[&](Transport &x) { return x.WriteRegisterValue(reg("REG_SET", 3), b) == 0; },
         QStringLiteral("：无法写数据！数据长度3与监控模式不符")},
        {[](Transport &x) { return x.WriteSingleRegister(reg("REG_SET", -1), 1) == 0; },
         QStringLiteral("：无法写数据！数据长度-1无效")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        log.clear();
        EXPECT_TRUE(c.run(t));
        EXPECT_TRUE(port.writes.empty());
        expectLines({{LogKind::Error, c.line}});
    }
}

TEST_F(Link, LargestValuesThatFitAreSent) {
    t.ReadRegisterValue(reg("ARR_1SEE", 1018), nullptr);
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(hexText(port.writes[0].mid(4, 2)), "01 FD");  // 509 registers: a 1,023-byte reply
    port.writes.clear();
    t.WriteRegisterValue(reg("ARR_1SET", 54), QByteArray(54, '\x01'));
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0].size(), 63);
}

// ---------------------------------------------------------------- 16, 06

TEST_F(Link, WriteRegisterValueFrames) {
    struct Case { const char *tag; int len; const char *bytes; const char *request; const char *echo; int n; };
    const Case cases[] = {
        {"ARR_1SET", 5, "0A 0B 0C 0D 0E", "01 10 40 00 00 03 06 0A 0B 0C 0D 0E 00", "01 10 40 00 00 03", 3},  // zero pad
        {"REG_SET", 4, "56 78 12 34 99", "01 10 40 00 00 02 04 56 78 12 34", "01 10 40 00 00 02", 2},
        {"_REG_SET", 1, "FF FE 77", "01 10 40 00 00 01 02 FF FE", "01 10 40 00 00 01", 1},
        {"FREG_SET", 2, "AA BB CC DD", "01 10 40 00 00 01 02 AA BB", "01 10 40 00 00 01", 1},
        {"FREG_SET", 4, "00 00 3F 80", "01 10 40 00 00 02 04 00 00 3F 80", "01 10 40 00 00 02", 2},
        {"ARR_WAV", 4, "01 02 03 04 05", "01 10 40 00 00 02 04 01 02 03 04", "01 10 40 00 00 02", 2},
        {"_ARR_2SET", 4, "01", "01 10 40 00 00 02 04 01 00 00 00", "01 10 40 00 00 02", 2},  // missing bytes: zeros
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.bytes);
        port.writes.clear();
        port.reply(withCrc(c.echo));
        EXPECT_EQ(t.WriteRegisterValue(reg(c.tag, c.len), hexBytes(c.bytes)), c.n);  // the echoed quantity
        ASSERT_EQ(port.writes.size(), 1u);
        EXPECT_EQ(hexText(port.writes[0]), hexText(withCrc(c.request)));
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Link, WriteRegisterValueFailures) {
    slave.Retry = 1;
    port.reply(withCrc("01 10 40"));
    port.reply(withCrc("01 90 03"));
    EXPECT_EQ(t.WriteRegisterValue(reg("REG_SET", 2), hexBytes("00 01")), 0);
    expectLines({{LogKind::ErrorRdDataNum, QStringLiteral("：数据错误！收到数据5/8个字节")},
                 {LogKind::Error, QStringLiteral("：通信出错——不合法数据")}});
}

TEST_F(Link, WriteSingleRegister) {
    slave.Address = 3;
    slave.Retry = 1;
    port.reply(withCrc("03 86 02"));
    port.reply(withCrc("03 06 40 01 12 34"));
    EXPECT_EQ(t.WriteSingleRegister(reg("_REG_SET", 2, 0x4001), 0x1234), 2);
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(port.writes[0], withCrc("03 06 40 01 12 34"));
    expectLines({{LogKind::Error, QStringLiteral("：通信出错——不合法数据地址")}});

    log.clear();
    port.reply(withCrc("03 06 40 01 00"));
    port.reply(hexBytes("03 06 40 01 12 34 00 00"));
    EXPECT_EQ(t.WriteSingleRegister(reg("REG_SET", 1, 0x4001), 0x1234), 0);
    expectLines({{LogKind::ErrorRdDataNum, QStringLiteral("：数据错误！收到数据7/8个字节")},
                 {LogKind::Error, QStringLiteral("：CRC错误！")}});
}

// ---------------------------------------------------------------- 05, 0x5A

TEST_F(Link, WriteSingleCoil) {
    // Only the length and the CRC are judged: an echo with another station
    // byte is taken; a bad CRC is not, and the next attempt follows without a line.
    QByteArray badCrc = withCrc("01 05 00 10 FF 00");
    badCrc[7] = char(badCrc[7] ^ 0x0F);
    port.reply(badCrc);
    port.reply(withCrc("09 05 00 10 FF 00"));
    EXPECT_EQ(t.WriteSingleCoil(0x0010, 1), QStringLiteral("FF00"));
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(port.writes.at(0), withCrc("01 05 00 10 FF 00"));

    port.writes.clear();
    port.reply(withCrc("01 05 00 10 00 00"));
    EXPECT_EQ(t.WriteSingleCoil(0x0010, -5), QStringLiteral("0000"));
    EXPECT_EQ(port.writes.at(0), withCrc("01 05 00 10 00 00"));

    port.writes.clear();
    slave.Retry = 0;  // not used by function 05
    port.reply(withCrc("01 85 02"));
    EXPECT_TRUE(t.WriteSingleCoil(0x0010, 1).isEmpty());
    EXPECT_EQ(port.writes.size(), 4u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Link, ReadRegisterDescriptor) {
    // Only the length and the CRC are judged: a reply of 27 bytes with a
    // good CRC from station 7 is taken (a drive may answer so); a short one
    // is not, and the next attempt follows.
    auto descriptor = [](const char *head) {
        QByteArray frame = hexBytes(head);
        for (int i = 2; i < 22; ++i) frame.append(char(0x10 + i));
        return withCrc(frame.toHex().constData());
    };
    const QByteArray frame = descriptor("01 5A 16 00 04");
    port.reply(frame.left(20));
    port.reply(descriptor("07 5A 16 00 04"));
    port.reply(descriptor("07 5A 16 00 04"));   // after a failure the read goes out twice
    uint8_t bytes[16];
    EXPECT_EQ(t.ReadRegisterDescriptor(reg("REG_SEE", 0, 0x4005), bytes), QStringLiteral("0004"));
    EXPECT_EQ(port.writes.size(), 3u);
    EXPECT_EQ(port.writes.at(0), withCrc("01 5A 40 05 00 0B"));
    EXPECT_EQ(hexText(QByteArray(reinterpret_cast<const char *>(bytes), 16)),
              "13 12 15 14 17 16 19 18 1B 1A 1D 1C 1E 1F 20 21");

    // A single on the wire (low register first) comes out in memory order.
    port.reply(withCrc("01 5A 16 01 00 00 00 3F 80 00 00 C0 20 00 00 44 7A 34 12 00 20 00 00 00 00"));
    EXPECT_EQ(t.ReadRegisterDescriptor(reg("REG_SEE", 2), bytes), QStringLiteral("0100"));
    float mn, df, mx;
    std::memcpy(&mn, bytes, 4);
    std::memcpy(&df, bytes + 4, 4);
    std::memcpy(&mx, bytes + 8, 4);
    EXPECT_EQ(mn, 1.0f);
    EXPECT_EQ(df, -2.5f);
    EXPECT_EQ(mx, 1000.0f);

    port.writes.clear();
    QByteArray bad = frame;
    bad[26] = char(bad[26] ^ 0xFF);
    port.reply(bad);
    EXPECT_TRUE(t.ReadRegisterDescriptor(reg("REG_SEE", 2), bytes).isEmpty());
    EXPECT_EQ(port.writes.size(), 6u);
    EXPECT_TRUE(log.lines.empty());
}

// ---------------------------------------------------------------- port errors

TEST_F(Link, PortErrorsAreCountedAndTheExchangeGoesOn) {
    slave.Retry = 1;
    port.replyFailure();
    port.reply(withCrc("01 03 02 00 05"));
    port.reply(withCrc("01 03 02 00 05"));   // after a failure the read goes out twice
    EXPECT_EQ(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr), QStringLiteral("5"));
    EXPECT_EQ(link.CommFailCount, 1);
    expectLines({{LogKind::ErrorRdDataNum, QStringLiteral("：数据错误！收到数据0/7个字节")}});

    // A failed write goes on to the read.
    port.failNextWrite = true;
    port.reply(withCrc("01 03 02 00 06"));
    EXPECT_EQ(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr), QStringLiteral("6"));
    EXPECT_EQ(link.CommFailCount, 2);
    EXPECT_EQ(link.LinkLost, 0);
}

TEST_F(Link, TwentiethFailureEndsTheTransactionAtOnce) {
    slave.Retry = 5;
    link.CommFailCount = 19;
    port.replyFailure();
    port.reply(withCrc("01 03 02 00 05"));
    EXPECT_TRUE(t.ReadRegisterValue(reg("REG_SEE", 2), nullptr).isEmpty());
    EXPECT_EQ(link.LinkLost, 1);
    EXPECT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.replies.size(), 1u);
    EXPECT_TRUE(log.lines.empty());

    // Once lost, a failing write ends the next transaction before its read.
    port.failNextWrite = true;
    EXPECT_EQ(t.WriteSingleRegister(reg("REG_SET", 2), 1), 0);
    EXPECT_EQ(port.replies.size(), 1u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Link, ExchangeServesOtherCallers) {
    port.pending = hexBytes("FF");
    port.reply(hexBytes("AB CD"));
    QByteArray reply;
    int seen = -1;
    EXPECT_TRUE(t.exchange(withCrc("01 03 00 00 00 01"), 2, 1, &reply, [&](const QByteArray &r, int got) {
        seen = got;
        return r.left(got) == hexBytes("AB CD");
    }));
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(port.clearInputCount, 2);   // before the request and behind the whole reply
}

}  // namespace
}  // namespace kel
