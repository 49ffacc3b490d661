/*
 * Resolves the program's folder and the paths beside it, splits paths on either separator, and
 * writes files through a temporary file that is renamed over the target.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

namespace kel {

namespace {

// A function-local static, so the override exists before any caller runs; an empty value means no
// override.
QString &exeDirOverride() {
    static QString dir;
    return dir;
}

qsizetype lastSeparator(const QString &path) {
    // Scans characters, so the second byte of a GBK character is never taken for one.
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

}  // namespace

// Falls back to the current folder when no QCoreApplication exists yet, since applicationDirPath()
// relies on one.
QString exeDir() {
    if (!exeDirOverride().isEmpty()) return exeDirOverride();
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void setExeDirOverride(const QString &dir) { exeDirOverride() = dir; }

QString settingsPath() { return exeDir() + QStringLiteral("/kelGUI.ini"); }
QString libDir() { return exeDir() + QStringLiteral("/Lib"); }
QString bakDir() { return exeDir() + QStringLiteral("/Bak"); }

QString afterLastSeparator(const QString &path) {
    qsizetype i = lastSeparator(path);
    return i < 0 ? QString() : path.mid(i + 1);
}

QString beforeLastSeparator(const QString &path) {
    qsizetype i = lastSeparator(path);
    return i < 0 ? QString() : path.left(i);
}

// QSaveFile writes to a temporary file and replaces path only at commit(). The error text is taken
// before cancelWriting() discards the temporary file, and a failed commit leaves the target
// unchanged.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error) {
    QSaveFile f(path);
    auto fail = [&] {
        if (error) *error = f.errorString();
        return false;
    };
    if (!f.open(QIODevice::WriteOnly)) return fail();
    if (f.write(data) != data.size()) {
        const bool failed = fail();
        f.cancelWriting();
        return failed;
    }
    return f.commit() || fail();
}

}  // namespace kel
