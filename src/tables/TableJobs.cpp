// The edit requests (modify, restore default, restore previous, the
// power-down-save and step boxes, the refresh buttons), the four table jobs
// the dispatcher runs, the row operations, the value writes and the
// set-value flash.

#include "Tables.h"

#include "BoundRegs.h"
#include "JobSteps.h"
#include "Clock.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Text.h"
#include "Transport.h"
#include "ValueCodec.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// Short names for the three log kinds used by the row lines and the batch and init messages.
constexpr LogKind kOk = LogKind::Ok;
constexpr LogKind kError = LogKind::Error;
constexpr LogKind kTips = LogKind::Tips;

// Clears a list slot when its job ends, however it ends.
struct SlotGuard {
    uint8_t &pending;
    int32_t &code;
    // Clears both the code and the pending byte on every way out of a job, including early breaks.
    // post() can then put the next request into the slot.
    ~SlotGuard() {
        code = 0;
        pending = 0;
    }
};

// Disables a control while a handler runs.
struct DisableWhile {
    QWidget *w;
    // A disabled widget receives no clicks. A second click on the same control while its handler
    // runs is therefore not delivered, and the destructor re-enables the control on every return
    // path.
    explicit DisableWhile(QWidget *widget) : w(widget) { w->setEnabled(false); }
    ~DisableWhile() { w->setEnabled(true); }
};

// Changes only the Base role of the palette, which is the background of an edit's text area, so
// the widget keeps its other colours.
void setBase(QWidget *w, const QColor &c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

}  // namespace

// ------------------------------------------------------------- requests

JobSlotRef Tables::routeFor(int32_t target, int32_t code) const {
    // Worked example: target etRTPrjWatch with jcRestoreDefault returns an empty slot, so post()
    // refuses it. With jcModify the watch list shares the state list's slot. The lists themselves
    // take any code. Targets not listed, such as etNormalMonitor or etSpcWindow1, fall to the
    // empty default.
    JobSlots &j = m_jobs;
    const JobSlotRef para{&j.ParaJobPending, &j.ParaJobCode};
    const JobSlotRef state{&j.RTPrjJobPending, &j.RTPrjJobCode};
    const JobSlotRef assign{&j.AssignMonitorJobPending, &j.AssignMonitorJobCode};
    const JobSlotRef cmd{&j.CmdJobPending, &j.CmdJobCode};
    const JobSlotRef spc1{&j.SpcWindow1ReqPending, &j.SpcWindow1ReqCode};
    const JobSlotRef spc2{&j.SpcWindow2ReqPending, &j.SpcWindow2ReqCode};
    const bool modify = code == jcModify;
    switch (target) {
    case etPara: return para;
    case etRTPrj: return state;
    case etAssignMonitor: return assign;
    case etAssignMonitorWatch: return modify ? assign : JobSlotRef{};
    case etRTPrjWatch: return modify ? state : JobSlotRef{};
    case etCmd: return modify ? cmd : JobSlotRef{};
    case etSpcWindow1Watch: return spc1;
    case etSpcWindow2Watch: return spc2;
    default: return {};
    }
}

void Tables::connectFirst(QWidget *disable) {
    // Returns when already linked, and also once a handshake has failed. A failed handshake is
    // therefore not retried from here on every request.
    if (m_link.Linked || m_link.HandshakeFailed) return;
    // Disabling the control takes the focus from it; it gets it back after.
    const bool hadFocus = disable && disable->hasFocus();
    if (disable) disable->setEnabled(false);
    // The hook may be empty, in which case nothing connects and post() below refuses while
    // unlinked.
    if (ConnectSlave) ConnectSlave();
    if (disable) disable->setEnabled(true);
    if (hadFocus) disable->setFocus();
}

bool Tables::post(JobSlotRef slot, int32_t code) {
    // An empty slot or a missing link returns false without touching the slot. Otherwise
    // PostTableJob decides; per the job code's own comment, a request is dropped while the slot is
    // still pending.
    if (!slot || !m_link.Linked) return false;
    return PostTableJob(*slot.pending, *slot.code, code);
}

