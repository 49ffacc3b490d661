// Parameter backup files: the .pmb text format, the four buttons, the
// write, open and import steps of every dispatcher pass, and the compare
// after a full refresh of the parameter list.

#include "ParaBackup.h"

#include "Clock.h"
#include "Dialogs.h"
#include "Dispatcher.h"
#include "GroupTrees.h"
#include "JobSteps.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "SlaveSettings.h"
#include "Tables.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kel {

namespace {

const QString kHyphens = QStringLiteral("------------");
const QString kStar = QStringLiteral("*");
const QString kNoFile = QStringLiteral("未打开参数备份文件!");

// Characters from..to of s, counted from 1, both included; a start below 1
// counts from the first character; empty when to < from.
QString span(const QString &s, qsizetype from, qsizetype to) {
    // For example, span(s, 2, 4) takes s.mid(1, 3), the second to fourth characters, and span(s,
    // 0, 3) is read as span(s, 1, 3).
    if (from < 1) from = 1;
    if (to < from) return QString();
    return s.mid(from - 1, to - from + 1);
}

// 1-based position of the first c in s, 0 when absent.
qsizetype pos(const QString &s, QChar c) { return s.indexOf(c) + 1; }

// Parsing alone is not enough: text that parses to an infinity or NaN is also refused. x is
// written before the check, so callers use it only when this returns true.
bool finiteNumber(const QString &text, double *x) {
    bool ok = false;
    *x = toDoubleOr(text, 0, &ok);
    return ok && std::isfinite(*x);
}

}  // namespace

// ------------------------------------------------------------ file format

QString ParaBackupTitle(const QString &slaveName, const QString &dateTime) {
    // The parser needs a ")" before an "=" on a line, so it skips this title line on reading
    // unless the name or the date text supplies them.
    return kHyphens + slaveName + kHyphens + dateTime;
}

// Carriage returns and line feeds in the alias become spaces because the reader ends a line at
// either one. The number, length and value are padded to 5, 2 and 12 so the "." , "(", ")" and "="
// fall in fixed columns.
QString FormatParaBackupLine(const QString &no, int storageLength, const QString &value, const QString &alias) {
    QString a = alias;
    a.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return padGbk(no, 5) + QStringLiteral(". (") + padGbk(QString::number(storageLength), 2, true) +
           QStringLiteral(") ") + padGbk(value, 12) + QStringLiteral(" = ") + a;
}

// The four separators are located by their first occurrence. For "12   . ( 2) 100 = Speed", "." is
// at 6, "(" at 8, ")" at 11 and "=" at 17, which gives no "12", length "2", value "100" and alias
// "Speed".
bool ParseParaBackupLine(const QString &raw, ParaBackupRow *row) {
    const QString line = trimText(raw);
    if (line.isEmpty()) return false;
    const qsizetype d = pos(line, QLatin1Char('.'));
    const qsizetype a = pos(line, QLatin1Char('('));
    const qsizetype c = pos(line, QLatin1Char(')'));
    const qsizetype e = pos(line, QLatin1Char('='));
    // Only ")" and "=" are checked here. A missing "." leaves an empty number, and a missing "("
    // makes the length span start at character 1. The integer checks below then reject both cases.
    if (c == 0 || e == 0 || c >= e) return false;
    ParaBackupRow r;
    r.no = trimText(span(line, 1, d - 1));
    r.length = trimText(span(line, a + 1, c - 1));
    r.value = trimText(span(line, c + 1, e - 1));
    r.alias = trimText(line.mid(e + 1));   // the character after "=" goes with it
    // Lines typed by hand may hold anything: only numbers become rows.
    bool okNo = false, okLen = false;
    toIntOr(r.no, 0, &okNo);
    toIntOr(r.length, 0, &okLen);
    double x = 0;
    if (!okNo || !okLen || !finiteNumber(r.value, &x)) return false;
    *row = r;
    return true;
}

// The text follows the system locale's short date format, so the default name changes with the
// locale.
QString ShortDateText(const QDate &date) {
    const QLocale l = QLocale::system();
    return l.toString(date, l.dateFormat(QLocale::ShortFormat));
}

// A short date may hold characters that a file name cannot, such as slashes. These, and any
// control characters, become hyphens.
QString DefaultParaBackupName(const QDate &date) {
    QString d = ShortDateText(date);
    for (QChar &ch : d)
        if (QStringLiteral("\\/:*?\"<>|").contains(ch) || ch.unicode() < 0x20) ch = QLatin1Char('-');
    return QStringLiteral("Bak_") + d + QStringLiteral(".pmb");
}

