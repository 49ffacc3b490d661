// Sample sizes, the control block and its write, and the decoding of one
// plot sample.

#include "WaveBlock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kel;

namespace {

// Spaces are stripped before decoding, so frames can be written as spaced byte pairs.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
// Upper-case spaced text, so a failed comparison points to the differing byte.
std::string hexText(const QByteArray &b) { return b.toHex(' ').toUpper().toStdString(); }

// Only mode, length and address are set; every other field of the record keeps its default.
RegisterRecord channel(const char *mode, int len, int address = 0) {
    RegisterRecord r;
    r.WatchMode = QString::fromLatin1(mode);
    r.StorageLength = len;
    r.VirtualAddress = address;
    return r;
}

// The expected sizes follow one pattern: scalar and float modes take their storage length, array
// modes take the element width given by their digit (no digit means 1), and a zero or negative
// length, ARR_WAV, REG_NSEE, ARR_SWV or an empty mode gives 0.
TEST(SampleBytes, ByWatchMode) {
    struct Case {
        const char *mode;
        int length;
        int bytes;
    } cases[] = {
        {"REG_SEE", 2, 2},   {"_REG_SEE", 4, 4},  {"REG_SET", 1, 1},   {"_REG_SET", 4, 4}, {"FREG_SEE", 4, 4},
        {"FREG_SET", 4, 4},  {"REG_SEE", 0, 0},   {"REG_SEE", -2, 0},  {"ARR_SEE", 8, 1},  {"_ARR_1SET", 8, 1},
        {"ARR_2SEE", 8, 2},  {"_ARR_2SET", 2, 2}, {"ARR_4SEE", 8, 4},  {"_ARR_4SET", 8, 4}, {"ARR_WAV", 12, 0},
        {"REG_NSEE", 2, 0},  {"ARR_SWV", 4, 0},   {"", 2, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChannelSampleBytes(channel(c.mode, c.length)), c.bytes) << c.mode << " " << c.length;
}

TEST(WaveChannels, OfferedAndSignedModes) {
    // The lists offer normalised modes; REG_ALM arrives as REG_SEE, FREG_SET never.
    for (const char *m : {"REG_SEE", "_REG_SEE", "FREG_SEE", "ARR_SEE", "_ARR_4SET", "ARR_2SEE", "REG_NSEE"})
        EXPECT_TRUE(IsWaveChannelMode(QString::fromLatin1(m))) << m;
    for (const char *m : {"FREG_SET", "REG_SET", "_REG_SET", "ARR_WAV", "REG_ALM", "ARR_SWV"})
        EXPECT_FALSE(IsWaveChannelMode(QString::fromLatin1(m))) << m;
    // Every signed mode here starts with an underscore or an F; the unsigned ones in the next
    // check have neither.
    for (const char *m : {"_ARR_2SEE", "FREG_SEE", "_REG_SEE", "_REG_SET", "FREG_SET"})
        EXPECT_TRUE(IsSignedChannelMode(QString::fromLatin1(m))) << m;
    for (const char *m : {"ARR_2SEE", "REG_SEE", "ARR_SET"}) EXPECT_FALSE(IsSignedChannelMode(QString::fromLatin1(m))) << m;
}

// The register number is the integer inside the first bracket pair, with spaces trimmed and found
// anywhere in the text; an empty, unclosed, reversed or non-numeric pair gives 0.
TEST(WaveChannels, ItemText) {
    EXPECT_EQ(ChannelItemText(12, QStringLiteral("速度")), QStringLiteral("[12] 速度"));
    struct Case {
        const char *text;
        int no;
    } cases[] = {{"[12] 速度", 12}, {"[ 7 ]x", 7}, {"a[3]b", 3}, {"[] x", 0}, {"12] x", 0}, {"[12 x", 0},
                 {"]1[", 0},        {"[x] y", 0}, {"", 0}};
    for (const Case &c : cases) EXPECT_EQ(ChannelItemRegisterNo(QString::fromUtf8(c.text)), c.no) << c.text;
}

// The block is six big-endian words: the mask, four channel addresses, then the depth, so 1666
// becomes 06 82; a 2-byte input still decodes, leaving Depth at 0.
TEST(WaveControlBlock, WireBytes) {
    const WaveControlBlock b{.ChannelMask = 0x05, .ChannelAddress = {0x0100, 0x1234, 0x0200, 0x0000}, .Depth = 1666};
    const QByteArray bytes = b.toBytes();
    EXPECT_EQ(hexText(bytes), "00 05 01 00 12 34 02 00 00 00 06 82");
    EXPECT_EQ(WaveControlBlock::fromBytes(bytes), b);
    EXPECT_EQ(WaveControlBlock::fromBytes(hex("00 0F")).Depth, 0);
}

// Each frame is slave 1, function 0x10, the start register, the register count, the byte count,
// the data and the CRC; the depth 250 is the trailing 00 FA of the full block.
TEST(WaveControlBlock, WriteFrames) {
    const QByteArray block =
        WaveControlBlock{.ChannelMask = 0x03, .ChannelAddress = {0x0100, 0x0200, 0x0000, 0x0000}, .Depth = 250}.toBytes();
    struct Case {
        int length;
        WaveWriteStyle style;
        const char *frame;   // CRC included, low byte first
    } cases[] = {
        // The usual 12-byte register: the whole block, 21 bytes in all.
        {12, WaveWriteStyle::Plot, "01 10 04 00 00 06 0C 00 03 01 00 02 00 00 00 00 00 00 FA 17 0D"},
        {12, WaveWriteStyle::Scope, "01 10 04 00 00 06 0C 00 03 01 00 02 00 00 00 00 00 00 FA 17 0D"},
        // A 2-byte register gets only the mask.
        {2, WaveWriteStyle::Plot, "01 10 04 00 00 01 02 00 03 A3 91"},
        // Odd lengths: whole registers for the plot, the length for the scope.
        {5, WaveWriteStyle::Plot, "01 10 04 00 00 03 06 00 03 01 00 02 00 B7 2C"},
        {5, WaveWriteStyle::Scope, "01 10 04 00 00 03 05 00 03 01 00 02 6F C4"},
        // A longer register is served with the 12 bytes the block has.
        {14, WaveWriteStyle::Plot, "01 10 04 00 00 06 0C 00 03 01 00 02 00 00 00 00 00 00 FA 17 0D"},
        {0, WaveWriteStyle::Plot, "01 10 04 00 00 00 00 F8 90"},
    };
    for (const Case &c : cases) {
        // The address is 0x10400, yet every expected frame starts at 04 00, so only its low 16
        // bits reach the wire.
        const RegisterRecord ctl = channel("ARR_WAV", c.length, 0x10400);
        EXPECT_EQ(hexText(BuildWaveControlWrite(1, ctl, block, c.style)), hexText(hex(c.frame))) << c.length;
    }
    // 21 bytes: a 7-byte header, the 12 block bytes and a 2-byte CRC.
    EXPECT_EQ(BuildWaveControlWrite(1, channel("ARR_WAV", 12, 0x400), block, WaveWriteStyle::Plot).size(), 21);
}

// Four-byte values travel low word first: 00 02 00 01 assembles to 0x00010002 = 65538, and
// ValueHex shows the assembled word order.
TEST(DecodePlotSample, Layouts) {
    struct Case {
        const char *mode;
        int length;
        const char *bytes;
        bool sign;
        double value;
        const char *hexText;
        int size;
    } cases[] = {
        {"ARR_2SEE", 8, "FF FE", false, 65534, "FFFE", 2},
        {"ARR_2SEE", 8, "FF FE", true, -2, "FFFE", 2},
        {"_REG_SEE", 2, "7F FF", true, 32767, "7FFF", 2},
        {"ARR_SEE", 4, "80", false, 128, "80", 1},
        {"ARR_1SEE", 4, "80", true, -128, "80", 1},
        {"REG_SEE", 1, "05", false, 5, "05", 1},
        {"FREG_SEE", 4, "00 00 3F 80", true, 1.0, "3F800000", 4},
        {"FREG_SET", 4, "00 00 BF 80", false, -1.0, "BF800000", 4},
        {"REG_SEE", 4, "00 02 00 01", false, 65538, "00010002", 4},
        {"_REG_SEE", 4, "FF FE FF FF", true, -2, "FFFFFFFE", 4},
        {"REG_SEE", 4, "FF FE FF FF", false, 4294967294.0, "FFFFFFFE", 4},
        {"ARR_4SEE", 8, "00 01 00 00", false, 1, "00000001", 4},
        {"_ARR_4SEE", 8, "FF FF FF FF", true, -1, "FFFFFFFF", 4},
        {"FREG_SEE", 2, "FF FF", true, -1, "FFFF", 2},   // a 2-byte single is read as an integer
    };
    for (const Case &c : cases) {
        RegisterRecord r = channel(c.mode, c.length);
        const QByteArray row = hex(c.bytes);
        // The sign argument decides signedness for integer layouts (ARR_2SEE gives 65534 or -2),
        // but a 4-byte float mode is read as a float either way.
        const int size =
            DecodePlotSample(r, 0, reinterpret_cast<const uint8_t *>(row.constData()), int(row.size()), c.sign);
        EXPECT_EQ(size, c.size) << c.mode << " " << c.bytes;
        EXPECT_DOUBLE_EQ(r.Value, c.value) << c.mode << " " << c.bytes;
        EXPECT_EQ(r.ValueHex.toStdString(), c.hexText) << c.mode << " " << c.bytes;
    }
}

// Lengths with no layout (3 or 6) still report their size so the row position advances, but Value
// and ValueHex keep what they held; a 0 length or ARR_WAV consumes nothing.
TEST(DecodePlotSample, SizesWithoutLayoutKeepTheValue) {
    const QByteArray row = hex("11 22 33 44 55 66");
    const auto *d = reinterpret_cast<const uint8_t *>(row.constData());
    for (auto [mode, len, size] : {std::tuple{"REG_SEE", 3, 3}, {"REG_SEE", 6, 6}, {"REG_SEE", 0, 0}, {"ARR_WAV", 12, 0}}) {
        RegisterRecord r = channel(mode, len);
        r.Value = 42;
        r.ValueHex = QStringLiteral("2A");
        EXPECT_EQ(DecodePlotSample(r, 0, d, int(row.size()), false), size) << mode << len;
        EXPECT_EQ(r.Value, 42);
        EXPECT_EQ(r.ValueHex, QStringLiteral("2A"));
    }
}

// Each call returns the bytes it consumed, so adding the returns walks the row channel by channel.
TEST(DecodePlotSample, RowPositionsAndShortRows) {
    // CH1 _REG_SEE (4), CH2 disabled, CH3 ARR_2SEE (2), CH4 ARR_SET (1): 7 bytes,
    // CH3 from byte 4, CH4 from byte 6.
    RegisterRecord ch1 = channel("_REG_SEE", 4), ch3 = channel("ARR_2SEE", 8), ch4 = channel("ARR_SET", 4);
    EXPECT_EQ(ChannelSampleBytes(ch1) + ChannelSampleBytes(ch3) + ChannelSampleBytes(ch4), 7);
    const QByteArray row = hex("FF FF FF FF 01 02 09");
    const auto *d = reinterpret_cast<const uint8_t *>(row.constData());
    int pos = 0;
    pos += DecodePlotSample(ch1, pos, d, 7, true);
    EXPECT_EQ(pos, 4);
    pos += DecodePlotSample(ch3, pos, d, 7, false);
    EXPECT_EQ(pos, 6);
    pos += DecodePlotSample(ch4, pos, d, 7, false);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(ch1.Value, -1);
    EXPECT_EQ(ch3.Value, 0x0102);
    EXPECT_EQ(ch4.Value, 9);
    // Bytes past the row read as zero.
    RegisterRecord r = channel("REG_SEE", 4);
    // From byte 5 only 02 09 remain; the missing word reads as 00 00, and with the low word first
    // this gives 0x00000209.
    EXPECT_EQ(DecodePlotSample(r, 5, d, 7, false), 4);
    EXPECT_EQ(r.Value, double(0x0209));
}

}  // namespace
