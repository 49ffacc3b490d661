// The simulated drive seen from the line: raw request bytes in, reply bytes out.

#include "DriveSim.h"
#include "IniFile.h"
#include "RawLine.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

using drivesim::DriveSim;
using drivesim::Fault;
using drivetest::hexBytes;
using drivetest::hexText;
using drivetest::RawLine;
namespace demo = drivesim::demo;

namespace {

using Ms = std::chrono::milliseconds;

// Milliseconds from `since` until now, on the steady clock, so that changes to the wall clock
// cannot skew the timing floors.
long long elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - since).count();
}

class DriveSimTest : public ::testing::Test {
protected:
    // Each test gets a started drive and a raw line opened on its port. A fatal failure here keeps
    // the test body from running.
    void SetUp() override {
        QString err;
        ASSERT_TRUE(drive.start(QString(), &err)) << err.toStdString();
        line = std::make_unique<RawLine>(drive.portName());
        ASSERT_TRUE(line->isOpen());
    }
    // Sends a request and returns the reply, expected to be `n` bytes long;
    // returns as soon as the reply is in.
    QString ask(const char *request, int n, int timeoutMs = 10000) {
        // The wait ends once n bytes are in, not at the time-out. A count that is too small leaves
        // the rest of the reply for the next read.
        return hexText(line->transact(hexBytes(request), n, timeoutMs));
    }
    // Sends a request that should stay unanswered.
    QString askSilent(const char *request) {
        line->send(hexBytes(request));
        // 150 ms of silence counts as no reply; any bytes that did come are returned, so a failing
        // check shows them.
        return hexText(line->recvUntilQuiet(150));
    }

    DriveSim drive;
    // Held by pointer because the line can only be opened once the started drive reports its port
    // name.
    std::unique_ptr<RawLine> line;
};

struct FrameCase {
    const char *what;
    const char *request;
    const char *reply;   // empty: no reply
};

}  // namespace

TEST(DriveSimCrc, ModbusCheckValue) {
    // This is the Modbus CRC-16 over a standard read request. The check value goes on the wire low
    // byte first, so 0x0A84 would follow the frame as 84 0A, the same order in which withCrc
    // appends D1 CB.
    const QByteArray b = hexBytes("01 03 00 00 00 01");
    EXPECT_EQ(drivesim::crc16(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size())), 0x0A84);
    EXPECT_EQ(hexText(drivesim::withCrc(hexBytes("01 03 40 00 00 02"))), "01 03 40 00 00 02 D1 CB");
}

