// The value lists: refreshing a row from the slave (values and history),
// refreshing whole lists, the stars with their counts, the select-all boxes,
// the watch-list buttons of the state page and the history reset.

#include "Tables.h"

#include "JobSteps.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Text.h"
#include "SerialPort.h"
#include "Transport.h"
#include "ValueCodec.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kel {

namespace {

// Column 0 of a list holds this star for a selected row. countStars compares the cell exactly,
// while the watch-list buttons compare it after trimming.
const QString kStar = QStringLiteral("*");

// The six scalar kinds of a normalised watch mode.
bool isScalar6(const QString &m) {
    // The match is exact and case-sensitive, so array kinds, text kinds and any other spelling
    // return false.
    return m == QLatin1String("REG_SET") || m == QLatin1String("_REG_SET") || m == QLatin1String("REG_SEE") ||
           m == QLatin1String("_REG_SEE") || m == QLatin1String("FREG_SET") || m == QLatin1String("FREG_SEE");
}

// History bound of a cell: its number, or `none` when the cell is empty (or
// holds no number).
double historyBound(const QString &cell, double none) {
    bool ok = false;
    const double v = toDoubleOr(cell, none, &ok);
    return ok ? v : none;
}

}  // namespace

// Only references are kept, so every collaborator must outlive this object. No Qt parent is set.
Tables::Tables(MainWindow &frm, Transport &transport, LinkState &link, JobSlots &jobs, LogSink &log,
               Progress &progress, const Clock &clock, BoundRegs &regs)
    : QObject(nullptr),
      m_frm(frm),
      m_transport(transport),
      m_link(link),
      m_jobs(jobs),
      m_log(log),
      m_progress(progress),
      m_clock(clock),
      m_regs(regs) {}

// The match is by grid address. A grid that is none of the seven listed gives None, which
// ApplyGridRow and RowReadChanges treat as a list that shows nothing in the detail cell.
ValueList Tables::listOf(const TextGrid &g) const {
    if (&g == m_frm.sgPara->grid()) return ValueList::Para;
    if (&g == m_frm.sgRTPrj->grid()) return ValueList::RTPrj;
    if (&g == m_frm.sgAssignMonitor->grid()) return ValueList::AssignMonitor;
    if (&g == m_frm.sgNormalMonitor->grid()) return ValueList::NormalMonitor;
    if (&g == m_frm.sgCmd->grid()) return ValueList::Cmd;
    if (&g == m_frm.sgSpcWindow1->grid()) return ValueList::SpcWindow1;
    if (&g == m_frm.sgSpcWindow2->grid()) return ValueList::SpcWindow2;
    return ValueList::None;
}

// Para and None both fall through to the parameter grid. So an unknown list still yields a valid
// grid, the parameter one.
TextGrid &Tables::gridOf(ValueList l) const {
    switch (l) {
    case ValueList::RTPrj: return *m_frm.sgRTPrj->grid();
    case ValueList::AssignMonitor: return *m_frm.sgAssignMonitor->grid();
    case ValueList::NormalMonitor: return *m_frm.sgNormalMonitor->grid();
    case ValueList::Cmd: return *m_frm.sgCmd->grid();
    case ValueList::SpcWindow1: return *m_frm.sgSpcWindow1->grid();
    case ValueList::SpcWindow2: return *m_frm.sgSpcWindow2->grid();
    case ValueList::Para:
    case ValueList::None: break;
    }
    return *m_frm.sgPara->grid();
}

TextGrid &Tables::workLib() const { return *m_frm.sgApp_RegLib->grid(); }
TextGrid &Tables::regInfo() const { return *m_frm.sgRegInfo->grid(); }

// A set WorkLibCount hook wins. Otherwise the header row is not counted, so a library grid of 14
// rows gives 13 registers.
int Tables::workLibCount() const {
    if (WorkLibCount) return WorkLibCount();
    return workLib().rows() - 1;
}

