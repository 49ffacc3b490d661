#pragma once
// Text helpers: GBK code page, byte-counted widths, general number format.

#include <QByteArray>
#include <QString>

namespace kel {

bool gbkAvailable();                        // the "GBK" codec exists
QByteArray toGbk(const QString &text);
QString fromGbk(const QByteArray &bytes);
QString fromGbk(const char *data, int len);
int gbkLength(const QString &text);         // length in GBK bytes

// The first bytes of text in GBK that fit capacity, never splitting a
// double-byte character.
QByteArray gbkCut(const QString &text, int capacity);

// "%5S" (width 5, right-aligned, padded on the left) and "%-5S" (left-aligned):
// width counted in GBK bytes, never cut.
QString padGbk(const QString &text, int width, bool leftAlign = false);

// General floating-point text: shortest form with up to 15 significant digits,
// no trailing zeros, exponent only where needed (3000 -> "3000", -0.5 -> "-0.5").
QString formatG(double v);

// Removes leading and trailing blanks and control characters (code <= 0x20);
// U+3000 is kept.
QString trimText(const QString &s);

// Parses a trimmed decimal integer / floating-point text; ok=false on bad text.
int toIntOr(const QString &s, int def, bool *ok = nullptr);
double toDoubleOr(const QString &s, double def, bool *ok = nullptr);

}  // namespace kel
