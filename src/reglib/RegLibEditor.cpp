// The library editor: library files (new, open, save as, close, clear) and
// records (add, delete, modify, batch modify, stars).

#include "RegLibEditor.h"

#include "Dialogs.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "Text.h"
#include "Transport.h"

#include <QComboBox>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace kel {

namespace {

constexpr LogKind kOk = LogKind::Ok;
constexpr LogKind kError = LogKind::Error;

// The same file on disk under two names (links, "." and ".." segments).
bool sameFile(const QString &a, const QString &b) {
    // canonicalFilePath is empty for a path that does not exist, so a target not yet created never
    // counts as the same file, and two missing paths are never equal.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

}  // namespace

RegLibEditor::RegLibEditor(MainWindow &frm, Transport &transport, LinkState &link, JobSlots &jobs, LogSink &log,
                           Progress &progress, Dialogs &dialogs)
    : m_frm(frm), m_transport(transport), m_link(link), m_jobs(jobs), m_log(log), m_progress(progress),
      m_dialogs(dialogs) {}

RegLibEditor::~RegLibEditor() { RegLibFile.close(); }

TextGrid &RegLibEditor::grid() const { return *m_frm.sgRegLib->grid(); }

// ------------------------------------------------------------ file helpers

bool RegLibEditor::writeRecord(int32_t k, const RegisterRecord &rec) {
    // k is the 0-based record index in the file. On failure the library path is logged and false
    // returned; the grid is not touched.
    if (RegLibFile.writeRecord(k, rec)) return true;
    m_log.LogMessage(kError, QStringLiteral("寄存器库文件写入失败：") + RegLibPath);
    return false;
}

bool RegLibEditor::readRecord(int32_t k, RegisterRecord *rec) {
    if (RegLibFile.readRecord(k, rec)) return true;
    logReadFailure();
    return false;
}

void RegLibEditor::changeFailed() {
    m_log.LogMessage(kError, QStringLiteral("寄存器库文件写入失败：") + RegLibPath + QStringLiteral("（") +
                                 RegLibFile.errorString() + QStringLiteral("）"));
    // Called after a change to several records failed. The library is closed if the file is no
    // longer open; otherwise the grid is reloaded so that it shows what the file actually holds.
    if (!RegLibFile.isOpen()) {
        // The new file is in place but could not be opened again.
        CloseRegLib();
        CountRegLibSelection();
        return;
    }
    // Show what the file holds.
    RegLibCount = RegLibFile.recordCount();
    LoadRegLibGrid();
    CountRegLibSelection();
}

void RegLibEditor::logReadFailure() {
    m_log.LogMessage(kError, QStringLiteral("寄存器库文件读取失败：") + RegLibPath + QStringLiteral("（") +
                                 RegLibFile.errorString() + QStringLiteral("）"));
}

// An existing path is only opened, never recreated; a missing path is created, and *created says
// which of the two happened. The error text depends on whether a new library or an open was asked
// for.
bool RegLibEditor::openLibraryFile(const QString &path, OpenHow how, bool *created) {
    *created = false;
    if (QFileInfo::exists(path)) {
        if (RegLibFile.openExisting(path)) return true;
        if (how == OpenHow::New) {
            m_log.LogMessage(kError, QStringLiteral("新库文件建立失败：") + path);
        } else {
            m_log.LogMessage(kError, QStringLiteral("寄存器库文件无法打开：") + path + QStringLiteral("（") +
                                         RegLibFile.errorString() + QStringLiteral("）"));
        }
        return false;
    }
    if (RegLibFile.create(path)) {
        *created = true;
        return true;
    }
    m_log.LogMessage(kError, how == OpenHow::New ? QStringLiteral("新库文件建立失败：") + path
                                                 : QStringLiteral("文件打开失败，目标文件创建失败:") + path);
    return false;
}

void RegLibEditor::setLibraryButtons(bool open) {
    MainWindow &f = m_frm;
    // New and Open are enabled only while no library is open, and the rest only while one is.
    // cbbRegLibFileNameChange relies on this state of the Open button.
    f.btnNewRegLibFile->setEnabled(!open);
    f.btnOpenRegLibFile->setEnabled(!open);
    for (QPushButton *b : {f.btnSavAsRegLibFile, f.btnClsRegLibFile, f.btnClrRegLibFile, f.btnRegLibUpdate,
                           f.btnRegLibApp})
        b->setEnabled(open);
}

void RegLibEditor::showModifiedTime() {
    m_frm.stpnRegFileModiTime->setCaption(QStringLiteral("修改时间：") + fileDateTimeText(RegLibPath));
}

void RegLibEditor::showOpenedLibrary(const QString &okLine, bool addToCombo) {
    MainWindow &f = m_frm;
    // The library is marked open before the grid loads. Paths in the combo compare
    // case-insensitively, and a new one is inserted at index 1, which the combo's change handler
    // can select because it ignores index 0.
    RegLibOpen = 1;
    f.stpnRegLibState->setCaption(QStringLiteral("库打开"));
    setLibraryButtons(true);
    showModifiedTime();
    if (addToCombo) {
        QComboBox *cb = f.cbbRegLibFileName;
        const QSignalBlocker block(cb);
        const QString upper = RegLibPath.toUpper();
        int found = -1;
        for (int i = 0; i < cb->count() && found < 0; ++i)
            if (cb->itemText(i).toUpper() == upper) found = i;
        if (found < 0) {
            cb->insertItem(1, RegLibPath);
            found = 1;
        }
        cb->setCurrentIndex(found);
    }
    m_log.LogMessage(kOk, okLine);
    RegLibCount = RegLibFile.recordCount();
    LoadRegLibGrid();
    // The editor fields show the record under the grid's current row after the reload.
    RegFromRegLibRow(grid(), grid().currentRow(), &RegLibCurRec);
    ShowRegInEditor(RegLibCurRec);
    CountRegLibSelection();
}

// --------------------------------------------------------- library files

bool RegLibEditor::IsIdentifier(const QString &s) {
    // Follows the C identifier rule in ASCII: a letter or '_' first, then letters, digits or '_'.
    // "Reg_1" passes; "1Reg", "Reg-1" and an empty string fail.
    if (s.isEmpty()) return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!(letter || (i > 0 && digit))) return false;
    }
    return true;
}

