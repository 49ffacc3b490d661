#pragma once
// Numbering tags of the generators and what the three generators share.
//
// A register's remark numbers it for the drive's panel lists with a tag
// "[" + section prefix + number + "]": "ST" state monitoring, "F" diagnostic
// function, "ER" alarm, "P" parameter. The generators collect one list of
// tags per section and sort the first three by their numbers.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kel {

class TextGrid;
class Progress;

// One tagged register of a section list.
struct PanelTag {
    static constexpr int kTagCap = 10;       // bytes kept of the tag text
    static constexpr int32_t kNoKey = 65535;  // sort number of a tag without one
    QString Tag;      // text between the brackets, e.g. "ST0101"; empty = no tag
    int32_t Key = 0;  // the number after the section prefix; kNoKey = none
    int32_t Row = 0;  // register number (row of the working library)
    bool operator==(const PanelTag &o) const = default;
};

// Limits of a section list: entries kept, and entries a sort takes.
constexpr int kPanelTagListMax = 2049;
constexpr int kPanelTagSortMax = 257;

// The section prefixes.
inline const QString kTagState = QStringLiteral("ST");
inline const QString kTagFunction = QStringLiteral("F");
inline const QString kTagAlarm = QStringLiteral("ER");
inline const QString kTagParameter = QStringLiteral("P");

// The numbering tag of register `row` of the working library for a section
// prefix: the first "[" + prefix of its remark up to the next "]". Empty
// (Key 0, Row 0) when the register cannot be built or carries no such tag.
PanelTag GetPanelTag(const TextGrid &sgApp_RegLib, int row, const QString &prefix);

// As GetPanelTag, but a remark holding [FRSVD], [STAL], [PRG1] or [PRG2]
// anywhere gives no tag, and an entry without a tag has Key 65535.
PanelTag GetManualTag(const TextGrid &sgApp_RegLib, int row, const QString &prefix);

// Sorts the first n entries ascending by Key; equal keys keep their order.
// False, and nothing changed, when n is above kPanelTagSortMax.
bool SortPanelTags(std::vector<PanelTag> &entries, int n);

// Collects the tags of one section from registers 1 .. row count - 1 of the
// working library, showing the progress per register. False with *error set
// when the list grows past kPanelTagListMax or, with sort, when it cannot be
// sorted. `name` names the section in the error text.
using TagReader = PanelTag (*)(const TextGrid &, int, const QString &);
bool CollectPanelTags(const TextGrid &sgApp_RegLib, const QString &prefix, TagReader read, bool sort,
                      const QString &name, Progress *progress, std::vector<PanelTag> *out, QString *error);

// Notice texts of the generated files' banner lines (25 and 32 characters).
inline const QString kGenNotice25 = QStringLiteral(" Copyright (c) 2010-2024 ");
inline const QString kGenNotice32 = QStringLiteral(" Copyright (c) 2010-2024 kelGUI ");
inline QString GenStars(int n) { return QString(n, QLatin1Char('*')); }

}  // namespace kel
