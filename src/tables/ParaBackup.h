#pragma once
// Parameter backup files (.pmb): writing the parameter list's values to a
// file, opening a file into the backup grid, comparing it with the list and
// writing its values back to the slave. The buttons only set flags; the work
// runs inside the dispatcher pass.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kel {

class MainWindow;
class Tables;
class GroupTrees;
class TextGrid;
class Dispatcher;
class LogSink;
class Progress;
class Sleeper;
class Dialogs;
struct LinkState;
struct JobSlots;
struct SlaveSettings;
struct RegisterRecord;

// ------------------------------------------------------------ file format

// The first line: twelve hyphens, the slave's name, twelve hyphens, the time.
QString ParaBackupTitle(const QString &slaveName, const QString &dateTime);
// One parameter line (no line end): number "%5S", ". (", length "%-2S",
// ") ", value "%12S", " = ", alias. Line breaks inside the alias become
// blanks, so that one parameter always stays one line.
QString FormatParaBackupLine(const QString &no, int storageLength, const QString &value, const QString &alias);

// The cells the reader takes from a line.
struct ParaBackupRow {
    QString no;       // backup grid column 1
    QString length;   // column 6
    QString value;    // column 3
    QString alias;    // column 2
};
// False for a line the reader skips: empty, without ")" or "=", ")" after
// "=", or a number, length or value field that is not a number.
bool ParseParaBackupLine(const QString &line, ParaBackupRow *row);

// Dates in the system's short date format.
QString ShortDateText(const QDate &date);
// "Bak_" + the short date + ".pmb"; characters a file name cannot hold
// (such as the "/" of many short date formats) become "-".
QString DefaultParaBackupName(const QDate &date);

// Watch modes that never take part in a backup, an import or a compare.
bool ExcludedFromBackup(const QString &watchMode);
// Remark tags that keep a register out of an import and a compare.
bool ExcludedFromImport(const QString &remark);

// ------------------------------------------------------------------- logic

class ParaBackup : public QObject {
    Q_OBJECT
public:
    ParaBackup(MainWindow &frm, Tables &tables, GroupTrees &trees, LinkState &link, JobSlots &jobs, LogSink &log,
               Progress &progress, Sleeper &sleeper, Dialogs &dialogs, const SlaveSettings &slave,
               QString &paraBakFilePath, QStringList &saveHistory);

    std::function<void()> ConnectSlave;   // blocks until the handshake succeeded or failed
    std::function<QDateTime()> now;       // the clock of the title line and the default name

    // Set by a compare that found no file or different row counts; an
    // import is refused while it is set.
    uint8_t BackupRejected = 0;

    // Buttons and the backup grid's click.
    void wireWindow();
    // The three always-on steps, the import report and the compare after a
    // full refresh of the parameter list.
    void wireDispatcher(Dispatcher &d);

    void btnParaBackupClick();
    void btnParaBakOpenClick();
    void btnParaComparisonClick();
    void btnParaImportClick();
    void sgParaBakClick();

    void WriteParaBackup();
    void ReadParaBackup();
    int ImportParaBackup(TextGrid &grid);
    void CompareParaBackup();
    void ReportImported(int n);

    static const QString kFilter;

private:
    bool fileOpen() const;
    void showBackupPage();
    void showLogPage();
    bool excluded(const RegisterRecord &rec) const;

    MainWindow &m_frm;
    Tables &m_tables;
    GroupTrees &m_trees;
    LinkState &m_link;
    JobSlots &m_jobs;
    LogSink &m_log;
    Progress &m_progress;
    Sleeper &m_sleeper;
    Dialogs &m_dialogs;
    const SlaveSettings &m_slave;
    QString &m_path;
    QStringList &m_history;
};

}  // namespace kel