TEST_F(DriveSimTest, AnswersEachFunctionByteExact) {
    // Worked values: 03 E8 is 1000, SpeedRef's default, and FF EC is -20 as a signed word. The
    // 4-byte 86 A0 00 01 carries the low word first, giving 0x000186A0 = 100000. The
    // single-precision 00 00 3F C0 joins to 0x3FC00000, which is 1.5. Text takes two characters
    // per register, the first in the low byte.
    const FrameCase cases[] = {
        {"03, 2-byte REG_SET", "01 03 00 10 00 01 85 CF", "01 03 02 03 E8 B8 FA"},
        {"03, signed 2-byte", "01 03 00 11 00 01 D4 0F", "01 03 02 FF EC F8 39"},
        {"03, 1-byte register", "01 03 00 12 00 01 24 0F", "01 03 02 00 0A 38 43"},
        {"03, 4-byte integer, low register first", "01 03 00 14 00 02 84 0F", "01 03 04 86 A0 00 01 12 99"},
        {"03, single 1.5", "01 03 00 16 00 02 25 CF", "01 03 04 00 00 3F C0 EB 93"},
        {"03, text V1.0", "01 03 03 00 00 02 C4 4F", "01 03 04 31 56 30 2E 80 C3"},
        {"06, echo", "01 06 00 10 05 DC 8A C6", "01 06 00 10 05 DC 8A C6"},
        {"16", "01 10 00 14 00 02 04 12 34 00 05 77 E5", "01 10 00 14 00 02 01 CC"},
        {"05 on, echo", "01 05 00 03 FF 00 7C 3A", "01 05 00 03 FF 00 7C 3A"},
        {"0x5A descriptor", "01 5A 00 10 00 0B 19 C5",
         "01 5A 16 00 02 00 00 00 00 00 00 44 7A 80 00 45 3B 00 10 20 00 00 00 00 00 04 E8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The expected reply's length tells ask how many bytes to wait for, so each case returns
        // as soon as its whole frame is in.
        const int n = int(hexBytes(c.reply).size());
        EXPECT_EQ(ask(c.request, n), QString::fromLatin1(c.reply));
    }
}

TEST_F(DriveSimTest, WritesChangeTheMap) {
    // 05 DC is 1500, so the function 06 write lands in SpeedRef.
    ask("01 06 00 10 05 DC 8A C6", 8);
    EXPECT_EQ(drive.reg(demo::SpeedRef), 1500);
    // The two registers 12 34 and 00 05, low word first, make 0x00051234.
    ask("01 10 00 14 00 02 04 12 34 00 05 77 E5", 8);
    EXPECT_EQ(drive.reg32(demo::PositionGain), 0x00051234u);
    // FF 00 turns coil 3 on and 00 00 turns it off; these are the two values function 05 takes.
    ask("01 05 00 03 FF 00 7C 3A", 8);
    EXPECT_TRUE(drive.coil(3));
    ask("01 05 00 03 00 00 3D CA", 8);
    EXPECT_FALSE(drive.coil(3));
    // A value set on the drive side is what the next read returns.
    drive.setReg(demo::SpeedRef, 1000);
    EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", 7), "01 03 02 03 E8 B8 FA");
}

TEST_F(DriveSimTest, ExceptionsAndOtherStations) {
    // Exception replies set the high bit of the function code (83, 86, 90, 85, DA, 84) and carry
    // one code: 01 unknown function, 02 bad address, 03 bad value. Every one is five bytes long,
    // which is why ask waits for 5.
    const FrameCase cases[] = {
        {"03 outside the map", "01 03 05 00 00 01 84 C6", "01 83 02 C0 F1"},
        {"03 running past the map's end", "01 03 00 10 00 04 45 CC", "01 83 02 C0 F1"},
        {"03 quantity 0", "01 03 00 10 00 00 44 0F", "01 83 03 01 31"},
        {"06 outside the map", "01 06 00 13 00 01 B9 CF", "01 86 02 C3 A1"},
        {"16 byte count mismatch", "01 10 00 10 00 02 02 00 01 65 44", "01 90 03 0C 01"},
        {"05 past the coils", "01 05 00 40 FF 00 8D EE", "01 85 02 C3 51"},
        {"05 bad value", "01 05 00 03 12 34 30 BD", "01 85 03 02 91"},
        {"0x5A for an address no record starts at", "01 5A 00 13 00 0B E9 C5", "01 DA 02 FA A1"},
        {"unknown function 04", "01 04 00 00 00 01 31 CA", "01 84 01 82 C0"},
        {"another station", "02 03 00 10 00 01 85 FC", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty reply string marks a case that must stay silent, here the request for another
        // station.
        if (*c.reply)
            EXPECT_EQ(ask(c.request, 5), QString::fromLatin1(c.reply));
        else
            EXPECT_EQ(askSilent(c.request), QString());
    }
    // The refused write to 0x0013 neither stored a value nor created the register.
    EXPECT_EQ(drive.reg(0x0013), 0);
    EXPECT_FALSE(drive.hasRegister(0x0013));
}

TEST_F(DriveSimTest, AnswersItsOwnStationOnly) {
    // Once moved to station 2, the drive ignores station 1 and answers station 2 with the same
    // data under a CRC worked out by withCrc.
    drive.setStation(2);
    EXPECT_EQ(askSilent("01 03 00 10 00 01 85 CF"), QString());
    EXPECT_EQ(hexText(line->transact(drivesim::withCrc(hexBytes("02 03 00 10 00 01")), 7)),
              hexText(drivesim::withCrc(hexBytes("02 03 02 03 E8"))));
}

TEST_F(DriveSimTest, CorruptingFaultsChangeTheReplyBytes) {
    struct Case {
        Fault fault;
        // Its meaning depends on the fault, as the expected replies show. ShortReply drops that
        // many trailing bytes, NoiseByte sends that byte ahead of the frame, and BadCrc changes
        // only the last CRC byte here.
        int param;
        const char *reply;
    } cases[] = {
        {Fault::BadCrc, 0, "01 03 02 03 E8 B8 05"},
        {Fault::WrongStation, 0, "02 03 02 03 E8 FC FA"},
        {Fault::ShortReply, 2, "01 03 02 03 E8"},
        {Fault::NoiseByte, 0xAA, "AA 01 03 02 03 E8 B8 FA"},
    };
    // WrongStation's frame carries a matching CRC.
    ASSERT_EQ(hexText(drivesim::withCrc(hexBytes("02 03 02 03 E8"))), "02 03 02 03 E8 FC FA");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        // Each fault is armed for one reply, which is why the reply after it comes back sound.
        drive.injectFault(c.fault, 1, c.param);
        EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", int(hexBytes(c.reply).size())), QString::fromLatin1(c.reply));
        EXPECT_EQ(hexText(line->recvUntilQuiet(100)), QString());   // and nothing more
        // Waited for instead of read at once, so the check does not race the drive's own count.
        EXPECT_TRUE(drive.waitForFaultsDone(c.fault, 1, 10000));
        // Once only: the next reply is sound again.
        EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", 7), "01 03 02 03 E8 B8 FA");
        // Each fault kind keeps its own tally, and it reads 1 for every kind in turn.
        EXPECT_EQ(drive.faultsDone(c.fault), 1);
    }
}

TEST_F(DriveSimTest, NoReplyForTheNextNRequests) {
    // The next two requests lose their replies.
    drive.injectFault(Fault::NoReply, 2);
    ASSERT_TRUE(line->send(hexBytes("01 06 00 10 05 DC 8A C6")));
    // Logged once carried out: only the reply is lost.
    ASSERT_TRUE(drive.waitForRequests(1, 10000));
    // The first request, a write of 1500, still changed SpeedRef.
    EXPECT_EQ(drive.reg(demo::SpeedRef), 1500);
    EXPECT_EQ(hexText(line->recvUntilQuiet(150)), QString());
    EXPECT_EQ(askSilent("01 03 00 10 00 01 85 CF"), QString());
    // The third request is answered again, and 05 DC shows that the silenced write took effect.
    // All three count as requests and two as faults.
    EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", 7), "01 03 02 05 DC BA 8D");
    EXPECT_EQ(drive.requestCount(), 3);
    EXPECT_EQ(drive.faultsDone(Fault::NoReply), 2);
}

TEST_F(DriveSimTest, LateReplyStartsLate) {
    drive.injectFault(Fault::LateReply, 1, 400);
    // The timer starts before the send, so the whole 400 ms hold-back falls inside the measured
    // span. The 300 ms floor leaves slack for clock and scheduling.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(line->send(hexBytes("01 03 00 10 00 01 85 CF")));
    EXPECT_EQ(hexText(line->recv(7, 10000)), "01 03 02 03 E8 B8 FA");
    EXPECT_GE(elapsedMs(t0), 300);   // the drive holds it back; a busy machine only adds
}

TEST_F(DriveSimTest, GapInsideTheFrame) {
    // Gap with 3 and 400: the first three bytes come, then a pause before the other four.
    drive.injectFault(Fault::Gap, 1, 3, 400);
    ASSERT_TRUE(line->send(hexBytes("01 03 00 10 00 01 85 CF")));
    EXPECT_EQ(hexText(line->recv(3, 10000)), "01 03 02");
    // The timer starts only after those three bytes are in, so the floor is 200 ms rather than
    // 400.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(hexText(line->recv(4, 10000)), "03 E8 B8 FA");
    EXPECT_GE(elapsedMs(t0), 200);   // the drive holds it back; a busy machine only adds
}

TEST_F(DriveSimTest, FaultsCombineAndClear) {
    // Both faults are armed for five replies each, and one reply carries both.
    drive.injectFault(Fault::BadCrc, 5);
    drive.injectFault(Fault::ShortReply, 5, 1);
    // The result is the sound 7-byte reply less its last byte, so ask waits for 6.
    EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", 6), "01 03 02 03 E8 B8");
    EXPECT_EQ(hexText(line->recvUntilQuiet(100)), QString());
    // clearFaults disarms the four replies left of each fault but keeps the done counts, which
    // only clearFaultsDone resets.
    drive.clearFaults();
    EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", 7), "01 03 02 03 E8 B8 FA");
    // Only what went out counts as done: four of each were never reached.
    EXPECT_EQ(drive.faultsDone(Fault::BadCrc), 1);
    EXPECT_EQ(drive.faultsDone(Fault::ShortReply), 1);
    EXPECT_EQ(drive.faultsDone(Fault::NoReply), 0);
    drive.clearFaultsDone();
    EXPECT_EQ(drive.faultsDone(Fault::BadCrc), 0);
}

TEST_F(DriveSimTest, RecordsEveryRequestHeard) {
    ask("01 03 00 10 00 01 85 CF", 7);
    // The request for station 2 goes unanswered, yet the drive still logs it: every frame heard is
    // recorded, not only the answered ones.
    askSilent("02 03 00 10 00 01 85 FC");
    ask("01 03 05 00 00 01 84 C6", 5);
    // Waited for because the silent request gives no reply that would show it was heard.
    ASSERT_TRUE(drive.waitForRequests(3, 10000));
    const auto reqs = drive.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(hexText(reqs[0]), "01 03 00 10 00 01 85 CF");
    EXPECT_EQ(hexText(reqs[1]), "02 03 00 10 00 01 85 FC");
    EXPECT_EQ(hexText(reqs[2]), "01 03 05 00 00 01 84 C6");
    drive.clearRequests();
    EXPECT_EQ(drive.requestCount(), 0);
    // With the log emptied and nothing sent, a short 50 ms wait returns false.
    EXPECT_FALSE(drive.waitForRequests(1, 50));
}

// The two noise bytes FF 00 in front are skipped, and the reply answers the frame that follows.
TEST_F(DriveSimTest, ResynchronisesOnGarbageAndJoinsSplitRequests) {
    // Noise in front of a request, in the same burst.
    EXPECT_EQ(ask("FF 00 01 03 00 10 00 01 85 CF", 7), "01 03 02 03 E8 B8 FA");
    // A request arriving in two pieces.
    ASSERT_TRUE(line->send(hexBytes("01 03 00")));
    // A short pause between the two pieces, so they are not written as one burst.
    std::this_thread::sleep_for(Ms(5));
    EXPECT_EQ(ask("10 00 01 85 CF", 7), "01 03 02 03 E8 B8 FA");
    // A broken request followed, after a pause, by a good one.
    EXPECT_EQ(askSilent("01 03 00 10 00 01 85 00"), QString());
    EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", 7), "01 03 02 03 E8 B8 FA");
    // Three logged requests, all the clean frame: the noise was dropped, the pieces were joined
    // and the broken frame was not logged.
    const auto reqs = drive.requests();
    ASSERT_EQ(reqs.size(), 3u);
    for (const auto &r : reqs) EXPECT_EQ(hexText(r), "01 03 00 10 00 01 85 CF");
}

TEST_F(DriveSimTest, IgnoresRequestsAtAnotherBaudRate) {
    // The drive now listens at 9600, while lineBaudRate reports the rate the test's end is set to,
    // still 115200. A mismatched request is not even counted.
    drive.setBaudRate(9600);
    EXPECT_EQ(drive.lineBaudRate(), 115200);
    EXPECT_EQ(askSilent("01 03 00 10 00 01 85 CF"), QString());
    EXPECT_EQ(drive.requestCount(), 0);
    // Setting the test's end to 9600 puts both sides at one rate, and the next request is
    // answered.
    line->setSpeed(B9600);
    EXPECT_EQ(drive.lineBaudRate(), 9600);
    EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", 7), "01 03 02 03 E8 B8 FA");
}

TEST_F(DriveSimTest, DuplicateReplyComesTwiceAfterThePause) {
    // Rounds with no pause and with 50 ms between the two copies; both copies are read as one
    // 14-byte block.
    for (int pauseMs : {0, 50}) {
        drive.injectFault(Fault::DuplicateReply, 1, pauseMs);
        ASSERT_TRUE(line->send(hexBytes("01 03 00 10 00 01 85 CF")));
        EXPECT_EQ(hexText(line->recv(14, 10000)), "01 03 02 03 E8 B8 FA 01 03 02 03 E8 B8 FA") << pauseMs;
        EXPECT_EQ(hexText(line->recvUntilQuiet(150)), QString()) << pauseMs << ": and nothing more";
        // The tally runs on across both rounds: 1 after the first round and 2 after the second.
        EXPECT_TRUE(drive.waitForFaultsDone(Fault::DuplicateReply, pauseMs ? 2 : 1, 10000)) << "counted once the copy went out";
        EXPECT_EQ(drive.faultsDone(Fault::DuplicateReply), pauseMs ? 2 : 1);
        EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", 7), "01 03 02 03 E8 B8 FA") << pauseMs;   // once only
    }
    // Injected but never reached: not done.
    drive.injectFault(Fault::DuplicateReply, 1, 0);
    EXPECT_EQ(drive.faultsDone(Fault::DuplicateReply), 2);
}

TEST_F(DriveSimTest, DeafWhileBusyDropsWhatCameDuringALateReply) {
    // The drive discards bytes that arrive while it holds back a reply.
    drive.setDropWhileBusy(true);
    drive.injectFault(Fault::LateReply, 1, 300);
    ASSERT_TRUE(line->send(hexBytes("01 03 00 10 00 01 85 CF")));
    ASSERT_TRUE(drive.waitForRequests(1, 10000));   // heard: its reply is 300 ms away
    // This write, 6 bytes plus 2 of CRC, arrives during the 300 ms hold-back.
    ASSERT_TRUE(line->send(drivesim::withCrc(hexBytes("01 06 00 10 00 07"))));   // heard while busy: lost
    EXPECT_EQ(hexText(line->recv(7, 10000)), "01 03 02 03 E8 B8 FA");
    EXPECT_EQ(hexText(line->recvUntilQuiet(150)), QString()) << "and nothing more";
    EXPECT_TRUE(drive.waitForFaultsDone(Fault::LateReply, 1, 10000));
    EXPECT_EQ(drive.requestCount(), 1);
    // SpeedRef keeps its default of 1000, not the 7 that the dropped write carried.
    EXPECT_EQ(drive.reg(0x10), 1000);
    EXPECT_EQ(drive.faultsDone(Fault::LateReply), 1);
    EXPECT_EQ(drive.bytesUnheard(), 8) << "the write went unheard";
    // Once idle it hears again.
    EXPECT_EQ(ask("01 03 00 10 00 01 85 CF", 7), "01 03 02 03 E8 B8 FA");
}

TEST_F(DriveSimTest, ReplyJitterDelaysTheFirstByteOnly) {
    // Each reply starts 0..40 ms late and then comes whole at the line's pace;
    // its bytes, the request log and the map are as without the jitter. How
    // late a reply comes is the drive's and the machine's business: a busy
    // machine adds to any delay, so only its floor is checked here.
    const int maxMs = 40;
    // Replies now start up to maxMs late, and replyJitter reports that bound back.
    drive.setReplyJitter(maxMs, 7);
    EXPECT_EQ(drive.replyJitter(), maxMs);
    const FrameCase cases[] = {
        {"03", "01 03 00 12 00 01 24 0F", "01 03 02 00 0A 38 43"},
        {"06", "01 06 00 10 05 DC 8A C6", "01 06 00 10 05 DC 8A C6"},
        {"16", "01 10 00 14 00 02 04 12 34 00 05 77 E5", "01 10 00 14 00 02 01 CC"},
        {"exception", "01 03 05 00 00 01 84 C6", "01 83 02 C0 F1"},
    };
    long long longest = 0;
    // Four rounds of the four cases give the sixteen requests counted below.
    for (int round = 0; round < 4; ++round) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            const QByteArray reply = hexBytes(c.reply);
            const auto t0 = std::chrono::steady_clock::now();
            ASSERT_TRUE(line->send(hexBytes(c.request)));
            // The first byte is read on its own, so its arrival time measures the start delay
            // apart from sending the rest.
            const QByteArray first = line->recv(1, 10000);
            longest = std::max(longest, elapsedMs(t0));
            const QByteArray rest = line->recv(int(reply.size()) - 1, 10000);
            EXPECT_EQ(hexText(first + rest), QString::fromLatin1(c.reply));
        }
    }
    // Sixteen delays drawn from 0..40 ms: some reply started late.
    EXPECT_GE(longest, 10) << "no reply was held back";
    // Nothing beyond the expected bytes came.
    EXPECT_EQ(hexText(line->recvUntilQuiet(100)), QString());
    EXPECT_EQ(drive.requestCount(), 16);
    // The write cases were still carried out: 1500 in SpeedRef and 0x00051234 in PositionGain.
    EXPECT_EQ(drive.reg(demo::SpeedRef), 1500);
    EXPECT_EQ(drive.reg32(demo::PositionGain), 0x00051234u);
    drive.setReplyJitter(0);
    EXPECT_EQ(drive.replyJitter(), 0);
}