// The connect comes before the routing, so that post() sees Linked as set by a handshake that just
// succeeded.
void Tables::postEditRequest(int32_t code) {
    // Only the parameter, state and common-parameter lists connect first.
    switch (EditTarget) {
    case etPara: connectFirst(m_frm.sgPara); break;
    case etRTPrj: connectFirst(m_frm.sgRTPrj); break;
    case etAssignMonitor: connectFirst(m_frm.sgAssignMonitor); break;
    default: break;
    }
    // The result is ignored: an unroutable code or a busy slot leaves no trace.
    post(routeFor(EditTarget, code), code);
}

void Tables::RequestModify() { postEditRequest(jcModify); }
void Tables::RequestRestoreDefaults() { postEditRequest(jcRestoreDefault); }
void Tables::RequestRestorePrevious() { postEditRequest(jcRestorePrevious); }

// Connects with no control disabled. The state refresh below disables its list during the connect
// instead.
void Tables::RequestParaRefresh() {
    connectFirst(nullptr);
    post({&m_jobs.ParaJobPending, &m_jobs.ParaJobCode}, jcRefreshAll);
}

void Tables::RequestStateRefresh() {
    connectFirst(m_frm.sgRTPrj);
    post({&m_jobs.RTPrjJobPending, &m_jobs.RTPrjJobCode}, jcRefreshAll);
}

// Each button handler only posts a code. The work happens later, when the dispatcher runs the
// table job, so the button is disabled just for the posting and connecting.
void Tables::btnParaModifiedClick() {
    DisableWhile d(m_frm.btnParaModified);
    RequestModify();
}

void Tables::btnParaGetDftClick() {
    DisableWhile d(m_frm.btnParaGetDft);
    RequestRestoreDefaults();
}

void Tables::btnParaGetPreModiClick() {
    DisableWhile d(m_frm.btnParaGetPreModi);
    RequestRestorePrevious();
}

void Tables::btnParaUpdateClick() {
    DisableWhile d(m_frm.btnParaUpdate);
    RequestParaRefresh();
}

void Tables::btnRTPrjUpdateClick() {
    DisableWhile d(m_frm.btnRTPrjUpdate);
    RequestStateRefresh();
}

void Tables::btnParaInitClick() {
    DisableWhile d(m_frm.btnParaInit);
    // Posts the init code to the parameter slot. When the job runs, InitRowsToDefaults writes each
    // register's default into every unstarred row.
    connectFirst(nullptr);
    post({&m_jobs.ParaJobPending, &m_jobs.ParaJobCode}, jcInitDefaults);
}

void Tables::btnRTPrjInitClick() {
    DisableWhile d(m_frm.btnRTPrjInit);
    connectFirst(nullptr);
    post({&m_jobs.RTPrjJobPending, &m_jobs.RTPrjJobCode}, jcInitDefaults);
}

// The job reads the box's checked state when it runs, not when it is clicked, so the flag written
// is the box's state at that moment.
void Tables::chkPara_SaveToEEPROMClick() {
    DisableWhile d(m_frm.chkPara_SaveToEEPROM);
    connectFirst(nullptr);
    post({&m_jobs.ParaJobPending, &m_jobs.ParaJobCode}, jcEepromSave);
}

// Unticking only disables the step edit and posts nothing.
void Tables::chkParaSliderChgEnClick() {
    DisableWhile d(m_frm.chkParaSliderChgEn);
    if (!m_frm.chkParaSliderChgEn->isChecked()) {
        m_frm.edtPara_SliderStep->setEnabled(false);
        return;
    }
    m_frm.edtPara_SliderStep->setEnabled(true);
    // If the box was ticked, its own handler has already posted a save to this slot. The post
    // below is then dropped while that one is pending, and the job writes the flag as off either
    // way.
    m_frm.chkPara_SaveToEEPROM->setChecked(false);   // runs its own handler when it changes
    connectFirst(nullptr);
    post({&m_jobs.ParaJobPending, &m_jobs.ParaJobCode}, jcEepromSave);
}

// Example: with a step of 0.5 and a value of 12, PageDown gives 7 and Up gives 12.5. F2 restores
// the default instead of stepping, and other keys do nothing.
void Tables::edtParaSetValKeyDown(int key) {
    NumEdit *e = m_frm.edtParaSetVal;
    const double step = m_frm.edtPara_SliderStep->value();
    double delta = 0;
    switch (key) {
    case Qt::Key_Up: delta = step; break;
    case Qt::Key_Down: delta = -step; break;
    case Qt::Key_PageUp: delta = 10 * step; break;
    case Qt::Key_PageDown: delta = -10 * step; break;
    case Qt::Key_F2: RequestRestoreDefaults(); return;
    default: return;
    }
    e->setValue(e->value() + delta);
    // A stepped value is written at once only when slider changes are enabled; otherwise it waits
    // for Enter or the modify button.
    if (m_frm.chkParaSliderChgEn->isChecked()) RequestModify();
}

