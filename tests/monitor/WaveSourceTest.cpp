// The simulated drive's waveform sampler on its own: sample bytes, the raw
// stream answering a control block, and its refusals.

#include "../drivesim/RawLine.h"

#include "DriveSim.h"
#include "WaveSource.h"

#include <gtest/gtest.h>

using drivesim::DriveSim;
using drivesim::WaveSource;
using drivetest::hexBytes;
using drivetest::hexText;
using drivetest::RawLine;

namespace {

// Max is set to 65535 on every record the drive is given here.
kel::RegisterRecord rec(const char *mode, int len, int address) {
    kel::RegisterRecord r;
    r.WatchMode = QString::fromLatin1(mode);
    r.StorageLength = len;
    r.VirtualAddress = address;
    r.Max = 65535;
    return r;
}

// Encoding mirrors the decoder's layouts: FREG_SET 5.0 is the float 0x40A00000 sent low word
// first, a 3-byte REG_SEE gives three zero bytes, and ARR_WAV gives nothing.
TEST(WaveSource, SampleBytes) {
    struct Case {
        double value;
        const char *mode;
        int length;
        const char *bytes;
    } cases[] = {
        {-2, "_REG_SEE", 2, "FF FE"},          {1.0, "FREG_SEE", 4, "00 00 3F 80"}, {65538, "REG_SEE", 4, "00 02 00 01"},
        {-2, "_REG_SEE", 4, "FF FE FF FF"},    {128, "ARR_SEE", 8, "80"},           {300, "ARR_2SEE", 8, "01 2C"},
        {7, "REG_ALM", 2, "00 07"},            {1, "ARR_4SET", 8, "00 01 00 00"},   {5, "REG_SEE", 3, "00 00 00"},
        {5, "ARR_WAV", 12, ""},                {5, "FREG_SET", 4, "00 00 40 A0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hexText(WaveSource::encodeSample(c.value, QString::fromLatin1(c.mode), c.length)),
                  hexText(hexBytes(c.bytes)))
            << c.mode << " " << c.value;
}

// A simulated drive with its control register at 0x400 and a sampler on it, reached through a raw
// serial line to the drive's port.
class WaveLine : public ::testing::Test {
protected:
    DriveSim drive;
    std::unique_ptr<WaveSource> wave;
    std::unique_ptr<RawLine> line;

    void SetUp() override {
        drive.setRecords({rec("ARR_WAV", 12, 0x400), rec("_REG_SEE", 2, 0x100), rec("ARR_4SEE", 8, 0x200),
                          rec("REG_SET", 2, 0x10)});
        wave = std::make_unique<WaveSource>(drive, 0x400);
        // Channel 0 gives -1 - s and the others give 1000 + s, so row 0 is FF FF for CH1 and 1000
        // = 0x03E8 for CH2.
        wave->setGenerator([](int ch, uint16_t, int64_t s) { return ch == 0 ? -1.0 - double(s) : 1000.0 + double(s); });
        ASSERT_TRUE(drive.start());
        line = std::make_unique<RawLine>(drive.portName());
        ASSERT_TRUE(line->isOpen());
    }
    // Wraps a 12-byte block in a write of six registers at 0x0400 and appends the CRC.
    QByteArray control(const char *block) {
        return drivesim::withCrc(hexBytes("01 10 04 00 00 06 0C") + hexBytes(block));
    }
};

// Mask 0x0003 enables CH1 at 0x100 (2 bytes) and CH2 at 0x200 (ARR_4SEE, 4 bytes) with depth 3:
// three 6-byte rows, 18 bytes. CH2 goes out low word first, as 03 E8 00 00.
TEST_F(WaveLine, AnswersTheBlockWithRawRows) {
    // CH1 (2 bytes) and CH2 (4 bytes), three rows.
    const QByteArray stream = line->transact(control("00 03 01 00 02 00 00 00 00 00 00 03"), 18);
    EXPECT_EQ(hexText(stream), QStringLiteral("FF FF 03 E8 00 00 "
                                              "FF FE 03 E9 00 00 "
                                              "FF FD 03 EA 00 00")
                                   .trimmed());
    EXPECT_EQ(wave->frames(), 1);
    EXPECT_EQ(hexText(wave->lastBlock()), QStringLiteral("00 03 01 00 02 00 00 00 00 00 00 03"));
    // The sample numbers run on from frame to frame.
    EXPECT_EQ(hexText(line->transact(control("00 01 01 00 02 00 00 00 00 00 00 01"), 2)), QStringLiteral("FF FC"));
    EXPECT_TRUE(line->recvUntilQuiet(50).isEmpty()) << "no CRC, nothing after the rows";
}

// Mask 0x0004 enables CH3 at 0x0777, which no record holds, so the reply is exception 0x90 with
// code 02.
TEST_F(WaveLine, RefusesUnknownChannelsAndLeavesOtherWritesToTheMap) {
    EXPECT_EQ(hexText(line->transact(control("00 04 01 00 02 00 07 77 00 00 00 03"), 5)),
              hexText(drivesim::withCrc(hexBytes("01 90 02"))));
    // The address of a disabled channel is not looked at.
    EXPECT_EQ(line->transact(control("00 01 01 00 02 00 07 77 00 00 00 01"), 2).size(), 2);
    // A depth of 0 gets no answer.
    EXPECT_TRUE(line->transact(control("00 01 01 00 00 00 00 00 00 00 00 00"), 1, 150).isEmpty());
    // Any other write is the map's.
    const QByteArray w = drivesim::withCrc(hexBytes("01 10 00 10 00 01 02 01 2C"));
    // Register 0x10 receives 01 2C, which is 300.
    EXPECT_EQ(hexText(line->transact(w, 8)), hexText(drivesim::withCrc(hexBytes("01 10 00 10 00 01"))));
    EXPECT_EQ(drive.reg(0x10), 300);
}

}  // namespace
