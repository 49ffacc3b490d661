/*
 * Converts a RegisterRecord to and from its fixed 576-byte image. Integers and doubles are stored
 * little-endian at fixed offsets, whatever the host's byte order. Each text is a length byte
 * followed by up to its capacity of GBK bytes. Every byte the image does not fill stays zero.
 */
#include "RegisterRecord.h"

#include "Text.h"

#include <algorithm>
#include <cstring>

namespace kel {
namespace {

// offset is where a text's length byte sits, and its bytes follow it; kAlias, for example, uses
// bytes 4 to 104, which ends before StorageLength at 108.
struct Field { int offset; int cap; };
constexpr Field kAlias{4, RegisterRecord::kAliasCap};
constexpr Field kName{116, RegisterRecord::kNameCap};
constexpr Field kWatchMode{172, RegisterRecord::kWatchModeCap};
constexpr Field kUnit{208, RegisterRecord::kUnitCap};
constexpr Field kRemark{219, RegisterRecord::kRemarkCap};
constexpr Field kValueHex{488, RegisterRecord::kValueHexCap};
constexpr Field kGroup{520, RegisterRecord::kGroupCap};

// Two's complement through uint32_t, low byte first: -2 becomes FE FF FF FF.
void putI32(char *p, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) p[i] = char((u >> (8 * i)) & 0xFF);
}
int32_t getI32(const char *p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(uint8_t(p[i])) << (8 * i);
    return int32_t(u);
}
// The double's bit pattern is copied with memcpy, then written low byte first like the integers.
void putF64(char *p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) p[i] = char((u >> (8 * i)) & 0xFF);
}
double getF64(const char *p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t(uint8_t(p[i])) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}
// Every capacity is at most 255, so the cut length always fits the single length byte.
void putStr(char *img, Field f, const QString &s) {
    QByteArray b = gbkCut(s, f.cap);
    img[f.offset] = char(uint8_t(b.size()));
    std::memcpy(img + f.offset + 1, b.constData(), size_t(b.size()));
}
// The length byte is clamped to the capacity, so a length of 200 in Unit reads only 10 bytes and
// never reaches the next field.
QString getStr(const char *img, Field f) {
    int len = std::min<int>(uint8_t(img[f.offset]), f.cap);
    return fromGbk(img + f.offset + 1, len);
}

}  // namespace

QByteArray RegisterRecord::toImage() const {
    QByteArray img(kImageSize, '\0');
    char *p = img.data();
    putI32(p + 0, Index);
    putStr(p, kAlias, Alias);
    putI32(p + 108, StorageLength);
    putI32(p + 112, VirtualAddress);
    putStr(p, kName, Name);
    putI32(p + 168, Address);
    putStr(p, kWatchMode, WatchMode);
    p[183] = char(Signed);
    putF64(p + 184, Min);
    putF64(p + 192, Default);
    putF64(p + 200, Max);
    putStr(p, kUnit, Unit);
    putStr(p, kRemark, Remark);
    putF64(p + 480, Value);
    putStr(p, kValueHex, ValueHex);
    putF64(p + 504, HistMin);
    putF64(p + 512, HistMax);
    putStr(p, kGroup, Group);
    return img;
}

// The record is built in a local and assigned to out only at the end.
bool RegisterRecord::fromImage(const char *p, int size, RegisterRecord *out) {
    if (!out || size < kImageSize) return false;
    RegisterRecord r;
    r.Index = getI32(p + 0);
    r.Alias = getStr(p, kAlias);
    r.StorageLength = getI32(p + 108);
    r.VirtualAddress = getI32(p + 112);
    r.Name = getStr(p, kName);
    r.Address = getI32(p + 168);
    r.WatchMode = getStr(p, kWatchMode);
    r.Signed = uint8_t(p[183]);
    r.Min = getF64(p + 184);
    r.Default = getF64(p + 192);
    r.Max = getF64(p + 200);
    r.Unit = getStr(p, kUnit);
    r.Remark = getStr(p, kRemark);
    r.Value = getF64(p + 480);
    r.ValueHex = getStr(p, kValueHex);
    r.HistMin = getF64(p + 504);
    r.HistMax = getF64(p + 512);
    r.Group = getStr(p, kGroup);
    *out = r;
    return true;
}

void ClearRegRecord(RegisterRecord &rec) { rec = RegisterRecord(); }

QString registerPrefix(const RegisterRecord &rec) {
    // Index is widened before adding 1, so INT32_MAX prints as 2147483648 instead of overflowing.
    return QStringLiteral("No.") + QString::number(qint64(rec.Index) + 1) + QStringLiteral(" ") + rec.Alias;
}

}  // namespace kel
