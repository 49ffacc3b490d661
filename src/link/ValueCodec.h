#pragma once
// Register values on the wire: registers in address order, each high byte
// first; a 32-bit quantity (integer or single) takes two registers, the low
// register first. Decoding of a read by watch mode, the signed reading, the
// hexadecimal text of a value and the byte orders of writes.

#include "RegisterRecord.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace kel {

// --- watch-mode classes (whole tags, case-sensitive) ---
// Integer scalars read by function 03: REG_SET, _REG_SET, REG_SEE, _REG_SEE, REG_ALM.
bool isIntScalarKind(const QString &tag);
// FREG_SET, FREG_SEE.
bool isFloatKind(const QString &tag);
// Integer scalars and singles.
bool isScalarKind(const QString &tag);
// _REG_SET, _REG_SEE: integers read signed.
bool isSignedScalarKind(const QString &tag);
// ARR_SET/SEE, _ARR_SET/SEE, the 1/2/4 element-size forms (plain and signed)
// and ARR_WAV. Text tags are not counted here.
bool isArrayKind(const QString &tag);
// Element size of an array tag: 1, 2 or 4 (ARR_WAV 2); 0 for any other tag.
int arrayElementSize(const QString &tag);
// ARR_SWV, ARR_HWV, ARR_MCT, ARR_FUN, ARR_FTD, ARR_FTN.
bool isTextKind(const QString &tag);
// Ends in SET (a parameter) rather than SEE.
bool isSetKind(const QString &tag);
// Tags ReadRegisterValue accepts: scalars, arrays and texts.
bool isReadableKind(const QString &tag);
// Tags WriteRegisterValue (function 16) accepts: REG_SET, _REG_SET, FREG_SET,
// the SET arrays (plain and signed, with and without element size) and ARR_WAV.
bool isBlockWritableKind(const QString &tag);

// --- decoding ---
// The signed reading of an integer: only for _REG_SET/_REG_SEE, by
// StorageLength (1: >= 128 minus 256; 2: >= 32768 minus 65536; 3 or 4:
// >= 2^31 minus 2^32); every other tag returns raw unchanged.
int64_t SignAdjustValue(const RegisterRecord &rec, int64_t raw);

struct DecodedValue {
    QString text;          // empty: no value for this tag and length
    QByteArray bytes;      // the value bytes (2 for a 1- or 2-byte scalar)
    bool hasBytes = false; // false: the caller's value bytes stay as they were
    QString decimals;      // arrays: one number and a blank per element
    bool isArray = false;  // the decimals belong to an array read
};

// Decodes the data bytes d0, d1, ... (the 2n bytes after the byte count of a
// good 03 reply) by the record's watch mode. Fewer data bytes than the value
// needs count as zeros.
DecodedValue DecodeRegisterValue(const RegisterRecord &rec, const uint8_t *data, int dataLen);

// Hexadecimal text of 1, 2 or 4 value bytes as a read returns them:
// size 1 -> bytes[1]; 2 -> bytes[0..1]; 4 -> bytes[0..3]; otherwise (or when
// bytes is too short) empty.
QString ValueBytesToHex(int size, const QByteArray &bytes);

// --- encoding for writes (bytes in wire order, for WriteRegisterValue) ---
// 16-bit integer (StorageLength 1 or 2): bits 15-8, bits 7-0 (two's complement).
QByteArray EncodeInt16(int64_t v);
// 32-bit integer: bits 15-8, 7-0, 31-24, 23-16.
QByteArray EncodeInt32(int64_t v);
// Single f with little-endian bytes f0..f3: f1, f0, f3, f2.
QByteArray EncodeSingle(float f);

}  // namespace kel
