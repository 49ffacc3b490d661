/*
 * Writes generated text as GBK lines ending in CR LF, either to a path through QSaveFile or into a
 * memory buffer, with the same GenBody filling both. It also keeps the save dialogs' history
 * lists. After its first short write, GenWriter writes nothing more and reports the failure
 * through ok(), which WriteGeneratedFile checks before committing.
 */
#include "GenFile.h"

#include "LogSink.h"
#include "Paths.h"
#include "Text.h"

#include <QBuffer>
#include <QSaveFile>

namespace kel {

void GenWriter::line(const QString &text) { rawLine(toGbk(text)); }

void GenWriter::rawLine(const QByteArray &bytes) {
    if (!m_ok) return;
    const QByteArray data = bytes + "\r\n";
    // Once a write falls short, every later line is skipped.
    if (m_device.write(data) != data.size()) m_ok = false;
}

bool WriteGeneratedFile(const QString &path, LogSink &log, Progress &progress, const std::function<void()> &created,
                        const GenBody &body) {
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        log.LogMessage(LogKind::Error, QStringLiteral("目标文件建立失败：") + path);
        return false;
    }
    if (created) created();
    GenWriter out(file);
    QString error;
    const bool done = body(out, &error);
    progress.HideProgress();
    if (!done) {
        // Cancelling leaves an existing target as it was.
        file.cancelWriting();
        log.LogMessage(LogKind::Error, error);
        return false;
    }
    // When a write failed, commit is skipped, so the target is not replaced.
    if (!out.ok() || !file.commit()) {
        log.LogMessage(LogKind::Error, QStringLiteral("目标文件写入失败：") + path);
        return false;
    }
    return true;
}

QByteArray GenerateToBytes(const GenBody &body, QString *error) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    GenWriter out(buffer);
    QString e;
    if (!body(out, &e)) {
        if (error) *error = e;
        return {};
    }
    return buffer.data();
}

QString HistoryFolder(const QStringList &history, const QString &fallback) {
    const QString folder = history.isEmpty() ? QString() : beforeLastSeparator(history.first());
    // An empty folder taken from the newest path also falls back.
    return folder.isEmpty() ? fallback : folder;
}

void PushHistory(QStringList &history, const QString &path) {
    // Removing first keeps each path in the list only once, at the top.
    history.removeAll(path);
    history.prepend(path);
}

}  // namespace kel
