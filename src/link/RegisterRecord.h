#pragma once
// One register of a library: the element of the .rrc file (576 bytes) and the
// copy behind every list row, bound register and channel.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace kel {

struct RegisterRecord {
    static constexpr int kImageSize = 576;
    // Capacities in GBK bytes.
    static constexpr int kAliasCap = 100, kNameCap = 50, kWatchModeCap = 10, kUnitCap = 10,
                         kRemarkCap = 255, kValueHexCap = 15, kGroupCap = 50;

    int32_t Index = 0;
    QString Alias;
    int32_t StorageLength = 0;
    int32_t VirtualAddress = 0;
    QString Name;
    int32_t Address = 0;
    QString WatchMode;
    uint8_t Signed = 0;   // reserved, 0 in files
    double Min = 0;
    double Default = 0;
    double Max = 0;
    QString Unit;
    QString Remark;
    double Value = 0;
    QString ValueHex;
    double HistMin = 0;
    double HistMax = 0;
    QString Group;

    // The 576-byte image, by explicit offsets, little-endian. Texts are cut to
    // their capacity without splitting a double-byte character; padding and the
    // bytes behind each text are written as zeros.
    QByteArray toImage() const;
    // Reads an image of at least 576 bytes; a length byte above its field's
    // capacity is clamped. False when the buffer is too short.
    static bool fromImage(const char *data, int size, RegisterRecord *out);
    static bool fromImage(const QByteArray &bytes, RegisterRecord *out) {
        return fromImage(bytes.constData(), int(bytes.size()), out);
    }

    bool operator==(const RegisterRecord &o) const = default;
};

// Resets a record: numbers to 0, texts to empty.
void ClearRegRecord(RegisterRecord &rec);

// Register count of a value: StorageLength / 2 rounded up.
inline int registerCount(const RegisterRecord &rec) { return int((int64_t(rec.StorageLength) + 1) / 2); }

// "No." + (Index + 1) + " " + Alias: the prefix of register log lines.
QString registerPrefix(const RegisterRecord &rec);

}  // namespace kel