// Registers with these watch modes are never written to a backup file. They are also left out of
// the total that the compare checks against the file.
bool ExcludedFromBackup(const QString &m) {
    static const char *const modes[] = {"ARR_SET",   "ARR_1SET",  "ARR_2SET",  "ARR_4SET", "_ARR_SET",
                                        "_ARR_1SET", "_ARR_2SET", "_ARR_4SET", "REG_EEC",  "REG_CTL",
                                        "REG_KEY",   "REG_OIV",   "REG_IIV"};
    for (const char *x : modes)
        if (m == QLatin1String(x)) return true;
    return false;
}

// Remarks carrying these tags exclude a register from import and from the value compare, through
// excluded().
bool ExcludedFromImport(const QString &remark) {
    for (const char *tag : {"[MASK]", "[EECC]", "[VKEY]", "[SHKC]"})
        if (remark.contains(QLatin1String(tag))) return true;
    return false;
}

// ------------------------------------------------------------------- logic

const QString ParaBackup::kFilter = DialogFilter(QStringLiteral("Parameter backup file(*.pmb)|*.pmb|All file(*.*)|*.*"));

// now supplies the date for the default file name and the date-time for the title line.
ParaBackup::ParaBackup(MainWindow &frm, Tables &tables, GroupTrees &trees, LinkState &link, JobSlots &jobs,
                       LogSink &log, Progress &progress, Sleeper &sleeper, Dialogs &dialogs, const SlaveSettings &slave,
                       QString &paraBakFilePath, QStringList &saveHistory)
    : QObject(nullptr),
      now([] { return QDateTime::currentDateTime(); }),
      m_frm(frm),
      m_tables(tables),
      m_trees(trees),
      m_link(link),
      m_jobs(jobs),
      m_log(log),
      m_progress(progress),
      m_sleeper(sleeper),
      m_dialogs(dialogs),
      m_slave(slave),
      m_path(paraBakFilePath),
      m_history(saveHistory) {}

void ParaBackup::wireWindow() {
    MainWindow &f = m_frm;
    connect(f.btnParaBackup, &QPushButton::clicked, this, &ParaBackup::btnParaBackupClick);
    connect(f.btnParaBakOpen, &QPushButton::clicked, this, &ParaBackup::btnParaBakOpenClick);
    connect(f.btnParaComparison, &QPushButton::clicked, this, &ParaBackup::btnParaComparisonClick);
    connect(f.btnParaImport, &QPushButton::clicked, this, &ParaBackup::btnParaImportClick);
    // Both import buttons run the same handler. The handler itself enables and disables only
    // btnParaImport.
    connect(f.btnImportPrm2, &QPushButton::clicked, this, &ParaBackup::btnParaImportClick);
    connect(f.sgParaBak, &GridView::click, this, &ParaBackup::sgParaBakClick);
}

// The dispatcher calls these on its passes. Each step returns at once unless its pending flag in
// JobSlots is set.
void ParaBackup::wireDispatcher(Dispatcher &d) {
    d.WriteParaBackup = [this] { WriteParaBackup(); };
    d.ReadParaBackup = [this] { ReadParaBackup(); };
    d.ImportParaBackup = [this] { return ImportParaBackup(*m_frm.sgParaBak->grid()); };
    d.ReportImported = [this](int n) { ReportImported(n); };
    m_tables.CompareParaBackup = [this] { CompareParaBackup(); };
}

// A backup counts as open when the path edit holds non-blank text. ReadParaBackup fills that edit
// after a successful read.
bool ParaBackup::fileOpen() const { return !trimText(m_frm.edtParaBakFilePath->text()).isEmpty(); }

void ParaBackup::showBackupPage() {
    m_frm.pgcOper->setTabVisible(m_frm.tsParaBak, true);
    m_frm.pgcOper->setActivePage(m_frm.tsParaBak);
}

void ParaBackup::showLogPage() { m_frm.pgcOutput->setActivePage(m_frm.tsOperInfo); }

// The import and the compare use this combined test. The backup file and the compare's total use
// only the watch-mode test.
bool ParaBackup::excluded(const RegisterRecord &rec) const {
    return ExcludedFromBackup(rec.WatchMode) || ExcludedFromImport(rec.Remark);
}