// 0 stands for "no register": an empty, non-numeric or out-of-range number gives 0. With 13
// library registers, "14" or "0" gives 0 and "13" gives 13.
int Tables::rowRegisterNo(const TextGrid &grid, int row) const {
    const QString n = trimText(grid.cell(row, 1));
    if (n.isEmpty()) return 0;
    bool ok = false;
    const int no = toIntOr(n, 0, &ok);
    if (!ok || no < 1 || no > workLibCount()) return 0;
    return no;
}

// ------------------------------------------------------------ row refresh

int Tables::ReadGridRow(const TextGrid &grid, int row, RowRead *out) {
    // Row 0 is the header. The return codes are 0 when no request went out, -1 when one went out
    // and failed, and 1 when `out` was filled.
    if (row <= 0) return 0;
    const QString n = trimText(grid.cell(row, 1));
    if (n.isEmpty()) return 0;
    // Only a number of the working library is read.
    const int no = rowRegisterNo(grid, row);
    if (no == 0) return 0;
    RegisterRecord rec;
    GetRegByNo(workLib(), no, &rec);
    if (int64_t(rec.StorageLength) + rec.VirtualAddress == 0) return 0;   // 64 bits: no sum wraps to 0

    RowRead r;
    // An empty text is the failure signal. The row still counts as sent, so callers tell "nothing
    // to read" from "read failed" by 0 against -1.
    r.text = m_transport.ReadRegisterValue(rec, &r.bytes);
    if (r.text.isEmpty()) return -1;   // the transport has logged the failure
    r.row = row;
    r.no = n;
    r.mode = rec.WatchMode;
    r.length = rec.StorageLength;
    // The decimals come from the transport's state after this read, so no other read may come
    // between the call and this line.
    r.decimals = m_transport.LastArrayDecimals;
    *out = std::move(r);
    return 1;
}

void Tables::ApplyGridRow(TextGrid &grid, const RowRead &r) {
    // The row may have been refilled since it was read.
    if (r.row <= 0 || r.row >= grid.rows() || trimText(grid.cell(r.row, 1)) != r.no) return;
    const int row = r.row;
    const ValueList list = listOf(grid);
    const QString &mode = r.mode;
    // Scalars fill column 3 (text), column 4 (raw bytes as hex), column 7 (history low) and column
    // 8 (history high).
    if (isScalar6(mode)) {
        grid.setCell(row, 3, r.text);
        grid.setCell(row, 4, ValueBytesToHex(r.length, r.bytes));
        bool ok = false;
        // A non-numeric, infinite or NaN text still updates columns 3 and 4 but leaves the history
        // untouched.
        const double v = toDoubleOr(r.text, 0, &ok);
        if (ok && std::isfinite(v)) {
            // An empty history starts from this value: no stand-in bound can
            // be beaten by every value a float register may read.
            double lo = historyBound(grid.cell(row, 7), v);
            double hi = historyBound(grid.cell(row, 8), v);
            // Example: the cells hold "2" and "5" and the value read is 7, so the low stays 2 and
            // the high becomes 7.
            if (v < lo) lo = v;
            if (v > hi) hi = v;
            grid.setCell(row, 7, formatG(lo));
            grid.setCell(row, 8, formatG(hi));
        }
        const bool shown = list == ValueList::Para || list == ValueList::RTPrj;
        // The register detail cell shows the value only for the parameter and state lists; reads
        // from other lists blank it.
        regInfo().setCell(12, 1, shown ? grid.cell(row, 3) : QString());
        if (list == ValueList::AssignMonitor && row == grid.currentRow())
            m_frm.lblAssignMonitor_HistVal->setText(QStringLiteral("No.") + r.no + QStringLiteral("： ") +
                                                    grid.cell(row, 7) + QStringLiteral(" to ") + grid.cell(row, 8));
    } else if (isArrayKind(mode)) {
        // Arrays put the decimals in column 3 and the text in column 4, and clear the history,
        // which only applies to scalars.
        grid.setCell(row, 3, r.decimals);
        grid.setCell(row, 4, r.text);
        grid.setCell(row, 7, QString());
        grid.setCell(row, 8, QString());
        regInfo().setCell(12, 1, r.text);
    }
    // Text kinds are read but change no cell.
}

