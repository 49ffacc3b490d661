// The Intel HEX reader: fields of a record, the extended address, the table
// built from a buffer, and the refusal of corrupt or truncated images.

#include "HexReader.h"
#include "HexText.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

// HexDigitValue reads one character as 0 to 15 in either case and gives -1 for anything else.
// HexToByte needs exactly two digits and HexToWord exactly four; a short text or a bad digit
// yields -1.
TEST(HexReader, DigitsBytesAndWords) {
    struct Case { QString text; int32_t digit; };
    for (const Case &c : {Case{"0", 0}, Case{"9", 9}, Case{"A", 10}, Case{"F", 15}, Case{"a", 10}, Case{"f", 15},
                          Case{"G", -1}, Case{" ", -1}, Case{":", -1}})
        EXPECT_EQ(HexDigitValue(c.text[0]), c.digit) << c.text.toStdString();
    EXPECT_EQ(HexToByte(u"7E"), 0x7E);
    EXPECT_EQ(HexToByte(u"7"), -1);     // never reads past the text
    EXPECT_EQ(HexToByte(u"7X"), -1);
    EXPECT_EQ(HexToWord(u"0100"), 0x0100);
    EXPECT_EQ(HexToWord(u"FFFF"), 0xFFFF);
    EXPECT_EQ(HexToWord(u"010"), -1);
}

// The record ":10010000…40" splits as count 0x10 (16 data bytes), offset 0x0100, type 00, then 16
// data bytes and the checksum byte 0x40.
TEST(HexReader, DataRecordFields) {
    int32_t ext = 0;
    // Text before the colon (a line number) is ignored; lower-case digits read as their values.
    for (const QString &line : {QStringLiteral(":10010000214601360121470136007EFE09D2190140"),
                                QStringLiteral("  17 :10010000214601360121470136007EFE09D2190140  "),
                                QStringLiteral(":10010000214601360121470136007efe09d2190140")}) {
        const HexLineResult r = ParseHexLine(line, ext);
        ASSERT_EQ(r.kind, HexLineResult::Record) << line.toStdString() << " " << r.error.toStdString();
        EXPECT_EQ(r.record.ByteCount, 16);
        EXPECT_EQ(r.record.Offset, 0x0100);
        EXPECT_EQ(r.record.RecType, 0);
        EXPECT_EQ(r.record.Data, QByteArray::fromHex("214601360121470136007EFE09D21901"));
        EXPECT_EQ(r.record.Checksum, 0x40);
    }
    // A line of spaces only is reported as None, not as an error.
    EXPECT_EQ(ParseHexLine(QStringLiteral("   "), ext).kind, HexLineResult::None);
}

// ext is the running extended address, passed by reference. Each call must get the same variable,
// so that a type-04 record reaches the records after it.
TEST(HexReader, ExtendedLinearAddressCarriesToLaterRecords) {
    int32_t ext = 0;
    EXPECT_EQ(ParseHexLine(hexLine(0, 0, "AB"), ext).record.ExtAddress, 0);
    // The two data bytes 08 00 read big-endian set ext to 0x0800, and the type-04 record already
    // carries the new value.
    EXPECT_EQ(ParseHexLine(QStringLiteral(":020000040800F2"), ext).record.ExtAddress, 0x0800);
    EXPECT_EQ(ext, 0x0800);
    // The type-05 record's data 08000131 leaves ext unchanged.
    EXPECT_EQ(ParseHexLine(QStringLiteral(":0400000508000131BD"), ext).record.ExtAddress, 0x0800);   // type 05
    EXPECT_EQ(ParseHexLine(hexLine(0, 0x10, "CD"), ext).record.ExtAddress, 0x0800);
    // A second type-04 record replaces ext (0x0800 becomes 0x0801) and does not add to it.
    EXPECT_EQ(ParseHexLine(hexLine(4, 0, QByteArray::fromHex("0801")), ext).record.ExtAddress, 0x0801);
}

// Record i holds 1 + i % 32 bytes, so sizes cycle 1..32. sum is the expected HexDataBytes. The
// offsets i * 32 stay below 0x10000.
TEST(HexReader, TableKeepsEveryRecordButTheExactEndLine) {
    QStringList lines;
    int sum = 0;
    for (int i = 0; i < 120; ++i) {
        const int n = 1 + i % 32;
        sum += n;
        lines << hexLine(0, i * 32, patternBytes(n, i));
        if (i == 60) lines << QString();   // a blank line adds nothing
    }
    // The exact upper-case end line ends the image and is not stored, so the count stays 120. The
    // blank line after it is allowed.
    lines << QStringLiteral(":00000001FF") << QString();
    HexImage img;
    // Build starts ext again from 0 (99 becomes 0). The third argument is the largest data-byte
    // count allowed in one record.
    int32_t ext = 99;
    QString why;
    ASSERT_TRUE(img.Build(lines, ext, 255, &why)) << why.toStdString();
    EXPECT_EQ(img.HexRecordCount, 120);
    EXPECT_EQ(img.HexDataBytes, sum);
    EXPECT_EQ(ext, 0);
    // LineIndex is the 0-based position in `lines`. The blank line after record 60 puts record 61
    // at index 62.
    EXPECT_EQ(img.HexRecordTable[61].LineIndex, 62);   // its own line, behind the blank one

    // Other forms of the end record and the address records are kept and sent.
    const QStringList other = {QStringLiteral(":020000040800F2"), hexLine(0, 0, QByteArray::fromHex("0102")),
                               QStringLiteral(":0400000508000131BD"), QStringLiteral(":00000001ff")};
    // The lower-case end line is stored as a type-01 record. HexDataBytes counts only the two
    // bytes of the type-00 record, not the data of the 04 and 05 records.
    ASSERT_TRUE(img.Build(other, ext, 255, &why)) << why.toStdString();
    ASSERT_EQ(img.HexRecordCount, 4);
    EXPECT_EQ(img.HexDataBytes, 2);
    EXPECT_EQ(img.HexRecordTable[0].RecType, 4);
    EXPECT_EQ(img.HexRecordTable[3].RecType, 1);
    EXPECT_EQ(img.HexRecordTable[1].ExtAddress, 0x0800);
}

