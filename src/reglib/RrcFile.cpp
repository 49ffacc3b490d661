/*
 * Keeps a register library as fixed-size record images, and every access checks m_pending first.
 * Outside a change, writes and truncations go straight to the open file and are flushed; inside
 * one they edit the in-memory copy, which commitChange streams through a QSaveFile beside the
 * library and renames into place. removeRecord cuts the last record directly and otherwise shifts
 * records within a change. The step hook fires after each disk step, never for edits of the copy.
 */
#include "RrcFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace kel {

namespace {
constexpr qint64 kRec = RegisterRecord::kImageSize;
// The copy goes to disk in pieces of this size.
constexpr qint64 kCopyChunk = qint64(1) << 20;

// Clears the run-time fields on a copy, so the caller's record keeps them and only the library
// fields reach the file.
QByteArray storedImage(const RegisterRecord &rec) {
    RegisterRecord r = rec;
    r.Signed = 0;
    r.Value = 0;
    r.ValueHex.clear();
    r.HistMin = 0;
    r.HistMax = 0;
    return r.toImage();
}
}  // namespace

bool RrcFile::openExisting(const QString &path) {
    close();
    m_error.clear();
    m_file.setFileName(path);
    return m_file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

bool RrcFile::create(const QString &path) {
    close();
    m_error.clear();
    m_file.setFileName(path);
    return m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly);
}

void RrcFile::close() {
    m_pending.reset();
    if (m_file.isOpen()) m_file.close();
}

int32_t RrcFile::recordCount() const {
    if (!m_file.isOpen()) return 0;
    // Integer division drops a trailing partial record, so a size of 2 * kRec + 48 counts 2. The
    // count is capped at INT32_MAX.
    const qint64 n = (m_pending ? m_pending->size() : m_file.size()) / kRec;
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

bool RrcFile::readRecord(int32_t k, RegisterRecord *rec) {
    m_error.clear();
    if (!m_file.isOpen() || k < 0 || k >= recordCount()) return false;
    if (m_pending) return RegisterRecord::fromImage(m_pending->mid(qint64(k) * kRec, kRec), rec);
    if (!m_file.seek(qint64(k) * kRec)) return false;
    const QByteArray image = m_file.read(kRec);
    return RegisterRecord::fromImage(image, rec);
}

bool RrcFile::writeRecord(int32_t k, const RegisterRecord &rec) {
    m_error.clear();
    // There is no upper bound on k: writing past the end grows the file, and the copy is grown to
    // match.
    if (!m_file.isOpen() || k < 0) return false;
    const QByteArray image = storedImage(rec);
    const qint64 at = qint64(k) * kRec;
    if (m_pending) {
        // As a write behind the end of a file does: the gap reads as zeros.
        if (m_pending->size() < at + kRec) m_pending->resize(at + kRec, '\0');
        std::copy(image.begin(), image.end(), m_pending->begin() + at);
        return true;
    }
    if (!m_file.seek(at)) return false;
    if (m_file.write(image) != image.size()) return false;
    if (!m_file.flush()) return false;
    step(Step::RecordWritten);
    return true;
}

bool RrcFile::truncate(int32_t n) {
    m_error.clear();
    if (!m_file.isOpen() || n < 0) return false;
    if (m_pending) {
        m_pending->resize(qint64(n) * kRec, '\0');
        return true;
    }
    // Buffered writes are flushed first so they reach the file before it is cut.
    m_file.flush();
    if (!m_file.resize(qint64(n) * kRec)) return false;
    step(Step::Truncated);
    return true;
}

bool RrcFile::readAll(QByteArray *bytes) {
    m_error.clear();
    if (!m_file.isOpen()) return false;
    if (m_pending) {
        *bytes = *m_pending;
        return true;
    }
    if (!m_file.flush() || !m_file.seek(0)) return false;
    const qint64 size = m_file.size();
    *bytes = m_file.read(size);
    return bytes->size() == size;
}

bool RrcFile::beginChange() {
    // Any older copy is dropped first so that readAll reads the file on disk and not that copy.
    m_pending.reset();
    QByteArray all;
    if (!readAll(&all)) return false;
    m_pending = std::move(all);
    return true;
}

bool RrcFile::removeRecord(int32_t k) {
    const int32_t n = recordCount();
    // Refused during a change, since its own commit would also commit the caller's pending edits.
    if (inChange() || k < 0 || k >= n) return false;
    // Nothing behind the last record moves: cutting it off is one step.
    if (k == n - 1) return truncate(k);
    if (!beginChange()) return false;
    bool done = true;
    // Each record from k + 1 on moves down one place. With n = 4 and k = 1, records 2 and 3 become
    // 1 and 2, and the copy is then cut to 3 records.
    for (int32_t j = k + 1; done && j < n; ++j) {
        RegisterRecord rec;
        done = readRecord(j, &rec) && writeRecord(j - 1, rec);
    }
    if (done && truncate(n - 1) && commitChange()) return true;
    cancelChange();
    return false;
}

bool RrcFile::reopen(const QString &path) {
    m_file.setFileName(path);
    return m_file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

bool RrcFile::commitChange() {
    m_error.clear();
    if (!m_pending || !m_file.isOpen()) {
        m_pending.reset();
        return false;
    }
    // The copy leaves m_pending before any disk step, so after a failure no change is pending and
    // reads go to the file.
    const QByteArray data = std::move(*m_pending);
    m_pending.reset();
    const QString path = m_file.fileName();

    // The copy is written beside the library, so the rename stays on one file system.
    QSaveFile copy(path);
    auto fail = [&] {
        m_error = copy.errorString();
        copy.cancelWriting();
        return false;
    };
    if (!copy.open(QIODevice::WriteOnly)) return fail();
    step(Step::CopyOpened);
    // Writes and flushes at most kCopyChunk bytes per step, so 2.5 MiB goes out as 1, 1 and 0.5
    // MiB. An empty copy writes nothing and commits an empty file.
    for (qint64 at = 0; at < data.size(); at += kCopyChunk) {
        const qint64 n = std::min(kCopyChunk, data.size() - at);
        if (copy.write(data.constData() + at, n) != n || !copy.flush()) return fail();
        step(Step::CopyWritten);
    }
    // The library is not renamed over while it is open.
    m_file.close();
    step(Step::FileClosed);
    if (!copy.commit()) {
        m_error = copy.errorString();
        // The rename failed, so the old file is still at path and is opened again.
        reopen(path);
        return false;
    }
    step(Step::Replaced);
    if (!reopen(path)) {
        m_error = m_file.errorString();
        return false;
    }
    step(Step::Reopened);
    return true;
}

QDateTime RrcFile::lastModified() const { return QFileInfo(m_file.fileName()).lastModified(); }

}  // namespace kel
