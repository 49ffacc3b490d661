// The register-source buffer and the import of its entries into the library
// open in the editor.

#include "RegLibEditor.h"
#include "RegImportIndex.h"

#include "Colors.h"
#include "Dialogs.h"
#include "LibGrids.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "RegSource.h"
#include "Text.h"
#include "TextGrid.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTextCursor>

#include <algorithm>

namespace kel {

namespace {

constexpr LogKind kOk = LogKind::Ok;
constexpr LogKind kError = LogKind::Error;
// Logged as its own line before each report about the register source file, so that successive
// loads and change notices stand apart in the log.
const QString kRule = QStringLiteral("----------");

// Hourglass while a file loads.
struct WaitCursor {
    // The override cursor is pushed on construction and popped on destruction, so any exit from
    // the enclosing block restores the cursor, including an early return.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The file's text as lines: GBK, any line end; a final line end makes no
// empty last line.
bool readSourceText(const QString &path, QString *text) {
    QFile f(path);
    // A file that cannot be opened or fully read returns false and leaves *text untouched; callers
    // report the failure.
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    QString t = fromGbk(bytes);
    // CRLF has to become LF before lone CRs are converted; in the other order each "\r\n" would
    // become two line ends with an empty line between them.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only one trailing line end is dropped. "a\nb\n" gives "a\nb", while "a\n\n" keeps one empty
    // last line.
    if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
    *text = t;
    return true;
}

}  // namespace

// ------------------------------------------------------------ merge rows

bool RegImportIndex::rowKey(const TextGrid &g, int row, QString *name, int *virtualAddress) {
    // When the address cell does not parse, the row has no key, so it is never indexed and never
    // matched.
    bool isNumber = false;
    *virtualAddress = toIntOr(g.cell(row, LibColVirtualAddress), 0, &isNumber);
    if (!isNumber) return false;
    *name = g.cell(row, LibColName);
    return true;
}

// Row 0 is skipped. The loop stops at count or at the grid's last row, whichever comes first. It
// returns the lowest matching row, which find() reproduces from the index.
int RegImportIndex::scan(const TextGrid &g, int count, const QString &name, int virtualAddress) {
    for (int row = 1; row < g.rows() && row <= count; ++row) {
        QString n;
        int va = 0;
        if (rowKey(g, row, &n, &va) && va == virtualAddress && n == name) return row;
    }
    return 0;
}

// m_count is reset to 0, so rowWritten with row 0 takes the append branch and indexes rows 1 ..
// min(count, rows-1). reserve uses the same bound, clamped to 0 for a grid that has only its first
// row.
void RegImportIndex::build(const TextGrid &g, int count) {
    m_first.clear();
    m_first.reserve(std::max(0, std::min(count, g.rows() - 1)));
    m_count = 0;
    rowWritten(g, 0, count);
}

int RegImportIndex::find(const QString &name, int virtualAddress) const {
    // A missing key yields 0, the same "no row" answer scan() gives. Keys compare the name exactly
    // and the address as an integer.
    return m_first.value(Key(name, virtualAddress), 0);
}

void RegImportIndex::rowWritten(const TextGrid &g, int row, int count) {
    // The indexed row still maps to its key only when it reads the same key and is that key's
    // first holder. Otherwise the whole index is rebuilt. For example, if rows 3 and 7 both hold
    // (A,5), then writing row 7 in place finds 3 in the index and rebuilds.
    if (row >= 1 && row <= m_count) {
        // Written in place: it was the first row of its key and must still be.
        Key key;
        if (rowKey(g, row, &key.first, &key.second) && m_first.value(key) == row) return;
        build(g, count);
        return;
    }
    // Rows after the indexed ones come later than every row indexed so far.
    const int last = std::min(count, g.rows() - 1);
    // Only keys not yet present are inserted, so an earlier row keeps precedence. With m_count 4
    // and count 6, rows 5 and 6 are examined.
    for (int r = m_count + 1; r <= last; ++r) {
        Key key;
        if (rowKey(g, r, &key.first, &key.second) && !m_first.contains(key)) m_first.insert(key, r);
    }
    // max keeps m_count from shrinking when a smaller count is passed.
    m_count = std::max(m_count, last);
}

// Returns -1 for an empty path or a missing file, otherwise milliseconds since the epoch. Callers
// compare this with RegInfoFileAge, so both deletion and modification count as a change.
int64_t RegLibEditor::FileAge(const QString &path) {
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists()) return -1;
    return fi.lastModified().toMSecsSinceEpoch();
}

QStringList RegLibEditor::BufferLines() const {
    const QString text = m_frm.redtRegLibInputBuf->toPlainText();
    // An empty buffer gives an empty list rather than one empty line; ImportRegsFromSource returns
    // early on it.
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}

bool RegLibEditor::loadBuffer(const QString &path) {
    QString text;
    // On failure the buffer keeps its previous text. On success the whole text is replaced and the
    // cursor goes to the start.
    if (!readSourceText(path, &text)) {
        m_dialogs.message(QStringLiteral("无法读取文件：") + path);
        return false;
    }
    QTextEdit *buf = m_frm.redtRegLibInputBuf;
    buf->setPlainText(text);
    buf->moveCursor(QTextCursor::Start);
    return true;
}

void RegLibEditor::showOperInfo() { m_frm.pgcOutput->setActivePage(m_frm.tsOperInfo); }

void RegLibEditor::setRegInfoComboRed(bool red) {
    // m_regInfoComboRed remembers that the source changed on disk without being reloaded, so that
    // the next mouse-down in the buffer can clear the red and reload. All three palette roles are
    // set so the text colour changes whichever role the combo draws with.
    m_regInfoComboRed = red;
    QComboBox *cb = m_frm.cbbRegInfoFileName;
    QPalette p = cb->palette();
    const QColor c = red ? clRed : QGuiApplication::palette().color(QPalette::Text);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    p.setColor(QPalette::WindowText, c);
    cb->setPalette(p);
}

void RegLibEditor::reloadTracked() {
    const QString path = trackedPath();
    // A read failure has already been shown by loadBuffer, so nothing is logged. RegInfoFileAge is
    // left to the callers to update.
    if (!loadBuffer(path)) return;
    m_log.LogMessage(LogKind::None, kRule);
    m_log.LogMessage(kOk, QStringLiteral("已重新载入源文件(") + afterLastSeparator(path) +
                              QStringLiteral(")，文件最后被修改时间：") + fileDateTimeText(path));
    showOperInfo();
}

void RegLibEditor::btnOpenRegInfoFileClick() {
    MainWindow &f = m_frm;
    QComboBox *cb = f.cbbRegInfoFileName;
    // With no current item the string is empty, so the dialog opens with no preset folder or name.
    const QString selected = cb->currentIndex() >= 0 ? cb->itemText(cb->currentIndex()) : QString();
    FileDialogOptions options;
    options.title = QStringLiteral("打开寄存器信息源文件...");
    options.filter = DialogFilter(QStringLiteral("Source File(*.c)|*.c|Head File(.h)|*.h|All File(*.*)|*.*"));
    options.initialDir = beforeLastSeparator(selected);
    options.fileName = afterLastSeparator(selected);
    QString path;
    if (!m_dialogs.openFile(options, &path)) return;
    // Only an existing regular file is loaded; anything else is logged and the combo is left
    // unchanged.
    if (!QFileInfo(path).isFile()) {
        m_log.LogMessage(kError, QStringLiteral("文件打开失败，目标文件不存在:") + path);
        return;
    }

    {
        // Signals are blocked so that selecting the item here does not reach the combo's change
        // handler. Paths compare case-insensitively, so "C:\A.c" and "c:\a.C" share one entry, and
        // a new path goes to the top.
        const QSignalBlocker block(cb);
        const QString upper = path.toUpper();
        int found = -1;
        for (int i = 0; i < cb->count() && found < 0; ++i)
            if (cb->itemText(i).toUpper() == upper) found = i;
        if (found < 0) {
            cb->insertItem(0, path);
            found = 0;
        }
        cb->setCurrentIndex(found);
    }

    {
        WaitCursor wait;
        // The button stays disabled while the file loads. The WaitCursor is destroyed at the end
        // of the block, after the button is enabled again.
        f.btnOpenRegInfoFile->setEnabled(false);
        loadBuffer(path);
        // The tracked path is stored only through a non-null RegInfoFilePath. The file age
        // recorded next is the baseline for later change checks.
        if (RegInfoFilePath) *RegInfoFilePath = path;
        RegInfoFileAge = FileAge(path);
        m_log.LogMessage(LogKind::None, kRule);
        m_log.LogMessage(kOk, QStringLiteral("已打开源文件(") + afterLastSeparator(path) +
                                  QStringLiteral(")，文件最后被修改时间：") + fileDateTimeText(path));
        showOperInfo();
        f.btnOpenRegInfoFile->setEnabled(true);
    }
}

void RegLibEditor::cbbRegInfoFileNameChange() {
    MainWindow &f = m_frm;
    QComboBox *cb = f.cbbRegInfoFileName;
    const int i = cb->currentIndex();
    // Index 0 and no selection (-1) load nothing; only a later entry of the list opens a file.
    if (i <= 0) return;
    const QString path = cb->itemText(i);
    if (!QFileInfo(path).isFile()) return;
    bool loaded;
    {
        WaitCursor wait;
        f.btnOpenRegInfoFile->setEnabled(false);
        loaded = loadBuffer(path);
        if (loaded) {
            QTextCursor c(f.redtRegLibInputBuf->document());
            c.movePosition(QTextCursor::Start);
            // The modification-time line becomes the buffer's first line, above the file's text,
            // and is passed to an import like any other line.
            c.insertText(QStringLiteral("最后修改时间：") + fileDateTimeText(path) + QLatin1Char('\n'));
            f.redtRegLibInputBuf->moveCursor(QTextCursor::Start);
        }
        f.btnOpenRegInfoFile->setEnabled(true);
    }
    if (loaded) m_log.LogMessage(kOk, QStringLiteral("打开寄存器信息源文件成功:") + path);
}

void RegLibEditor::redtRegLibInputBufMouseDown() {
    const QString path = trackedPath();
    if (path.isEmpty()) return;
    const int64_t age = FileAge(path);
    // The new age is recorded before either branch runs. A second click without a further change
    // on disk therefore falls into the red branch below, which clears the mark and reloads.
    if (age != RegInfoFileAge) {
        RegInfoFileAge = age;
        if (m_frm.chbRegInfoAutoReload->isChecked()) {
            reloadTracked();
        } else {
            setRegInfoComboRed(true);
            m_log.LogMessage(LogKind::None, kRule);
            m_log.LogMessage(kOk, QStringLiteral("文件(") + afterLastSeparator(path) +
                                      QStringLiteral(")已被修改，单击可重载，文件最后被修改时间：") +
                                      fileDateTimeText(path));
            showOperInfo();
        }
    } else if (m_regInfoComboRed) {
        setRegInfoComboRed(false);
        reloadTracked();
    }
}

void RegLibEditor::btnRegLibInputClick() {
    const QString path = trackedPath();
    if (!path.isEmpty()) {
        const int64_t age = FileAge(path);
        // A changed file is reloaded first only when auto reload is on. Otherwise the import runs
        // on the buffer as it stands, and because the age is already recorded, a later mouse-down
        // sees no change for this edit.
        if (age != RegInfoFileAge) {
            RegInfoFileAge = age;
            if (m_frm.chbRegInfoAutoReload->isChecked()) reloadTracked();
        }
    }
    ImportRegsFromSource();
}

void RegLibEditor::btnRegLibBufClrClick() { m_frm.redtRegLibInputBuf->clear(); }

void RegLibEditor::btnClrCommentClick() {
    QStringList lines = BufferLines();
    m_progress.BeginProgress(int32_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line is trimmed and then cut at its first ';'. For example, "  REG_A 1 ; gain"
        // becomes "REG_A 1 " with its trailing space kept. Lines without ';' stay exactly as they
        // were, untrimmed.
        const QString t = trimText(lines[i]);
        const qsizetype semi = t.indexOf(QLatin1Char(';'));
        if (semi >= 0) lines[i] = t.left(semi);
        m_progress.SetProgress(int32_t(i + 1));
    }
    m_frm.redtRegLibInputBuf->setPlainText(lines.join(QLatin1Char('\n')));
    m_progress.HideProgress();
}

void RegLibEditor::ImportRegsFromSource() {
    const QStringList lines = BufferLines();
    if (lines.isEmpty()) return;
    // ClearRegLib does nothing when no library is open.
    if (m_frm.chbRegLibClr->isChecked()) ClearRegLib();

    // The rows the entries merge into, found through one index per import.
    RegImportIndex index;
    index.build(grid(), RegLibCount);
    m_importIndex = &index;
    // Set by moveCurrentRow whenever a stored record moved the current row; the record page is
    // then refreshed once, after the loop.
    m_importMovedRow = false;
    // However the function is left, the guard clears m_importIndex, so StoreImportedReg and
    // moveCurrentRow never reach this local index after it is gone.
    const auto done = qScopeGuard([this] { m_importIndex = nullptr; });

    m_progress.BeginProgress(int32_t(lines.size()));
    {
        // The grid on screen and the record page learn of the rows written
        // once, when the last entry is stored: they neither scroll nor lay
        // out again for every record.
        TextGrid::ViewHold hold(grid());
        // Short entries take virtual addresses counting up from 0x4000, every other kind counts up
        // from 0, in line order, and number counts stored entries from 1. For example, lines
        // Short, Long, Short get addresses 0x4000, 0, 0x4001 and numbers 1, 2, 3.
        int32_t shortAddress = 0x4000, longAddress = 0, number = 1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const RegSourceEntry e = ParseRegSourceLine(lines[i]);
            if (e.kind != RegEntryKind::None) {
                const int32_t va = e.kind == RegEntryKind::Short ? shortAddress++ : longAddress++;
                // The first failed store ends the import; the entries stored before it stay in the
                // library.
                if (!StoreImportedReg(RecordFromEntry(e, number, va))) break;
                ++number;
            }
            m_progress.SetProgress(int32_t(i));
        }
    }
    m_importIndex = nullptr;
    if (m_importMovedRow) sgRegLibClick();
    m_progress.HideProgress();
    // Without a library nothing was stored and nothing is summed up.
    if (!RegLibOpen) return;
    // The count is read back from the file, so the message reports every record in the library,
    // not just the entries of this import.
    RegLibCount = RegLibFile.recordCount();
    showModifiedTime();
    m_log.LogMessage(LogKind::Ok, QStringLiteral("总共有 ") + QString::number(RegLibCount) +
                                               QStringLiteral(" 条记录入库成功！"));
    showOperInfo();
}