// ---------------------------------------------------------------- buttons

void ParaBackup::btnParaBackupClick() {
    // The click only requests a refresh and sets the flag; WriteParaBackup writes the file on a
    // later dispatcher pass. ParaRefreshSlipped is cleared first so that only this refresh's slips
    // can stop the write. Every parameter node is ticked so that the refresh covers the whole
    // list.
    if (m_jobs.BackupPending) return;
    m_trees.TickAllParaNodes();
    m_trees.FilterParaView();
    m_tables.ParaRefreshSlipped = 0;
    m_tables.RequestParaRefresh();
    m_jobs.BackupPending = 1;
}

void ParaBackup::btnParaBakOpenClick() {
    // The file dialog opens later, in ReadParaBackup, on a dispatcher pass.
    if (m_jobs.BackupOpenPending) return;
    showBackupPage();
    m_jobs.BackupOpenPending = 1;
}

void ParaBackup::btnParaComparisonClick() {
    // No refresh is requested here, so the compare uses whatever values the parameter list already
    // holds.
    m_log.LogMessage(LogKind::None, QStringLiteral("建议在进行“比对”之前执行一次“刷新”。"));
    m_trees.TickAllParaNodes();
    m_trees.FilterParaView();
    showBackupPage();
    m_jobs.ComparePending = 1;
}

void ParaBackup::btnParaImportClick() {
    QPushButton *b = m_frm.btnParaImport;
    // The button stays disabled while the handler runs, including any connect attempt, and is
    // enabled again whatever the outcome.
    b->setEnabled(false);
    showBackupPage();
    if (!fileOpen()) {
        m_log.LogMessage(LogKind::Error, kNoFile);
    } else {
        m_trees.TickAllParaNodes();
        m_trees.FilterParaView();
        // A connect is tried only when no link exists and no handshake has failed. The import is
        // flagged only if a link exists afterwards.
        if (!m_link.Linked && !m_link.HandshakeFailed && ConnectSlave) ConnectSlave();
        if (m_link.Linked && !m_jobs.ImportPending) m_jobs.ImportPending = 1;
    }
    b->setEnabled(true);
}

void ParaBackup::sgParaBakClick() {
    const TextGrid &bak = *m_frm.sgParaBak->grid();
    const int cur = bak.currentRow();
    // Only data rows marked "*" by the compare lead anywhere. The match on column 1 compares the
    // raw untrimmed text.
    if (cur <= 0 || bak.cell(cur, 0) != kStar) return;
    GridView *view = m_frm.sgPara;
    const TextGrid &para = *view->grid();
    for (int p = 1; p < para.rows(); ++p) {
        if (para.cell(p, 1) != bak.cell(cur, 1)) continue;
        // Moving the parameter list's row counts as a click on it.
        if (p != para.currentRow()) {
            view->setCurrentRow(p);
            emit view->click();
        }
        return;
    }
}

// ------------------------------------------------------------------ steps