// Reads without applying. The return value counts requests sent, failed ones included, while only
// successful reads are kept. The progress maximum is `last`, so the bar position is the row
// number.
int Tables::ReadGridRows(const TextGrid &grid, int first, int last, bool progress, std::vector<RowRead> *reads) {
    if (progress) m_progress.BeginProgress(last);
    int sent = 0;
    for (int row = first; row <= last; ++row) {
        RowRead r;
        const int got = ReadGridRow(grid, row, &r);
        if (got != 0) ++sent;
        if (got > 0) reads->push_back(std::move(r));
        if (progress) m_progress.SetProgress(row);
    }
    if (progress) m_progress.HideProgress();
    return sent;
}

// Follows ApplyGridRow's cases to predict whether applying `r` would change anything. The current
// watch-list row always counts as a change because its history label is rewritten.
bool Tables::RowReadChanges(const TextGrid &grid, const RowRead &r) const {
    if (r.row <= 0 || r.row >= grid.rows() || trimText(grid.cell(r.row, 1)) != r.no) return false;
    const ValueList list = listOf(grid);
    const TextGrid &info = *m_frm.sgRegInfo->grid();
    if (isScalar6(r.mode)) {
        const bool shown = list == ValueList::Para || list == ValueList::RTPrj;
        // A value already shown is inside its history; an emptied history
        // takes it again.
        return grid.cell(r.row, 3) != r.text || grid.cell(r.row, 4) != ValueBytesToHex(r.length, r.bytes) ||
               grid.cell(r.row, 7).isEmpty() || grid.cell(r.row, 8).isEmpty() ||
               info.cell(12, 1) != (shown ? r.text : QString()) ||
               (list == ValueList::AssignMonitor && r.row == grid.currentRow());
    }
    if (isArrayKind(r.mode))
        return grid.cell(r.row, 3) != r.decimals || grid.cell(r.row, 4) != r.text || info.cell(12, 1) != r.text;
    return false;
}

// Returns -1 when the port closed or the steps gave up, 0 when no request went out, and otherwise
// the number of good reads. With onlyChanges, either all reads are applied (if any one changes
// something) or none are.
int Tables::RefreshRowsInStep(TextGrid &grid, int first, int last, bool progress, const QString &caption,
                              bool onlyChanges) {
    if (progress) m_progress.BeginProgress(last);
    // Each row is a step: a sync point about once a second bounds what one
    // fault voids, and the refresh goes on from the first row voided.
    JobSteps steps(m_transport.gate(), &m_link);
    std::vector<RowRead> reads;
    bool sent = false;
    int row = first;
    // An empty range starts done, so no step begins.
    for (bool done = first > last; !done;) {
        steps.Begin(row);
        RowRead r;
        const int got = ReadGridRow(grid, row, &r);
        sent = sent || got != 0;
        if (got > 0) reads.push_back(std::move(r));
        if (progress) m_progress.SetProgress(row);
        int next = row + 1;
        // After may lower `next` to roll back to an earlier row. Otherwise the loop moves to the
        // following row.
        switch (steps.After(row >= last, &next)) {
        case JobSteps::Go::On:
            break;
        case JobSteps::Go::Done:
            done = true;
            break;
        case JobSteps::Go::Back:
            // What the rows from `next` on gave may be other registers' values.
            reads.erase(std::find_if(reads.begin(), reads.end(), [&](const RowRead &x) { return x.row >= next; }),
                        reads.end());
            m_log.LogMessage(LogKind::Tips, caption + QStringLiteral("：应答与请求错位，第") + QString::number(next) +
                                                QStringLiteral("行起读到的值已作废，从该行重新读取。"));
            break;
        case JobSteps::Go::Closed:
            if (progress) m_progress.HideProgress();
            return -1;   // the port went: its failures have been logged
        case JobSteps::Go::GaveUp:
            if (progress) m_progress.HideProgress();
            m_log.LogMessage(LogKind::Error, caption + QStringLiteral("：应答与请求错位，读到的值已作废，刷新失败！"));
            return -1;
        }
        row = next;
    }
    if (progress) m_progress.HideProgress();
    // When no row had a register, nothing is applied and 0 tells the caller nothing was asked.
    if (!sent) return 0;
    if (!onlyChanges ||
        std::any_of(reads.begin(), reads.end(), [&](const RowRead &r) { return RowReadChanges(grid, r); }))
        for (const RowRead &r : reads) ApplyGridRow(grid, r);
    return int(reads.size());
}