TEST_F(DriveSimTest, RepliesTakeTheLineTimeOfTheRate) {
    // 60 registers: 8 request bytes and 125 reply bytes, 10 bits each: about
    // 139 ms at 9600 bit/s and 12 ms at 115200. The drive never answers
    // faster than the rate the line is set to; a busy machine only adds.
    kel::RegisterRecord block;
    // A single record of 120 bytes at 0x1000 replaces the demo map, so a read of 60 registers
    // (0x3C) stays in range.
    block.WatchMode = QStringLiteral("ARR_2SEE");
    block.StorageLength = 120;
    block.VirtualAddress = 0x1000;
    drive.setRecords({block});
    const QByteArray req = drivesim::withCrc(hexBytes("01 03 10 00 00 3C"));
    auto timeRead = [&](speed_t speed, int bps) {
        // The rate is changed from the test's end; the drive follows, as lineBaudRate confirms.
        line->setSpeed(speed);
        EXPECT_EQ(drive.lineBaudRate(), bps);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(line->transact(req, 125, 10000).size(), 125);
        return elapsedMs(t0);
    };
    // 1330 bits at 115200 bit/s take about 11.5 ms, hence the floor of 11. At 9600 they take about
    // 138.5 ms, and the floor of 100 leaves slack.
    EXPECT_GE(timeRead(B115200, 115200), 11);
    EXPECT_GE(timeRead(B9600, 9600), 100);
}

