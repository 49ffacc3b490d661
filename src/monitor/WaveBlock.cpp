/*
 * Sizes, names and decodes waveform channel samples, and builds the frame that writes the control
 * block. SampleBytesForMode maps a watch mode to a sample width. RowBytesOf sums those widths over
 * the enabled channels to size one row, and DecodePlotSample uses the same width to pick the byte
 * layout. WaveControlBlock packs and unpacks six big-endian words, and BuildWaveControlWrite wraps
 * the packed block in a function 16 frame. Every read from a row goes through byteAt, so positions
 * past rowLen decode as zero.
 */
#include "WaveBlock.h"

#include <algorithm>
#include <limits>

#include "Text.h"
#include "LineRules.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

namespace kel {
namespace {

// Exact, case-sensitive match of s against each UTF-16 literal; an empty list gives false.
bool oneOf(const QString &s, std::initializer_list<const char16_t *> list) {
    for (const char16_t *t : list)
        if (s == QStringView(t)) return true;
    return false;
}

bool isScalarSampleKind(const QString &m) {
    return oneOf(m, {u"REG_SEE", u"_REG_SEE", u"REG_SET", u"_REG_SET", u"FREG_SET", u"FREG_SEE"});
}

// A null row, a negative index, or an index at or past rowLen reads 0, so a short or absent row
// decodes as zero bytes.
uint8_t byteAt(const uint8_t *row, int rowLen, int i) { return row && i >= 0 && i < rowLen ? row[i] : 0; }

QString hexDigits(uint32_t v, int digits) {
    // Pads to at least the given number of digits; a longer value keeps all its digits, and the
    // result is then cut to 10 characters.
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper().left(10);
}

}  // namespace

int SampleBytesForMode(const QString &m, int32_t storageLength) {
    // Scalar kinds take their storage length: REG_SEE with length 4 gives 4, and with -3 gives 0.
    if (isScalarSampleKind(m)) return std::max<int32_t>(storageLength, 0);
    if (oneOf(m, {u"ARR_SEE", u"_ARR_SEE", u"ARR_1SEE", u"_ARR_1SEE", u"ARR_SET", u"_ARR_SET", u"ARR_1SET",
                  u"_ARR_1SET"}))
        return 1;
    if (oneOf(m, {u"ARR_2SEE", u"_ARR_2SEE", u"ARR_2SET", u"_ARR_2SET"})) return 2;
    if (oneOf(m, {u"ARR_4SEE", u"_ARR_4SEE", u"ARR_4SET", u"_ARR_4SET"})) return 4;
    // Any other mode gives 0, so it adds nothing to a row and decodes nothing.
    return 0;
}

int ChannelSampleBytes(const RegisterRecord &rec) { return SampleBytesForMode(rec.WatchMode, rec.StorageLength); }

int RowBytesOf(const std::array<RegisterRecord, 4> &channels, const std::array<bool, 4> &on) {
    // Summed in 64 bits and capped at the int32 maximum so large lengths cannot overflow; channels
    // of 4, 2 and 1 bytes with the third off give 6.
    int64_t sum = 0;
    for (size_t i = 0; i < 4; ++i)
        if (on[i]) sum += ChannelSampleBytes(channels[i]);
    return int(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

bool IsWaveChannelMode(const QString &m) {
    return oneOf(m, {u"ARR_SEE",  u"_ARR_SEE",  u"ARR_1SEE",  u"ARR_2SEE",  u"ARR_4SEE",  u"_ARR_1SEE", u"_ARR_2SEE",
                     u"_ARR_4SEE", u"ARR_SET",  u"_ARR_SET",  u"ARR_1SET",  u"ARR_2SET",  u"ARR_4SET",  u"_ARR_1SET",
                     u"_ARR_2SET", u"_ARR_4SET", u"REG_SEE",  u"_REG_SEE", u"REG_NSEE", u"_REG_NSEE", u"FREG_SEE"});
}

bool IsSignedChannelMode(const QString &m) {
    return oneOf(m, {u"_REG_SET",  u"_REG_ASET", u"_REG_SEE",  u"_REG_NSEE", u"_REG_ASEE", u"FREG_SEE",
                     u"FREG_SET",  u"FREG_ASEE", u"FREG_ASET", u"FREG_NSEE", u"_ARR_1SET", u"_ARR_2SET",
                     u"_ARR_4SET", u"_ARR_SET",  u"_ARR_1SEE", u"_ARR_2SEE", u"_ARR_4SEE", u"_ARR_SEE"});
}

QString ChannelItemText(int registerNo, const QString &alias) {
    return QStringLiteral("[") + QString::number(registerNo) + QStringLiteral("] ") + alias;
}

int ChannelItemRegisterNo(const QString &itemText) {
    const qsizetype p1 = itemText.indexOf(QLatin1Char('['));
    const qsizetype p2 = itemText.indexOf(QLatin1Char(']'));
    // Both brackets must be present with "[" first: "[12] Speed" gives 12, while "] a [" gives 0.
    if (p1 < 0 || p2 < 0 || p1 >= p2) return 0;
    const QString number = trimText(itemText.mid(p1 + 1, p2 - p1 - 1));
    if (number.isEmpty()) return 0;
    bool ok = false;
    const int no = toIntOr(number, 0, &ok);
    // Zero, negative and unparsable numbers all map to 0, so 0 means no register.
    return ok && no > 0 ? no : 0;
}

QByteArray WaveControlBlock::toBytes() const {
    QByteArray b;
    b.reserve(kWaveControlBlockBytes);
    auto put = [&b](uint16_t v) {
        b.append(char(v >> 8));
        b.append(char(v & 0xFF));
    };
    put(ChannelMask);
    for (uint16_t a : ChannelAddress) put(a);
    put(Depth);
    return b;
}

WaveControlBlock WaveControlBlock::fromBytes(const QByteArray &b) {
    auto word = [&b](int i) -> uint16_t {
        // Bytes past the end read as 0: a 5-byte input keeps the mask and first address, half
        // fills the second address and leaves the rest 0.
        const uint8_t hi = i < b.size() ? uint8_t(b[i]) : 0;
        const uint8_t lo = i + 1 < b.size() ? uint8_t(b[i + 1]) : 0;
        return uint16_t(hi << 8 | lo);
    };
    WaveControlBlock w;
    w.ChannelMask = word(0);
    for (int k = 0; k < 4; ++k) w.ChannelAddress[size_t(k)] = word(2 + 2 * k);
    w.Depth = word(10);
    return w;
}

QByteArray BuildWaveControlWrite(uint8_t station, const RegisterRecord &controlReg, const QByteArray &block,
                                 WaveWriteStyle style) {
    // The block has 12 bytes: a longer control register gets all of them.
    const int length = std::clamp<int32_t>(controlReg.StorageLength, 0, kWaveControlBlockBytes);
    // The register count rounds up: length 5 gives n = 3, so Plot sends 6 data bytes and Scope 5;
    // length 20 is clamped to 12, giving n = 6.
    const int n = (length + 1) / 2;
    const int dataBytes = style == WaveWriteStyle::Plot ? 2 * n : length;
    QByteArray f;
    f.reserve(9 + dataBytes);
    f.append(char(station));
    f.append(char(0x10));
    AppendBe16(f, uint32_t(controlReg.VirtualAddress));
    AppendBe16(f, uint32_t(n));
    // A single byte is enough because dataBytes is at most 12.
    f.append(char(dataBytes & 0xFF));
    // A block shorter than dataBytes is padded with zero bytes; block bytes beyond dataBytes are
    // not sent.
    for (int i = 0; i < dataBytes; ++i) f.append(i < block.size() ? block[i] : char(0));
    AppendCrc(f);
    return f;
}

uint32_t SampleWord32(const uint8_t *row, int rowLen, int pos) {
    // The register pairs are swapped: row bytes 11 22 33 44 at pos give 0x33441122.
    return uint32_t(byteAt(row, rowLen, pos + 2)) << 24 | uint32_t(byteAt(row, rowLen, pos + 3)) << 16 |
           uint32_t(byteAt(row, rowLen, pos)) << 8 | uint32_t(byteAt(row, rowLen, pos + 1));
}

int DecodePlotSample(RegisterRecord &rec, int pos, const uint8_t *row, int rowLen, bool signedFlag) {
    const QString &m = rec.WatchMode;
    // The width, not the mode name, picks the layout, so a scalar with StorageLength 2 decodes
    // like a 2-byte array element.
    const int size = SampleBytesForMode(m, rec.StorageLength);
    switch (size) {
    case 1: {
        const uint8_t d0 = byteAt(row, rowLen, pos);
        // Manual two's complement: 0xFE gives -2 when signed and 254 otherwise.
        rec.Value = signedFlag && d0 >= 0x80 ? double(d0) - 256.0 : double(d0);
        rec.ValueHex = hexDigits(d0, 2);
        break;
    }
    case 2: {
        const uint32_t v = uint32_t(byteAt(row, rowLen, pos)) << 8 | byteAt(row, rowLen, pos + 1);
        // Bytes FF 38 give 0xFF38, which is 65336, or -200 when signed.
        rec.Value = signedFlag && (v & 0x8000) ? double(v) - 65536.0 : double(v);
        rec.ValueHex = hexDigits(v, 4);
        break;
    }
    case 4: {
        const uint32_t w = SampleWord32(row, rowLen, pos);
        if (m == u"FREG_SET" || m == u"FREG_SEE") {
            float f;
            // Copies the bits of w into a float; signedFlag plays no part here.
            std::memcpy(&f, &w, sizeof f);
            rec.Value = double(f);
        } else {
            // The integer scalars and the 4-byte array elements share the layout.
            rec.Value = signedFlag && (w & 0x80000000u) ? double(w) - 4294967296.0 : double(w);
        }
        rec.ValueHex = hexDigits(w, 8);
        break;
    }
    default: break;
    }
    // The width is returned even for sizes the switch skips, so a 3-byte scalar reports 3 and
    // leaves the record unchanged.
    return size;
}

}  // namespace kel
