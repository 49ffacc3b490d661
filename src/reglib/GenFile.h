#pragma once
// Generated files (manual, panel list, sine table, register-source export):
// text lines written as GBK with CR LF through a temporary file that replaces
// the target only when it was written whole, and the history lists of their
// save dialogs.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace kel {

class LogSink;
class Progress;

// Writes text lines to a device as GBK with CR LF; remembers a failed write.
class GenWriter {
public:
    explicit GenWriter(QIODevice &device) : m_device(device) {}
    void line(const QString &text = {});
    // A line given as its bytes (written as they are), then CR LF.
    void rawLine(const QByteArray &bytes);
    bool ok() const { return m_ok; }

private:
    QIODevice &m_device;
    bool m_ok = true;
};

// The body of a generated file: writes its lines; false with *error set when
// the generation stops.
using GenBody = std::function<bool(GenWriter &out, QString *error)>;

// Writes a generated file whole: creates it through a temporary file in its
// folder (an existing file is replaced only when the new one is complete).
// When it cannot be created: the line "目标文件建立失败：" + path, nothing
// else. Otherwise `created` runs (the caller remembers the path), then the
// body; the progress bar is hidden at the end. A stopped body logs its error
// and leaves the target as it was. True when the file was written.
bool WriteGeneratedFile(const QString &path, LogSink &log, Progress &progress, const std::function<void()> &created,
                        const GenBody &body);

// Runs a body into memory (tests and tools): the file's bytes, or an empty
// array with *error set when the body stopped.
QByteArray GenerateToBytes(const GenBody &body, QString *error = nullptr);

// The initial folder of a save dialog with a history list: the folder of the
// newest path, or `fallback` when the list is empty.
QString HistoryFolder(const QStringList &history, const QString &fallback);
// Puts a path at the top of a dialog's history list.
void PushHistory(QStringList &history, const QString &path);

}  // namespace kel