void ParaBackup::WriteParaBackup() {
    if (!m_jobs.BackupPending) return;
    // The flag is cleared before any check, so a slipped refresh or a cancelled dialog does not
    // retry on the next pass.
    m_jobs.BackupPending = 0;
    // The refresh before the backup was dropped (its replies slipped): the
    // list does not hold the drive's values, so no file is written.
    if (m_tables.ParaRefreshSlipped) {
        m_log.LogMessage(LogKind::Error, QStringLiteral("参数备份失败：应答与请求错位，参数值未能读取，未写入文件！"));
        return;
    }

    FileDialogOptions dlg;
    dlg.title = QStringLiteral("备份参数...");
    dlg.fileName = DefaultParaBackupName(now().date());
    dlg.filter = kFilter;
    // The dialog opens in the folder of the most recently saved backup. When there is none, it
    // opens in bakDir(), which is created if missing.
    dlg.initialDir = m_history.isEmpty() ? QString() : beforeLastSeparator(m_history.first());
    if (dlg.initialDir.isEmpty()) {
        dlg.initialDir = bakDir();
        QDir().mkpath(dlg.initialDir);
    }
    QString path;
    if (!m_dialogs.saveFile(dlg, &path)) return;

    const TextGrid &para = *m_frm.sgPara->grid();
    const TextGrid &lib = *m_frm.sgApp_RegLib->grid();
    const QString crlf = QStringLiteral("\r\n");
    // The progress runs over the data rows, row 0 being the header.
    m_progress.BeginProgress(para.rows() - 1);
    QString text = ParaBackupTitle(m_slave.Name, dateTimeText(now())) + crlf + crlf;
    // Parameters without a value: their read failed in the refresh before
    // (the list was emptied when it was refilled for the backup).
    int leftOut = 0;
    for (int r = 1; r < para.rows(); ++r) {
        const QString no = trimText(para.cell(r, 1));
        if (!no.isEmpty()) {
            RegisterRecord rec;
            // The library record supplies the storage length written into the line and the watch
            // mode that decides exclusion.
            GetBackupRegByNo(lib, toIntOr(no, 0), &rec);
            const QString value = para.cell(r, 3);
            if (!ExcludedFromBackup(rec.WatchMode)) {
                if (value.isEmpty())
                    ++leftOut;
                else
                    text += FormatParaBackupLine(para.cell(r, 1), rec.StorageLength, value, para.cell(r, 2)) + crlf;
            }
        }
        m_progress.SetProgress(r);
    }
    // Written whole through a temporary file: a failure leaves any older
    // file of that name as it was.
    if (!writeFileAtomically(path, toGbk(text))) {
        m_progress.HideProgress();
        m_log.LogMessage(LogKind::Error, QStringLiteral("目标文件建立失败：") + path);
        return;
    }
    // The new file becomes the open backup path. It moves to the front of the history, with
    // earlier copies removed, so the next save dialog starts in its folder.
    m_path = path;
    m_history.removeAll(path);
    m_history.prepend(path);
    // The file keeps what was read; a backup that lacks parameters is no success.
    if (leftOut > 0)
        m_log.LogMessage(LogKind::Error, QStringLiteral("参数备份不完整：有 ") + QString::number(leftOut) +
                                             QStringLiteral(" 个参数未能读取，未存入备份文件！"));
    else
        m_log.LogMessage(LogKind::Ok, QStringLiteral("参数备份成功！"));
    m_progress.HideProgress();
}

void ParaBackup::ReadParaBackup() {
    if (!m_jobs.BackupOpenPending) return;
    m_jobs.BackupOpenPending = 0;

    FileDialogOptions dlg;
    dlg.title = QStringLiteral("打开参数备份文件...");
    dlg.initialDir = bakDir();
    dlg.filter = kFilter;
    QString path;
    if (!m_dialogs.openFile(dlg, &path)) return;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_log.LogMessage(LogKind::Error, QStringLiteral("目标文件建立失败：") + path);
        return;
    }
    // The file is decoded as GBK, the same encoding the backup writer uses.
    const QString text = fromGbk(file.readAll());
    file.close();

    setTextFromStart(m_frm.edtParaBakFilePath, path);
    m_frm.lblParaBakFileMidiTime->setText(dateTimeText(QFileInfo(path).lastModified()));
    TextGrid &bak = *m_frm.sgParaBak->grid();
    // The old rows are discarded at once. When the file holds no valid line, setRows(r) with r
    // still 1 below leaves only the header.
    bak.setRows(2);
    bak.clearRow(1);

    // Lines end in CR LF, LF or CR.
    std::vector<ParaBackupRow> rows;
    const qsizetype n = text.size();
    // Because from may reach n, a last line without a terminator is still parsed. The empty piece
    // after a final terminator is rejected by the parser. For "A\r\nB", A ends at 1, the CR LF
    // moves from to 3, and B ends at n=4.
    for (qsizetype from = 0; from <= n;) {
        qsizetype end = from;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
        ParaBackupRow row;
        if (ParseParaBackupLine(text.mid(from, end - from), &row)) rows.push_back(std::move(row));
        // CR LF counts as one break. A lone CR or LF also ends a line, and the blank lines between
        // are rejected.
        if (end + 1 < n && text[end] == QLatin1Char('\r') && text[end + 1] == QLatin1Char('\n')) ++end;
        from = end + 1;
    }
    // The rows are written with the grid's size set once and the view told
    // once at the end: the time grows with the file's length, no faster.
    const TextGrid::ViewHold hold(bak);
    if (!rows.empty()) bak.setRows(int(rows.size()) + 1);
    int r = 1;
    for (const ParaBackupRow &row : rows) {
        bak.clearRow(r);
        bak.setCell(r, 1, row.no);
        bak.setCell(r, 6, row.length);
        bak.setCell(r, 3, row.value);
        bak.setCell(r, 2, row.alias);
        ++r;
    }
    bak.setRows(r);
}