TEST(HexReader, CorruptOrTruncatedImagesAreRefusedWhole) {
    const QString good = hexLine(0, 0, QByteArray::fromHex("0102030405"));
    const QString eof = QStringLiteral(":00000001FF");
    QString badSum = good;
    // Changing the last digit of the checksum makes the checksum wrong while the length stays
    // right.
    badSum[badSum.size() - 1] = badSum.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    struct Case {
        QStringList lines;
        QString why;
    };
    const Case cases[] = {
        {{good, badSum, eof}, "第 2 行：校验和错误"},
        {{good, good.left(good.size() - 2), eof}, "第 2 行：记录长度与字节数不符"},   // cut inside the record
        {{good, good.left(good.size() - 1), eof}, "第 2 行：记录长度错误"},
        {{good, QStringLiteral(":0"), eof}, "第 2 行：记录长度错误"},
        {{good, QString(good).replace(3, 1, QLatin1Char('G')), eof}, "第 2 行：含有非十六进制字符"},
        {{good, QString(good).insert(5, QLatin1Char(' ')), eof}, "第 2 行："},
        {{good, hexLine(4, 0, QByteArray::fromHex("08")), eof}, "第 2 行：类型 04 的记录应有 2 个数据字节"},
        {{good, hexLine(1, 0, QByteArray::fromHex("00")), eof}, "第 2 行：类型 01 的记录应有 0 个数据字节"},
        {{good, good}, "缺少结束记录"},                          // file cut at a line end
        {{good, eof, good}, "第 3 行：结束记录之后还有记录"},
        {{good, eof, QStringLiteral(":00000001ff")}, "第 3 行：结束记录之后还有记录"},
        {{hexLine(0, 0, patternBytes(57)), eof}, "第 1 行：记录有 57 个数据字节，超过 56 字节"},
    };
    for (const Case &c : cases) {
        HexImage img;
        int32_t ext = 0;
        QString why;
        ASSERT_TRUE(img.Build({good, eof}, ext, 56, &why));
        EXPECT_FALSE(img.Build(c.lines, ext, 56, &why)) << c.lines.join(" | ").toStdString();
        EXPECT_TRUE(why.startsWith(c.why)) << why.toStdString() << " / " << c.why.toStdString();
        EXPECT_EQ(img.HexRecordCount, 0);
        EXPECT_TRUE(img.HexRecordTable.empty());
        EXPECT_EQ(img.HexDataBytes, 0);
    }
    // Lines that carry no record change nothing: a non-blank line without
    // ":" (anywhere, also behind the end) and the exact end line again.
    const QStringList noRecord[] = {
        {good, good.mid(1), eof},
        {QStringLiteral("; image of the drive"), good, eof, QStringLiteral("end")},
        {good, eof, eof},
        {good, QStringLiteral(":00000001ff"), eof},
    };
    for (const QStringList &lines : noRecord) {
        HexImage img;
        int32_t ext = 0;
        QString why;
        ASSERT_TRUE(img.Build(lines, ext, 56, &why)) << lines.join(" | ").toStdString() << ": " << why.toStdString();
        // Only the lower-case end line is stored as a record. The exact end line, even when it is
        // repeated or comes after the lower-case one, adds nothing.
        const int endRecords = lines.contains(QStringLiteral(":00000001ff")) ? 1 : 0;
        EXPECT_EQ(img.HexRecordCount, 1 + endRecords);
        EXPECT_EQ(img.HexDataBytes, 5);
        // The data record keeps its own line index, for example 1 when a comment line comes before
        // it.
        EXPECT_EQ(img.HexRecordTable[0].LineIndex, lines.indexOf(good));
    }
    int32_t ext = 0;
    EXPECT_EQ(ParseHexLine(good.mid(1), ext).kind, HexLineResult::None);

    // 56 data bytes fit a record frame.
    HexImage img;
    // A null `why` is accepted, and exactly 56 bytes at a limit of 56 passes.
    EXPECT_TRUE(img.Build({hexLine(0, 0, patternBytes(56)), eof}, ext, 56, nullptr));
}

TEST(HexReader, TableCapacity) {
    QStringList lines;
    // One data record more than the capacity; the end line adds none.
    for (int i = 0; i < kHexRecordCapacity + 1; ++i) lines << hexLine(0, i & 0xFFFF, "00");
    lines << QStringLiteral(":00000001FF");
    HexImage img;
    int32_t ext = 0;
    QString why;
    EXPECT_FALSE(img.Build(lines, ext, 56, &why));
    EXPECT_EQ(why, QStringLiteral("记录超过 65536 条"));
    // Dropping one record leaves exactly kHexRecordCapacity, which Build accepts.
    lines.removeAt(0);
    EXPECT_TRUE(img.Build(lines, ext, 56, &why)) << why.toStdString();
    EXPECT_EQ(img.HexRecordCount, kHexRecordCapacity);
}