// ------------------------------------------------------------------ stars

int Tables::countStars(const TextGrid &grid) const {
    // Row 0 is the header. A cell with spaces around the star is not counted here.
    int k = 0;
    for (int r = 1; r < grid.rows(); ++r)
        if (grid.cell(r, 0) == kStar) ++k;
    // The batch box is offered only while two or more rows of the list
    // just counted are starred.
    m_frm.chkPara_ModiSlcts->setEnabled(false);
    if (k > 1) m_frm.chkPara_ModiSlcts->setEnabled(true);
    return k;
}

void Tables::CountParaSelection() {
    const TextGrid &g = *m_frm.sgPara->grid();
    const int k = countStars(g);
    // Example: 3 stars in a grid of 21 rows gives "[3/20]", the header excluded.
    m_frm.lblPara_SlctCnt->setText(QStringLiteral("[%1/%2]").arg(k).arg(g.rows() - 1));
}

void Tables::CountStateSelection() {
    const TextGrid &g = *m_frm.sgRTPrj->grid();
    const int k = countStars(g);
    m_frm.lblRTPrj_SlctCnt->setText(QStringLiteral("[%1/%2]").arg(k).arg(g.rows() - 1));
}

// The watch list has no count label; only the batch box state follows from the call.
void Tables::CountAssignMonitorSelection() { countStars(*m_frm.sgAssignMonitor->grid()); }

void Tables::toggleStar(ValueList l) {
    TextGrid &g = gridOf(l);
    const int cur = g.currentRow();
    // A row with no number cannot be starred. A current row of 0 (the header) skips the toggle,
    // but the counts still refresh.
    if (trimText(g.cell(cur, 1)).isEmpty()) return;
    if (cur > 0) {
        const QString s = g.cell(cur, 0);
        // Only an empty cell and the exact star swap; any other text in column 0 is left as it is.
        if (s.isEmpty()) g.setCell(cur, 0, kStar);
        else if (s == kStar) g.setCell(cur, 0, QString());
    }
    switch (l) {
    case ValueList::Para:
        CountParaSelection();
        m_frm.sgPara->viewport()->repaint();
        break;
    case ValueList::RTPrj:
        CountStateSelection();
        m_frm.sgRTPrj->viewport()->repaint();
        break;
    // Every list other than the parameter and state lists refreshes the watch-list count.
    default: CountAssignMonitorSelection(); break;
    }
}

void Tables::sgParaDblClick() { toggleStar(ValueList::Para); }
void Tables::sgRTPrjDblClick() { toggleStar(ValueList::RTPrj); }
void Tables::sgAssignMonitorDblClick() { toggleStar(ValueList::AssignMonitor); }

void Tables::selectAll(TextGrid &g, bool on) {
    // Unchecking leaves column 0 cleared; checking then stars every data row.
    g.clearCol(0, 1);
    if (on)
        for (int r = 1; r < g.rows(); ++r) g.setCell(r, 0, kStar);
}

void Tables::chbAssignMonitor_SlctAllClick() {
    TextGrid &g = *m_frm.sgAssignMonitor->grid();
    // With no number in the current row the grid is left as it is, even though the box has already
    // changed state.
    if (trimText(g.cell(g.currentRow(), 1)).isEmpty()) return;
    selectAll(g, m_frm.chbAssignMonitor_SlctAll->isChecked());
    CountAssignMonitorSelection();
}

