/*
 * Reads the numbering tags of register remarks and gathers them into section lists. `tagOfRecord`
 * finds the first "[" + prefix tag and turns the digits after the prefix into a sort key. Role
 * tags keep their text but get `kNoKey`. `GetPanelTag` and `GetManualTag` wrap it for the two
 * generators, and the manual variant rejects remarks with role tags. `CollectPanelTags` scans the
 * library rows through either reader, caps the list, and optionally sorts it with `SortPanelTags`.
 */
#include "PanelTag.h"

#include "LibGrids.h"
#include "LogSink.h"
#include "Text.h"
#include "TextGrid.h"


#include <algorithm>

namespace kel {

namespace {

// Tag texts that name a register's role rather than number it.
bool isRoleTag(const QString &inner) {
    // The match is textual, so prefix "F" also finds "[FRSVD]" and "P" finds "[PRG1]"; these role
    // tags keep their text but get no number.
    return inner == QLatin1String("FRSVD") || inner == QLatin1String("STAL") || inner == QLatin1String("PRG1") ||
           inner == QLatin1String("PRG2");
}

PanelTag tagOfRecord(const RegisterRecord &rec, int row, const QString &prefix) {
    PanelTag t;
    const QString &remark = rec.Remark;
    // Only the first occurrence of "[" + prefix is used.
    const qsizetype open = remark.indexOf(QLatin1Char('[') + prefix);
    if (open < 0) return t;
    const qsizetype close = remark.indexOf(QLatin1Char(']'), open + 1);
    if (close < 0) return t;
    // Example: "[ST0101] …" gives inner "ST0101".
    const QString inner = remark.mid(open + 1, close - open - 1);
    t.Tag = cutTo(inner, PanelTag::kTagCap);
    t.Row = row;
    if (isRoleTag(inner)) {
        t.Key = PanelTag::kNoKey;
    } else {
        // Example: "ST0101" skips 2 and gives key 101, "F12" skips 1 and gives 12. Text that
        // cannot be read as a number gives `kNoKey`.
        const int skip = (prefix == QLatin1String("F") || prefix == QLatin1String("P")) ? 1 : 2;
        // The number stands alone: a blank or control character next to it makes no number.
        const QString number = inner.mid(skip);
        bool ok = false;
        // " 12" trims differently from itself, so `ok` stays false and the key becomes `kNoKey`.
        const int key = trimText(number) == number ? toIntOr(number, 0, &ok) : 0;
        t.Key = ok ? key : PanelTag::kNoKey;
    }
    return t;
}

}  // namespace

PanelTag GetPanelTag(const TextGrid &sgApp_RegLib, int row, const QString &prefix) {
    RegisterRecord rec;
    if (!GetRegByNo(sgApp_RegLib, row, &rec)) return {};
    return tagOfRecord(rec, row, prefix);
}

PanelTag GetManualTag(const TextGrid &sgApp_RegLib, int row, const QString &prefix) {
    PanelTag none;
    none.Key = PanelTag::kNoKey;
    RegisterRecord rec;
    if (!GetRegByNo(sgApp_RegLib, row, &rec)) return none;
    // A role tag anywhere in the remark rejects the register for every prefix.
    for (const char *role : {"[FRSVD]", "[STAL]", "[PRG1]", "[PRG2]"})
        if (rec.Remark.contains(QLatin1String(role))) return none;
    const PanelTag t = tagOfRecord(rec, row, prefix);
    // With no tag the result has an empty Tag and Key `kNoKey`, which `CollectPanelTags` drops.
    return t.Tag.isEmpty() ? none : t;
}

bool SortPanelTags(std::vector<PanelTag> &entries, int n) {
    // The limit is checked before n is clamped to the list size, so n = 300 fails even for a
    // shorter list.
    if (n > kPanelTagSortMax) return false;
    n = std::min<int>(n, int(entries.size()));
    if (n < 2) return true;
    // A stable sort keeps library order among equal keys, for example several `kNoKey` role tags,
    // which all go after the numbered ones.
    std::stable_sort(entries.begin(), entries.begin() + n,
                     [](const PanelTag &a, const PanelTag &b) { return a.Key < b.Key; });
    return true;
}

bool CollectPanelTags(const TextGrid &sgApp_RegLib, const QString &prefix, TagReader read, bool sort,
                      const QString &name, Progress *progress, std::vector<PanelTag> *out, QString *error) {
    out->clear();
    // Row 0 is skipped as the heading; a grid with one row or none gives an empty list.
    const int n = sgApp_RegLib.rows() - 1;
    if (progress) progress->BeginProgress(n);
    for (int r = 1; r <= n; ++r) {
        PanelTag t = read(sgApp_RegLib, r, prefix);
        if (!t.Tag.isEmpty()) {
            // Checked before the push, so at most 2049 entries are kept and the 2050th tagged
            // register fails.
            if (int(out->size()) >= kPanelTagListMax) {
                if (error)
                    *error = name + QStringLiteral("的项数超过") + QString::number(kPanelTagListMax) +
                             QStringLiteral("，生成中止");
                return false;
            }
            out->push_back(std::move(t));
        }
        if (progress) progress->SetProgress(r);
    }
    // The whole list is sorted, so more than 257 entries fail here with sort on.
    if (sort && !SortPanelTags(*out, int(out->size()))) {
        if (error)
            *error = name + QStringLiteral("的项数超过") + QString::number(kPanelTagSortMax) +
                     QStringLiteral("，无法排序，生成中止");
        return false;
    }
    return true;
}

}  // namespace kel