void Tables::edtParaSetValKeyPress(int ch) {
    // 13 is the carriage-return character sent by the Enter key.
    if (ch == 13) RequestModify();
}

void Tables::listKeyDown(int key) {
    // F2 in any of the three lists restores the default of the current EditTarget, as the button
    // does.
    if (key == Qt::Key_F2) RequestRestoreDefaults();
}

// ------------------------------------------------------------------- jobs

QString Tables::viewCaption(QWidget *tab) const { return m_frm.pgcView->pageCaption(tab); }
QString Tables::operCaption(QWidget *tab) const { return m_frm.pgcOper->pageCaption(tab); }

// n counts the rows actually read: the failed ones have their own lines.
void Tables::logRefreshed(QWidget *tab, int n, const QString &tail) {
    // Covers both failure cases: -1 from a dropped refresh and 0 rows kept both log nothing here.
    if (n <= 0) return;
    m_log.LogMessage(LogKind::None, viewCaption(tab) + QStringLiteral("：更新了") + QString::number(n) + tail);
}

bool Tables::RefreshGridRow(TextGrid &grid, int row, const QString &caption) {
    // Row 0 is the header row. A one-row refresh without progress, written only on change, counts
    // as kept when it returns 1.
    if (row <= 0) return false;
    return RefreshRowsInStep(grid, row, row, false, caption, true) > 0;
}

void Tables::JobParaTable() {
    if (!m_jobs.ParaJobPending) return;
    SlotGuard guard{m_jobs.ParaJobPending, m_jobs.ParaJobCode};
    TextGrid &g = *m_frm.sgPara->grid();
    const QString kParas = QStringLiteral("个参数的值。");
    const QString caption = viewCaption(m_frm.tsPara);
    const int last = g.rows() - 1;
    // Copied before the switch because the after-modify refresh at the end tests it. The guard
    // clears the slot only when the function exits.
    const int32_t code = m_jobs.ParaJobCode;
    switch (code) {
    case jcRefreshRow: RefreshGridRow(g, g.currentRow(), caption); break;
    case jcRefreshAll: {
        const int n = RefreshRowsInStep(g, 1, last, true, caption);
        // Set on a dropped refresh (-1), and cleared by any kept refresh, even one that read 0
        // rows.
        ParaRefreshSlipped = n < 0;
        logRefreshed(m_frm.tsPara, n, kParas);
        // A compare needs the drive's values: after a dropped refresh it
        // waits for the next one.
        if (m_jobs.ComparePending && n >= 0) {
            if (CompareParaBackup) CompareParaBackup();
            m_jobs.ComparePending = 0;
        }
        break;
    }
    case jcRestorePrevious: RestorePreviousRows(g); break;
    case jcRestoreDefault: RestoreDefaultRows(g); break;
    case jcModify: ModifyRows(g); break;
    // n counts only writes the line confirmed. When at least one stood, a full refresh reads them
    // back before the total is logged. With n equal to 0 nothing is refreshed or logged.
    case jcInitDefaults: {
        const int n = InitRowsToDefaults(g);
        if (n > 0) {
            RefreshRowsInStep(g, 1, last, true, caption);
            m_log.LogMessage(LogKind::None, caption + QStringLiteral("：总共") + QString::number(n) +
                                                QStringLiteral("个参数被初始化。"));
        }
        break;
    }
    case jcEepromSave: {
        // A failed write puts the box back; its own request is dropped while
        // this slot is pending.
        QCheckBox *box = m_frm.chkPara_SaveToEEPROM;
        const bool on = box->isChecked();
        if (!WriteEepromSaveFlag(on)) box->setChecked(!on);
        break;
    }
    default: break;
    }
    // Runs after a restore or modify even when its write failed or was refused. The list is then
    // read back from the drive and the count logged.
    if ((code == jcRestorePrevious || code == jcRestoreDefault || code == jcModify) &&
        m_frm.chkPara_UpdateAfterModi->isChecked())
        logRefreshed(m_frm.tsPara, RefreshRowsInStep(g, 1, last, true, caption), kParas);
}

