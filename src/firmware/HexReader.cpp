/*
 * Turns Intel HEX text lines into records and collects them into the image's record table.
 * ParseHexLine decodes and checks one line, keeping the extended linear address in the caller's
 * variable. It stamps each record with the address in force when that record was read. Build runs
 * it over every line from a zero address and enforces the end record, the per-record data limit
 * and the table capacity. On any refusal Build leaves the table empty.
 */
#include "HexReader.h"

#include "Text.h"

namespace kel {

int32_t HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    // -1 marks any character outside 0–9, A–F and a–f, and callers test for it.
    return -1;
}

int32_t HexToByte(QStringView s) {
    if (s.size() < 2) return -1;
    const int32_t h = HexDigitValue(s[0]), l = HexDigitValue(s[1]);
    if (h < 0 || l < 0) return -1;
    // "3A" gives 16 × 3 + 10 = 58.
    return 16 * h + l;
}

int32_t HexToWord(QStringView s) {
    if (s.size() < 4) return -1;
    const int32_t hi = HexToByte(s.left(2)), lo = HexToByte(s.mid(2, 2));
    if (hi < 0 || lo < 0) return -1;
    // Big-endian: "1234" gives 256 × 0x12 + 0x34 = 0x1234.
    return 256 * hi + lo;
}

HexLineResult ParseHexLine(const QString &line, int32_t &extAddress) {
    HexLineResult res;
    const QString t = trimText(line);
    if (t.isEmpty()) return res;
    auto fail = [&res](const QString &why) {
        res.kind = HexLineResult::Error;
        res.error = why;
        return res;
    };
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    // Lines without a colon, like blank lines, yield kind None and are skipped; any text before
    // the colon is ignored.
    if (colon < 0) return res;   // no record on this line
    const QStringView body = QStringView(t).mid(colon + 1);
    // LL AAAA TT, the data, CC: at least five bytes, two characters each.
    if (body.size() < 10 || body.size() % 2 != 0) return fail(QStringLiteral("记录长度错误"));
    const int n = int(body.size() / 2);
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i) {
        const int32_t b = HexToByte(body.mid(2 * i, 2));
        if (b < 0) return fail(QStringLiteral("含有非十六进制字符"));
        bytes[i] = char(b);
    }
    const auto at = [&bytes](int i) { return int32_t(uint8_t(bytes[i])); };
    const int32_t count = at(0);
    // The count byte must match the line: a record with 16 data bytes has 21 bytes in all.
    if (n != count + 5) return fail(QStringLiteral("记录长度与字节数不符"));
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += uint8_t(bytes[i]);
    // All bytes including the checksum must sum to 0 modulo 256. In :020000040800F2,
    // 02+00+00+04+08+00 = 0x0E, and 0x0E + 0xF2 = 0x100.
    if ((sum & 0xFF) != 0) return fail(QStringLiteral("校验和错误"));
    const int32_t type = at(3);
    int32_t wantCount = -1;
    switch (type) {
    case HexEndOfFile: wantCount = 0; break;
    case HexExtSegmentAddress:
    case HexExtLinearAddress: wantCount = 2; break;
    case HexStartSegmentAddress:
    case HexStartLinearAddress: wantCount = 4; break;
    default: break;
    }
    if (wantCount >= 0 && count != wantCount)
        return fail(QStringLiteral("类型 %1 的记录应有 %2 个数据字节")
                        .arg(type, 2, 16, QLatin1Char('0'))
                        .arg(wantCount));

    HexRecord &r = res.record;
    r.ByteCount = count;
    r.Offset = 256 * at(1) + at(2);
    r.RecType = type;
    r.Data = bytes.mid(4, count);
    r.Checksum = at(n - 1);
    // Only a type-04 record at offset 0 changes the address. The value kept is the upper 16 bits
    // as written, so 0800 stores 0x0800, not shifted.
    if (count == 2 && r.Offset == 0 && type == HexExtLinearAddress) extAddress = 256 * at(4) + at(5);
    r.ExtAddress = extAddress;
    res.kind = HexLineResult::Record;
    return res;
}

void HexImage::clear() {
    HexRecordTable.clear();
    HexRecordCount = 0;
    HexDataBytes = 0;
}

bool HexImage::Build(const QStringList &lines, int32_t &extAddress, int maxDataBytes, QString *error) {
    // Restarting from 0 keeps an address from an earlier build from leaking into this one.
    extAddress = 0;
    clear();
    auto refuse = [this, error](const QString &why) {
        clear();
        if (error) *error = why;
        return false;
    };
    auto lineNo = [](qsizetype i) { return QStringLiteral("第 %1 行：").arg(i + 1); };
    bool ended = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &raw = lines[i];
        // A line equal to kHexEofLine ends the file but adds no record; an end record written any
        // other way is parsed and stored.
        if (raw == QLatin1String(kHexEofLine)) {   // a repeated one as well: it carries nothing
            ended = true;
            continue;
        }
        HexLineResult res = ParseHexLine(raw, extAddress);
        if (res.kind == HexLineResult::None) continue;
        if (res.kind == HexLineResult::Error) return refuse(lineNo(i) + res.error);
        // Blank or colon-less lines may follow the end, but any further record refuses the whole
        // file.
        if (ended) return refuse(lineNo(i) + QStringLiteral("结束记录之后还有记录"));
        HexRecord &r = res.record;
        if (r.ByteCount > maxDataBytes)
            return refuse(lineNo(i) + QStringLiteral("记录有 %1 个数据字节，超过 %2 字节").arg(r.ByteCount).arg(maxDataBytes));
        if (HexRecordCount >= kHexRecordCapacity)
            return refuse(QStringLiteral("记录超过 %1 条").arg(kHexRecordCapacity));
        // Zero-based index into the lines; the refusal messages show i + 1.
        r.LineIndex = int32_t(i);
        // Only data records add to HexDataBytes, which feeds the flash usage figure.
        if (r.RecType == HexData) HexDataBytes += r.ByteCount;
        if (r.RecType == HexEndOfFile) ended = true;
        HexRecordTable.push_back(std::move(r));
        ++HexRecordCount;
    }
    if (!ended) return refuse(QStringLiteral("缺少结束记录，文件可能不完整"));
    return true;
}

}  // namespace kel
