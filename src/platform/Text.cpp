/*
 * Converts between QString and the GBK code page, and measures, cuts and pads text by its GBK byte
 * count. It also formats doubles in a general form, trims blanks, builds local date-time stamps
 * and parses integers and floating-point numbers strictly. All GBK work on a thread goes through
 * one stateless encoder and decoder kept for that thread. gbkLength, gbkCut, cutTo and padGbk all
 * measure by encoding first, so their widths agree with the bytes toGbk produces. Both parsers
 * trim with trimText first, and on bad text they return the caller's default.
 */
#include "Text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kel {

namespace {

QStringEncoder &encoder() {
    // thread_local gives each thread its own converter, and Stateless keeps each encode call
    // independent of the previous one.
    thread_local QStringEncoder enc("GBK", QStringConverter::Flag::Stateless);
    return enc;
}

QStringDecoder &decoder() {
    thread_local QStringDecoder dec("GBK", QStringConverter::Flag::Stateless);
    return dec;
}

// A byte in 0x81..0xFE starts a double-byte GBK character; any other byte stands alone.
bool isGbkLeadByte(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Uses fresh converters and checks both directions.
bool gbkAvailable() { return QStringEncoder("GBK").isValid() && QStringDecoder("GBK").isValid(); }

QByteArray toGbk(const QString &text) {
    if (text.isEmpty()) return {};
    return encoder().encode(text);
}

QString fromGbk(const QByteArray &bytes) {
    if (bytes.isEmpty()) return {};
    return decoder().decode(bytes);
}

QString fromGbk(const char *data, int len) {
    if (!data || len <= 0) return {};
    return fromGbk(QByteArray(data, len));
}

// Encodes the whole text on every call.
int gbkLength(const QString &text) { return int(toGbk(text).size()); }

QByteArray gbkCut(const QString &text, int capacity) {
    if (capacity <= 0) return {};
    QByteArray b = toGbk(text);
    if (b.size() <= capacity) return b;
    int pos = 0;
    while (pos < b.size()) {
        // A lead byte with a following byte counts as 2, else 1, so a lone lead byte at the very
        // end counts as one.
        int len = (isGbkLeadByte(uint8_t(b[pos])) && pos + 1 < b.size()) ? 2 : 1;
        // Example: "A" followed by a double-byte character with capacity 2: "A" brings pos to 1,
        // then 1+2 > 2 stops the loop, and only "A" is kept.
        if (pos + len > capacity) break;
        pos += len;
    }
    return b.left(pos);
}

QString cutTo(const QString &text, int capacity) { return fromGbk(gbkCut(text, capacity)); }

QString padGbk(const QString &text, int width, bool leftAlign) {
    // Fill is counted in GBK bytes and each space is one GBK byte, so the result is exactly width
    // bytes long; longer text is returned uncut.
    int fill = width - gbkLength(text);
    if (fill <= 0) return text;
    QString blanks(fill, QLatin1Char(' '));
    return leftAlign ? text + blanks : blanks + text;
}

QString formatG(double v) {
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (v == 0) return QStringLiteral("0");

    // 15 significant digits, correctly rounded: "-d.dddddddddddddde+XX".
    char raw[40];
    // Gives one digit before the point and 14 after, which is 15 significant digits rounded by
    // snprintf.
    std::snprintf(raw, sizeof raw, "%.14e", v);
    std::string s(raw);
    bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    size_t ePos = s.find('e');
    int exponent = std::atoi(s.c_str() + ePos + 1);
    std::string digits;
    // Collects the mantissa digits without the point; the trailing-zero loop keeps at least one
    // digit.
    for (size_t i = 0; i < ePos; ++i)
        if (isDigit(s[i])) digits += s[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    // Examples: 1.5e20 gives digits "15" and exponent 20, so "1.5E20"; 0.001234 gives exponent -3,
    // so "0." + "00" + "1234"; 3000 gives digits "3" and exponent 3, padded to "3000"; 12.5 gives
    // intLen 2, so "12.5".
    if (exponent >= 15 || exponent < -4) {
        // Scientific: "1.5E20", "1E-5".
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        size_t intLen = size_t(exponent) + 1;
        if (digits.size() <= intLen) {
            out = digits + std::string(intLen - digits.size(), '0');
        } else {
            out = digits.substr(0, intLen) + "." + digits.substr(intLen);
        }
    }
    // -0.0 never gets here, because it compares equal to 0 above and returns "0".
    if (negative) out.insert(0, 1, '-');
    return QString::fromLatin1(out.c_str());
}

QString trimText(const QString &s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20) ++b;
    while (e > b && s[e - 1].unicode() <= 0x20) --e;
    return s.mid(b, e - b);
}

QString dateTimeText(const QDateTime &when) {
    const QLocale l = QLocale::system();
    // The long time format without its time-zone part ("t" outside quotes).
    const QString f = l.timeFormat(QLocale::LongFormat);
    QString timeFormat;
    bool quoted = false;
    for (QChar ch : f) {
        if (ch == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && ch == QLatin1Char('t')) continue;
        timeFormat += ch;
    }
    // simplified() removes the blanks left behind where a "t" was dropped, e.g. "HH:mm:ss t"
    // becomes "HH:mm:ss".
    return l.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           l.toString(when.time(), timeFormat.simplified());
}

QString fileDateTimeText(const QString &path) {
    const QFileInfo fi(path);
    if (!fi.exists()) return {};
    const QDateTime dt = fi.lastModified();
    // Unlike dateTimeText, the time is always the fixed 24-hour pattern, not the locale's.
    return QLocale::system().toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           dt.time().toString(QStringLiteral("HH:mm:ss"));
}

int truncToInt(double v) {
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    v = std::trunc(v);
    // Clamping before the cast keeps it in range, since converting an out-of-range double to int
    // is undefined.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int(-2147483647 - 1);
    return int(v);
}

int toIntOr(const QString &s, int def, bool *ok) {
    const QByteArray t = trimText(s).toLatin1();
    const char *p = t.constData();
    const char *end = p + t.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Text that is empty or only a sign has no digits and is bad.
    bool good = p < end;
    long long v = 0;
    for (; good && p < end; ++p) {
        if (!isDigit(*p)) {
            good = false;
            break;
        }
        v = v * 10 + (*p - '0');
        // The loop stops once the value passes 2147483648, so the long long cannot overflow.
        // 2147483648 itself is allowed here so that "-2147483648" parses to INT_MIN; the range
        // check below rejects "+2147483648".
        if (v > 2147483648LL) good = false;
    }
    if (negative) v = -v;
    if (good && (v < -2147483648LL || v > 2147483647LL)) good = false;
    if (ok) *ok = good;
    return good ? int(v) : def;
}

double toDoubleOr(const QString &s, double def, bool *ok) {
    // Sign, digits with at most one '.', at least one digit, optional exponent.
    const QByteArray t = trimText(s).toLatin1();
    const char *p = t.constData();
    const char *end = p + t.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // The sign is stripped before from_chars, which does not accept a leading '+', and it is
    // applied to the result afterwards.
    const char *numStart = p;
    int mantissaDigits = 0;
    bool seenPoint = false;
    for (; p < end; ++p) {
        if (isDigit(*p)) ++mantissaDigits;
        else if (*p == '.' && !seenPoint) seenPoint = true;
        else break;
    }
    bool good = mantissaDigits > 0;
    if (good && p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        int expDigits = 0;
        for (; p < end && isDigit(*p); ++p) ++expDigits;
        good = expDigits > 0;
    }
    good = good && p == end;
    double v = 0;
    if (good) {
        std::string text(numStart, end);
        // ".5" becomes "0.5".
        if (text[0] == '.') text.insert(0, 1, '0');
        auto res = std::from_chars(text.data(), text.data() + text.size(), v);
        // Text such as "1e999" is out of range or not finite, and is therefore bad.
        good = res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(v);
        if (negative) v = -v;
    }
    if (ok) *ok = good;
    return good ? v : def;
}

}  // namespace kel
