/*
 * Checks the register value codec with table-driven cases: each case builds a register record from
 * a watch-mode tag and a storage length, feeds raw wire bytes to DecodeRegisterValue, and compares
 * the decoded text, decimals and byte copy. The later tests cover the helpers: sign adjustment,
 * hex rendering, the write encoders (including a decode of what they produce) and the tag
 * predicates. No state is shared between tests.
 */
#include "TestBytes.h"
#include "ValueCodec.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

using test::hexBytes;
using test::hexText;

// Only WatchMode and StorageLength are set, since these two fields are all the cases vary.
RegisterRecord reg(const char *tag, int len) {
    RegisterRecord r;
    r.WatchMode = QString::fromLatin1(tag);
    r.StorageLength = len;
    return r;
}

// The data string may be longer or shorter than len, so decoding is tested with mismatched buffer
// sizes too.
DecodedValue decode(const char *tag, int len, const char *data) {
    const QByteArray d = hexBytes(data);
    return DecodeRegisterValue(reg(tag, len), reinterpret_cast<const uint8_t *>(d.constData()), int(d.size()));
}

TEST(ValueCodec, DecodesScalarsByWatchMode) {
    struct Case {
        const char *tag; int len; const char *data;
        const char *text; const char *bytes; const char *hex;
    };
    // Four-byte integers arrive low word first: "56 78 12 34" decodes to 0x12345678 = 305419896,
    // and the kept bytes are put back in value order. A one-byte register still takes two wire
    // bytes and keeps both, and its hex shows only the second.
    const Case cases[] = {
        {"REG_SEE", 2, "FF FE", "65534", "FF FE", "FFFE"},
        {"_REG_SEE", 2, "FF FE", "-2", "FF FE", "FFFE"},
        {"_REG_SET", 1, "00 FF", "-1", "00 FF", "FF"},
        {"_REG_SET", 1, "01 80", "128", "01 80", "80"},   // the rule looks at the whole register
        {"REG_SET", 1, "00 FF", "255", "00 FF", "FF"},
        {"REG_ALM", 2, "80 01", "32769", "80 01", "8001"},
        {"_REG_SET", 4, "FF FF FF FF", "-1", "FF FF FF FF", "FFFFFFFF"},
        {"REG_SET", 4, "FF FF FF FF", "4294967295", "FF FF FF FF", "FFFFFFFF"},
        {"REG_SEE", 4, "56 78 12 34", "305419896", "12 34 56 78", "12345678"},
        {"_REG_SEE", 4, "00 00 80 00", "-2147483648", "80 00 00 00", "80000000"},
        {"FREG_SEE", 4, "00 00 3F 80", "1", "00 00 80 3F", "0000803F"},
        {"FREG_SET", 4, "00 00 C0 20", "-2.5", "00 00 20 C0", "000020C0"},
        {"FREG_SEE", 4, "00 00 FF 80", "0", "00 00 80 FF", "000080FF"},  // d2 = 0xFF reads as 0
        {"FREG_SEE", 2, "FF FE", "65534", "FF FE", "FFFE"},              // 2 bytes: unsigned integer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.data);
        // Scalars never fill decimals and never count as arrays, whatever their width.
        const DecodedValue v = decode(c.tag, c.len, c.data);
        EXPECT_EQ(v.text, QString::fromLatin1(c.text));
        EXPECT_TRUE(v.hasBytes);
        EXPECT_EQ(hexText(v.bytes), hexText(hexBytes(c.bytes)));
        EXPECT_EQ(ValueBytesToHex(c.len, v.bytes), QString::fromLatin1(c.hex));
        EXPECT_FALSE(v.isArray);
        EXPECT_TRUE(v.decimals.isEmpty());
    }
}

