#pragma once
// File helpers of the test fixtures: library images, whole-file reads and
// writes, GBK text with CR LF, the settings file and the libraries in Lib.

#include "Paths.h"
#include "RegisterRecord.h"
#include "Text.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

namespace kel::testkit {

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

inline QString libPath(const QString &name) { return libDir() + QLatin1Char('/') + name; }

// Lib/`name` holding the records.
inline bool writeLib(const QString &name, const std::vector<RegisterRecord> &records) {
    return writeAll(libPath(name), libraryImage(records));
}

// kelGUI.ini from text with LF line ends.
inline bool writeSettings(const QString &text) { return writeAll(settingsPath(), gbkLines(text)); }

// The settings text of one slave `name` on Lib/`library`, station 1 with a
// 2-byte control word at register 1, followed by `more` (LF line ends).
inline QString oneSlaveSettings(const QString &name, const QString &library, const QString &more = {}) {
    return QStringLiteral("[从机]\n从机个数=1\n从机1=%1\n当前从机=1\n"
                          "[%1]\n寄存器库文件=%2\n站号=1\n控制字地址=1\n控制字长度=2\n")
               .arg(name, library) +
           more;
}

}  // namespace kel::testkit