// Returns the number of rows whose writes stood confirmed. It returns 0 when nothing is pending,
// when the last compare rejected the file, or when the job stops before Done.
int ParaBackup::ImportParaBackup(TextGrid &grid) {
    if (!m_jobs.ImportPending) return 0;
    m_jobs.ImportPending = 0;
    // BackupRejected comes from the last CompareParaBackup: either no file was open or the
    // parameter totals differed.
    if (BackupRejected) {
        m_log.LogMessage(LogKind::Error, QStringLiteral("参数备份文件未打开或版本不对应，导入失败！"));
        return 0;
    }

    const TextGrid &lib = *m_frm.sgApp_RegLib->grid();
    m_progress.BeginProgress(grid.rows() - 1);
    // The save flag is written once before any row, followed by a 300 ms pause.
    m_tables.WriteEepromSaveFlag(true);   // the slave keeps the imported values over a power cycle
    m_sleeper.sleep(300);
    m_log.LogMessage(LogKind::Tips, QStringLiteral("参数导入开始......"));
    // Each row is a step of the job: the values written stand as the job
    // confirms them, and a fault writes again only what it voided (the pause
    // before each write lets a stray reply show before the next).
    JobSteps steps(m_tables.transport().gate(), &m_link);
    std::vector<int> written;
    int count = 0, fails = 0;
    const int last = grid.rows() - 1;
    // With no data rows the loop never runs and the count stays 0.
    if (last < 1) m_log.LogMessage(LogKind::Ok, QStringLiteral("参数导入成功！"));
    for (int r = 1; r <= last;) {
        steps.Begin(r);
        bool stopped = false;
        const QString no = trimText(grid.cell(r, 1));
        const QString value = trimText(grid.cell(r, 3));
        if (!no.isEmpty() && !value.isEmpty()) {
            RegisterRecord rec;
            GetBackupRegByNo(lib, toIntOr(no, 0), &rec);
            if (!excluded(rec)) {
                double x = 0;
                bool ok = finiteNumber(value, &x);
                // A value goes only to the register it was backed up from:
                // a parameter of the length the file gives.
                bool okLen = false;
                const int len = toIntOr(grid.cell(r, 6), 0, &okLen);
                // A value that parses is refused when its library record is not an admitted
                // parameter or when its length differs from the one in the file. The refusal is
                // logged and counts as a failed row.
                if (ok && !(GroupTrees::admitsPara(rec.WatchMode) && okLen && len == rec.StorageLength)) {
                    m_log.LogMessage(LogKind::Error, QStringLiteral("No.") + no + QLatin1Char(' ') +
                                                                  grid.cell(r, 2) +
                                                                  QStringLiteral("：与当前寄存器库不符，未导入！"));
                    ok = false;
                }
                if (ok) {
                    m_sleeper.sleep(10);
                    ok = m_tables.WriteParameterValue(rec, x, Transport::Check::ByJob);
                }
                if (ok) {
                    written.push_back(r);
                    fails = 0;
                } else if (++fails >= 3) {
                    stopped = true;
                }
            }
        }
        m_progress.SetProgress(r);
        if (stopped) break;
        int next = r + 1;
        // next starts at r + 1. On Back it holds the row to write again from.
        const JobSteps::Go go = steps.After(r == last, &next);
        if (go == JobSteps::Go::Back) {
            // written is ascending because rows are appended in order. Dropping every entry from
            // next onward means a row written again counts only once. For example, {1,2,4,5} with
            // next 4 becomes {1,2}.
            written.erase(std::lower_bound(written.begin(), written.end(), next), written.end());
            m_log.LogMessage(LogKind::Tips, QStringLiteral("参数导入：应答与请求错位，从第") + QString::number(next) +
                                                QStringLiteral("行起重新写入。"));
            r = next;
            continue;
        }
        if (go == JobSteps::Go::Done) {
            // The count is set only on Done. GaveUp, Closed, or three failures return 0 even
            // though some writes went out.
            count = int(written.size());
            m_log.LogMessage(LogKind::Ok, QStringLiteral("参数导入成功！"));
        } else if (go == JobSteps::Go::GaveUp) {
            m_log.LogMessage(LogKind::Error, QStringLiteral("参数导入：应答与请求错位，写入未得到确认！"));
        }
        if (go != JobSteps::Go::On) break;   // Closed: the port's failures have been logged
        ++r;
    }
    m_progress.HideProgress();
    // A compare is flagged whatever the outcome, so the lists are checked against the file again.
    m_jobs.ComparePending = 1;
    return count;
}

