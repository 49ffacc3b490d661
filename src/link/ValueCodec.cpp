/*
 * Sorts watch-mode tags into classes by exact comparison with fixed tag lists, and converts
 * register values between the bytes of a function 03 reply or a function 16 request and display
 * text. DecodeRegisterValue chooses its layout from those classes and the record's StorageLength,
 * and reads any missing byte as zero. The encoders write the register and byte order the decoder
 * reads, so an encoded value decodes back to the same bits.
 */
#include "ValueCodec.h"

#include "Text.h"

#include <QLatin1String>
#include <cstring>
#include <initializer_list>

namespace kel {
namespace {

// Only an exact, case-sensitive match counts. A tag in another case, or with spaces, matches none
// of the lists.
bool oneOf(const QString &tag, std::initializer_list<const char *> tags) {
    for (const char *t : tags)
        if (tag == QLatin1String(t)) return true;
    return false;
}

QString hex(uint32_t v, int width) {
    return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

bool isIntScalarKind(const QString &tag) {
    return oneOf(tag, {"REG_SET", "_REG_SET", "REG_SEE", "_REG_SEE", "REG_ALM"});
}

bool isFloatKind(const QString &tag) { return oneOf(tag, {"FREG_SET", "FREG_SEE"}); }

bool isScalarKind(const QString &tag) { return isIntScalarKind(tag) || isFloatKind(tag); }

bool isSignedScalarKind(const QString &tag) { return oneOf(tag, {"_REG_SET", "_REG_SEE"}); }

int arrayElementSize(const QString &tag) {
    if (oneOf(tag, {"ARR_SET", "_ARR_SET", "ARR_SEE", "_ARR_SEE", "ARR_1SET", "_ARR_1SET", "ARR_1SEE",
                    "_ARR_1SEE"}))
        return 1;
    if (oneOf(tag, {"ARR_2SET", "_ARR_2SET", "ARR_2SEE", "_ARR_2SEE", "ARR_WAV"})) return 2;
    if (oneOf(tag, {"ARR_4SET", "_ARR_4SET", "ARR_4SEE", "_ARR_4SEE"})) return 4;
    return 0;
}

bool isArrayKind(const QString &tag) { return arrayElementSize(tag) != 0; }

bool isTextKind(const QString &tag) {
    return oneOf(tag, {"ARR_SWV", "ARR_HWV", "ARR_MCT", "ARR_FUN", "ARR_FTD", "ARR_FTN"});
}

// Any tag ending in SET counts here, including tags that none of the other lists know.
bool isSetKind(const QString &tag) { return tag.endsWith(QLatin1String("SET")); }

bool isReadableKind(const QString &tag) { return isScalarKind(tag) || isArrayKind(tag) || isTextKind(tag); }

bool isBlockWritableKind(const QString &tag) {
    return oneOf(tag, {"REG_SET", "_REG_SET", "FREG_SET", "ARR_SET", "_ARR_SET", "ARR_1SET", "ARR_2SET",
                       "ARR_4SET", "_ARR_1SET", "_ARR_2SET", "_ARR_4SET", "ARR_WAV"});
}

// Example: with StorageLength 2, raw 65535 gives -1. With StorageLength 1, raw 200 gives -56. Raw
// values below the threshold pass through unchanged.
int64_t SignAdjustValue(const RegisterRecord &rec, int64_t raw) {
    if (!isSignedScalarKind(rec.WatchMode)) return raw;
    switch (rec.StorageLength) {
    case 1:
        return raw >= 128 ? raw - 256 : raw;
    case 2:
        return raw >= 32768 ? raw - 65536 : raw;
    case 3:
    case 4:
        return raw >= (int64_t(1) << 31) ? raw - (int64_t(1) << 32) : raw;
    default:
        return raw;
    }
}

DecodedValue DecodeRegisterValue(const RegisterRecord &rec, const uint8_t *data, int dataLen) {
    DecodedValue out;
    const QString &tag = rec.WatchMode;
    const int len = rec.StorageLength;
    // Every byte read goes through d. A null pointer or an index past dataLen yields 0, so a short
    // reply decodes as if it were padded with zeros.
    auto d = [&](int i) -> uint32_t { return (data && i >= 0 && i < dataLen) ? data[i] : 0u; };
    auto byteArray = [&](std::initializer_list<int> idx) {
        QByteArray b;
        for (int i : idx) b.append(char(d(i)));
        return b;
    };

    if (isScalarKind(tag)) {
        // A 1- or 2-byte scalar uses one register, d0 high and d1 low: bytes 12 34 give 4660. A
        // 1-byte value therefore sits in d1.
        if (len == 1 || len == 2) {
            out.bytes = byteArray({0, 1});
            out.hasBytes = true;
            out.text = QString::number(SignAdjustValue(rec, int64_t(d(0) * 256 + d(1))));
        } else if (len == 4 && isFloatKind(tag)) {
            // The value bytes are kept as f0..f3, least significant first, not in wire order.
            out.bytes = byteArray({1, 0, 3, 2});
            out.hasBytes = true;
            float f = 0.0f;
            // When d2 is 0xFF, the value reads as 0 instead of being built from the bits.
            if (d(2) != 0xFF) {
                const uint32_t bits = (d(2) << 24) | (d(3) << 16) | (d(0) << 8) | d(1);
                std::memcpy(&f, &bits, 4);
            }
            out.text = formatG(double(f));
        } else if (len == 4 && tag != QLatin1String("REG_ALM")) {
            // The low register comes first: d = 00 01 00 02 gives raw 0x00020001 = 131073. The
            // kept bytes put the most significant byte first.
            out.bytes = byteArray({2, 3, 0, 1});
            out.hasBytes = true;
            const uint32_t raw = (d(2) << 24) | (d(3) << 16) | (d(0) << 8) | d(1);
            out.text = QString::number(SignAdjustValue(rec, int64_t(raw)));
        }
        // Any other length: no value (the read counts as failed).
        return out;
    }

    if (const int esize = arrayElementSize(tag)) {
        // A negative length reads as no bytes. All n bytes are kept, but the text lists only whole
        // elements: with element size 2 and n = 5, the last byte is left out of the text.
        const int n = len > 0 ? len : 0;
        for (int i = 0; i < n; ++i) out.bytes.append(char(d(i)));
        out.hasBytes = true;
        out.isArray = true;
        for (int k = 0; k + esize <= n; k += esize) {
            if (esize == 1) {
                out.text += hex(d(k), 2) + QLatin1Char(' ');
                out.decimals += QString::number(d(k)) + QLatin1Char(' ');
            } else if (esize == 2) {
                // Example: element size 2 with bytes 01 02 gives the text "0102 " and the decimals
                // "258 ".
                const uint32_t v = d(k) * 256 + d(k + 1);
                out.text += hex(v, 4) + QLatin1Char(' ');
                out.decimals += QString::number(v) + QLatin1Char(' ');
            } else {
                // A 4-byte element is read like a 32-bit scalar, low register first. Its decimal
                // is signed whatever the tag, so FF FF FF FF gives -1.
                const uint32_t v = (d(k + 2) << 24) | (d(k + 3) << 16) | (d(k) << 8) | d(k + 1);
                out.text += hex(v, 8) + QLatin1Char(' ');
                out.decimals += QString::number(int32_t(v)) + QLatin1Char(' ');
            }
        }
        return out;
    }

    if (isTextKind(tag)) {
        // Each register gives the character of its low byte, then of its high
        // byte. The drive pads its texts with zero bytes (a version never set
        // is all zeros): the text ends at the first one, as a C string does.
        QByteArray raw;
        // Example: a register holding 42 41 yields "AB". An odd last byte is ignored.
        for (int k = 0; k + 2 <= len; k += 2) {
            raw.append(char(d(k + 1)));
            raw.append(char(d(k)));
        }
        const qsizetype end = raw.indexOf('\0');
        if (end >= 0) raw.truncate(end);
        // Text kinds leave hasBytes false, so the caller's value bytes stay as they were.
        out.text = fromGbk(raw);
        return out;
    }

    return out;
}

// Size 1 prints only bytes[1], because a 1-byte scalar is read into two bytes with the value in
// the second: bytes 00 7F give "7F".
QString ValueBytesToHex(int size, const QByteArray &bytes) {
    auto b = [&](int i) { return hex(uint8_t(bytes[i]), 2); };
    switch (size) {
    case 1:
        return bytes.size() >= 2 ? b(1) : QString();
    case 2:
        return bytes.size() >= 2 ? b(0) + b(1) : QString();
    case 4:
        return bytes.size() >= 4 ? b(0) + b(1) + b(2) + b(3) : QString();
    default:
        return QString();
    }
}

// Only the low 16 bits are kept: -1 gives FF FF, and 70000 (0x11170) gives 11 70.
QByteArray EncodeInt16(int64_t v) {
    const uint64_t u = uint64_t(v);
    QByteArray b(2, '\0');
    b[0] = char((u >> 8) & 0xFF);
    b[1] = char(u & 0xFF);
    return b;
}

// Example: 0x12345678 gives 56 78 12 34, which DecodeRegisterValue reads back as 0x12345678.
QByteArray EncodeInt32(int64_t v) {
    const uint64_t u = uint64_t(v);
    QByteArray b(4, '\0');
    b[0] = char((u >> 8) & 0xFF);
    b[1] = char(u & 0xFF);
    b[2] = char((u >> 24) & 0xFF);
    b[3] = char((u >> 16) & 0xFF);
    return b;
}

// Example: 1.0f (bits 0x3F800000) gives 00 00 3F 80.
QByteArray EncodeSingle(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    QByteArray b(4, '\0');
    b[0] = char((bits >> 8) & 0xFF);   // f1
    b[1] = char(bits & 0xFF);          // f0
    b[2] = char((bits >> 24) & 0xFF);  // f3
    b[3] = char((bits >> 16) & 0xFF);  // f2
    return b;
}

}  // namespace kel