void RegLibEditor::btnNewRegLibFileClick() {
    QString answer = QStringLiteral("RegLib1.rrc");
    if (!m_dialogs.input(QStringLiteral("寄存器库文件名输入框，扩展名为rrc"), QString(), &answer)) return;
    if (answer.isEmpty()) return;

    QString base, fileName;
    // The base is the text before ".rrc", trimmed. "Pump.rrc" gives base "Pump" and file name
    // "Pump.rrc"; "Pump" gives file name "Pump.rrc".
    const qsizetype ext = answer.indexOf(QStringLiteral(".rrc"));
    if (ext >= 0) {
        base = trimText(answer.left(ext));
        fileName = answer;
        if (base.isEmpty()) return;
    } else {
        base = answer;
        fileName = answer + QStringLiteral(".rrc");
    }
    if (!IsIdentifier(base)) {
        m_log.LogMessage(kError, QStringLiteral("无效文件名：") + base);
        return;
    }
    // The library goes into Lib and nowhere else.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))) {
        m_log.LogMessage(kError, QStringLiteral("无效文件名：") + fileName);
        return;
    }

    if (RegLibOpen) CloseRegLib();   // one library at a time
    RegLibPath = libDir() + QLatin1Char('/') + fileName;
    bool created = false;
    if (!openLibraryFile(RegLibPath, OpenHow::New, &created)) {
        // A failed open leaves no library path, open flag or record count behind.
        RegLibPath.clear();
        RegLibOpen = 0;
        RegLibCount = 0;
        return;
    }
    showOpenedLibrary((created ? QStringLiteral("寄存器库创建成功：") : QStringLiteral("寄存器库打开成功：")) +
                          RegLibPath,
                      true);
}