void Tables::JobRTPrjTable() {
    // Same shape as the parameter job, but without the compare, the slipped flag, the save flag or
    // the refresh after a modify.
    if (!m_jobs.RTPrjJobPending) return;
    SlotGuard guard{m_jobs.RTPrjJobPending, m_jobs.RTPrjJobCode};
    TextGrid &g = *m_frm.sgRTPrj->grid();
    const QString caption = viewCaption(m_frm.tsRTPrj);
    const int last = g.rows() - 1;
    switch (m_jobs.RTPrjJobCode) {
    case jcRefreshRow: RefreshGridRow(g, g.currentRow(), caption); break;
    case jcRefreshAll:
        logRefreshed(m_frm.tsRTPrj, RefreshRowsInStep(g, 1, last, true, caption), QStringLiteral("个项目的值。"));
        break;
    case jcRestorePrevious: RestorePreviousRows(g); break;
    case jcRestoreDefault: RestoreDefaultRows(g); break;
    case jcModify: ModifyRows(g); break;
    case jcInitDefaults: {
        const int n = InitRowsToDefaults(g);
        if (n > 0) {
            RefreshRowsInStep(g, 1, last, true, caption);
            m_log.LogMessage(LogKind::None, caption + QStringLiteral("：总共") + QString::number(n) +
                                                QStringLiteral("个参数被初始化。"));
        }
        break;
    }
    default: break;
    }
}

// Handles only a row refresh, the two restores and modify. Any other code that routeFor let
// through just frees the slot.
void Tables::JobAssignMonitorTable() {
    if (!m_jobs.AssignMonitorJobPending) return;
    SlotGuard guard{m_jobs.AssignMonitorJobPending, m_jobs.AssignMonitorJobCode};
    TextGrid &g = *m_frm.sgAssignMonitor->grid();
    switch (m_jobs.AssignMonitorJobCode) {
    case jcRefreshRow: RefreshGridRow(g, g.currentRow(), operCaption(m_frm.tsAssignMonitor)); break;
    case jcRestorePrevious: RestorePreviousRows(g); break;
    case jcRestoreDefault: RestoreDefaultRows(g); break;
    case jcModify: ModifyRows(g); break;
    default: break;
    }
}

// Handles only a row refresh and modify, the only codes routeFor sends here for etCmd.
void Tables::JobCmdTable() {
    if (!m_jobs.CmdJobPending) return;
    SlotGuard guard{m_jobs.CmdJobPending, m_jobs.CmdJobCode};
    TextGrid &g = *m_frm.sgCmd->grid();
    switch (m_jobs.CmdJobCode) {
    case jcRefreshRow: RefreshGridRow(g, g.currentRow(), operCaption(m_frm.tsCmd)); break;
    case jcModify: ModifyRows(g); break;
    default: break;
    }
}

// --------------------------------------------------------- row operations

bool Tables::batchMode() const {
    // isEnabledTo(parent) looks at the box's own enabled flag and ignores whether its ancestors
    // are enabled or shown. A ticked box hidden inside a page still turns batch mode on.
    const QCheckBox *b = m_frm.chkPara_ModiSlcts;
    return b->isChecked() && b->isEnabledTo(b->parentWidget());
}

bool Tables::starred(const TextGrid &grid, int row) const {
    // A row is starred when column 0, trimmed, is exactly one asterisk.
    return trimText(grid.cell(row, 0)) == QLatin1String("*");
}

void Tables::logRowLine(TextGrid &grid, int row, LogKind kind, const QString &tail) {
    // The line starts with columns 1 and 2 of the row, followed by the result text.
    m_log.LogMessage(kind, QStringLiteral("No.") + grid.cell(row, 1) + QStringLiteral(" ") + grid.cell(row, 2) + tail);
}

namespace {
const QString kModified = QStringLiteral("：修改成功！");
const QString kDefaulted = QStringLiteral("：已经恢复为默认值！");
const QString kRestored = QStringLiteral("：已经恢复为改前值！");
const QString kNoHistory = QStringLiteral("：没有修改历史，故不能恢复！");

// The value before the last modification, when column 6 holds one number.
bool previousValue(const TextGrid &grid, int row, double *x) {
    // Column 6 is where a confirmed write copies column 3, so it holds the text previousValue
    // reads back. A blank cell, or text that does not parse, means no history.
    const QString t = trimText(grid.cell(row, 6));
    if (t.isEmpty()) return false;
    bool ok = false;
    *x = toDoubleOr(t, 0, &ok);
    return ok;
}
}  // namespace

