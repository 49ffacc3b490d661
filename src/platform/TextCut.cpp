#include "TextCut.h"

#include "Text.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>

namespace kel {

namespace {

// A decimal number standing on its own: not part of a word or of a
// hexadecimal text ("0x1F", "FF12", "No.65535" keeps its 65535).
const QRegularExpression &numberPattern() {
    static const QRegularExpression re(
        QStringLiteral(R"((?<![0-9A-Za-z_])[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?(?![0-9A-Za-z_]))"));
    return re;
}

// A number as its significant digits and the power of ten of the first one:
// value = 0.d1d2d3… × 10^(exp10 + 1).
struct Digits {
    bool negative = false;
    QString digits;        // no leading or trailing zeros; empty for zero
    int exp10 = 0;
    QChar mark = u'E';     // the exponent letter of the text
};

Digits parse(const QString &token) {
    Digits n;
    QString m = token;
    if (m.startsWith(u'-') || m.startsWith(u'+')) {
        n.negative = m.front() == u'-';
        m.remove(0, 1);
    }
    int exponent = 0;
    const qsizetype e = m.indexOf(QRegularExpression(QStringLiteral("[eE]")));
    if (e >= 0) {
        n.mark = m[e];
        exponent = std::clamp(m.mid(e + 1).toInt(), -9999, 9999);   // only very long exponents fail to parse
        m.truncate(e);
    }
    const qsizetype dot = m.indexOf(u'.');
    int intDigits = int(dot < 0 ? m.size() : dot);
    QString all = m;
    all.remove(u'.');
    qsizetype lead = 0;
    while (lead < all.size() && all[lead] == u'0') ++lead;
    all.remove(0, lead);
    intDigits -= int(lead);
    while (!all.isEmpty() && all.back() == u'0') all.chop(1);
    n.digits = all;
    n.exp10 = intDigits - 1 + exponent;
    return n;
}

// The first k digits in plain form with the first digit at 10^exp10; empty
// when that would need zeros in place of dropped integer digits.
QString plainDigits(const QString &d, int exp10, bool dropped) {
    if (exp10 > 24 || exp10 < -24) return {};
    if (exp10 < 0) return QStringLiteral("0.") + QString(-exp10 - 1, u'0') + d;
    const int intLen = exp10 + 1;
    if (d.size() >= intLen) {
        const QString frac = d.mid(intLen);
        return d.left(intLen) + (frac.isEmpty() ? QString() : QStringLiteral(".") + frac);
    }
    if (dropped) return {};
    return d + QString(intLen - d.size(), u'0');
}

// Every shorter form of a number, from the most digits to the fewest: per
// digit count the plain form, then (for the gauges) the unit form, then the
// exponent form.
QStringList shorterForms(const QString &token, NumberForm form) {
    const Digits n = parse(token);
    if (n.digits.isEmpty()) return {QStringLiteral("0")};
    const QString sign = n.negative ? QStringLiteral("-") : QString();
    QStringList out;
    for (qsizetype k = n.digits.size(); k >= 1; --k) {
        const QString d = n.digits.left(k);
        const bool dropped = k < n.digits.size();
        const QString tail = dropped ? kCutMark : QString();
        const QString plain = plainDigits(d, n.exp10, dropped);
        if (!plain.isEmpty()) out << sign + plain + tail;
        if (form == NumberForm::UnitPrefix) {
            static const QString units = QStringLiteral("pnµm kMGT");   // 10^-12 .. 10^12 in steps of 1000
            const int group = n.exp10 >= 0 ? n.exp10 / 3 : -((-n.exp10 + 2) / 3);
            if (group != 0 && group >= -4 && group <= 4) {
                const QString mantissa = plainDigits(d, n.exp10 - 3 * group, dropped);
                if (!mantissa.isEmpty()) out << sign + mantissa + units[group + 4] + tail;
            }
        }
        const QString mantissa = d.left(1) + (k > 1 ? QStringLiteral(".") + d.mid(1) : QString());
        out << sign + mantissa + n.mark + QString::number(n.exp10) + tail;
    }
    return out;
}

// The longest n such that the first n characters and "…" fit; -1 when not
// even "…" does. A surrogate pair is never split.
qsizetype fittingPrefix(const QString &text, const TextFits &fits) {
    if (!fits(kCutMark)) return -1;
    qsizetype lo = 0, hi = text.size() - 1;   // text itself does not fit
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fits(text.left(mid) + kCutMark)) lo = mid;
        else hi = mid - 1;
    }
    if (lo > 0 && text[lo - 1].isHighSurrogate()) --lo;
    return lo;
}

}  // namespace

QString cutToFit(const QString &text, const TextFits &fits, NumberForm form) {
    // One character is never traded for "…": it would say no more.
    if (text.size() <= 1 || fits(text)) return text;
    const qsizetype n = fittingPrefix(text, fits);
    if (n < 0) return {};
    if (form != NumberForm::Plain) {
        auto it = numberPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const qsizetype s = m.capturedStart(), e = m.capturedEnd();
            if (s > n) break;
            if (e <= n) continue;
            // The cut falls inside this number (or just before it): shorten
            // the number instead.
            const QString head = text.left(s);
            const bool restDropped = e < text.size();
            for (const QString &f : shorterForms(m.captured(), form)) {
                QString t = head + f;
                if (restDropped && !f.endsWith(kCutMark)) t += kCutMark;
                if (fits(t)) return t;
            }
            return head + kCutMark;
        }
    }
    return text.left(n) + kCutMark;
}

QString cutNumberToFit(double v, const TextFits &fits, NumberForm form) { return cutToFit(formatG(v), fits, form); }

}  // namespace kel
