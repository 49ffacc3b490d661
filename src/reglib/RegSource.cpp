#include "RegSource.h"

#include "Text.h"

namespace kel {

namespace {

// Position of the n-th comma of t (n from 1); -1 when t has fewer.
qsizetype nthComma(const QString &t, int n) {
    qsizetype p = -1;
    for (int k = 0; k < n; ++k) {
        p = t.indexOf(QLatin1Char(','), p + 1);
        if (p < 0) return -1;
    }
    return p;
}

// "[P" (or another opening) up to the next "]", brackets included, and one
// blank; empty when the remark has no such tag or it is not closed.
QString remarkTag(const QString &remark, QLatin1String open) {
    const qsizetype i = remark.indexOf(open);
    if (i < 0) return {};
    const qsizetype j = remark.indexOf(QLatin1Char(']'), i + 1);
    if (j < 0) return {};
    return remark.mid(i, j - i + 1) + QLatin1Char(' ');
}

}  // namespace

int BraceFieldCommas(const QString &t) {
    const qsizetype open = t.indexOf(QLatin1Char('{'));
    const qsizetype close = t.indexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || open > close) return 0;
    // Counted in bytes of the GBK text; a comma byte is never part of a
    // double-byte character.
    const QByteArray bytes = toGbk(t);
    const int from = gbkLength(t.left(open));
    const int length = gbkLength(t.left(close)) + 1;
    return int(bytes.mid(from, length).count(','));
}

RegSourceEntry ParseRegSourceLine(const QString &line) {
    RegSourceEntry e;
    const QString t = trimText(line);
    if (t.isEmpty() || t.startsWith(QLatin1String("//")) || t.startsWith(QLatin1String("/*"))) return e;
    const qsizetype pb = t.indexOf(QLatin1Char('{'));
    const qsizetype pc = t.indexOf(QLatin1String("*)"));
    const qsizetype ps = t.indexOf(QLatin1String("sizeof"));
    const qsizetype pe = t.indexOf(QLatin1Char('}'));
    if (pb < 0 || pc < 0 || ps < 0 || pe < 0 || !(pb < pc && pc < ps && ps < pe)) return e;
    const int commas = BraceFieldCommas(t);
    if (commas != 3 && commas != 7) return e;

    const qsizetype c1 = nthComma(t, 1), c2 = nthComma(t, 2), c3 = nthComma(t, 3), last = nthComma(t, commas);
    if (c1 < 0 || c2 < 0 || c3 < 0 || last < 0) return e;

    // Field 1: the variable after its cast, without what stands up to its "&".
    QString name;
    const qsizetype nameFrom = pc + 2;
    if (c1 > nameFrom) name = t.mid(nameFrom, c1 - nameFrom);
    name = trimText(name);
    const qsizetype amp = name.indexOf(QLatin1Char('&'));
    if (amp >= 0) name = trimText(name.mid(amp + 1));

    e.kind = commas == 3 ? RegEntryKind::Short : RegEntryKind::Long;
    e.name = name;
    e.watchMode = trimText(t.mid(c2 + 1, c3 - c2 - 1));

    // The comment behind the entry's last comma: unit;group;alias;remark.
    const qsizetype cm = t.indexOf(QLatin1String("//"), last + 1);
    if (cm >= 0) {
        const QStringList parts = trimText(t.mid(cm + 2)).split(QLatin1Char(';'));
        const qsizetype semicolons = parts.size() - 1;
        if (semicolons >= 1) e.unit = trimText(parts[0]);
        if (semicolons >= 2) {
            e.group = trimText(parts[1]);
            e.alias = trimText(parts[2]);
        }
        if (semicolons >= 3) e.remark = trimText(parts.mid(3).join(QLatin1Char(';')));
    }
    if (e.alias.isEmpty()) e.alias = e.name;
    e.alias = remarkTag(e.remark, QLatin1String("[F")) + remarkTag(e.remark, QLatin1String("[ST")) +
              remarkTag(e.remark, QLatin1String("[P")) + e.alias;
    return e;
}

RegisterRecord RecordFromEntry(const RegSourceEntry &e, int32_t index, int32_t virtualAddress) {
    RegisterRecord r;
    r.Index = index;
    r.VirtualAddress = virtualAddress;
    r.Name = cutTo(e.name, RegisterRecord::kNameCap);
    r.Alias = cutTo(e.alias, RegisterRecord::kAliasCap);
    r.WatchMode = cutTo(e.watchMode, RegisterRecord::kWatchModeCap);
    r.Unit = cutTo(e.unit, RegisterRecord::kUnitCap);
    r.Group = cutTo(e.group, RegisterRecord::kGroupCap);
    r.Remark = cutTo(e.remark, RegisterRecord::kRemarkCap);
    return r;
}

}  // namespace kel