namespace {
// The value typed into the set-value edit, which keeps what was typed (it
// does not clamp on leaving). A blank or unreadable text is no value: NaN,
// which the write refuses like a value beyond the limits, never 0.
double typedValue(const NumEdit *e) { return e->holdsNumber() ? e->value() : std::nan(""); }
}  // namespace

// Collects first, then writes. Each write is voided or confirmed step by step, so history is set
// only for rows whose writes stood.
void Tables::runBatch(TextGrid &grid, int code) {
    // The starred rows and their values, up to a starred row that names no
    // register: the batch stops there.
    struct RowWrite {
        int row;
        RegisterRecord rec;
        double x;
        // Points at one of the namespace-scope texts, so the pointer stays valid for the whole
        // batch.
        const QString *tail;
    };
    std::vector<RowWrite> rows;
    bool interrupted = false;
    for (int r = 1; r < grid.rows(); ++r) {
        if (!starred(grid, r)) continue;
        // A starred row with a blank column 1 ends the collecting. Rows gathered before it are
        // still written, and the interruption is logged after them.
        if (trimText(grid.cell(r, 1)).isEmpty()) {
            interrupted = true;
            break;
        }
        const int no = rowRegisterNo(grid, r);
        // A starred row naming no register of the working library is skipped silently.
        if (no == 0) continue;
        RowWrite w{r, RegisterRecord(), 0, &kModified};
        GetRegByNo(workLib(), no, &w.rec);
        if (code == jcModify) {
            // Modify writes the one typed value to every starred row. A NaN from a blank edit is
            // refused row by row and logged each time.
            w.x = typedValue(m_frm.edtParaSetVal);
        } else if (code == jcRestoreDefault) {
            w.x = w.rec.Default;
            w.tail = &kDefaulted;
        } else {
            // On restore-previous, rows without a single number in column 6 are left out, without
            // a log line.
            if (!previousValue(grid, r, &w.x)) continue;
            w.tail = &kRestored;
        }
        rows.push_back(std::move(w));
    }
    // The writes go out at the line's pace and stand as the job confirms
    // them; a fault sends again only the writes it voided.
    JobSteps steps(m_transport.gate(), &m_link);
    // Indices are pushed in rising order, which the lower_bound below relies on.
    std::vector<size_t> written;
    for (size_t i = 0; i < rows.size();) {
        steps.Begin(int(i));
        if (WriteParameterValue(rows[i].rec, rows[i].x, Transport::Check::ByJob)) written.push_back(i);
        int next = int(i) + 1;
        // Worked example: with 5 rows, a fault voiding steps from 2 onward returns Back with next
        // = 2. written {0,1,2,3} is cut to {0,1}, and rows 2 and 3 are written again.
        const JobSteps::Go go = steps.After(i + 1 == rows.size(), &next);
        if (go == JobSteps::Go::Back) {
            written.erase(std::lower_bound(written.begin(), written.end(), size_t(next)), written.end());
            m_log.LogMessage(kTips, QStringLiteral("批量修改：应答与请求错位，从No.") +
                                        trimText(grid.cell(rows[size_t(next)].row, 1)) +
                                        QStringLiteral("起重新写入。"));
            i = size_t(next);
            continue;
        }
        // Only now does column 6 take column 3 and the success line get logged. History and log
        // show confirmed writes only.
        if (go == JobSteps::Go::Done) {
            for (const size_t k : written) {
                grid.setCell(rows[k].row, 6, grid.cell(rows[k].row, 3));
                logRowLine(grid, rows[k].row, kOk, *rows[k].tail);
            }
        } else if (go == JobSteps::Go::GaveUp) {
            m_log.LogMessage(kError, QStringLiteral("批量修改：应答与请求错位，写入未得到确认！"));
        }
        // Done, GaveUp and Closed all end the loop. After GaveUp or Closed no row gets history.
        if (go != JobSteps::Go::On) break;   // Closed: the port's failures have been logged
        ++i;
    }
    if (interrupted) m_log.LogMessage(kError, QStringLiteral("批量修改中断！"));
}

namespace {
bool anyStarred(const TextGrid &grid) {
    for (int r = 1; r < grid.rows(); ++r)
        if (trimText(grid.cell(r, 0)) == QLatin1String("*")) return true;
    return false;
}
}  // namespace

