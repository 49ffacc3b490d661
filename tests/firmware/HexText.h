#pragma once
// Intel HEX text made by the tests from a small image.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kel::test {

// One record line: ":" LL AAAA TT data CC, upper-case hex.
inline QString hexLine(int type, int offset, const QByteArray &data) {
    QByteArray rec;
    rec.append(char(data.size()));
    rec.append(char((offset >> 8) & 0xFF));
    rec.append(char(offset & 0xFF));
    rec.append(char(type));
    rec.append(data);
    uint8_t sum = 0;
    for (char c : rec) sum = uint8_t(sum + uint8_t(c));
    rec.append(char(uint8_t(0x100 - sum)));
    return QStringLiteral(":") + QString::fromLatin1(rec.toHex().toUpper());
}

// An image at `base` (linear address) in records of `perRecord` bytes: the
// extended-linear-address record (again wherever the image enters another
// 64 KiB segment), the data records, a start-address record and the
// end-of-file line.
inline QStringList hexImage(uint32_t base, const QByteArray &bytes, int perRecord) {
    QStringList lines;
    auto be = [](uint32_t v, int n) {
        QByteArray b;
        for (int i = n - 1; i >= 0; --i) b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    lines << hexLine(0x04, 0, be(base >> 16, 2));
    for (int i = 0; i < bytes.size(); i += perRecord) {
        const uint32_t at = base + uint32_t(i);
        if (i > 0 && (at >> 16) != ((at - uint32_t(perRecord)) >> 16)) lines << hexLine(0x04, 0, be(at >> 16, 2));
        lines << hexLine(0x00, int(at & 0xFFFF), bytes.mid(i, perRecord));
    }
    lines << hexLine(0x05, 0, be(base, 4));
    lines << QStringLiteral(":00000001FF");
    return lines;
}

// A reproducible byte pattern.
inline QByteArray patternBytes(int n, int seed = 7) {
    QByteArray b(n, '\0');
    uint32_t x = uint32_t(seed);
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char((x >> 16) & 0xFF);
    }
    return b;
}

}  // namespace kel::test
