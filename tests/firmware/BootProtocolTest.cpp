// Boot-loader frames and replies on a scripted port.

#include "BootProtocol.h"
#include "Transport.h"
#include "DriveSim.h"
#include "FakeSerialPort.h"
#include "HexText.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
QByteArray crc(const char *h) { return drivesim::withCrc(QByteArray::fromHex(h)); }

HexImage imageOf(int records) {
    QStringList lines;
    for (int i = 0; i < records; ++i) lines << hexLine(0, i * 4, patternBytes(4, i));
    lines << QStringLiteral(":00000001FF");
    HexImage img;
    int32_t ext = 0;
    img.Build(lines, ext, iap::MaxRecordData, nullptr);
    return img;
}

class OpenPort : public ::testing::Test {
protected:
    FakeSerialPort port;
    LineGate gate{port};
    BootLoaderLink boot{gate, 1};
    void SetUp() override {
        port.setPort(QStringLiteral("COM9"));
        port.open();
    }
};

}  // namespace

TEST(BootFrames, BytesOnTheWire) {
    EXPECT_EQ(IapStateQueryFrame(1), hex("0103000A0001A408"));
    EXPECT_EQ(IapEnterFrame(1), crc("0110000A0001025750"));
    EXPECT_EQ(IapCommandFrame(1, iap::CmdChipInfo, 'C', 'I'), crc("0166074349"));
    EXPECT_EQ(IapCommandFrame(2, iap::CmdReset, 'S', 'R'), crc("0269075352"));
    HexRecord r;
    r.ByteCount = 3;
    r.Offset = 0x1234;
    r.RecType = 0;
    r.Data = hex("A1B2C3");
    EXPECT_EQ(IapRecordFrame(1, r), crc("01630B123400A1B2C3"));
    r.Data = patternBytes(iap::MaxRecordData);
    EXPECT_EQ(IapRecordFrame(1, r).size(), iap::MaxFrame);
}

