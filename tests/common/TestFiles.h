#pragma once
// Small file helpers shared by the tests: library images, whole-file reads
// and writes, GBK text with CR LF.

#include "RegisterRecord.h"
#include "Text.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

namespace kel::test {

// A .rrc image of the records, each with its index.
inline QByteArray libraryImage(const std::vector<RegisterRecord> &records) {
    QByteArray bytes;
    for (size_t i = 0; i < records.size(); ++i) {
        RegisterRecord r = records[i];
        r.Index = int32_t(i);
        bytes += r.toImage();
    }
    return bytes;
}

inline QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// GBK text with CR LF line ends.
inline QByteArray gbkLines(const QString &text) {
    QString t = text;
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return toGbk(t);
}

}  // namespace kel::test