TEST(ValueCodec, DecodesArraysAndTexts) {
    struct Case {
        const char *tag; int len; const char *data;
        QString text; const char *decimals; const char *bytes;
    };
    // Numeric arrays keep the wire bytes cut to len and show only whole elements. For example, 5
    // bytes of two-byte elements give 2 elements, 0x0102 = 258 and 0x0304 = 772, each followed by
    // a space. Four-byte elements use the same low-word-first order as scalars and read as signed,
    // so "FF FF FF FF" is -1 even without an underscore.
    const Case cases[] = {
        {"ARR_2SEE", 5, "01 02 03 04 05 00", "0102 0304 ", "258 772 ", "01 02 03 04 05"},
        {"ARR_4SEE", 4, "FF FF FF FF", "FFFFFFFF ", "-1 ", "FF FF FF FF"},
        {"_ARR_4SET", 8, "56 78 12 34 00 01 00 00", "12345678 00000001 ", "305419896 1 ",
         "56 78 12 34 00 01 00 00"},
        {"ARR_4SEE", 3, "01 02 03 04", "", "", "01 02 03"},   // no whole element
        {"ARR_SEE", 3, "0A FF 00 00", "0A FF 00 ", "10 255 0 ", "0A FF 00"},
        {"_ARR_1SET", 2, "7F 80", "7F 80 ", "127 128 ", "7F 80"},  // the underscore changes nothing
        {"ARR_WAV", 4, "AB CD 00 01", "ABCD 0001 ", "43981 1 ", "AB CD 00 01"},
        {"ARR_SWV", 4, "31 56 30 2E", "V1.0", "", ""},
        {"ARR_FTN", 5, "31 56 30 2E 39 00", "V1.0", "", ""},   // the odd byte is not shown
        // A text ends at its first zero byte; the bytes before it form GBK text.
        {"ARR_MCT", 6, "C3 D6 00 41 42 43", QStringLiteral("置A"), "", ""},
        {"ARR_HWV", 4, "00 56 00 00", "V", "", ""},
        {"ARR_SWV", 4, "00 00 00 00", "", "", ""},   // never set: empty, not four blank characters
        {"ARR_MCT", 4, "41 00 C3 D6", "", "", ""},   // the first byte shown is zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.data);
        const DecodedValue v = decode(c.tag, c.len, c.data);
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.decimals, QString::fromLatin1(c.decimals));
        // Text kinds swap the two bytes of each word before reading, so "31 56 30 2E" becomes
        // "V1.0". They report no bytes and are not arrays.
        const bool text = isTextKind(QString::fromLatin1(c.tag));
        EXPECT_EQ(v.hasBytes, !text);
        EXPECT_EQ(v.isArray, !text);
        if (!text) {
            EXPECT_EQ(hexText(v.bytes), hexText(hexBytes(c.bytes)));
        }
    }
}

// Tags are matched case-sensitively. A known tag with a length it has no layout for gives empty
// text and no bytes, whatever data follows.
TEST(ValueCodec, LengthsWithoutALayoutGiveNoValue) {
    const std::pair<const char *, int> cases[] = {{"REG_ALM", 4}, {"REG_SET", 3}, {"_REG_SEE", 6},
                                                  {"FREG_SET", 8}, {"REG_SEE", 0},  {"REG_STA", 2},
                                                  {"ARR_SWA", 4},  {"reg_see", 2}};
    for (auto [tag, len] : cases) {
        const DecodedValue v = decode(tag, len, "12 34 56 78 9A BC DE F0");
        EXPECT_TRUE(v.text.isEmpty()) << tag << " " << len;
        EXPECT_FALSE(v.hasBytes) << tag << " " << len;
    }
}

TEST(ValueCodec, ShortDataReadsAsZeros) {
    // Missing bytes count as zero: "12 00 00 00" after the word swap is 0x00001200.
    const DecodedValue v = decode("REG_SEE", 4, "12");
    EXPECT_EQ(v.text, QStringLiteral("4608"));  // 0x00001200
    EXPECT_EQ(hexText(v.bytes), "00 00 12 00");
}

TEST(ValueCodec, SignAdjustValue) {
    struct Case { const char *tag; int len; int64_t raw; int64_t want; };
    // The sign threshold follows the length: 1 byte at 128, 2 bytes at 32768, and 3 or 4 bytes at
    // 2^31. A length of 5 leaves the raw value unchanged. Only underscored base scalar tags are
    // adjusted.
    const Case cases[] = {
        {"_REG_SET", 1, 127, 127},          {"_REG_SET", 1, 128, -128},
        {"_REG_SEE", 1, 0x180, 128},        {"_REG_SEE", 2, 32767, 32767},
        {"_REG_SEE", 2, 32768, -32768},     {"_REG_SET", 3, 0x80000000LL, -2147483648LL},
        {"_REG_SET", 4, 0xFFFFFFFFLL, -1},  {"_REG_SET", 5, 0xFFFFFFFFLL, 0xFFFFFFFFLL},
        {"REG_SET", 2, 65535, 65535},       {"_REG_ASET", 2, 65535, 65535},  // only base tags
        {"_ARR_2SEE", 2, 65535, 65535},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SignAdjustValue(reg(c.tag, c.len), c.raw), c.want) << c.tag << " " << c.len << " " << c.raw;
}

TEST(ValueCodec, ValueBytesToHex) {
    const QByteArray b = hexBytes("0A 1B 2C 3D");
    // Size 1 takes the byte at index 1, matching the two-byte wire slot a one-byte register uses,
    // so a buffer holding one byte gives an empty result.
    EXPECT_EQ(ValueBytesToHex(1, b), QStringLiteral("1B"));
    EXPECT_EQ(ValueBytesToHex(2, b), QStringLiteral("0A1B"));
    EXPECT_EQ(ValueBytesToHex(4, b), QStringLiteral("0A1B2C3D"));
    // Only sizes 1, 2 and 4 are rendered; any other size yields an empty string.
    for (int size : {0, 3, 5, -1}) EXPECT_TRUE(ValueBytesToHex(size, b).isEmpty()) << size;
    EXPECT_TRUE(ValueBytesToHex(4, hexBytes("01 02")).isEmpty());  // too few bytes
    EXPECT_TRUE(ValueBytesToHex(1, hexBytes("01")).isEmpty());
}