TEST(DriveSimLine, StableLinkAndVanishingDevice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Starting with a path puts a symlink there to the pseudo-terminal slave, and portName reports
    // the link.
    const QString link = dir.filePath(QStringLiteral("ttyKEL"));
    DriveSim drive;
    QString err;
    ASSERT_TRUE(drive.start(link, &err)) << err.toStdString();
    EXPECT_EQ(drive.portName(), link);
    EXPECT_TRUE(drive.slaveName().startsWith(QLatin1String("/dev/pts/")));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), drive.slaveName());
    {
        RawLine line(link);
        ASSERT_TRUE(line.isOpen());
        EXPECT_EQ(hexText(line.transact(hexBytes("01 03 00 10 00 01 85 CF"), 7)), "01 03 02 03 E8 B8 FA");
        // Closes the drive's end while the test's end stays open; the drive stops running.
        drive.closeLine();
        EXPECT_FALSE(drive.running());
        // The program's end hangs up.
        pollfd p{line.fd(), POLLIN, 0};
        // poll must report the hang-up, and read must return 0 or an error instead of blocking.
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        EXPECT_TRUE(p.revents & POLLHUP);
        char c;
        EXPECT_LE(::read(line.fd(), &c, 1), 0);
    }
    // The dangling link makes the port unopenable until the drive stops.
    EXPECT_FALSE(RawLine(link).isOpen());
    drive.stop();
    // stop removes the link it made.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    // A second start replaces an old link of its own.
    ASSERT_TRUE(drive.start(link, &err)) << err.toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), drive.slaveName());
}

