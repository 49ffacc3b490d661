/*
 * Converts between register records and rows of the two library grids, where row r holds record r
 * - 1 and row 0 is the header. Writing fills columns 1 to 13 from a record, and reading parses the
 * trimmed cells back, with empty or unparsable numbers read as 0. The look-ups by number read the
 * same way and then normalise the watch mode. Every write and every row count first widens the
 * grid to kLibGridCols columns, so a narrow grid never loses cells.
 */
#include "LibGrids.h"

#include "Text.h"
#include "TextGrid.h"

namespace kel {
namespace {

void ensureColumns(TextGrid &grid) {
    if (grid.cols() < kLibGridCols) grid.setCols(kLibGridCols);
}

bool writeRow(TextGrid &grid, int row, const RegisterRecord &rec) {
    // Row 0 is the header, and rows past the end are refused before the column count or any cell
    // changes.
    if (row <= 0 || row >= grid.rows()) return false;
    ensureColumns(grid);
    // Column 1 shows the row number, not rec.Index: a record written to row 5 shows 5 whatever its
    // Index holds.
    grid.setCell(row, LibColNo, QString::number(row));
    grid.setCell(row, LibColName, rec.Name);
    grid.setCell(row, LibColAlias, rec.Alias);
    grid.setCell(row, LibColStorageLength, QString::number(rec.StorageLength));
    grid.setCell(row, LibColAddress, QString::number(rec.Address));
    grid.setCell(row, LibColVirtualAddress, QString::number(rec.VirtualAddress));
    grid.setCell(row, LibColMin, formatG(rec.Min));
    grid.setCell(row, LibColDefault, formatG(rec.Default));
    grid.setCell(row, LibColMax, formatG(rec.Max));
    grid.setCell(row, LibColWatchMode, rec.WatchMode);
    grid.setCell(row, LibColUnit, rec.Unit);
    grid.setCell(row, LibColRemark, rec.Remark);
    grid.setCell(row, LibColGroup, rec.Group);
    return true;
}

void setRowCount(TextGrid &grid, int n) {
    ensureColumns(grid);
    // Fewer than two records still leave one data row. For n = 0 or 1 this gives rows 0 and 1,
    // with row 1 emptied so no earlier record stays visible. For n = 5 it gives 6 rows.
    if (n < 2) {
        grid.setRows(2);
        grid.clearRow(1);
    } else {
        grid.setRows(n + 1);
    }
}

// Cell texts: trimmed; numbers that do not parse (or empty cells) read as 0.
int32_t intCell(const TextGrid &g, int row, int col) {
    return toIntOr(trimText(g.cell(row, col)), 0);
}
double doubleCell(const TextGrid &g, int row, int col) {
    return toDoubleOr(trimText(g.cell(row, col)), 0.0);
}
QString textCell(const TextGrid &g, int row, int col, int capacity) {
    return cutTo(trimText(g.cell(row, col)), capacity);
}

bool readRow(const TextGrid &g, int row, RegisterRecord *rec) {
    if (!rec) return false;
    // The record is cleared before the row check, so a refused row still leaves a blank record
    // behind.
    ClearRegRecord(*rec);
    if (row < 1) return false;
    // Index comes from the row, not from column 1, and column 0 is never read back.
    rec->Index = row - 1;
    rec->Name = textCell(g, row, LibColName, RegisterRecord::kNameCap);
    rec->Alias = textCell(g, row, LibColAlias, RegisterRecord::kAliasCap);
    rec->StorageLength = intCell(g, row, LibColStorageLength);
    rec->Address = intCell(g, row, LibColAddress);
    rec->VirtualAddress = intCell(g, row, LibColVirtualAddress);
    rec->Min = doubleCell(g, row, LibColMin);
    rec->Default = doubleCell(g, row, LibColDefault);
    rec->Max = doubleCell(g, row, LibColMax);
    rec->WatchMode = textCell(g, row, LibColWatchMode, RegisterRecord::kWatchModeCap);
    rec->Unit = textCell(g, row, LibColUnit, RegisterRecord::kUnitCap);
    rec->Remark = textCell(g, row, LibColRemark, RegisterRecord::kRemarkCap);
    rec->Group = textCell(g, row, LibColGroup, RegisterRecord::kGroupCap);
    return true;
}

// Tags common to both normalisations.
QString normalizeCommon(const QString &t) {
    // Comparisons are whole and case-sensitive, and a tag not listed here comes back unchanged,
    // including an empty one.
    if (t == u"_REG_ASET") return QStringLiteral("_REG_SET");
    if (t == u"FREG_ASET") return QStringLiteral("FREG_SET");
    if (t == u"FREG_NSEE") return QStringLiteral("FREG_SEE");
    if (t == u"REG_NSEE" || t == u"REG_ALM" || t == u"REG_STA" || t == u"REG_OST" || t == u"REG_IST")
        return QStringLiteral("REG_SEE");
    if (t == u"_REG_NSEE") return QStringLiteral("_REG_SEE");
    return t;
}

}  // namespace

bool ShowRegLibRow(TextGrid &sgRegLib, int row, const RegisterRecord &rec) {
    return writeRow(sgRegLib, row, rec);
}

bool ShowWorkLibRow(TextGrid &sgApp_RegLib, int row, const RegisterRecord &rec) {
    // The range is checked here as well, because column 0 is written before writeRow, which would
    // refuse only after that cell had changed.
    if (row <= 0 || row >= sgApp_RegLib.rows()) return false;
    ensureColumns(sgApp_RegLib);
    sgApp_RegLib.setCell(row, LibColMark, QString());
    // The result of writeRow can be ignored, since the same range was already checked above.
    writeRow(sgApp_RegLib, row, rec);
    // Only the grid shows "其它"; the record's own Group stays empty.
    if (rec.Group.isEmpty()) sgApp_RegLib.setCell(row, LibColGroup, QStringLiteral("其它"));
    return true;
}

void SetRegLibRowCount(TextGrid &sgRegLib, int n) { setRowCount(sgRegLib, n); }
void SetWorkLibRowCount(TextGrid &sgApp_RegLib, int n) { setRowCount(sgApp_RegLib, n); }

bool RegFromRegLibRow(const TextGrid &sgRegLib, int row, RegisterRecord *rec) {
    return readRow(sgRegLib, row, rec);
}

bool GetRegByNo(const TextGrid &sgApp_RegLib, int no, RegisterRecord *rec) {
    // The register number is the row itself, so number 3 reads row 3 and gets Index 2.
    if (!readRow(sgApp_RegLib, no, rec)) return false;
    rec->WatchMode = NormalizeWatchMode(rec->WatchMode);
    return true;
}

bool GetBackupRegByNo(const TextGrid &sgApp_RegLib, int no, RegisterRecord *rec) {
    if (!readRow(sgApp_RegLib, no, rec)) return false;
    rec->WatchMode = NormalizeBackupWatchMode(rec->WatchMode);
    return true;
}

QString NormalizeWatchMode(const QString &tag) {
    // These role tags collapse to REG_SET only in this normalisation; the backup form keeps all of
    // them except REG_ASET.
    if (tag == u"REG_ASET" || tag == u"REG_EEC" || tag == u"REG_CTL" || tag == u"REG_KEY" ||
        tag == u"REG_OIV" || tag == u"REG_IIV")
        return QStringLiteral("REG_SET");
    return normalizeCommon(tag);
}

QString NormalizeBackupWatchMode(const QString &tag) {
    if (tag == u"REG_ASET") return QStringLiteral("REG_SET");
    return normalizeCommon(tag);
}

const QStringList &WatchModeVocabulary() {
    // The list is built once on the first call and returned by reference. It holds tags that the
    // normalisations map away, because the editor offers them as written.
    static const QStringList list = {
        QStringLiteral("REG_SEE"),   QStringLiteral("REG_SET"),   QStringLiteral("_REG_SEE"),
        QStringLiteral("_REG_SET"),  QStringLiteral("REG_NSEE"),  QStringLiteral("REG_ASET"),
        QStringLiteral("_REG_NSEE"), QStringLiteral("_REG_ASET"), QStringLiteral("REG_CTL"),
        QStringLiteral("REG_EEC"),   QStringLiteral("REG_KEY"),   QStringLiteral("REG_ALM"),
        QStringLiteral("REG_STA"),   QStringLiteral("ARR_SEE"),   QStringLiteral("ARR_SET"),
        QStringLiteral("ARR_1SET"),  QStringLiteral("ARR_2SET"),  QStringLiteral("ARR_4SET"),
        QStringLiteral("ARR_1SEE"),  QStringLiteral("ARR_2SEE"),  QStringLiteral("ARR_4SEE"),
        QStringLiteral("_ARR_1SET"), QStringLiteral("_ARR_2SET"), QStringLiteral("_ARR_4SET"),
        QStringLiteral("_ARR_1SEE"), QStringLiteral("_ARR_2SEE"), QStringLiteral("_ARR_4SEE"),
        QStringLiteral("ARR_SWV"),   QStringLiteral("ARR_SWA"),   QStringLiteral("ARR_HWV"),
        QStringLiteral("ARR_MCT"),   QStringLiteral("ARR_FUN"),   QStringLiteral("ARR_FTD"),
        QStringLiteral("ARR_FTN"),   QStringLiteral("ARR_WAV"),   QStringLiteral("REG_RSV"),
        QStringLiteral("REG_IST"),   QStringLiteral("REG_OST"),   QStringLiteral("REG_IIV"),
        QStringLiteral("REG_OIV"),   QStringLiteral("FREG_SET"),  QStringLiteral("FREG_SEE"),
        QStringLiteral("FREG_ASET"), QStringLiteral("FREG_NSEE"),
    };
    return list;
}

}  // namespace kel