TEST(BootFrames, ReplyCodes) {
    int32_t id = -1, rev = -1;
    // State query: the slave's boot loader says "WP".
    EXPECT_EQ(CheckIapStateReply(crc("0103025750"), &id, &rev), 0);
    EXPECT_EQ(id, 0x57);
    EXPECT_EQ(rev, 0x50);
    EXPECT_EQ(CheckIapStateReply(crc("0103021234"), &id, &rev), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(CheckIapStateReply(hex("0103025750FFFF"), &id, &rev), 7);
    EXPECT_EQ(CheckIapStateReply(crc("018302"), &id, &rev), 8);   // an exception reply

    struct Enter { QByteArray reply; int32_t code; };
    for (const Enter &c : {Enter{hex("0110F05750000A00"), 0}, Enter{hex("01F05750F05750"), 0},
                           Enter{hex("0110000A0001"), 7}, Enter{hex("F05750000A00"), 7},
                           Enter{hex("0110F05751000A00"), 6}, Enter{hex("01100000F057"), 6},
                           Enter{hex("0110F05750"), 8}, Enter{QByteArray(), 8}})
        EXPECT_EQ(CheckIapEnterReply(c.reply), c.code) << c.reply.toHex().toStdString();

    struct Cmd { QByteArray reply; int32_t code; bool chipSet; };
    for (const Cmd &c : {Cmd{crc("01669F01"), 0, true}, Cmd{crc("01E60000"), 3, false}, Cmd{crc("01FE0000"), 5, false},
                         Cmd{crc("01FF0000"), 6, false},
                         Cmd{crc("01420000"), 7, false},   // another function: the answer to another frame
                         Cmd{crc("02669F01"), 7, false}, Cmd{hex("01669F010000"), 7, false},
                         Cmd{crc("01669F"), 8, false}, Cmd{crc("01669F0100"), 8, false}}) {
        id = rev = -1;
        EXPECT_EQ(CheckIapCommandReply(c.reply, 1, iap::CmdChipInfo, &id, &rev), c.code) << c.reply.toHex().toStdString();
        EXPECT_EQ(id, c.chipSet ? 0x9F : -1);
    }

    struct Rec { QByteArray reply; int32_t code; };
    for (const Rec &c : {Rec{crc("01630000"), 0}, Rec{crc("01E30000"), 3}, Rec{crc("01FD0000"), 4},
                         Rec{crc("01FE0000"), 5}, Rec{crc("01FF0000"), 6},
                         Rec{crc("01100000"), 7}, Rec{crc("01620000"), 7},   // another function
                         Rec{crc("03630000"), 7}, Rec{hex("016300000000"), 7}, Rec{crc("016300"), 8}})
        EXPECT_EQ(CheckIapRecordReply(c.reply, 1), c.code) << c.reply.toHex().toStdString();
}

TEST_F(OpenPort, PortFailuresGiveCodesOneAndTwo) {
    port.failNextWrite = true;
    port.reply(crc("01619F01"));
    EXPECT_EQ(boot.IapCommand(iap::CmdUnlock, 'U', 'L', true), 1);   // the reply is still read
    EXPECT_TRUE(port.replies.empty());
    port.open();
    port.failNextWrite = true;
    port.replyFailure();
    EXPECT_EQ(boot.IapCommand(iap::CmdUnlock, 'U', 'L', true), 2);
    port.open();
    port.replyFailure();
    EXPECT_EQ(boot.IapQueryState(), 2);
}

TEST_F(OpenPort, CommandsDropStaleInputAndSetTheirTimeouts) {
    port.pending = crc("01619F01");   // a late reply to an earlier frame
    port.reply(crc("01626F02"));
    boot.SetReadTimeouts(25000);
    EXPECT_EQ(boot.IapCommand(iap::CmdErase, 'E', 'R', true), 0);
    EXPECT_EQ(boot.IapChipId, 0x6F);
    EXPECT_EQ(boot.IapChipRev, 0x02);
    EXPECT_EQ(port.timeouts().readInterval, 20);
    EXPECT_EQ(port.timeouts().readTotalConstant, 25000);
    EXPECT_EQ(port.timeouts().readTotalMultiplier, 20);
    // Without waiting nothing is read.
    port.reply(crc("01699F01"));
    EXPECT_EQ(boot.IapCommand(iap::CmdReset, 'S', 'R', false), 0);
    EXPECT_EQ(port.replies.size(), 1u);
    EXPECT_EQ(port.writes.back(), crc("0169075352"));
}

// Failed record replies cost one budget of ten errors for the whole image,
// however they fall on its records; each failed record goes again.
TEST_F(OpenPort, RecordErrorsShareOneBudgetForTheImage) {
    const HexImage img = imageOf(12);
    ASSERT_EQ(img.HexRecordCount, 12);
    const QByteArray ok = crc("01630000");
    // Refusals and a time-out: failures that void no acknowledgement.
    const QByteArray bad[] = {crc("01FD0000"), crc("01E30000"), QByteArray(), crc("01FE0000")};
    struct Case {
        const char *name;
        std::vector<int> failures;   // failed replies before each record's acknowledgement
        int32_t result;
        int32_t index;               // the record programming ended at
    };
    const Case cases[] = {
        {"one on each of records 0 to 8", {1, 1, 1, 1, 1, 1, 1, 1, 1}, iap::Ok, 12},
        {"one on each of records 0 to 9", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, iap::ReplyFF, 9},
        {"ten on record 0", {10}, iap::ReplyFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        port.writes.clear();
        port.replies.clear();
        // The script: each record's failures, then its acknowledgement; the
        // tenth failure of the image (should it come) is a 0xFF reply.
        std::vector<QByteArray> want;
        std::vector<int32_t> wantSeen;   // the record of each frame, as told before it
        int failures = 0;
        for (int rec = 0; rec < img.HexRecordCount && failures < iap::RecordErrorBudget; ++rec) {
            const int n = rec < int(c.failures.size()) ? c.failures[size_t(rec)] : 0;
            for (int k = 0; k < n; ++k, ++failures) {
                port.reply(failures == iap::RecordErrorBudget - 1 ? crc("01FF0000") : bad[failures % 4]);
                want.push_back(IapRecordFrame(1, img.HexRecordTable[size_t(rec)]));
                wantSeen.push_back(rec);
            }
            if (failures == iap::RecordErrorBudget) break;
            port.reply(ok);
            want.push_back(IapRecordFrame(1, img.HexRecordTable[size_t(rec)]));
            wantSeen.push_back(rec);
        }
        std::vector<int32_t> seen;
        const int32_t result = boot.IapProgramRecords(img, [&](int, int32_t index) { seen.push_back(index); });
        // Every failed reply was read, and its record sent again.
        ASSERT_TRUE(port.replies.empty());
        EXPECT_EQ(port.writes, want);
        EXPECT_EQ(seen, wantSeen);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(boot.IapRecordIndex, c.index);
    }
}

TEST_F(OpenPort, ALateRecordReplyIsNeverTakenForTheNextRecord) {
    const HexImage img = imageOf(2);
    boot.SetReadTimeouts(2000);
    const LineGuard g = GuardTimes(port, 6);
    EXPECT_EQ(g.afterFailureMs, 201);
    EXPECT_EQ(g.afterRecoveryMs, 101);
    port.reply(QByteArray());                             // record 0: no reply in time
    port.reply(crc("01630000") + crc("01630000"));        // its late reply, and the answer to the resend behind it
    port.reply(crc("01630000"));                          // record 0 once more, on a quiet line
    port.reply(crc("01E30000"));                          // record 1 refused: sent again at once
    port.reply(crc("01630000"));
    EXPECT_EQ(boot.IapProgramRecords(img, {}), 0);
    ASSERT_EQ(port.writes.size(), 5u);
    for (int i : {1, 2}) EXPECT_EQ(port.writes[size_t(i)], IapRecordFrame(1, img.HexRecordTable[0]));
    for (int i : {3, 4}) EXPECT_EQ(port.writes[size_t(i)], IapRecordFrame(1, img.HexRecordTable[1]));
    // The guard silence before the resend after no reply; bytes behind the
    // resend's acknowledgement (its earlier frame's, late) fail that attempt
    // and the line is made quiet once, so the next frame goes out on a line
    // in step; after the last acknowledgement the whole check time.
    EXPECT_EQ(port.quietWaits, (std::vector<int>{201, 101, 101}));
    EXPECT_FALSE(gate.InDoubt());
}

TEST_F(OpenPort, AnAcknowledgementThatMayBeAnothersSendsItsRecordAgain) {
    const HexImage img = imageOf(3);
    boot.SetReadTimeouts(2000);
    const QByteArray ack = crc("01630000");
    auto frame = [&](int i) { return IapRecordFrame(1, img.HexRecordTable[size_t(i)]); };
    struct Case {
        const char *name;
        std::function<void()> script;
        std::vector<int> frames;   // records sent, in order
        std::function<void(int, int32_t)> before = {};
        long long msPerFrame = 1000;
    };
    const Case cases[] = {
        // Record 1's acknowledgement comes twice: record 1 again, within the budget.
        {"bytes behind", [&] { port.reply(ack); port.reply(ack + ack); port.reply(ack); port.reply(ack); },
         {0, 1, 1, 2}},
        // Bytes waiting before record 2, with no sync point since the start
        // (400 ms a frame): the acknowledgements of records 0 and 1 may have
        // been copies, so both go again, then record 2.
        {"bytes before", [&] { for (int k = 0; k < 6; ++k) port.reply(ack); }, {0, 1, 2, 0, 1, 2},
         [&](int pass, int32_t) { if (pass == 2) port.pending = ack; }, 400},
        // One malformed reply of each kind costs one error; the record goes again.
        {"bad CRC", [&] { port.reply(ack); QByteArray b = ack; b[5] = char(b[5] ^ 1); port.reply(b);
                          port.reply(ack); port.reply(ack); }, {0, 1, 1, 2}},
        {"wrong station", [&] { port.reply(ack); port.reply(crc("02630000")); port.reply(ack); port.reply(ack); },
         {0, 1, 1, 2}},
        {"short", [&] { port.reply(ack); port.reply(ack.left(4)); port.reply(ack); port.reply(ack); }, {0, 1, 1, 2}},
        {"unknown function", [&] { port.reply(ack); port.reply(crc("01640000")); port.reply(ack); port.reply(ack); },
         {0, 1, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        port.writes.clear();
        port.replies.clear();
        const uint32_t slips = gate.Slips();
        c.script();
        // A second of work per frame: the job takes a sync point after each
        // record but the last, and the next one after bytes came.
        EXPECT_EQ(boot.IapProgramRecords(img,
                                         [&](int pass, int32_t index) {
                                             port.clockMs += c.msPerFrame;
                                             if (c.before) c.before(pass, index);
                                         }),
                  iap::Ok);
        EXPECT_EQ(boot.IapRecordIndex, 3);
        std::vector<QByteArray> want;
        for (int i : c.frames) want.push_back(frame(i));
        EXPECT_EQ(port.writes, want);
        if (c.name == std::string("bytes behind") || c.name == std::string("bytes before")) {
            EXPECT_GT(gate.Slips(), slips);   // the evidence was seen
        }
    }
    // Bytes after the last acknowledgement: it may be an earlier frame's; the
    // last record goes again.
    port.writes.clear();
    port.replies.clear();
    for (int k = 0; k < 4; ++k) port.reply(ack);
    // Silence at the sync points after records 0 and 1, then the copy.
    port.lateArrivals = {QByteArray(), QByteArray(), ack};
    const uint32_t slips = gate.Slips();
    EXPECT_EQ(boot.IapProgramRecords(img, [&](int, int32_t) { port.clockMs += 1000; }), iap::Ok);
    EXPECT_GT(gate.Slips(), slips);
    EXPECT_EQ(port.writes, (std::vector<QByteArray>{frame(0), frame(1), frame(2), frame(2)}));
}

TEST_F(OpenPort, TheGuardSilenceIsOwedToTheNextFrame) {
    boot.SetReadTimeouts(2000);
    port.reply(QByteArray());   // no reply in time
    EXPECT_EQ(boot.IapCommand(iap::CmdUnlock, 'U', 'L', true), iap::BadLength);
    EXPECT_TRUE(port.quietWaits.empty());   // nothing is sent yet: nothing waited for
    // The step's check keeps to the owed silence; the next frame then waits for nothing more.
    EXPECT_EQ(boot.IapQuietCheck(), iap::Ok);
    EXPECT_EQ(port.quietWaits, std::vector<int>{GuardTimes(port, 6).afterFailureMs});
    port.reply(crc("01619F01"));
    EXPECT_EQ(boot.IapCommand(iap::CmdUnlock, 'U', 'L', true), iap::Ok);
    EXPECT_EQ(port.quietWaits, (std::vector<int>{GuardTimes(port, 6).afterFailureMs, gate.SettleMs()}));
}