void RegLibEditor::btnOpenRegLibFileClick() {
    FileDialogOptions options;
    options.title = QStringLiteral("打开寄存器库文件...");
    options.initialDir = libDir();
    options.filter = DialogFilter(QStringLiteral("Register record file(*.rrc)|*.rrc|All file(*.*)|*.*"));
    options.defaultExt = QStringLiteral("rrc");
    options.mustExist = false;   // a new name creates the library
    QString path;
    if (!m_dialogs.openFile(options, &path)) return;

    if (RegLibOpen) CloseRegLib();
    RegLibPath = path;
    bool created = false;
    if (!openLibraryFile(RegLibPath, OpenHow::Open, &created)) return;
    showOpenedLibrary(QStringLiteral("打开寄存器库成功:") + RegLibPath, true);
}

void RegLibEditor::cbbRegLibFileNameChange() {
    QComboBox *cb = m_frm.cbbRegLibFileName;
    const int i = cb->currentIndex();
    // Index 0 and no selection open nothing.
    if (i <= 0) return;
    const QString path = cb->itemText(i);
    // A selection opens only an existing file, and only while the Open button is enabled, which
    // setLibraryButtons ties to no library being open.
    if (!QFileInfo(path).isFile() || !m_frm.btnOpenRegLibFile->isEnabled()) return;

    if (RegLibOpen) CloseRegLib();
    RegLibPath = path;
    bool created = false;
    if (!openLibraryFile(RegLibPath, OpenHow::Open, &created)) return;
    // The path is already an entry of the combo, so it is not added again.
    showOpenedLibrary(QStringLiteral("打开寄存器库成功:") + RegLibPath, false);
}

void RegLibEditor::btnSavAsRegLibFileClick() {
    if (!RegLibOpen) return;
    FileDialogOptions options;
    options.title = QStringLiteral("保存寄存器库文件...");
    options.fileName = RegLibPath;
    options.initialDir = libDir();
    options.filter = DialogFilter(QStringLiteral("Register record file(*.rrc)|*.rrc|All file(*.*)|*.*"));
    options.defaultExt = QStringLiteral("rrc");
    options.overwritePrompt = true;
    QString target;
    if (!m_dialogs.saveFile(options, &target)) return;

    // Replacing the open file would leave the editor writing to a file that is gone.
    if (target == RegLibPath || sameFile(target, RegLibPath)) {
        m_log.LogMessage(kError, QStringLiteral("不能覆盖当前打开的寄存器库！请用其它文件名。"));
        return;
    }
    QByteArray bytes;
    // The open library's bytes are copied whole to the target through writeFileAtomically.
    // RegLibFile and RegLibPath stay on the original, so the editor keeps working on it.
    if (!RegLibFile.readAll(&bytes) || !writeFileAtomically(target, bytes)) {
        m_log.LogMessage(kError, QStringLiteral("目标文件建立失败：") + target);
        return;
    }
    m_log.LogMessage(kOk, QStringLiteral("另存寄存器库成功：") + target);
}

void RegLibEditor::CloseRegLib() {
    MainWindow &f = m_frm;
    // The grid shrinks to no record rows and the editor shows what row 1 then holds. RegLibPath is
    // kept, so the log line below still names the closed file, and RegLibOpen is cleared last.
    RegLibFile.close();
    RegLibCount = 0;
    SetRegLibRowCount(grid(), 0);
    grid().setCurrentRow(1);
    RegFromRegLibRow(grid(), 1, &RegLibCurRec);
    ShowRegInEditor(RegLibCurRec);
    f.stpnRegLibState->setCaption(QStringLiteral("库关闭"));
    f.stpnRegFileModiTime->setCaption(QString());
    setLibraryButtons(false);
    m_log.LogMessage(kOk, QStringLiteral("寄存器库文件已关闭：") + RegLibPath);
    RegLibSelCount = 0;
    RegLibOpen = 0;
}