// A batch runs only when the current row itself is starred. The restores below need just any star.
void Tables::ModifyRows(TextGrid &grid) {
    const int cur = grid.currentRow();
    if (cur <= 0) return;
    if (batchMode() && starred(grid, cur)) {
        runBatch(grid, jcModify);
        return;
    }
    const int no = rowRegisterNo(grid, cur);
    if (no == 0) return;
    RegisterRecord rec;
    GetRegByNo(workLib(), no, &rec);
    NumEdit *e = m_frm.edtParaSetVal;
    // A refused or failed write returns with the row's history untouched; WriteParameterValue has
    // already logged a range refusal.
    if (!WriteParameterValue(rec, typedValue(e))) return;
    e->setValue(e->value());
    grid.setCell(cur, 6, grid.cell(cur, 3));
    logRowLine(grid, cur, kOk, kModified);
}

void Tables::RestoreDefaultRows(TextGrid &grid) {
    const int cur = grid.currentRow();
    if (cur <= 0) return;
    // Here any starred row triggers the batch, even when the current row has no star.
    if (batchMode() && anyStarred(grid)) {
        runBatch(grid, jcRestoreDefault);
        return;
    }
    const int no = rowRegisterNo(grid, cur);
    if (no == 0) return;
    RegisterRecord rec;
    GetRegByNo(workLib(), no, &rec);
    if (!WriteParameterValue(rec, rec.Default)) return;
    // The edit is set to the default so it shows what the row now holds.
    m_frm.edtParaSetVal->setValue(rec.Default);
    grid.setCell(cur, 6, grid.cell(cur, 3));
    logRowLine(grid, cur, kOk, kDefaulted);
}

void Tables::RestorePreviousRows(TextGrid &grid) {
    const int cur = grid.currentRow();
    if (cur <= 0) return;
    if (batchMode() && anyStarred(grid)) {
        runBatch(grid, jcRestorePrevious);
        return;
    }
    const int no = rowRegisterNo(grid, cur);
    if (no == 0) return;
    // Column 6 must hold one number (an array row's decimal list is none).
    double x = 0;
    // Unlike in the batch, a missing history is logged for the current row.
    if (!previousValue(grid, cur, &x)) {
        logRowLine(grid, cur, kError, kNoHistory);
        return;
    }
    RegisterRecord rec;
    GetRegByNo(workLib(), no, &rec);
    if (!WriteParameterValue(rec, x)) return;
    m_frm.edtParaSetVal->setValue(x);
    grid.setCell(cur, 6, grid.cell(cur, 3));
    logRowLine(grid, cur, kOk, kRestored);
}

// Unlike the batch, stars protect rows here: starred rows and rows with a blank column 1 are
// skipped but still advance the progress bar.
int Tables::InitRowsToDefaults(TextGrid &grid) {
    const int n = grid.rows() - 1;
    m_progress.BeginProgress(n);
    // Each row is a step of the job: the writes stand as it confirms them.
    JobSteps steps(m_transport.gate(), &m_link);
    std::vector<int> written;
    int failures = 0;
    for (int r = 1; r <= n;) {
        steps.Begin(r);
        if (!starred(grid, r) && !trimText(grid.cell(r, 1)).isEmpty()) {
            const int no = rowRegisterNo(grid, r);
            if (no != 0) {
                RegisterRecord rec;
                GetRegByNo(workLib(), no, &rec);
                if (WriteParameterValue(rec, rec.Default, Transport::Check::ByJob)) {
                    written.push_back(r);
                } else if (++failures >= 3) {
                    written.clear();
                    break;
                }
            }
        }
        m_progress.SetProgress(r);
        int next = r + 1;
        const JobSteps::Go go = steps.After(r == n, &next);
        if (go == JobSteps::Go::Back) {
            // Example: with written {1,3,4} and next = 3, lower_bound on row numbers cuts it to
            // {1}, and writing resumes at row 3.
            written.erase(std::lower_bound(written.begin(), written.end(), next), written.end());
            m_log.LogMessage(kTips, QStringLiteral("参数初始化：应答与请求错位，从第") + QString::number(next) +
                                        QStringLiteral("行起重新写入。"));
            r = next;
            continue;
        }
        if (go == JobSteps::Go::GaveUp)
            m_log.LogMessage(kError, QStringLiteral("参数初始化：应答与请求错位，写入未得到确认！"));
        // A give-up or a closed port voids every write, so the caller sees 0. Only Done keeps the
        // confirmed rows.
        if (go == JobSteps::Go::GaveUp || go == JobSteps::Go::Closed) written.clear();
        if (go != JobSteps::Go::On) break;
        ++r;
    }
    m_progress.HideProgress();
    return int(written.size());
}