void Tables::chbParaSlctAllClick() {
    TextGrid &g = *m_frm.sgPara->grid();
    if (trimText(g.cell(g.currentRow(), 1)).isEmpty()) return;
    selectAll(g, m_frm.chbParaSlctAll->isChecked());
    CountParaSelection();
}

void Tables::chbRTPrjSlctAllClick() {
    TextGrid &g = *m_frm.sgRTPrj->grid();
    if (trimText(g.cell(g.currentRow(), 1)).isEmpty()) return;
    selectAll(g, m_frm.chbRTPrjSlctAll->isChecked());
    CountStateSelection();
}

void Tables::lblAssignMonitor_HistValDblClick() {
    TextGrid &g = *m_frm.sgAssignMonitor->grid();
    const int cur = g.currentRow();
    if (cur <= 0) return;
    // Clearing columns 7 and 8 makes the next applied read restart the history from that value.
    if (EditTarget != etAssignMonitor && EditTarget != etAssignMonitorWatch) return;
    g.setCell(cur, 7, QString());
    g.setCell(cur, 8, QString());
}

// ------------------------------------------------------ watch-list buttons

bool Tables::inWatchList(const QString &no) const {
    // A linear search by trimmed number over the data rows.
    const TextGrid &am = *m_frm.sgAssignMonitor->grid();
    for (int r = 1; r < am.rows(); ++r)
        if (trimText(am.cell(r, 1)) == no) return true;
    return false;
}

void Tables::copyStateRowToWatch(int stateRow) {
    const TextGrid &st = *m_frm.sgRTPrj->grid();
    TextGrid &am = *m_frm.sgAssignMonitor->grid();
    // The last row is used as the blank row to fill. Only columns 1, 2 and 5 are copied, and a new
    // row is then appended for the next copy.
    const int last = am.rows() - 1;
    am.clearRow(last);
    for (int c : {1, 2, 5}) am.setCell(last, c, st.cell(stateRow, c));
    am.setRows(am.rows() + 1);
}

void Tables::btnRTPrjAddOnetoWatchingClick() {
    const TextGrid &st = *m_frm.sgRTPrj->grid();
    // An empty first data row means the state list holds no registers.
    if (trimText(st.cell(1, 1)).isEmpty()) return;
    const int cur = st.currentRow();
    if (cur < 1) return;
    const QString no = trimText(st.cell(cur, 1));
    if (no.isEmpty() || inWatchList(no)) return;
    // The current row is added only when it is also starred.
    if (trimText(st.cell(cur, 0)) != kStar) return;
    copyStateRowToWatch(cur);
}

void Tables::btnRTPrjAddtoWatchingClick() {
    const TextGrid &st = *m_frm.sgRTPrj->grid();
    if (trimText(st.cell(1, 1)).isEmpty()) return;
    // Starred rows are added in state-list order. Because inWatchList sees rows just added, a
    // number starred twice is added once.
    for (int r = 1; r < st.rows(); ++r) {
        if (trimText(st.cell(r, 0)) != kStar) continue;
        const QString no = trimText(st.cell(r, 1));
        if (no.isEmpty() || inWatchList(no)) continue;
        copyStateRowToWatch(r);
    }
}

void Tables::btnjDelRTPrjWatchingClick() {
    TextGrid &am = *m_frm.sgAssignMonitor->grid();
    const int cur = am.currentRow();
    if (cur < 1) return;   // the header row stays
    am.deleteRow(cur);
    // At least one data row remains. After the last one is removed, a blank row 1 is restored and
    // made current.
    if (am.rows() < 2) {
        am.setRows(2);
        am.clearRow(1);
        am.setCurrentRow(1);
    }
}

void Tables::btnjDelAllRTPrjWatchingClick() {
    TextGrid &am = *m_frm.sgAssignMonitor->grid();
    // Shrinking to the header alone and growing back leaves exactly one data row, which is then
    // cleared and made current.
    am.setRows(1);   // the header row stays
    am.setRows(2);
    am.clearRow(1);
    am.setCurrentRow(1);
}

}  // namespace kel
