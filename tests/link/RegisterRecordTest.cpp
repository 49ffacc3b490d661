/*
 * These tests pin down the 576-byte file image of a RegisterRecord: toImage writes it and
 * fromImage reads it. Integers and doubles sit little-endian at fixed offsets. Each text is stored
 * as a length byte followed by its GBK bytes, up to a fixed capacity, and padding and unused text
 * bytes are written as zero. sampleImage builds the expected image by hand, so the test of fixed
 * offsets does not rely on toImage. Further cases cover clamping an oversized length byte, cutting
 * text without splitting a two-byte character, refusing a short image, ClearRegRecord,
 * registerPrefix and registerCount.
 */
#include "RegisterRecord.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kel {
namespace {

// Every field gets a non-default value, so a round trip that dropped or swapped any field would
// fail the equality check.
RegisterRecord sampleRecord() {
    RegisterRecord r;
    r.Index = 41;
    r.Alias = QStringLiteral("速度指令");
    r.StorageLength = 4;
    r.VirtualAddress = 0x4002;
    r.Name = QStringLiteral("g_SpeedCmd");
    r.Address = 0x20001234;
    r.WatchMode = QStringLiteral("_REG_SET");
    r.Min = -3000;
    r.Default = 0.5;
    r.Max = 3000;
    r.Unit = QStringLiteral("rpm");
    r.Remark = QStringLiteral("[P][RP]速度环给定");
    r.Value = 12.25;
    r.ValueHex = QStringLiteral("0000000C");
    r.HistMin = -1;
    r.HistMax = 99;
    r.Group = QStringLiteral("速度参数");
    return r;
}

// memcpy reads the four bytes without needing them to be aligned in the buffer.
int32_t i32At(const QByteArray &img, int off) {
    int32_t v;
    std::memcpy(&v, img.constData() + off, 4);
    return v;  // the test host is little-endian like the file
}

TEST(RegisterRecord, ImageRoundTripKeepsEveryField) {
    // Texts are stored as GBK bytes, so without the codec the byte counts below could not hold.
    ASSERT_TRUE(gbkAvailable());
    const RegisterRecord r = sampleRecord();
    const QByteArray img = r.toImage();
    ASSERT_EQ(img.size(), RegisterRecord::kImageSize);

    // A few fixed offsets of the file layout.
    EXPECT_EQ(i32At(img, 0), 41);
    EXPECT_EQ(uint8_t(img[4]), 8);  // "速度指令": 8 GBK bytes
    EXPECT_EQ(i32At(img, 108), 4);
    EXPECT_EQ(i32At(img, 112), 0x4002);
    // The WatchMode field holds a length byte of 8 followed by the eight-character tag.
    EXPECT_EQ(img.mid(172, 9), QByteArray("\x08_REG_SET"));
    // Byte 183 lies after the 1 + 10 bytes of WatchMode (172 + 11 = 183) and is padding, which
    // must be zero.
    EXPECT_EQ(uint8_t(img[183]), 0);
    double mn;
    // Min starts at 184, the first 8-byte boundary after that padding.
    std::memcpy(&mn, img.constData() + 184, 8);
    EXPECT_EQ(mn, -3000.0);

    RegisterRecord back;
    ASSERT_TRUE(RegisterRecord::fromImage(img, &back));
    EXPECT_EQ(back, r);
}

// The file image of sampleRecord(), byte by byte as the library file lays it
// out; written from the layout table alone, never from the code under test.
QByteArray sampleImage() {
    // 576 is kImageSize; the zero fill covers the padding and every text byte past its length.
    QByteArray img(576, '\0');
    // replace swaps in exactly as many bytes as it removes, so the image stays 576 bytes long.
    auto put = [&](int off, const QByteArray &bytes) { img.replace(off, int(bytes.size()), bytes); };
    // le32 writes the least significant byte first, as the file does.
    auto le32 = [](uint32_t v) {
        QByteArray b;
        for (int i = 0; i < 4; ++i) b += char(v >> (8 * i));
        return b;
    };
    // le64 writes the low 32-bit word first, then the high one.
    auto le64 = [&](uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); };
    put(0, le32(41));                                                   // Index
    put(4, QByteArray::fromHex("08" "cbd9b6c8d6b8c1ee"));               // Alias "速度指令"
    put(108, le32(4));                                                  // StorageLength
    put(112, le32(0x4002));                                             // VirtualAddress
    put(116, QByteArray("\x0ag_SpeedCmd"));                             // Name
    put(168, le32(0x20001234));                                         // Address
    put(172, QByteArray("\x08_REG_SET"));                               // WatchMode
    put(184, le64(0xC0A7700000000000ull));                              // Min -3000
    put(192, le64(0x3FE0000000000000ull));                              // Default 0.5
    put(200, le64(0x40A7700000000000ull));                              // Max 3000
    put(208, QByteArray("\x03rpm"));                                    // Unit
    // The length byte 0x11 is 17: seven one-byte characters plus five two-byte ones.
    put(219, QByteArray::fromHex("11" "5b505d5b52505d" "cbd9b6c8bbb7b8f8b6a8"));   // Remark "[P][RP]速度环给定"
    put(480, le64(0x4028800000000000ull));                              // Value 12.25
    put(488, QByteArray("\x08" "0000000C"));                            // ValueHex
    put(504, le64(0xBFF0000000000000ull));                              // HistMin -1
    put(512, le64(0x4058C00000000000ull));                              // HistMax 99
    put(520, QByteArray::fromHex("08" "cbd9b6c8b2cecafd"));             // Group "速度参数"
    return img;
}

