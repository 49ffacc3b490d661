// The tidied register-source lines of the source export.

#include "RegSource.h"

#include "Text.h"

namespace kel {

namespace {

// Padded with blanks on the right to n GBK bytes; a longer text stays whole.
QString F(const QString &s, int n) { return padGbk(s, n, true); }

// A comment line holding "-[" before "]-", or 【 before 】, counts as the caption row and is
// replaced by titleLine.
bool isHeaderComment(const QString &t) {
    if (!t.startsWith(QLatin1String("//"))) return false;
    qsizetype a = t.indexOf(QLatin1String("-[")), b = t.indexOf(QLatin1String("]-"));
    if (a >= 0 && b >= 0 && a < b) return true;
    a = t.indexOf(QChar(0x3010));   // 【
    b = t.indexOf(QChar(0x3011));   // 】
    return a >= 0 && b >= 0 && a < b;
}

// Lite captions keep only the address, write hook, unit, class, alias and remarks columns, as the
// lite register lines do.
QString titleLine(bool lite) {
    QString s = QStringLiteral("//  ") + F(QStringLiteral("[Register Addr]"), 51);
    if (!lite)
        s += F(QStringLiteral("[Register Size]"), 51) + F(QStringLiteral("[Watch Mode]"), 11) +
             F(QStringLiteral("[EEPROM Addr]"), 16) + F(QStringLiteral("[Minimum]"), 43) +
             F(QStringLiteral("[Default]"), 40) + F(QStringLiteral("[Maximum]"), 40);
    return s + F(QStringLiteral("[Write Hook]"), 31) + QStringLiteral("      ") + F(QStringLiteral("[Unit]"), 11) +
           F(QStringLiteral("[Class]"), 21) + F(QStringLiteral("[Alias]"), 51) + QStringLiteral("-[Remarks]-");
}

// An out-of-range i gives an empty string and a blank line comes back untouched. A register line
// is split into fields and padded into columns, and any line not matching the pattern is returned
// unchanged.
QString formatLine(const QStringList &lines, int i, int32_t &counter, bool genEepromAddr, bool lite) {
    if (i < 0 || i >= lines.size()) return {};
    const QString &line = lines[i];
    const QString t = trimText(line);
    if (t.isEmpty()) return line;
    if (isHeaderComment(t)) return titleLine(lite);

    const qsizetype a = t.indexOf(QLatin1String("{(")), b = t.indexOf(QLatin1String("*)")),
                    c = t.indexOf(QLatin1String("sizeof(")), d = t.indexOf(QLatin1String("},"));
    // A register line must hold "{(", "*)", "sizeof(" and "}," in that order. Commented-out lines
    // pass too, since t keeps its leading "//".
    if (a < 0 || b < 0 || c < 0 || d < 0 || !(a < b && b < c && c < d)) return line;
    const int commas = BraceFieldCommas(t);
    // Three commas make a short entry of four fields and seven make a long entry of eight; any
    // other count leaves the line as it is.
    if (commas != 3 && commas != 7) return line;
    const bool isLong = commas == 7;
    const QString prefix = t.startsWith(QLatin1String("//")) ? QStringLiteral("//  {") : QStringLiteral("    {");

    // Fields in turn, each up to its separator; a missing separator gives an
    // empty field and takes nothing away.
    QString rest = t.mid(a + 1);
    auto take = [&rest](QLatin1String sep) {
        const qsizetype k = rest.indexOf(sep);
        if (k < 0) return QString();
        const QString field = trimText(rest.left(k));
        rest = rest.mid(k + sep.size());
        return field;
    };
    const int n = isLong ? 8 : 4;
    QString f[9];
    // rest starts at the "(" of "{(", so f[1] holds the cast text, and f[0] stays unused so that
    // f[k] is field k. The last field ends at "}," for long entries and at "}" for short ones.
    for (int k = 1; k < n; ++k) f[k] = take(QLatin1String(","));
    f[n] = take(isLong ? QLatin1String("},") : QLatin1String("}"));

    QString unit, cls, alias, remarks;
    const qsizetype cm = rest.indexOf(QLatin1String("//"));
    if (cm >= 0) {
        // The trailing comment reads unit;class;alias;remarks. The unit needs one semicolon and
        // class and alias need two, while remarks take everything after the third with their own
        // semicolons joined back, so "mA;Drive;Cur;a;b" gives remarks "a;b".
        const QStringList parts = trimText(rest.mid(cm + 2)).split(QLatin1Char(';'));
        const qsizetype semicolons = parts.size() - 1;
        if (semicolons >= 1) unit = trimText(parts[0]);
        if (semicolons >= 2) {
            cls = trimText(parts[1]);
            alias = trimText(parts[2]);
        }
        if (semicolons >= 3) remarks = trimText(parts.mid(3).join(QLatin1Char(';')));
    }

    if (!isLong) {
        if (f[4] == QLatin1String("0")) f[4] = QStringLiteral("RDNULL");
    } else {
        if (f[4] == QLatin1String("0")) f[4] = QStringLiteral("NO_EEP");
        if (f[8] == QLatin1String("0")) f[8] = QStringLiteral("WRNULL");
        // The counter advances for every long entry, even when no address is generated. A counter
        // of 4 becomes 5 and, with genEepromAddr, field 4 becomes "(5 *4)" or "(5 *NO_EEP)".
        ++counter;
        if (genEepromAddr) {
            const bool noEep = f[4] == QLatin1String("NO_EEP") || f[4].indexOf(QLatin1String("NO_EEP")) > 0 ||
                               f[4].indexOf(QLatin1String("*0")) > 0;
            f[4] = QLatin1Char('(') + QString::number(counter) +
                   (noEep ? QStringLiteral(" *NO_EEP)") : QStringLiteral(" *4)"));
        }
    }

    const QString tail = QStringLiteral("},  // ") + F(unit, 10) + QLatin1Char(';') + F(cls, 20) + QLatin1Char(';') +
                         F(alias, 50) + QLatin1Char(';') + remarks;
    const QChar comma = QLatin1Char(',');
    if (!isLong)
        return prefix + F(f[1], 50) + comma + F(f[2], 50) + comma + F(f[3], 10) + comma + F(f[4], 30) + tail;
    // The lite layout keeps only the address and the write hook of a long entry; short entries are
    // laid out alike in both layouts.
    if (lite) return prefix + F(f[1], 50) + comma + F(f[8], 30) + tail;
    return prefix + F(f[1], 50) + comma + F(f[2], 50) + comma + F(f[3], 10) + comma + F(f[4], 15) + comma +
           F(f[5], 40) + comma + F(f[6], 40) + comma + F(f[7], 40) + comma + F(f[8], 30) + tail;
}

}  // namespace

QString FormatRegSourceLine(const QStringList &lines, int i, int32_t &eepromSlotCounter, bool genEepromAddr) {
    return formatLine(lines, i, eepromSlotCounter, genEepromAddr, false);
}

QString FormatLiteRegSourceLine(const QStringList &lines, int i, int32_t &eepromSlotCounter, bool genEepromAddr) {
    return formatLine(lines, i, eepromSlotCounter, genEepromAddr, true);
}

}  // namespace kel
