// The selected register: list clicks, the selection itself (edit target,
// set-value edit, register-info table), the detail text of each pass and the
// bit view.

#include "Tables.h"

#include "Colors.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "MainWindow.h"
#include "Text.h"
#include "ValueCodec.h"

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace kel {

namespace {

// Matches the three writable scalar watch modes; only these get a range on the set-value edit when
// a row is selected.
bool isSetScalar(const QString &m) {
    return m == QLatin1String("REG_SET") || m == QLatin1String("_REG_SET") || m == QLatin1String("FREG_SET");
}
// Matches the read-only scalar modes; their selection shows the value in the set-value edit but
// sets no range.
bool isSeeScalar(const QString &m) {
    return m == QLatin1String("REG_SEE") || m == QLatin1String("_REG_SEE") || m == QLatin1String("FREG_SEE");
}
// These two modes make the bit view split a list value as a single-precision float instead of as
// an integer.
bool isFloatMode(const QString &m) { return m == QLatin1String("FREG_SET") || m == QLatin1String("FREG_SEE"); }

}  // namespace

// Gives the kind text for register-info row 7: fixed-point or floating-point scalar, read-write or
// read-only. Arrays count as read-write when isSetKind accepts them or the mode is ARR_WAV. Any
// other mode gives an empty string.
QString Tables::KindText(const QString &m) {
    if (m == QLatin1String("REG_SET") || m == QLatin1String("_REG_SET")) return QStringLiteral("定点数寄存器，读写");
    if (m == QLatin1String("FREG_SET")) return QStringLiteral("浮点数寄存器，读写");
    if (m == QLatin1String("REG_SEE") || m == QLatin1String("_REG_SEE")) return QStringLiteral("定点数寄存器，只读");
    if (m == QLatin1String("FREG_SEE")) return QStringLiteral("浮点数寄存器，只读");
    if (isArrayKind(m))
        return isSetKind(m) || m == QLatin1String("ARR_WAV") ? QStringLiteral("数组，读写") : QStringLiteral("数组，只读");
    return QString();
}

// Only the first occurrence of each tag is removed, so a tag written twice keeps its second copy.
// The length 6 passed to remove matches every tag, e.g. "[USER]Speed" becomes "Speed".
QString Tables::StripViewTags(const QString &remark) {
    static const char *const tags[] = {"[USER]", "[NSEE]", "[NSET]", "[NCMD]", "[WAVE]", "[WCMD]", "[VKEY]",
                                       "[SHKC]", "[INFO]", "[EECC]", "[ALML]", "[STAL]", "[DIIV]", "[DOIV]",
                                       "[DIST]", "[DOST]", "[SPC1]", "[SPC2]", "[PRG1]", "[PRG2]"};
    QString d = remark;
    for (const char *tag : tags) {
        const qsizetype i = d.indexOf(QLatin1String(tag));
        if (i >= 0) d.remove(i, 6);
    }
    return d;
}

// Example: -1 rounds to -1, fmod keeps it at -1, adding 2^32 gives 4294967295, so both words are
// 0xFFFF. 70000 is 0x00011170, so hi 0x0001 and lo 0x1170. NaN and infinities give 0; values at or
// beyond 2^32 wrap.
void Tables::IntegerWords(double v, uint16_t *hi, uint16_t *lo) {
    // Nearest integer, ties to even; its low 32 bits in two's complement.
    double m = 0;
    if (std::isfinite(v)) {
        m = std::fmod(std::nearbyint(v), 4294967296.0);
        // fmod keeps the sign of its first argument, so a negative remainder is moved into
        // 0..2^32-1 here.
        if (m < 0) m += 4294967296.0;
    }
    const uint32_t u = uint32_t(m);
    *hi = uint16_t(u >> 16);
    *lo = uint16_t(u & 0xFFFF);
}

// The double is first rounded to single precision. Its bytes, lowest first, are packed in reverse:
// 1.0f (0x3F800000) gives hi 0x0000 and lo 0x803F.
void Tables::FloatWords(double v, uint16_t *hi, uint16_t *lo) {
    const float f = float(v);
    uint32_t bits;
    // memcpy reads the float's bits without breaking strict aliasing.
    std::memcpy(&bits, &f, 4);
    const uint32_t b0 = bits & 0xFF, b1 = (bits >> 8) & 0xFF, b2 = (bits >> 16) & 0xFF, b3 = bits >> 24;
    *hi = uint16_t(b0 * 256 + b1);
    *lo = uint16_t(b2 * 256 + b3);
}

// -------------------------------------------------------------- selection

bool Tables::SelectRegRow(TextGrid &grid) {
    // Cleared before any early return, so a refused click (header row or empty number) leaves no
    // old edit target or pending detail behind.
    DetailGrid = nullptr;
    DetailPending = 0;
    EditTarget = etNone;
    const int cur = grid.currentRow();
    if (cur == 0) return false;
    const QString n = trimText(grid.cell(cur, 1));
    if (n.isEmpty()) return false;

    // Lists that have a watch switched on get the watch variant of the edit target.
    switch (listOf(grid)) {
    case ValueList::Para: EditTarget = etPara; break;
    case ValueList::RTPrj: EditTarget = m_jobs.RTPrjWatchOn ? etRTPrjWatch : etRTPrj; break;
    case ValueList::AssignMonitor:
        EditTarget = m_jobs.AssignMonitorWatchOn ? etAssignMonitorWatch : etAssignMonitor;
        break;
    case ValueList::NormalMonitor:
        EditTarget = m_jobs.NormalStateWatchOn ? etNormalMonitorWatch : etNormalMonitor;
        break;
    case ValueList::SpcWindow1: EditTarget = m_jobs.SpcWindow1WatchOn ? etSpcWindow1Watch : etSpcWindow1; break;
    case ValueList::SpcWindow2: EditTarget = m_jobs.SpcWindow2WatchOn ? etSpcWindow2Watch : etSpcWindow2; break;
    case ValueList::Cmd: EditTarget = etCmd; break;
    case ValueList::None: break;
    }

    // A number text that does not parse becomes 0.
    const int no = toIntOr(n, 0);
    RegisterRecord rec;
    GetRegByNo(workLib(), no, &rec);
    SelRegRecord = rec;

    // The array branch below disables the modify panel again after this.
    m_frm.isldR->setEnabled(true);
    m_frm.pnlModify->setEnabled(true);

    TextGrid &info = regInfo();
    NumEdit *e = m_frm.edtParaSetVal;
    const QString &m = rec.WatchMode;
    // Modes that match no branch leave info row 7 and the set-value edit as they were.
    if (isSetScalar(m)) {
        info.setCell(7, 1, KindText(m));
        e->setMax(rec.Max);
        e->setMin(rec.Min);
        e->setRangeChecking(true);
        e->setText(grid.cell(cur, 3));
    } else if (isSeeScalar(m)) {
        info.setCell(7, 1, KindText(m));
        e->setText(grid.cell(cur, 3));
    } else if (isArrayKind(m)) {
        info.setCell(7, 1, KindText(m));
        // Array rows have their list history columns 7 and 8 emptied, so info rows 5 and 6 below
        // come out empty too.
        grid.setCell(cur, 7, QString());
        grid.setCell(cur, 8, QString());
        e->setText(e->formatValue(0));
        m_frm.pnlModify->setEnabled(false);
    }

    const TextGrid &lib = workLib();
    // The library row is taken at the register number itself, so library rows must be indexed by
    // number.
    info.setCell(0, 1, lib.cell(no, LibColNo));
    info.setCell(1, 1, lib.cell(no, LibColAlias));
    info.setCell(2, 1, lib.cell(no, LibColMin));
    info.setCell(3, 1, lib.cell(no, LibColDefault));
    info.setCell(4, 1, lib.cell(no, LibColMax));
    info.setCell(5, 1, grid.cell(cur, 7));
    info.setCell(6, 1, grid.cell(cur, 8));
    info.setCell(8, 1, lib.cell(no, LibColUnit));
    info.setCell(9, 1, lib.cell(no, LibColStorageLength));
    info.setCell(10, 1, lib.cell(no, LibColVirtualAddress));
    info.setCell(11, 1, lib.cell(no, LibColRemark));

    // Fills the search edit with the alias just written to info row 1.
    setTextFromStart(m_frm.edtSearch, info.cell(1, 1));

    // The detail text is built later by ShowRegDetail on the next pass, which these two fields
    // trigger.
    DetailGrid = &grid;
    DetailPending = 1;
    return true;
}

void Tables::listClick(ValueList l) {
    EditTarget = etNone;
    TextGrid &g = gridOf(l);
    // Only the command list makes the register-info tab visible again.
    if (l == ValueList::Cmd) m_frm.pgcOper->setTabVisible(m_frm.tsRegInfo, true);
    if (g.currentRow() == 0 || !SelectRegRow(g)) return;

    GridView *view = nullptr;
    switch (l) {
    case ValueList::Para: view = m_frm.sgPara; break;
    case ValueList::RTPrj: view = m_frm.sgRTPrj; break;
    case ValueList::AssignMonitor: view = m_frm.sgAssignMonitor; break;
    case ValueList::NormalMonitor: view = m_frm.sgNormalMonitor; break;
    case ValueList::Cmd: view = m_frm.sgCmd; break;
    // The special-function lists stop here; they have their own click path in PanelJobs.
    default: return;
    }
    connectFirst(view);

    // For the common-state list, and for the assign list while its watch is on, the slot stays
    // empty.
    JobSlotRef slot;
    switch (l) {
    case ValueList::Para: slot = {&m_jobs.ParaJobPending, &m_jobs.ParaJobCode}; break;
    case ValueList::RTPrj: slot = {&m_jobs.RTPrjJobPending, &m_jobs.RTPrjJobCode}; break;
    case ValueList::AssignMonitor:
        if (!m_jobs.AssignMonitorWatchOn) slot = {&m_jobs.AssignMonitorJobPending, &m_jobs.AssignMonitorJobCode};
        break;
    case ValueList::Cmd: slot = {&m_jobs.CmdJobPending, &m_jobs.CmdJobCode}; break;
    default: break;   // the common-state list is kept current by its watch
    }
    post(slot, jcRefreshRow);
}

void Tables::sgParaClick() { listClick(ValueList::Para); }
void Tables::sgRTPrjClick() { listClick(ValueList::RTPrj); }
void Tables::sgAssignMonitorClick() { listClick(ValueList::AssignMonitor); }
void Tables::sgNormalMonitorClick() { listClick(ValueList::NormalMonitor); }
void Tables::sgCmdClick() { listClick(ValueList::Cmd); }

// When the register-info page is opened, the current row of the parameter or RTPrj list is
// selected again so the info table matches it; other views leave the table as is.
void Tables::pgcOperChange() {
    if (m_frm.pgcOper->activePage() != m_frm.tsRegInfo) return;
    QWidget *view = m_frm.pgcView->activePage();
    if (view == m_frm.tsPara) SelectRegRow(*m_frm.sgPara->grid());
    else if (view == m_frm.tsRTPrj) SelectRegRow(*m_frm.sgRTPrj->grid());
}

// ------------------------------------------------------------ detail text

void Tables::ShowRegDetail() {
    // The flag is cleared before any early return, so each selection builds the detail text at
    // most once.
    if (!DetailPending) return;
    DetailPending = 0;
    if (!DetailGrid) return;
    TextGrid &g = *DetailGrid;
    const int cur = g.currentRow();
    if (cur == 0) return;
    TextGrid &info = regInfo();
    const QString n = trimText(g.cell(cur, 1));
    // A row without a number clears column 1 of the info table instead of building text.
    if (n.isEmpty()) {
        info.clearCol(1, 0);
        return;
    }
    RegisterRecord rec;
    GetRegByNo(workLib(), toIntOr(n, 0), &rec);
    // Arrays keep the 0 the selection put into the edit; scalars follow the list's current value.
    if (isSetScalar(rec.WatchMode) || isSeeScalar(rec.WatchMode)) m_frm.edtParaSetVal->setText(g.cell(cur, 3));
    info.setCell(5, 1, g.cell(cur, 7));
    info.setCell(6, 1, g.cell(cur, 8));

    // Reads column 1 of the info table; row 12 is shown as the current value but not filled by
    // this file.
    auto R = [&](int row) { return info.cell(row, 1); };
    const QString pre = QStringLiteral("    > ");
    const QString d = StripViewTags(R(11));
    // The history range is shown only when both its low and high ends are present.
    const QString history = !R(5).isEmpty() && !R(6).isEmpty()
                                ? pre + QStringLiteral("历史：") + R(5) + QStringLiteral(" ～ ") + R(6)
                                : pre + QStringLiteral("历史：");
    // A non-number address reads as 0. Example: 4660 shows as "4660 (0x1234)"; small values are
    // padded to four hex digits.
    const uint32_t addr = uint32_t(toIntOr(R(10), 0));
    const QString hex = QString::number(addr, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    const QStringList lines{
        QStringLiteral("No.") + R(0) + QStringLiteral(" ") + R(1),
        pre + QStringLiteral("范围：") + R(2) + QStringLiteral(" ～ ") + R(4),
        pre + QStringLiteral("出厂：") + R(3),
        history,
        pre + QStringLiteral("类型：") + R(7),
        pre + QStringLiteral("长度：") + R(9),
        pre + QStringLiteral("地址：") + R(10) + QStringLiteral(" (0x") + hex + QStringLiteral(")"),
        pre + QStringLiteral("单位：") + R(8),
        pre + QStringLiteral("详细：") + d,
        pre + QStringLiteral("当前：") + R(12),
    };
    m_frm.redtRegInfo->clear();
    m_frm.redtRegInfo->setPlainText(lines.join(QLatin1Char('\n')));
    m_frm.rzspRegInfo->setCaption(QStringLiteral("[No.") + R(0) + QStringLiteral("] 范围：") + R(2) +
                                  QStringLiteral(" ～ ") + R(4) + QStringLiteral("  详细：") + d);
}

// --------------------------------------------------------------- bit view

void Tables::watchWorkLib() {
    // Each change to the work library, or a switch to another one, bumps m_libGeneration, which is
    // part of the bit view's inputs, so ShowValueBits recomputes after the library changed.
    const TextGrid *lib = &workLib();
    if (lib == m_watchedLib) return;
    for (const QMetaObject::Connection &c : std::as_const(m_libWatch)) disconnect(c);
    m_libWatch.clear();
    m_watchedLib = lib;
    ++m_libGeneration;
    auto changed = [this] { ++m_libGeneration; };
    m_libWatch = {
        connect(lib, &QAbstractItemModel::dataChanged, this, changed),
        connect(lib, &QAbstractItemModel::headerDataChanged, this, changed),
        connect(lib, &QAbstractItemModel::modelReset, this, changed),
        connect(lib, &QAbstractItemModel::layoutChanged, this, changed),
        connect(lib, &QAbstractItemModel::rowsInserted, this, changed),
        connect(lib, &QAbstractItemModel::rowsRemoved, this, changed),
        connect(lib, &QObject::destroyed, this,
                [this] {
                    // Forgetting the pointer makes the next call reconnect even if a new library
                    // gets the same address.
                    m_watchedLib = nullptr;
                    ++m_libGeneration;
                }),
    };
}

// The source is the focused list, set-value edit or slider, in that order; with none focused the
// inputs stay default and the view shows 0.
void Tables::ShowValueBits() {
    // Which control has the focus (a focus proxy stands for its widget).
    QWidget *const focus = QApplication::focusWidget();
    auto focused = [focus](QWidget *w) {
        if (!focus) return false;
        while (QWidget *proxy = w->focusProxy()) w = proxy;
        return w == focus;
    };
    GridView *source = nullptr;
    if (focus)
        for (GridView *v : {m_frm.sgPara, m_frm.sgRTPrj, m_frm.sgAssignMonitor, m_frm.sgNormalMonitor,
                            m_frm.sgSpcWindow1, m_frm.sgSpcWindow2})
            if (focused(v)) {
                source = v;
                break;
            }
    BitViewInputs in;
    if (source) {
        watchWorkLib();
        const TextGrid &g = *source->grid();
        in.source = source;
        in.row = g.currentRow();
        in.value = g.cell(in.row, 3);
        in.no = g.cell(in.row, 1);
        in.libGeneration = m_libGeneration;
    } else if (focused(m_frm.edtParaSetVal)) {
        in.source = m_frm.edtParaSetVal;
        in.value = m_frm.edtParaSetVal->text();
    } else if (focused(m_frm.isldR)) {
        in.source = m_frm.isldR;
        in.position = m_frm.isldR->position();
    }
    // Nothing it shows from has changed and nothing emptied it: the view is
    // right as it is.
    TextGrid &bits = *m_frm.sgBit->grid();
    auto captionsShown = [&] {
        for (int r = 0; r < 3; ++r)
            if (bits.cell(r, 0) != m_bitCaptions[r]) return false;
        return true;
    };
    // captionsShown catches rows 0 to 2 having been overwritten elsewhere, which forces a
    // recompute even with equal inputs.
    if (m_bitViewShown && in == m_bitInputs && captionsShown()) return;
    m_bitInputs = in;
    m_bitViewShown = true;
    ++m_bitViewComputes;

    QString t = QStringLiteral("0");
    bool floatRule = false;
    bool noRegister = false;   // a focused list row without a number shows both words 0
    if (source) {
        t = in.value;
        const QString n = trimText(in.no);
        if (!n.isEmpty()) {
            RegisterRecord rec;
            GetRegByNo(workLib(), toIntOr(n, 0), &rec);
            // A register that is no scalar shows an empty D caption and both words 0.
            if (!isSetScalar(rec.WatchMode) && !isSeeScalar(rec.WatchMode)) t.clear();
            floatRule = isFloatMode(rec.WatchMode);
        } else {
            noRegister = true;
        }
    } else {
        if (in.source == m_frm.edtParaSetVal) t = in.value;
        else if (in.source == m_frm.isldR) t = formatG(in.position);
        // For the edit and the slider the float rule depends only on a decimal point: "1.5" is
        // split as a float, "15" as an integer.
        floatRule = t.contains(QLatin1Char('.'));
    }

    // The hidden edit reads the text as a number (empty reads 0).
    NumEdit *b = m_frm.edtBitShow;
    const QString shown = t.isEmpty() ? QStringLiteral("0") : t;
    if (b->text() != shown) b->setText(shown);   // an unchanged pass touches no widget
    const double v = b->value();
    uint16_t hi = 0, lo = 0;
    // A list row without a register number keeps both words 0 whatever its value text says.
    if (!noRegister) {
        if (floatRule) FloatWords(v, &hi, &lo);
        else IntegerWords(v, &hi, &lo);
    }

    // Each word becomes four uppercase hex digits, e.g. 255 gives "00FF".
    auto word = [](uint16_t w) { return QStringLiteral("%1").arg(w, 4, 16, QLatin1Char('0')).toUpper(); };
    m_bitCaptions = {QStringLiteral("D ") + t, QStringLiteral("H 0x") + word(hi), QStringLiteral("L 0x") + word(lo)};
    for (int r = 0; r < 3; ++r) bits.setCell(r, 0, m_bitCaptions[r]);
    // Bit i goes to column 16 - i, so bit 15 is in column 1 and bit 0 in column 16; row 1 holds H
    // and row 2 holds L.
    for (int i = 0; i < 16; ++i) {
        bits.setCell(1, 16 - i, (hi >> i) & 1 ? QStringLiteral("1") : QStringLiteral("0"));
        bits.setCell(2, 16 - i, (lo >> i) & 1 ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

// Returning false leaves cells outside columns 1 to 16 to the grid's default drawing.
bool Tables::sgBitDrawCell(QPainter *painter, const QStyleOptionViewItem &option, int row, int col) {
    // Column 0 is the grid's own fixed column. The bit numbers (row 0) and
    // the bits are drawn centred, so the columns can be as narrow as a digit;
    // the high byte of H and the low byte of L on the info background.
    if (col < 1 || col > 16) return false;
    // Columns 1 to 8 of row 1 are bits 15 to 8 of H; columns 9 to 16 of row 2 are bits 7 to 0 of
    // L.
    const bool marked = (row == 1 && col <= 8) || (row == 2 && col >= 9);
    QColor back = option.palette.color(QPalette::Base), ink = option.palette.color(QPalette::Text);
    if (row == 0) back = clBtnFace, ink = option.palette.color(QPalette::ButtonText);
    else if (marked) back = clInfoBk, ink = clBlack;
    // save and restore keep the pen and font changes from reaching the cells drawn after this one.
    painter->save();
    painter->fillRect(option.rect, back);
    painter->setPen(ink);
    painter->setFont(option.font);
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, m_frm.sgBit->grid()->cell(row, col));
    painter->restore();
    return true;
}

}  // namespace kel