TEST(RegisterRecord, EveryFieldStandsAtItsPlaceInTheFileImage) {
    ASSERT_TRUE(gbkAvailable());
    const QByteArray expected = sampleImage();
    ASSERT_EQ(expected.size(), RegisterRecord::kImageSize);
    // Writing: the whole image, padding and the bytes behind each text zero.
    const QByteArray img = sampleRecord().toImage();
    for (int i = 0; i < expected.size(); ++i)
        ASSERT_EQ(uint8_t(img[i]), uint8_t(expected[i])) << "byte " << i;

    // Reading: every field from its place; padding and the bytes behind each
    // text length are ignored.
    QByteArray dirty = expected;
    // Each pair is an offset and a count. Text pairs start behind each text's length and run to
    // its capacity; Name, for example, starts at 116 + 1 + 10 and spans 50 - 10 bytes. The other
    // pairs are padding gaps: 105 comes after the Alias field (4 + 1 + 100), 167 after Name (116 +
    // 1 + 50), 475 after Remark (219 + 1 + 255), and 571 after Group up to 576.
    const std::pair<int, int> ignored[] = {
        {4 + 1 + 8, 100 - 8}, {105, 3},  {116 + 1 + 10, 50 - 10}, {167, 1},  {172 + 1 + 8, 10 - 8},
        {208 + 1 + 3, 10 - 3}, {219 + 1 + 17, 255 - 17}, {475, 5}, {488 + 1 + 8, 15 - 8}, {520 + 1 + 8, 50 - 8},
        {571, 5},
    };
    for (auto [off, n] : ignored) dirty.replace(off, n, QByteArray(n, 'Z'));
    // Both the clean image and the one filled with junk must decode to the same record.
    for (const QByteArray &image : {expected, dirty}) {
        RegisterRecord back;
        ASSERT_TRUE(RegisterRecord::fromImage(image, &back));
        const RegisterRecord r = sampleRecord();
        EXPECT_EQ(back.Index, r.Index);
        EXPECT_EQ(back.Alias, r.Alias);
        EXPECT_EQ(back.StorageLength, r.StorageLength);
        EXPECT_EQ(back.VirtualAddress, r.VirtualAddress);
        EXPECT_EQ(back.Name, r.Name);
        EXPECT_EQ(back.Address, r.Address);
        EXPECT_EQ(back.WatchMode, r.WatchMode);
        EXPECT_EQ(back.Min, r.Min);
        EXPECT_EQ(back.Default, r.Default);
        EXPECT_EQ(back.Max, r.Max);
        EXPECT_EQ(back.Unit, r.Unit);
        EXPECT_EQ(back.Remark, r.Remark);
        EXPECT_EQ(back.Value, r.Value);
        EXPECT_EQ(back.ValueHex, r.ValueHex);
        EXPECT_EQ(back.HistMin, r.HistMin);
        EXPECT_EQ(back.HistMax, r.HistMax);
        EXPECT_EQ(back.Group, r.Group);
        EXPECT_EQ(back, r);
    }
}

