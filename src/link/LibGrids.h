#pragma once
// The two library grids (the editor's sgRegLib and the working sgApp_RegLib):
// 14 columns, row 0 the header, row r (r >= 1) shows record r - 1. Conversion
// between a record and a grid row, row counts and the look-up by register
// number with its watch-mode normalisation.

#include "RegisterRecord.h"

#include <QString>
#include <QStringList>

namespace kel {

class TextGrid;

// Columns of both library grids.
enum LibCol : int {
    LibColMark = 0,        // selection star "*" or empty
    LibColNo = 1,          // "No."
    LibColName = 2,        // "寄存器名"
    LibColAlias = 3,       // "寄存器别名"
    LibColStorageLength = 4,  // "存储长度"
    LibColAddress = 5,     // "地址"
    LibColVirtualAddress = 6,  // "虚拟地址"
    LibColMin = 7,         // "最小值"
    LibColDefault = 8,     // "默认值"
    LibColMax = 9,         // "最大值"
    LibColWatchMode = 10,  // "监控模式"
    LibColUnit = 11,       // "单位"
    LibColRemark = 12,     // "备注"
    LibColGroup = 13,      // "分类"
};
constexpr int kLibGridCols = 14;

// Record -> row. False, and nothing written, for row <= 0 or a row past the
// grid's last row. The working-grid form also empties column 0 and shows
// "其它" in column 13 when the group is empty.
bool ShowRegLibRow(TextGrid &sgRegLib, int row, const RegisterRecord &rec);
bool ShowWorkLibRow(TextGrid &sgApp_RegLib, int row, const RegisterRecord &rec);

// Sizes a grid for n records: n < 2 gives two rows with row 1 emptied;
// otherwise n + 1 rows, existing cells kept.
void SetRegLibRowCount(TextGrid &sgRegLib, int n);
void SetWorkLibRowCount(TextGrid &sgApp_RegLib, int n);

// Row -> record, watch mode as written. Cells are trimmed; a numeric cell that
// is empty or does not hold a number reads as 0; texts are cut to their field's
// capacity in GBK bytes. False (record cleared) for row < 1; the row is not
// checked against the row count.
bool RegFromRegLibRow(const TextGrid &sgRegLib, int row, RegisterRecord *rec);
// The record of register number `no` of the working library, watch mode
// normalised (NormalizeWatchMode).
bool GetRegByNo(const TextGrid &sgApp_RegLib, int no, RegisterRecord *rec);
// As GetRegByNo with the backup normalisation (NormalizeBackupWatchMode).
bool GetBackupRegByNo(const TextGrid &sgApp_RegLib, int no, RegisterRecord *rec);

// Role and list letters dropped: REG_ASET/EEC/CTL/KEY/OIV/IIV -> REG_SET,
// _REG_ASET -> _REG_SET, FREG_ASET -> FREG_SET, FREG_NSEE -> FREG_SEE,
// REG_NSEE/ALM/STA/OST/IST -> REG_SEE, _REG_NSEE -> _REG_SEE; others unchanged
// (whole tags, case-sensitive).
QString NormalizeWatchMode(const QString &tag);
// The same, except that REG_EEC, REG_CTL, REG_KEY, REG_OIV and REG_IIV keep
// their own tags (only REG_ASET becomes REG_SET).
QString NormalizeBackupWatchMode(const QString &tag);

// The full watch-mode vocabulary in the order the record editor offers it.
const QStringList &WatchModeVocabulary();

}  // namespace kel
