#pragma once
// Text helpers: GBK code page, byte-counted widths, general number format.

#include <QByteArray>
#include <QString>

class QDateTime;

namespace kel {

bool gbkAvailable();                        // the "GBK" codec exists
QByteArray toGbk(const QString &text);
QString fromGbk(const QByteArray &bytes);
QString fromGbk(const char *data, int len);
int gbkLength(const QString &text);         // length in GBK bytes

// The first bytes of text in GBK that fit capacity, never splitting a
// double-byte character.
QByteArray gbkCut(const QString &text, int capacity);

// The same as text: what a text field of that many GBK bytes keeps.
QString cutTo(const QString &text, int capacity);

// "%5S" (width 5, right-aligned, padded on the left) and "%-5S" (left-aligned):
// width counted in GBK bytes, never cut.
QString padGbk(const QString &text, int width, bool leftAlign = false);

// General floating-point text: shortest form with up to 15 significant digits,
// no trailing zeros, exponent only where needed (3000 -> "3000", -0.5 -> "-0.5").
QString formatG(double v);

// Removes leading and trailing blanks and control characters (code <= 0x20);
// U+3000 is kept.
QString trimText(const QString &s);

// Date and time in the system's short date and long time formats (the long
// time without a time-zone name): the stamp of generated and backup files.
QString dateTimeText(const QDateTime &when);
// A file's last-write time: the system's short date and "HH:mm:ss"; empty
// when the file does not exist.
QString fileDateTimeText(const QString &path);

// A number as an int32: truncated toward zero, saturated at the int32
// limits, 0 for NaN (the value of an integer edit).
int truncToInt(double v);

// Parses a trimmed decimal integer / floating-point text; ok=false on bad text.
int toIntOr(const QString &s, int def, bool *ok = nullptr);
double toDoubleOr(const QString &s, double def, bool *ok = nullptr);

}  // namespace kel