// Closes only the file; the grid, RegLibOpen and RegLibCount stay as they are.
void RegLibEditor::CloseRegLibFile() { RegLibFile.close(); }

void RegLibEditor::btnClsRegLibFileClick() {
    if (RegLibOpen) CloseRegLib();
    CountRegLibSelection();
}

void RegLibEditor::btnClrRegLibFileClick() {
    if (!RegLibOpen) return;
    if (!m_dialogs.yesNo(QStringLiteral("确认要清空寄存器库：") + RegLibPath + QStringLiteral("？"))) return;
    ClearRegLib();
}

void RegLibEditor::ClearRegLib() {
    if (!RegLibOpen) return;
    // If truncation fails, nothing else changes: count, grid and editor keep their state.
    if (!RegLibFile.truncate(0)) {
        m_log.LogMessage(kError, QStringLiteral("寄存器库文件写入失败：") + RegLibPath);
        return;
    }
    RegLibCount = 0;
    SetRegLibRowCount(grid(), 0);
    LoadRegLibGrid();
    RegFromRegLibRow(grid(), grid().currentRow(), &RegLibCurRec);
    ShowRegInEditor(RegLibCurRec);
    m_log.LogMessage(kOk, QStringLiteral("寄存器库已被清空：") + RegLibPath);
    CountRegLibSelection();
}

void RegLibEditor::LoadRegLibGrid() {
    TextGrid &g = grid();
    // The star column is cleared from row 1 on, so every reload drops the selection. Record k goes
    // to grid row k+1, and the first read failure stops the loop and leaves the later rows as
    // SetRegLibRowCount left them.
    g.clearCol(LibColMark, 1);
    const int32_t n = RegLibFile.recordCount();
    SetRegLibRowCount(g, n);
    m_progress.BeginProgress(n);
    for (int32_t k = 0; k < n; ++k) {
        RegisterRecord rec;
        if (!RegLibFile.readRecord(k, &rec)) {
            logReadFailure();
            break;
        }
        ShowRegLibRow(g, k + 1, rec);
        m_progress.SetProgress(k + 1);
    }
    m_progress.HideProgress();
}

// ---------------------------------------------------------------- records

QString RegLibEditor::RowCommaText(const TextGrid &g, int row) {
    QStringList cells;
    // Quoting follows the CSV style: a cell with a space, a control character, a comma or a quote
    // is wrapped in quotes with inner quotes doubled. For example, a "b" becomes "a ""b""". Empty
    // cells stay unquoted.
    for (int c = 0; c < kLibGridCols; ++c) {
        QString s = g.cell(row, c);
        bool quote = false;
        for (const QChar ch : s)
            if (ch.unicode() <= 0x20 || ch == QLatin1Char(',') || ch == QLatin1Char('"')) quote = true;
        if (quote) {
            s.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            s = QLatin1Char('"') + s + QLatin1Char('"');
        }
        cells << s;
    }
    return cells.join(QLatin1Char(','));
}

void RegLibEditor::moveCurrentRow(int row) {
    const int before = grid().currentRow();
    grid().setCurrentRow(row);
    // When the current row stays the same, nothing else happens.
    if (grid().currentRow() == before) return;
    // During an import the record page shows the last row moved to, once, at the end.
    if (m_importIndex) m_importMovedRow = true;
    else sgRegLibClick();
}

