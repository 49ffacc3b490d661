#pragma once
// A register library file (.rrc) held open for reading and writing: no header,
// record k is the 576-byte image at offset 576 * k, the record count is the
// file size divided by 576. Records are read and written in place, one whole
// record at a time; the file only shrinks by truncation at a record boundary.

#include "RegisterRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <cstdint>

namespace kel {

class RrcFile {
public:
    RrcFile() = default;
    RrcFile(const RrcFile &) = delete;
    RrcFile &operator=(const RrcFile &) = delete;

    // Opens an existing file for reading and writing (a read-only or missing
    // file fails). Any file open before is closed first.
    bool openExisting(const QString &path);
    // Creates a new empty file and keeps it open; fails when the file exists
    // or cannot be made.
    bool create(const QString &path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    QString errorString() const { return m_file.errorString(); }

    // Whole records in the file; 0 when closed.
    int32_t recordCount() const;
    // Record k (from 0); false past the end or on a read error.
    bool readRecord(int32_t k, RegisterRecord *rec);
    // Writes rec as record k, with the reserved byte and the run-time fields
    // cleared, and flushes it to the file.
    bool writeRecord(int32_t k, const RegisterRecord &rec);
    // Cuts the file behind record n - 1 (n records remain).
    bool truncate(int32_t n);
    // The whole file, byte for byte (trailing bytes of a partial record included).
    bool readAll(QByteArray *bytes);

    QDateTime lastModified() const;

private:
    QFile m_file;
};

}  // namespace kel