TEST(RegisterRecord, LengthByteAboveCapacityIsClamped) {
    // The default record's image gives a base of valid length that is otherwise zero.
    QByteArray img = RegisterRecord().toImage();
    struct Case { int offset; int cap; QString RegisterRecord::*field; };
    const Case cases[] = {
        {4, 100, &RegisterRecord::Alias},   {116, 50, &RegisterRecord::Name},
        {172, 10, &RegisterRecord::WatchMode}, {208, 10, &RegisterRecord::Unit},
        {219, 255, &RegisterRecord::Remark}, {488, 15, &RegisterRecord::ValueHex},
        {520, 50, &RegisterRecord::Group},
    };
    for (const Case &c : cases) {
        QByteArray bad = img;
        bad[c.offset] = char(0xFF);
        // All cap bytes are filled, so a clamped length of exactly cap reads back a full string of
        // 'x'.
        for (int i = 1; i <= c.cap; ++i) bad[c.offset + i] = 'x';
        if (c.offset + c.cap + 1 < bad.size()) bad[c.offset + c.cap + 1] = 'y';  // next byte must not leak in
        RegisterRecord r;
        ASSERT_TRUE(RegisterRecord::fromImage(bad, &r));
        EXPECT_EQ(r.*c.field, QString(c.cap, QLatin1Char('x'))) << "offset " << c.offset;
    }
}

// Alias needs 99 + 4 = 103 bytes. The 100-byte cap falls inside the first two-byte character, so
// the whole character is dropped and 99 bytes are kept.
TEST(RegisterRecord, TextIsCutToCapacityWithoutSplittingACharacter) {
    RegisterRecord r;
    r.Alias = QString(99, QLatin1Char('a')) + QStringLiteral("中文");  // 99 + 4 bytes
    r.WatchMode = QStringLiteral("REG_SET_TOO_LONG");
    const QByteArray img = r.toImage();
    EXPECT_EQ(uint8_t(img[4]), 99);       // "中" would take bytes 100 and 101
    EXPECT_EQ(uint8_t(img[4 + 1 + 99]), 0);  // bytes behind the length are zero
    // The tag is all one-byte characters, so it is cut exactly at the 10-byte cap.
    EXPECT_EQ(uint8_t(img[172]), 10);

    RegisterRecord back;
    ASSERT_TRUE(RegisterRecord::fromImage(img, &back));
    EXPECT_EQ(back.Alias, QString(99, QLatin1Char('a')));
    EXPECT_EQ(back.WatchMode, QStringLiteral("REG_SET_TO"));
}

// One byte short of kImageSize is refused, and the output record is left exactly as it was.
TEST(RegisterRecord, ShortImageIsRefused) {
    RegisterRecord r = sampleRecord();
    const QByteArray img = RegisterRecord().toImage().left(575);
    EXPECT_FALSE(RegisterRecord::fromImage(img, &r));
    EXPECT_EQ(r, sampleRecord());
}

// The prefix shows Index + 1, so Index 41 gives "No.42". After clearing, Index 0 and an empty
// alias give "No.1 ".
TEST(RegisterRecord, ClearAndLogPrefix) {
    RegisterRecord r = sampleRecord();
    EXPECT_EQ(registerPrefix(r), QStringLiteral("No.42 速度指令"));
    ClearRegRecord(r);
    EXPECT_EQ(r, RegisterRecord());
    EXPECT_EQ(registerPrefix(r), QStringLiteral("No.1 "));
}

// The count is StorageLength divided by 2, rounded up: 5 gives 3 and 11 gives 6. INT32_MAX gives
// 2^30, so rounding up does not overflow.
TEST(RegisterRecord, RegisterCountRoundsUp) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {4, 2}, {5, 3}, {11, 6}, {INT32_MAX, 1073741824}};
    for (auto [len, n] : cases) {
        RegisterRecord r;
        r.StorageLength = len;
        EXPECT_EQ(registerCount(r), n) << len;
    }
}

}  // namespace
}  // namespace kel