void RegLibEditor::ShowRegInEditor(const RegisterRecord &rec) {
    MainWindow &f = m_frm;
    setTextFromStart(f.lbledtRegName, rec.Name);
    setTextFromStart(f.lbledtRegAliasName, rec.Alias);
    f.edtRegSize->setValue(rec.StorageLength);
    f.edtRegAddr->setValue(rec.Address);
    // Shown as 8 uppercase hex digits with the value taken as unsigned: 4096 gives 00001000, and
    // -1 gives FFFFFFFF.
    f.lblPhyAddr->setText(QStringLiteral("%1").arg(uint32_t(rec.Address), 8, 16, QLatin1Char('0')).toUpper());
    f.edtRegVAddr->setValue(rec.VirtualAddress);
    f.edtRegMinVal->setValue(rec.Min);
    f.edtRegDftVal->setValue(rec.Default);
    f.edtRegMaxVal->setValue(rec.Max);
    {
        // Signals are blocked so that setting the mode does not fire the combo's change handler.
        // An unknown mode makes findText return -1, which clears the selection.
        const QSignalBlocker block(f.cbbRegWatchMode);
        f.cbbRegWatchMode->setCurrentIndex(f.cbbRegWatchMode->findText(rec.WatchMode, Qt::MatchExactly |
                                                                                          Qt::MatchCaseSensitive));
    }
    setTextFromStart(f.lbledtRegUnit, rec.Unit);
    setTextFromStart(f.lbledtRegGroup, rec.Group);
    setTextFromStart(f.lbledtRegRemark, rec.Remark);
}

bool RegLibEditor::RegFromEditor(RegisterRecord *rec) {
    MainWindow &f = m_frm;
    // The record is cleared first, so a field that is not read below keeps its cleared value.
    ClearRegRecord(*rec);
    // The number inputs show whole numbers: a record takes each as shown.
    auto shown = [](const NumEdit *e) { return std::round(e->value()); };
    auto whole = [&](const NumEdit *e, const QCheckBox *box, int32_t *out) {
        const double v = shown(e);
        // Values are rounded before the range check: 2147483647.4 gives 2147483647 and passes,
        // while 2147483648, NaN or infinity fail, and the checkbox label and the shown text are
        // logged.
        if (!std::isfinite(v) || v < double(std::numeric_limits<int32_t>::min()) ||
            v > double(std::numeric_limits<int32_t>::max())) {
            m_log.LogMessage(kError, QStringLiteral("数值超出范围：") + box->text() + QStringLiteral(" = ") + e->text());
            return false;
        }
        *out = int32_t(v);
        return true;
    };
    // The first failure returns false and leaves rec partly filled; each caller then stops without
    // writing.
    if (!whole(f.edtRegSize, f.chbRegSize, &rec->StorageLength)) return false;
    if (!whole(f.edtRegAddr, f.chbRegAddr, &rec->Address)) return false;
    if (!whole(f.edtRegVAddr, f.chbRegVAddr, &rec->VirtualAddress)) return false;
    rec->Name = cutTo(trimText(f.lbledtRegName->text()), RegisterRecord::kNameCap);
    rec->Alias = cutTo(trimText(f.lbledtRegAliasName->text()), RegisterRecord::kAliasCap);
    rec->Min = shown(f.edtRegMinVal);
    rec->Default = shown(f.edtRegDftVal);
    rec->Max = shown(f.edtRegMaxVal);
    // With no watch mode selected the record keeps its cleared value.
    if (f.cbbRegWatchMode->currentIndex() >= 0)
        rec->WatchMode = cutTo(trimText(f.cbbRegWatchMode->currentText()), RegisterRecord::kWatchModeCap);
    rec->Unit = cutTo(trimText(f.lbledtRegUnit->text()), RegisterRecord::kUnitCap);
    rec->Group = cutTo(trimText(f.lbledtRegGroup->text()), RegisterRecord::kGroupCap);
    rec->Remark = cutTo(trimText(f.lbledtRegRemark->text()), RegisterRecord::kRemarkCap);
    return true;
}