TEST(DriveSimLine, RefusesToReplaceARegularFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notALink"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    DriveSim drive;
    QString err;
    // start refuses to overwrite a regular file: it fails, fills in an error and stays stopped.
    EXPECT_FALSE(drive.start(path, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(drive.running());
}

TEST(DriveSimLibrary, DemoLibraryRoundTrip) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.rrc"));
    QString err;
    ASSERT_TRUE(DriveSim::writeDemoLibrary(path, &err)) << err.toStdString();
    const auto demoRecs = DriveSim::demoRecords();
    // The library file is the records' fixed-size images back to back, so its size is the record
    // count times kImageSize.
    EXPECT_EQ(QFileInfo(path).size(), qint64(demoRecs.size()) * kel::RegisterRecord::kImageSize);
    // Record numbers start at 1, so record CtrlWordNo sits at index CtrlWordNo - 1.
    EXPECT_EQ(demoRecs[demo::CtrlWordNo - 1].WatchMode, QStringLiteral("REG_CTL"));

    DriveSim drive;
    // An empty record list empties the map, so only the load below can bring SpeedRef back.
    drive.setRecords({});
    EXPECT_FALSE(drive.hasRegister(demo::SpeedRef));
    ASSERT_TRUE(drive.loadLibrary(path, &err)) << err.toStdString();
    EXPECT_EQ(drive.records(), demoRecs);
    // Scalars start at their defaults; every record's registers exist.
    EXPECT_EQ(drive.reg(demo::SpeedRef), 1000);
    EXPECT_EQ(int16_t(drive.reg(demo::TorqueOffset)), -20);
    EXPECT_EQ(drive.reg(demo::CommTimeout), 10);
    EXPECT_EQ(drive.reg32(demo::PositionGain), 100000u);
    EXPECT_FLOAT_EQ(drive.regFloat(demo::CurrentLoopBw), 1.5f);
    EXPECT_FLOAT_EQ(drive.regFloat(demo::MotorTemp), 36.5f);
    // PhaseCurrents spans four registers: +3 is the last of them and +4 lies past it.
    EXPECT_TRUE(drive.hasRegister(demo::PhaseCurrents + 3));
    EXPECT_FALSE(drive.hasRegister(demo::PhaseCurrents + 4));

    drive.setText(demo::SoftwareVersion, "V2.3", 4);
    EXPECT_EQ(drive.text(demo::SoftwareVersion, 4), QByteArray("V2.3"));
    // The first two characters share one register, the first in the low byte: 'V' in the low byte,
    // '2' in the high.
    EXPECT_EQ(drive.reg(demo::SoftwareVersion), uint16_t('2' << 8 | 'V'));
}

TEST(DriveSimLibrary, DemoLibraryGoesIntoMissingFoldersAndIsACompleteTryOut) {
    QTemporaryDir dir;
    // Three missing folders below the temporary directory are created on the way.
    const QString path = dir.filePath(QStringLiteral("build/kelGUI/Lib/demo.rrc"));
    QString err;
    ASSERT_TRUE(DriveSim::writeDemoLibrary(path, &err)) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    // A folder that cannot be made is reported.
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A path that runs through a regular file cannot become a folder, so the write fails and the
    // error mentions the folder.
    EXPECT_FALSE(DriveSim::writeDemoLibrary(blocker + QStringLiteral("/Lib/demo.rrc"), &err));
    EXPECT_TRUE(err.contains(QStringLiteral("folder"))) << err.toStdString();

    // The map has the waveform sampler's control register, four wave channels
    // and an alarm code that reads "no alarm".
    int wave = 0, control = 0, alarm = 0;
    for (const kel::RegisterRecord &r : DriveSim::demoRecords()) {
        // The bool adds 0 or 1 for each record.
        wave += r.Remark.contains(QStringLiteral("[WAVE]"));
        if (r.WatchMode == QStringLiteral("ARR_WAV")) {
            ++control;
            EXPECT_EQ(r.VirtualAddress, demo::WaveCtrl);
            EXPECT_EQ(r.StorageLength, 12);
        }
        if (r.WatchMode == QStringLiteral("REG_ALM")) {
            ++alarm;
            EXPECT_EQ(r.VirtualAddress, demo::AlarmCode);
        }
    }
    EXPECT_EQ(wave, 4);
    EXPECT_EQ(control, 1);
    EXPECT_EQ(alarm, 1);
    DriveSim drive;
    // A newly made drive already holds the demo map. WaveCtrl's 12 bytes cover six registers, so
    // +5 is its last one.
    EXPECT_EQ(drive.reg(demo::AlarmCode), 0);
    EXPECT_TRUE(drive.hasRegister(demo::WaveCtrl + 5));
    // A key register for the operator panel's keys, answered by the drive.
    const kel::RegisterRecord key = DriveSim::demoRecords()[demo::VirtualKeyNo - 1];
    EXPECT_EQ(key.WatchMode, QStringLiteral("REG_KEY"));
    EXPECT_EQ(key.VirtualAddress, demo::VirtualKey);
    EXPECT_EQ(key.StorageLength, 2);
    EXPECT_TRUE(drive.hasRegister(demo::VirtualKey));
}

TEST(DriveSimLibrary, DemoSettingsAreWrittenAsKelGuiReadsThem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("build/kelGUI/kelGUI.ini"));
    QString err;
    ASSERT_TRUE(DriveSim::writeDemoSettings(path, QStringLiteral("/tmp/ttyX"), &err)) << err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // GBK text with CR LF line ends.
    EXPECT_TRUE(bytes.contains(kel::toGbk(QStringLiteral("[从机]\r\n从机个数=1\r\n"))));
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
    // Read back through kel::IniFile, which decodes the GBK keys and values.
    const kel::IniFile ini(path);
    EXPECT_EQ(ini.readString(QStringLiteral("cmprtComm"), QStringLiteral("Port")), QStringLiteral("/tmp/ttyX"));
    EXPECT_EQ(ini.readString(QStringLiteral("cmprtComm"), QStringLiteral("BaudRate")), QStringLiteral("115200"));
    EXPECT_EQ(ini.readString(QStringLiteral("从机"), QStringLiteral("从机1")), QStringLiteral("Demo"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("从机"), QStringLiteral("当前从机"), 0), 1);
    EXPECT_EQ(ini.readString(QStringLiteral("Demo"), QStringLiteral("寄存器库文件")), QStringLiteral("demo.rrc"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Demo"), QStringLiteral("控制字地址"), 0), demo::CtrlWordNo);

    // Written again over a file of the user's: their other lines stay.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kel::toGbk(QStringLiteral("; 我的设置\r\n[备份参数]\r\n备份文件=D:\\a.pmb\r\n")));
    f.close();
    ASSERT_TRUE(DriveSim::writeDemoSettings(path, QStringLiteral("/tmp/ttyY"), &err)) << err.toStdString();
    const kel::IniFile again(path);
    EXPECT_EQ(again.readString(QStringLiteral("备份参数"), QStringLiteral("备份文件")), QStringLiteral("D:\\a.pmb"));
    EXPECT_EQ(again.readString(QStringLiteral("cmprtComm"), QStringLiteral("Port")), QStringLiteral("/tmp/ttyY"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The user's comment line stays at the top of the rewritten file.
    EXPECT_TRUE(f.readAll().startsWith(kel::toGbk(QStringLiteral("; 我的设置\r\n"))));
}

TEST(DriveSimLibrary, RefusesAFileThatIsNoLibrary) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.rrc"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 100 bytes of 'x' are not a library, so the load fails with a message.
    f.write(QByteArray(100, 'x'));
    f.close();
    DriveSim drive;
    QString err;
    EXPECT_FALSE(drive.loadLibrary(path, &err));
    EXPECT_FALSE(err.isEmpty());
    // A missing file fails as well.
    EXPECT_FALSE(drive.loadLibrary(dir.filePath(QStringLiteral("missing.rrc")), &err));
    EXPECT_TRUE(drive.hasRegister(demo::SpeedRef));   // the map is unchanged
}
