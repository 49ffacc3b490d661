// The register-source export: the buffer written back line by line, tidied.

#include "RegLibEditor.h"

#include "Dialogs.h"
#include "GenFile.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "RegSource.h"
#include "Text.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace kel {

namespace {

// One line of a source file: its bytes without the line break, and its text
// as the buffer reads it.
struct RawLine {
    QByteArray bytes;
    QString text;
};

// The lines of a file: any line end; a final line end makes no empty last
// line (as the buffer reads it). Each line is decoded together with the break
// that followed it in the file, as the buffer decoded it: a last byte that
// opens a double-byte character then reads as a replacement character, as in
// the buffer, where a line decoded alone would drop it (the decoder waits for
// its second byte) and no longer match its buffer line.
QList<RawLine> rawLines(const QString &path) {
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return {};
    QByteArray all = f.readAll();
    all.replace("\r\n", "\n");
    all.replace('\r', '\n');
    const bool brokenLast = all.endsWith('\n');
    if (brokenLast) all.chop(1);
    if (all.isEmpty()) return {};
    const QList<QByteArray> split = all.split('\n');
    QList<RawLine> out;
    out.reserve(split.size());
    for (qsizetype j = 0; j < split.size(); ++j) {
        const bool broken = j + 1 < split.size() || brokenLast;
        QString text = fromGbk(broken ? split[j] + '\n' : split[j]);
        if (broken) text.chop(1);
        out.push_back({split[j], text});
    }
    return out;
}

// The bytes of the source's lines as the buffer shows them: a line the
// buffer holds unchanged from the file takes the file's bytes, so bytes that
// are no GBK text survive; other lines are encoded anew. Lines are matched in
// order, a buffer line with the next file line that reads the same.
QList<QByteArray> bytesOfLines(const QStringList &lines, const QList<RawLine> &raw) {
    QHash<QString, QList<qsizetype>> where;   // text -> its file lines, ascending
    for (qsizetype j = 0; j < raw.size(); ++j) where[raw[j].text] << j;
    QList<QByteArray> out;
    out.reserve(lines.size());
    qsizetype next = 0;
    for (const QString &line : lines) {
        QByteArray bytes;
        const auto it = where.constFind(line);
        if (it != where.cend()) {
            const auto at = std::lower_bound(it->cbegin(), it->cend(), next);
            if (at != it->cend()) {
                bytes = raw[*at].bytes;
                next = *at + 1;
            }
        }
        out << (bytes.isNull() ? toGbk(line) : bytes);
    }
    return out;
}

}  // namespace

void RegLibEditor::ExportRegSource(bool lite) {
    MainWindow &f = m_frm;
    QComboBox *cb = f.cbbRegInfoFileName;
    if (cb->currentIndex() < 0) return;   // no source named: nothing to propose, nothing written
    const QString source = cb->itemText(cb->currentIndex());

    FileDialogOptions options;
    if (lite) {
        options.title = QStringLiteral("保存简略寄存器源文件为...");
        options.filter = DialogFilter(QStringLiteral("Register record file(*.rrc)|*.rrc|All file(*.*)|*.*"));
        options.defaultExt = QStringLiteral("rrc");
    } else {
        options.title = QStringLiteral("寄存器源文件另存为...");
        options.filter = DialogFilter(QStringLiteral("C file(*.c)|*.c|All file(*.*)|*.*"));
    }
    // The proposal is the source itself: replacing a file is always confirmed.
    options.overwritePrompt = true;
    options.fileName = afterLastSeparator(source);
    const QString folder = beforeLastSeparator(source);
    options.initialDir = folder.isEmpty() ? exeDir() : folder;
    QString path;
    if (!m_dialogs.saveFile(options, &path)) return;

    // Created first (through a temporary file, so the source is never left
    // half written); then the history, the counter and the lines.
    const QStringList lines = BufferLines();
    // Lines that are no entries are written as they are, byte for byte.
    const QList<QByteArray> bytes = bytesOfLines(lines, rawLines(source));
    const bool gen = f.chkGenEEPROMAddr->isChecked();
    QStringList &history = lite ? sdlgGenLiteRegsFileHistory : sdlgRegFileOrderHistory;
    WriteGeneratedFile(
        path, m_log, m_progress, [&] { PushHistory(history, path); },
        [&](GenWriter &out, QString *) {
            EepromSlotCounter = 0;
            m_progress.BeginProgress(int32_t(std::max<qsizetype>(lines.size() - 1, 0)));
            for (int i = 0; i < int(lines.size()); ++i) {
                const QString text = lite ? FormatLiteRegSourceLine(lines, i, EepromSlotCounter, gen)
                                          : FormatRegSourceLine(lines, i, EepromSlotCounter, gen);
                if (text == lines[i]) out.rawLine(bytes[i]);
                else out.line(text);
                m_progress.SetProgress(i);
            }
            return true;
        });
}

}  // namespace kel