void RegLibEditor::CopyCheckedFields(RegisterRecord &dst, const RegisterRecord &src) const {
    const MainWindow &f = m_frm;
    // Only fields whose checkbox is ticked are taken from src; every other field keeps dst's
    // value.
    if (f.chbRegName->isChecked()) dst.Name = src.Name;
    if (f.chbRegAliasName->isChecked()) dst.Alias = src.Alias;
    if (f.chbRegSize->isChecked()) dst.StorageLength = src.StorageLength;
    if (f.chbRegAddr->isChecked()) dst.Address = src.Address;
    if (f.chbRegVAddr->isChecked()) dst.VirtualAddress = src.VirtualAddress;
    if (f.chbRegMinVal->isChecked()) dst.Min = src.Min;
    if (f.chbRegDftVal->isChecked()) dst.Default = src.Default;
    if (f.chbRegMaxVal->isChecked()) dst.Max = src.Max;
    if (f.chbRegWatchMode->isChecked()) dst.WatchMode = src.WatchMode;
    if (f.chbRegUnit->isChecked()) dst.Unit = src.Unit;
    if (f.chbRegGroup->isChecked()) dst.Group = src.Group;
    if (f.chbRegRemark->isChecked()) dst.Remark = src.Remark;
}

void RegLibEditor::btnNewRegRecClick() {
    if (!RegLibOpen) return;
    RegisterRecord rec;
    if (!RegFromEditor(&rec)) return;
    // The new record is appended after the last one and becomes the current row.
    if (!writeRecord(RegLibCount, rec)) return;
    ++RegLibCount;
    SetRegLibRowCount(grid(), RegLibCount);
    ShowRegLibRow(grid(), RegLibCount, rec);
    m_log.LogMessage(kOk, QStringLiteral("新增一条寄存器信息：") + RowCommaText(grid(), RegLibCount));
    moveCurrentRow(RegLibCount);
}

void RegLibEditor::DeleteRegRecord() {
    if (!RegLibOpen) return;
    TextGrid &g = grid();
    const int row = g.currentRow();
    bool isNumber = false;
    // The record number comes from the No cell, not from the row position; record n-1 is the one
    // removed.
    const int n = toIntOr(trimText(g.cell(row, LibColNo)), 0, &isNumber);
    // Only a row that shows a record of the file deletes anything.
    if (row < 1 || !isNumber || n < 1 || n > RegLibCount) return;
    if (!m_dialogs.yesNo(QStringLiteral("确认要删除第 ") + QString::number(row) + QStringLiteral(" 条寄存器记录？")))
        return;

    // The records behind the deleted one move up in a copy that replaces the
    // file in one step: a crash leaves the library as it was or as it is now.
    if (!RegLibFile.removeRecord(n - 1)) {
        changeFailed();
        return;
    }
    // The row still shows the deleted record here, because the grid is reloaded only afterwards.
    m_log.LogMessage(kOk, QStringLiteral("删除了第") + QString::number(row) + QStringLiteral("条寄存器信息:") +
                              RowCommaText(g, row));
    --RegLibCount;
    SetRegLibRowCount(g, RegLibCount);
    RegFromRegLibRow(g, g.currentRow(), &RegLibCurRec);
    ShowRegInEditor(RegLibCurRec);
    // Reloading from the file replaces the old cells with the records that moved up and clears
    // every star.
    LoadRegLibGrid();
    CountRegLibSelection();
}

