#pragma once
// The value lists and what acts on them: the row refresh with its history,
// the stars and their counts, the register selection with its detail text
// and bit view, the requests of the edit buttons and keys, the table jobs the
// dispatcher runs, and the one place where a number becomes the value bytes
// of a register write.

#include "LogSink.h"
#include "RegisterRecord.h"
#include "Transport.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;
class QPainter;
class QStyleOptionViewItem;

namespace kel {

class MainWindow;
class TextGrid;
class GridView;
class Dispatcher;
class Progress;
class Clock;
struct LinkState;
struct JobSlots;
struct BoundRegs;

// Which list the modify, default and restore buttons act on.
enum EditTargetCode : int32_t {
    etNone = 0,
    etPara = 1,
    etRTPrj = 2,
    etAssignMonitor = 3,
    etNormalMonitor = 4,
    etAssignMonitorWatch = 5,
    etNormalMonitorWatch = 6,
    etRTPrjWatch = 7,
    etCmd = 8,
    etSpcWindow1 = 9,
    etSpcWindow1Watch = 10,
    etSpcWindow2 = 11,
    etSpcWindow2Watch = 12,
};

// The seven value lists.
enum class ValueList { None, Para, RTPrj, AssignMonitor, NormalMonitor, Cmd, SpcWindow1, SpcWindow2 };

// A job slot: its pending byte and its code.
struct JobSlotRef {
    uint8_t *pending = nullptr;
    int32_t *code = nullptr;
    explicit operator bool() const { return pending != nullptr; }
};

class Tables : public QObject {
    Q_OBJECT
public:
    // The line, for jobs of other lists that write through WriteParameterValue.
    Transport &transport() { return m_transport; }

    Tables(MainWindow &frm, Transport &transport, LinkState &link, JobSlots &jobs, LogSink &log, Progress &progress,
           const Clock &clock, BoundRegs &regs);

    // ------------------------------------------------------------ hooks
    std::function<void()> ConnectSlave;        // blocks until the handshake succeeded or failed
    std::function<int()> WorkLibCount;         // records in the working library (empty: its grid's rows)
    std::function<void()> CompareParaBackup;   // after a full refresh of the parameter list, when requested

    // Connects the window's controls to the handlers below and sets the
    // window's selection hook and the bit grid's cell painting.
    void wireWindow();
    // The four table jobs and the three always-on steps of the dispatcher.
    void wireDispatcher(Dispatcher &d);

    // ------------------------------------------------------- value lists
    ValueList listOf(const TextGrid &grid) const;
    TextGrid &gridOf(ValueList l) const;

    // Brings one row up to date from the slave: reads its register and
    // writes the value and its history into the row, kept only when the
    // line stayed in step (otherwise the log says so and the row is read
    // once more). True when the value was read and kept; false for row 0, a
    // row that names no register (nothing sent), a failed read (the
    // transport has logged it) or a read dropped twice. `caption` names the
    // list in the log line of a dropped read.
    bool RefreshGridRow(TextGrid &grid, int row, const QString &caption);

    // A row's value as read from the slave, not yet written into its cells.
    struct RowRead {
        int row = 0;
        QString no;           // the row's register number when it was read
        QString mode;         // the register's normalised watch mode
        int32_t length = 0;   // its storage length
        QString text;         // the decoded value
        QByteArray bytes;     // the raw value bytes
        QString decimals;     // an array's decimal list
    };
    // Reads the register of a row. 0: the row names no register (nothing
    // sent); 1: read, `out` holds the value; -1: the read failed (logged).
    int ReadGridRow(const TextGrid &grid, int row, RowRead *out);
    // Writes a value read into its row, with the row's history; nothing when
    // the row no longer holds the register it was read for.
    void ApplyGridRow(TextGrid &grid, const RowRead &read);
    // Reads rows first..last (the status-bar progress bar runs when asked);
    // the values read go to `reads`. Returns the rows whose read went out.
    int ReadGridRows(const TextGrid &grid, int first, int last, bool progress, std::vector<RowRead> *reads);
    // Refreshes rows first..last and keeps the values only when the line
    // stayed in step: every row is a step of the job (JobSteps.h), so a
    // fault voids only the rows read since the last sync point, and the
    // refresh reads them again from the first of them (the log says so).
    // Returns the rows read and kept, or -1 when the port closed or the rows
    // kept being voided.
    // With `onlyChanges`, rows are written only when some value read would
    // change a cell.
    int RefreshRowsInStep(TextGrid &grid, int first, int last, bool progress, const QString &caption,
                          bool onlyChanges = false);
    // Writing the value read would change a cell of its row or the register
    // information's current value.
    bool RowReadChanges(const TextGrid &grid, const RowRead &read) const;
    // The last full refresh of the parameter list was dropped because its
    // replies slipped: the list does not hold the drive's values.
    uint8_t ParaRefreshSlipped = 0;

    void CountParaSelection();
    void CountStateSelection();
    void CountAssignMonitorSelection();

    void sgParaDblClick();
    void sgRTPrjDblClick();
    void sgAssignMonitorDblClick();
    void chbAssignMonitor_SlctAllClick();
    void chbParaSlctAllClick();
    void chbRTPrjSlctAllClick();
    void lblAssignMonitor_HistValDblClick();
    void btnRTPrjAddOnetoWatchingClick();
    void btnRTPrjAddtoWatchingClick();
    void btnjDelRTPrjWatchingClick();
    void btnjDelAllRTPrjWatchingClick();

    // -------------------------------------------------------- selection
    int32_t EditTarget = etNone;
    RegisterRecord SelRegRecord;
    TextGrid *DetailGrid = nullptr;
    uint8_t DetailPending = 0;