void ParaBackup::CompareParaBackup() {
    // Cleared first, so only this compare's checks decide whether a later import is refused.
    BackupRejected = 0;
    if (!fileOpen()) {
        m_log.LogMessage(LogKind::Error, kNoFile);
        BackupRejected = 1;
        return;
    }
    TextGrid &bak = *m_frm.sgParaBak->grid();
    TextGrid &para = *m_frm.sgPara->grid();
    const TextGrid &lib = *m_frm.sgApp_RegLib->grid();
    // The backup holds the listed parameters that a backup takes; the rows
    // it can never hold (role registers) do not count against it.
    int listed = 0;
    for (int p = 1; p < para.rows(); ++p) {
        const QString pno = trimText(para.cell(p, 1));
        if (pno.isEmpty()) continue;
        RegisterRecord P;
        GetBackupRegByNo(lib, toIntOr(pno, 0), &P);
        // Only the watch-mode exclusion applies here. Rows excluded by a remark tag still count
        // toward the total.
        if (!ExcludedFromBackup(P.WatchMode)) ++listed;
    }
    // A mismatch refuses later imports but does not stop the compare: the rows are still marked
    // below.
    if (bak.rows() - 1 != listed) {
        m_log.LogMessage(LogKind::Error, QStringLiteral("参数总数不同，请确认！"));
        BackupRejected = 1;
    }
    // The "*" marks from an earlier compare are cleared in both lists before new ones are set.
    bak.clearCol(0, 1);
    para.clearCol(0, 1);
    m_progress.BeginProgress(bak.rows() - 1);
    m_log.LogMessage(LogKind::Tips, QStringLiteral("比对开始......"));

    int differ = 0, matched = 0;
    for (int b = 1; b < bak.rows(); ++b) {
        const QString no = trimText(bak.cell(b, 1));
        double xb = 0;
        if (!no.isEmpty() && !trimText(bak.cell(b, 3)).isEmpty() && finiteNumber(bak.cell(b, 3), &xb)) {
            RegisterRecord B;
            GetBackupRegByNo(lib, toIntOr(no, 0), &B);
            if (!excluded(B)) {
                const int lb = toIntOr(bak.cell(b, 6), 0);
                // A backup row pairs with the first listed parameter that has the same virtual
                // address and watch mode and a storage length equal to the file's. Parameter
                // numbers are not compared.
                for (int p = 1; p < para.rows(); ++p) {
                    const QString pno = trimText(para.cell(p, 1));
                    double xp = 0;
                    if (pno.isEmpty() || para.cell(p, 3).isEmpty() || !finiteNumber(para.cell(p, 3), &xp)) continue;
                    RegisterRecord P;
                    GetBackupRegByNo(lib, toIntOr(pno, 0), &P);
                    if (P.VirtualAddress != B.VirtualAddress || P.StorageLength != lb || P.WatchMode != B.WatchMode)
                        continue;
                    // Values are compared as doubles, so "100" and "100.0" count as equal. Both
                    // rows are marked, and sgParaBakClick follows the backup's mark.
                    if (xp != xb) {
                        bak.setCell(b, 0, kStar);
                        para.setCell(p, 0, kStar);
                        ++differ;
                    }
                    ++matched;
                    // Each backup row pairs with at most one list row, so matched counts backup
                    // rows that found a partner.
                    break;
                }
            }
        }
        m_progress.SetProgress(b);
    }
    m_progress.HideProgress();
    m_tables.CountParaSelection();
    if (differ > 0)
        m_log.LogMessage(LogKind::Tips, QStringLiteral("比对结束，有 ") + QString::number(differ) +
                                                     QStringLiteral(" 个参数值不同。") + QString::number(matched));
    else
        m_log.LogMessage(LogKind::Ok, QStringLiteral("比对结束，所有参数值完全一样！"));
    showLogPage();
}

void ParaBackup::ReportImported(int n) {
    // n is the count ImportParaBackup returned, which is 0 unless the import reached Done.
    m_log.LogMessage(LogKind::None, m_frm.pgcOper->pageCaption(m_frm.tsParaBak) + QStringLiteral("：总共") +
                                    QString::number(n) + QStringLiteral("个参数被导入。"));
    showLogPage();
}

}  // namespace kel