void RegLibEditor::btnModiRegRecClick() {
    if (!RegLibOpen || RegLibCount < 1) return;
    MainWindow &f = m_frm;
    TextGrid &g = grid();
    // Recounting first brings the batch checkbox up to date: it is enabled only when more than one
    // row is starred.
    CountRegLibSelection();
    if (f.chkLib_ModiSlcts->isEnabled() && f.chkLib_ModiSlcts->isChecked()) {
        RegisterRecord src;
        if (!RegFromEditor(&src)) return;
        // The starred records change together: all of them or, when the
        // file cannot be written, none.
        QList<std::pair<int, RegisterRecord>> changed;
        // The new values of every starred row are gathered before anything is written.
        for (int row = 1; row < g.rows() && row <= RegLibCount; ++row) {
            if (trimText(g.cell(row, LibColMark)) != QLatin1String("*")) continue;
            RegisterRecord rec;
            RegFromRegLibRow(g, row, &rec);
            CopyCheckedFields(rec, src);
            changed.append({row, rec});
        }
        bool done = RegLibFile.beginChange();
        // Once a write fails, done stays false and no further record is written. A failed write or
        // commit cancels the change and reloads through changeFailed.
        for (const auto &[row, rec] : changed) done = done && RegLibFile.writeRecord(row - 1, rec);
        if (!done || !RegLibFile.commitChange()) {
            RegLibFile.cancelChange();
            changeFailed();
            return;
        }
        int written = 0;
        QString list;
        // The grid is updated only after the commit, so it never shows changes the file lacks.
        for (const auto &[row, rec] : changed) {
            ShowRegLibRow(g, row, rec);
            list += g.cell(row, LibColNo) + QLatin1Char(',');
            ++written;
        }
        m_log.LogMessage(kOk, QStringLiteral("共有") + QString::number(written) +
                                  QStringLiteral("个记录被同时修改。它们是：No.") + list);
        return;
    }
    const int row = g.currentRow();
    // Only a current row that holds a record of the file is modified.
    if (row < 1 || row > RegLibCount) return;
    RegisterRecord rec;
    if (!RegFromEditor(&rec)) return;
    if (!writeRecord(row - 1, rec)) return;
    ShowRegLibRow(g, row, rec);
    m_log.LogMessage(kOk, QStringLiteral("修改了第") + QString::number(row) + QStringLiteral("条寄存器信息：") +
                              RowCommaText(g, row));
}

void RegLibEditor::sgRegLibClick() {
    if (!RegLibOpen) return;
    // The current row's cells are loaded into RegLibCurRec and into the editor fields.
    RegFromRegLibRow(grid(), grid().currentRow(), &RegLibCurRec);
    ShowRegInEditor(RegLibCurRec);
}

void RegLibEditor::sgRegLibDblClick() {
    if (!RegLibOpen) return;
    TextGrid &g = grid();
    const int row = g.currentRow();
    RegFromRegLibRow(g, row, &RegLibCurRec);
    // An empty mark becomes "*", and any other content becomes empty. Row 0 is never marked.
    if (row >= 1) g.setCell(row, LibColMark, g.cell(row, LibColMark).isEmpty() ? QStringLiteral("*") : QString());
    CountRegLibSelection();
    m_frm.sgRegLib->viewport()->update();
}

void RegLibEditor::sgRegLibKeyUp(int key) {
    if (key == Qt::Key_Delete) DeleteRegRecord();
}

void RegLibEditor::chbRegLibSlctAllClick() {
    TextGrid &g = grid();
    g.clearCol(LibColMark, 1);
    if (m_frm.chbRegLibSlctAll->isChecked())
        for (int r = 1; r < g.rows(); ++r) g.setCell(r, LibColMark, QStringLiteral("*"));
    CountRegLibSelection();
}

void RegLibEditor::CountRegLibSelection() {
    MainWindow &f = m_frm;
    const TextGrid &g = grid();
    f.chkLib_ModiSlcts->setEnabled(false);
    int n = 0;
    // Only a cell that reads "*" after trimming counts as a star.
    for (int r = 1; r < g.rows(); ++r)
        if (trimText(g.cell(r, LibColMark)) == QLatin1String("*")) ++n;
    RegLibSelCount = n;
    if (n > 1) f.chkLib_ModiSlcts->setEnabled(true);
    // Shows the number of starred rows against the grid's rows after row 0: 3 stars among 10 rows
    // reads "[3/10]".
    f.lblNowRegRecPos->setText(QStringLiteral("[") + QString::number(n) + QLatin1Char('/') +
                               QString::number(g.rows() - 1) + QLatin1Char(']'));
}

}  // namespace kel