bool RegLibEditor::StoreImportedReg(const RegisterRecord &rec) {
    if (!RegLibOpen) {
        m_log.LogMessage(kError, QStringLiteral("更新失败:寄存器库尚未打开"));
        return false;
    }
    if (rec.Name.isEmpty()) {
        m_log.LogMessage(kError, QStringLiteral("更新失败:寄存器信息无效"));
        return false;
    }
    TextGrid &g = grid();
    int found = 0;
    // An empty library needs no lookup. Outside an import m_importIndex is null, and the rows are
    // scanned directly.
    if (RegLibCount > 0)
        found = m_importIndex ? m_importIndex->find(rec.Name, rec.VirtualAddress)
                              : RegImportIndex::scan(g, RegLibCount, rec.Name, rec.VirtualAddress);
    if (found > 0) {
        RegisterRecord existing;
        RegFromRegLibRow(g, found, &existing);
        // A record edited before keeps what the user gave it.
        if (!existing.Alias.isEmpty() || !existing.Unit.isEmpty() || !existing.Remark.isEmpty() ||
            existing.StorageLength != 0) {
            existing.VirtualAddress = rec.VirtualAddress;
            existing.Name = rec.Name;
            existing.WatchMode = rec.WatchMode;
            existing.Min = rec.Min;
            existing.Default = rec.Default;
            existing.Max = rec.Max;
        } else {
            existing = rec;
        }
        // Grid rows count from 1 and file records from 0, so grid row found holds record found-1.
        if (!writeRecord(found - 1, existing)) return false;
        ShowRegLibRow(g, found, existing);
        // The row keeps its key and was its first holder, so the index returns without a rebuild.
        if (m_importIndex) m_importIndex->rowWritten(g, found, RegLibCount);
        moveCurrentRow(found);
        return true;
    }
    // The record is appended as record RegLibCount, then the grid grows by one row. rowWritten's
    // append branch indexes that new last row.
    if (!writeRecord(RegLibCount, rec)) return false;
    ++RegLibCount;
    SetRegLibRowCount(g, RegLibCount);
    ShowRegLibRow(g, RegLibCount, rec);
    if (m_importIndex) m_importIndex->rowWritten(g, RegLibCount, RegLibCount);
    moveCurrentRow(RegLibCount);
    return true;
}

}  // namespace kel