TEST(ValueCodec, WriteByteOrders) {
    // Sixteen-bit values go out high byte first, so -2 is FF FE.
    EXPECT_EQ(hexText(EncodeInt16(0x1234)), "12 34");
    EXPECT_EQ(hexText(EncodeInt16(-1)), "FF FF");
    EXPECT_EQ(hexText(EncodeInt16(-2)), "FF FE");
    // Thirty-two-bit values go out as the low word and then the high word, each high byte first:
    // this is the order the scalar decoder undoes.
    EXPECT_EQ(hexText(EncodeInt32(0x12345678)), "56 78 12 34");
    EXPECT_EQ(hexText(EncodeInt32(-2)), "FF FE FF FF");
    // Floats use the Int32 word order on their IEEE bit pattern: 1.0f is 0x3F800000, which is sent
    // as 00 00 3F 80.
    EXPECT_EQ(hexText(EncodeSingle(1.0f)), "00 00 3F 80");
    EXPECT_EQ(hexText(EncodeSingle(-2.5f)), "00 00 C0 20");
}

TEST(ValueCodec, WritesReadBackAsTheSameValue) {
    // Decodes encoder output as a register of the given tag and length, to show the write and read
    // orders agree.
    auto readBack = [](const char *tag, int len, const QByteArray &wire) {
        return DecodeRegisterValue(reg(tag, len), reinterpret_cast<const uint8_t *>(wire.constData()),
                                   int(wire.size()))
            .text;
    };
    EXPECT_EQ(readBack("_REG_SET", 2, EncodeInt16(-1234)), QStringLiteral("-1234"));
    EXPECT_EQ(readBack("_REG_SET", 4, EncodeInt32(-123456789)), QStringLiteral("-123456789"));
    // 3000000000 is above INT32_MAX, so the unsigned REG_SET path must keep it positive.
    EXPECT_EQ(readBack("REG_SET", 4, EncodeInt32(3000000000LL)), QStringLiteral("3000000000"));
    EXPECT_EQ(readBack("FREG_SET", 4, EncodeSingle(0.75f)), QStringLiteral("0.75"));
}

TEST(ValueCodec, WatchModeClasses) {
    struct Case { const char *tag; bool scalar, array, text, readable, writable; int esize; };
    // Readable is true here only for the scalar, array and text kinds. Block-writable covers the
    // SET tags and ARR_WAV. Element size is nonzero only for numeric arrays, and plain
    // ARR_SET/ARR_SEE use 1. Unlisted widths such as ARR_3SET and lower-case tags match nothing.
    const Case cases[] = {
        {"REG_SET", true, false, false, true, true, 0},    {"_REG_SEE", true, false, false, true, false, 0},
        {"REG_ALM", true, false, false, true, false, 0},   {"FREG_SET", true, false, false, true, true, 0},
        {"FREG_SEE", true, false, false, true, false, 0},  {"ARR_SET", false, true, false, true, true, 1},
        {"_ARR_SEE", false, true, false, true, false, 1},  {"ARR_2SET", false, true, false, true, true, 2},
        {"_ARR_4SET", false, true, false, true, true, 4},  {"ARR_WAV", false, true, false, true, true, 2},
        {"ARR_SWV", false, false, true, true, false, 0},   {"ARR_FTD", false, false, true, true, false, 0},
        {"ARR_SWA", false, false, false, false, false, 0}, {"REG_RSV", false, false, false, false, false, 0},
        {"REG_CTL", false, false, false, false, false, 0}, {"REG_ASET", false, false, false, false, false, 0},
        {"reg_set", false, false, false, false, false, 0}, {"ARR_3SET", false, false, false, false, false, 0},
    };
    for (const Case &c : cases) {
        const QString t = QString::fromLatin1(c.tag);
        EXPECT_EQ(isScalarKind(t), c.scalar) << c.tag;
        EXPECT_EQ(isArrayKind(t), c.array) << c.tag;
        EXPECT_EQ(isTextKind(t), c.text) << c.tag;
        EXPECT_EQ(isReadableKind(t), c.readable) << c.tag;
        EXPECT_EQ(isBlockWritableKind(t), c.writable) << c.tag;
        EXPECT_EQ(arrayElementSize(t), c.esize) << c.tag;
    }
    EXPECT_TRUE(isSignedScalarKind(QStringLiteral("_REG_SET")));
    EXPECT_FALSE(isSignedScalarKind(QStringLiteral("_ARR_2SET")));
    EXPECT_TRUE(isFloatKind(QStringLiteral("FREG_SEE")));
    EXPECT_TRUE(isSetKind(QStringLiteral("ARR_4SET")));
    // A tag containing SEE in place of SET is not a set kind.
    EXPECT_FALSE(isSetKind(QStringLiteral("REG_NSEE")));
}

}  // namespace
}  // namespace kel
