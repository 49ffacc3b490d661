#pragma once
// The register table of the firmware's C source: one brace-enclosed entry per
// line, a short entry of four fields or a long entry of eight, with a
// trailing comment "// unit;group;alias;remark":
//
//   {(u16 *)&MotorSpeed, sizeof(MotorSpeed), REG_SEE, RDNULL}, // rpm;Motor;Speed;[ST01] measured
//
// Parsing never fails on odd text: a line that is not an entry says so.

#include "RegisterRecord.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kel {

enum class RegEntryKind { None, Short, Long };

struct RegSourceEntry {
    RegEntryKind kind = RegEntryKind::None;
    QString name;        // the variable after its cast and "&"
    QString watchMode;   // third field
    QString unit;
    QString group;
    QString alias;       // with the [F..], [ST..] and [P..] tags of the remark in front
    QString remark;
};

// Commas in the piece of t that starts at its first "{" and is as long (in
// GBK bytes) as the 1-based byte position of its first "}"; 0 when t has no
// "{" before a "}". For a line that begins with "{" this is the text from
// "{" to "}"; text before the "{" makes the piece run past the "}".
int BraceFieldCommas(const QString &t);

// The entry grammar of the import: the line trimmed; empty lines and lines
// beginning with "//" or "/*" skipped; "{", "*)", "sizeof" and "}" in this
// order; 3 commas a short entry, 7 a long one.
RegSourceEntry ParseRegSourceLine(const QString &line);

// The record of an imported entry: Index, VirtualAddress and the texts cut to
// their capacities; lengths, addresses and limits 0.
RegisterRecord RecordFromEntry(const RegSourceEntry &e, int32_t index, int32_t virtualAddress);

// The tidied form of buffer line i (empty text past the end): a register-table
// entry re-aligned into fixed columns (widths in GBK bytes) with its comment
// split into unit, class, alias and remarks and its placeholders named; the
// EEPROM addresses of long entries renumbered when genEepromAddr (every long
// entry counts in eepromSlotCounter either way); a header comment becomes the
// column-title line; every other line stays as it is.
QString FormatRegSourceLine(const QStringList &lines, int i, int32_t &eepromSlotCounter, bool genEepromAddr);
// The same, with a long entry cut to its address and its write hook.
QString FormatLiteRegSourceLine(const QStringList &lines, int i, int32_t &eepromSlotCounter, bool genEepromAddr);

}  // namespace kel
