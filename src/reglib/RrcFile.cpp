#include "RrcFile.h"

#include <QFileInfo>
#include <QLocale>

namespace kel {

namespace {
constexpr qint64 kRec = RegisterRecord::kImageSize;
}

bool RrcFile::openExisting(const QString &path) {
    close();
    m_file.setFileName(path);
    return m_file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

bool RrcFile::create(const QString &path) {
    close();
    m_file.setFileName(path);
    return m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly);
}

void RrcFile::close() {
    if (m_file.isOpen()) m_file.close();
}

int32_t RrcFile::recordCount() const {
    if (!m_file.isOpen()) return 0;
    const qint64 n = m_file.size() / kRec;
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

bool RrcFile::readRecord(int32_t k, RegisterRecord *rec) {
    if (!m_file.isOpen() || k < 0 || k >= recordCount()) return false;
    if (!m_file.seek(qint64(k) * kRec)) return false;
    const QByteArray image = m_file.read(kRec);
    return RegisterRecord::fromImage(image, rec);
}

bool RrcFile::writeRecord(int32_t k, const RegisterRecord &rec) {
    if (!m_file.isOpen() || k < 0) return false;
    RegisterRecord r = rec;
    r.Signed = 0;
    r.Value = 0;
    r.ValueHex.clear();
    r.HistMin = 0;
    r.HistMax = 0;
    const QByteArray image = r.toImage();
    if (!m_file.seek(qint64(k) * kRec)) return false;
    if (m_file.write(image) != image.size()) return false;
    return m_file.flush();
}

bool RrcFile::truncate(int32_t n) {
    if (!m_file.isOpen() || n < 0) return false;
    m_file.flush();
    return m_file.resize(qint64(n) * kRec);
}

bool RrcFile::readAll(QByteArray *bytes) {
    if (!m_file.isOpen() || !m_file.flush() || !m_file.seek(0)) return false;
    const qint64 size = m_file.size();
    *bytes = m_file.read(size);
    return bytes->size() == size;
}

QDateTime RrcFile::lastModified() const { return QFileInfo(m_file.fileName()).lastModified(); }

}  // namespace kel
