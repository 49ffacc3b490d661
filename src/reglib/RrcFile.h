#pragma once
// A register library file (.rrc) held open for reading and writing: no header,
// record k is the 576-byte image at offset 576 * k, the record count is the
// file size divided by 576.
//
// A single record is written in place, one whole record at a time, and the
// file shrinks by truncation at a record boundary: each is one write to the
// file, which a crash cannot leave half done. A change that touches several
// records (moving records up behind a deleted one, a batch of records) is
// made on a copy in memory between beginChange and commitChange, and the
// commit replaces the file in one step (a temporary file in the same folder,
// synced and renamed over the library), so after a crash the file is the old
// one or the new one, never a mix of both.

#include "RegisterRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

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
    // Closes the file; a change not committed is dropped.
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    QString errorString() const { return m_error.isEmpty() ? m_file.errorString() : m_error; }

    // Whole records in the file (in the pending copy during a change); 0 when closed.
    int32_t recordCount() const;
    // Record k (from 0); false past the end or on a read error.
    bool readRecord(int32_t k, RegisterRecord *rec);
    // Writes rec as record k, with the reserved byte and the run-time fields
    // cleared, and flushes it to the file (into the copy during a change).
    bool writeRecord(int32_t k, const RegisterRecord &rec);
    // Cuts the file behind record n - 1 (n records remain).
    bool truncate(int32_t n);
    // The whole file, byte for byte (trailing bytes of a partial record included).
    bool readAll(QByteArray *bytes);

    // Deletes record k: the records behind it move up one place (each read and
    // written again as writeRecord writes it) and the file loses its last
    // record, all in one change.
    bool removeRecord(int32_t k);

    // Starts a change of several records: reads, writes and truncation work on
    // a copy of the file until the change is committed or cancelled.
    bool beginChange();
    bool inChange() const { return m_pending.has_value(); }
    // Puts the copy in place of the file in one step and keeps the new file
    // open. On failure the file on disk is the old one, still open, and the
    // copy is dropped; only when the new file is in place but cannot be
    // opened again is the library left closed.
    bool commitChange();
    void cancelChange() { m_pending.reset(); }

    // The points at which a writer may be stopped: after a record written in
    // place, after a truncation, and along a commit. The program sets no
    // hook; this is a seam for tests. The promise above (after a crash the
    // file is the old one or the new one) is about the moments between two
    // writes, which nothing outside the writer can reach: a test hooks here
    // to kill the writer at each step, to fill the disk up half-way through
    // a commit, or to copy the file on disk at every step.
    enum class Step { RecordWritten, Truncated, CopyOpened, CopyWritten, FileClosed, Replaced, Reopened };
    void setStepHook(std::function<void(Step)> hook) { m_stepHook = std::move(hook); }

    QDateTime lastModified() const;

private:
    void step(Step s) {
        if (m_stepHook) m_stepHook(s);
    }
    bool reopen(const QString &path);

    QFile m_file;
    std::optional<QByteArray> m_pending;   // the file's new content during a change
    QString m_error;                        // reason of the last failed commit
    std::function<void(Step)> m_stepHook;
};

}  // namespace kel