// ----------------------------------------------------------------- writes

bool Tables::WriteParameterValue(const RegisterRecord &rec, double x, Transport::Check check) {
    // Unlinked writes fail silently. The watch mode decides the limit check and, for a length of
    // 4, the layout.
    if (!m_link.Linked) return false;
    const QString &m = rec.WatchMode;
    const bool isInt = m == QLatin1String("REG_SET") || m == QLatin1String("_REG_SET");
    const bool isFloat = m == QLatin1String("FREG_SET");
    auto refuse = [&] {
        m_log.LogMessage(kError, registerPrefix(rec) + QStringLiteral("：参数值超出设置范围！"));
        StartSetValueFlash(kError);
        return false;
    };
    // Written so that NaN fails it.
    if (!std::isfinite(x)) return refuse();
    // Limits apply only to the integer and float set modes; other modes reach the layout
    // unchecked. Example: with Min 0 and Max 100, x = 100.5 is refused with a red flash.
    if ((isInt || isFloat) && !(x >= rec.Min && x <= rec.Max)) return refuse();

    QByteArray bytes;
    const int len = rec.StorageLength;
    // Lengths 1 and 2 go through EncodeInt16 whatever the mode. A length of 4 needs an integer or
    // float mode; anything else returns false without a log line.
    if (len == 1 || len == 2 || (len == 4 && isInt)) {
        // Truncated toward zero; the low 16 or 32 bits go out, so an
        // unsigned 32-bit value above 2^31 keeps its bits.
        const double t = std::trunc(x);
        // The bounds are exactly ±2^63, so the cast on the next line stays in range. Example: x =
        // -3.7 gives t = -3, and x = 3e9 at length 4 becomes 3000000000 before encoding.
        if (!(t >= -9.223372036854775808e18 && t < 9.223372036854775808e18)) return refuse();
        const int64_t v = int64_t(t);
        bytes = len == 4 ? EncodeInt32(v) : EncodeInt16(v);
    } else if (len == 4 && isFloat) {
        bytes = EncodeSingle(float(x));
    } else {
        return false;   // no value layout for this length and kind
    }
    // A zero result from the transport counts as failure and starts no flash.
    if (m_transport.WriteRegisterValue(rec, bytes, Transport::WriteCheck{check, QString()}) == 0) return false;
    // None selects the green flash colour in StartSetValueFlash.
    StartSetValueFlash(LogKind::None);
    return true;
}

bool Tables::WriteEepromSaveFlag(bool on) {
    if (!m_link.Linked) return false;
    // The register comes from BoundRegs. A storage length and address summing to 0 is treated as
    // no such register, and the error is logged.
    const RegisterRecord &r = m_regs.EepromCtrlReg;
    if (int64_t(r.StorageLength) + r.VirtualAddress == 0) {   // 64 bits: no sum wraps to 0
        m_log.LogMessage(LogKind::Error, QStringLiteral("没有掉电保存控制寄存器（寄存器库中没有REG_EEC或[EECC]寄存器），"
                                                        "掉电保存标志未写入。"));
        return false;
    }
    // Writes 1 or 0. A false return makes the parameter job flip the box back.
    return m_transport.WriteSingleRegister(r, on ? 1 : 0) != 0;
}

void Tables::StartSetValueFlash(LogKind kind) {
    // A flash already running keeps its colour and start time, so a later success does not cut
    // short a red flash.
    if (SetValueFlash) return;
    SetValueFlash = 1;
    SetValueFlashStamp = m_clock.counter();
    setBase(m_frm.edtParaSetVal, kind == LogKind::Error ? clRed : clLime);
}

void Tables::EndSetValueFlash() {
    if (!SetValueFlash) return;
    // Each call within 800 ms of the stamp leaves the colour. Example: a flash started at t stays
    // at t+500 and is cleared by the first call at or after t+800.
    if (m_clock.elapsedMs(SetValueFlashStamp) < 800) return;
    SetValueFlash = 0;
    setBase(m_frm.edtParaSetVal, clWindow);
}

}  // namespace kel