    bool SelectRegRow(TextGrid &grid);
    void ShowRegDetail();
    void ShowValueBits();
    // Times the bit view was worked out; a pass whose inputs are unchanged
    // adds none. The program never reads it: it is a seam for tests. The
    // view runs on every dispatcher pass and must not work itself out again
    // while nothing it shows from has changed, yet a view worked out again
    // writes the same texts, which raises no signal and changes no cell, so
    // this count is the only place where a needless rework shows.
    int bitViewComputes() const { return m_bitViewComputes; }
    bool sgBitDrawCell(QPainter *painter, const QStyleOptionViewItem &option, int row, int col);

    void sgParaClick();
    void sgRTPrjClick();
    void sgAssignMonitorClick();
    void sgNormalMonitorClick();
    void sgCmdClick();
    void pgcOperChange();

    // Kind text of the register-info table for a normalised watch mode; empty
    // for a kind that is neither scalar nor array.
    static QString KindText(const QString &watchMode);
    // The remark without the first occurrence of each view tag.
    static QString StripViewTags(const QString &remark);
    // The two 16-bit words the bit view shows for a number: integer rule
    // (nearest integer, ties to even, low 32 bits) or float rule (single).
    static void IntegerWords(double v, uint16_t *hi, uint16_t *lo);
    static void FloatWords(double v, uint16_t *hi, uint16_t *lo);

    // ------------------------------------------------ requests and jobs
    // The slot a request of this code goes to for an edit target; empty
    // when the target takes no such request.
    JobSlotRef routeFor(int32_t target, int32_t code) const;

    void RequestModify();
    void RequestRestoreDefaults();
    void RequestRestorePrevious();
    void RequestParaRefresh();
    void RequestStateRefresh();

    void btnParaModifiedClick();
    void btnParaGetDftClick();
    void btnParaGetPreModiClick();
    void btnParaUpdateClick();
    void btnRTPrjUpdateClick();
    void btnParaInitClick();
    void btnRTPrjInitClick();
    void chkPara_SaveToEEPROMClick();
    void chkParaSliderChgEnClick();
    void edtParaSetValKeyDown(int key);
    void edtParaSetValKeyPress(int ch);
    void listKeyDown(int key);   // sgPara, sgRTPrj, sgAssignMonitor

    void JobParaTable();
    void JobRTPrjTable();
    void JobAssignMonitorTable();
    void JobCmdTable();

    void ModifyRows(TextGrid &grid);
    void RestoreDefaultRows(TextGrid &grid);
    void RestorePreviousRows(TextGrid &grid);
    int InitRowsToDefaults(TextGrid &grid);

    // One value written; `check` says who confirms it (Transport::WriteCheck):
    // a job of many writes passes ByJob and ends with one InStepSince.
    bool WriteParameterValue(const RegisterRecord &rec, double x, Transport::Check check = Transport::Check::Settle);
    bool WriteEepromSaveFlag(bool on);

    uint8_t SetValueFlash = 0;
    int64_t SetValueFlashStamp = 0;
    void StartSetValueFlash(LogKind kind);
    void EndSetValueFlash();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The register number of a list row when it names a register of the
    // working library; 0 otherwise.
    int rowRegisterNo(const TextGrid &grid, int row) const;
    int workLibCount() const;
    TextGrid &workLib() const;
    TextGrid &regInfo() const;

    // What the bit view was last computed from. A pass whose inputs are the
    // same (focus, list row texts or edit text, slider position, working
    // library unchanged) leaves the view alone.
    struct BitViewInputs {
        const QObject *source = nullptr;   // the focused list, edit or slider; none: nullptr
        int row = -1;
        QString value;                     // the row's value text, or the edit's text
        QString no;                        // the row's register number
        double position = 0;               // the slider's position
        quint64 libGeneration = 0;         // changes with every edit of the working library
        bool operator==(const BitViewInputs &) const = default;
    };
    BitViewInputs m_bitInputs;
    bool m_bitViewShown = false;
    int m_bitViewComputes = 0;
    // Column 0 of the bit view as last written: the window's re-layout
    // empties it, and the next pass writes it again.
    std::array<QString, 3> m_bitCaptions;
    // Counts the working library's edits, so that a cached look-up in it
    // goes stale when it changes.
    quint64 m_libGeneration = 0;
    const QObject *m_watchedLib = nullptr;
    QList<QMetaObject::Connection> m_libWatch;
    void watchWorkLib();

    // Connect-first: when neither linked nor failed since the last pass,
    // connect with `disable` (if any) disabled meanwhile.
    void connectFirst(QWidget *disable);
    // Posts a code when linked and the slot is free.
    bool post(JobSlotRef slot, int32_t code);
    void postEditRequest(int32_t code);
    void listClick(ValueList l);
    void toggleStar(ValueList l);
    void selectAll(TextGrid &grid, bool on);
    int countStars(const TextGrid &grid) const;
    void copyStateRowToWatch(int stateRow);
    bool inWatchList(const QString &no) const;
    void logRowLine(TextGrid &grid, int row, LogKind kind, const QString &tail);
    void logRefreshed(QWidget *tab, int n, const QString &tail);
    QString viewCaption(QWidget *tab) const;
    QString operCaption(QWidget *tab) const;

    // Batch mode: the hidden box ticked and enabled.
    bool batchMode() const;
    bool starred(const TextGrid &grid, int row) const;
    void runBatch(TextGrid &grid, int code);

    MainWindow &m_frm;
    Transport &m_transport;
    LinkState &m_link;
    JobSlots &m_jobs;
    LogSink &m_log;
    Progress &m_progress;
    const Clock &m_clock;
    BoundRegs &m_regs;
};

}  // namespace kel
