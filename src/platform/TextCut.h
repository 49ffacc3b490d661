#pragma once
// Cutting a text to the room it is shown in without making a number lie.
//
// A text that fits is returned as it is. Otherwise it is cut at its end and
// ends in "…"; where the cut falls inside a decimal number, the number is
// not cut off mid-digit (1.23449999475976E-7 must not read as "1.2344…"):
// its mantissa is shortened and its magnitude kept, in the plain form while
// that keeps every integer digit, else with an exponent ("1.2344E-7…") or,
// for the gauges, a unit prefix ("250µ", "-2.14G…"). Digits are cut, not
// rounded, so the digits shown are the number's own; "…" follows wherever
// digits were dropped. When not even one digit of the number fits, the
// number is dropped whole ("…"). A text of one character is left whole.
//
// Width is the caller's affair (the fit predicate measures with the font of
// the place the text is drawn in), so this stays free of the GUI.

#include <QString>

#include <functional>

namespace kel {

using TextFits = std::function<bool(const QString &)>;

enum class NumberForm {
    Exponent,     // shortened numbers keep their exponent: 1.2344E-7…
    UnitPrefix,   // p n µ m k M G T before an exponent: 250µ, 123.4k…
    Plain,        // no number handling: the text is cut at its end
};

// The ellipsis that marks a cut.
inline const QString kCutMark = QStringLiteral("…");

// `text` as it fits, per the rules above.
QString cutToFit(const QString &text, const TextFits &fits, NumberForm form = NumberForm::Exponent);

// A number in general format (formatG) cut to fit.
QString cutNumberToFit(double v, const TextFits &fits, NumberForm form = NumberForm::Exponent);

}  // namespace kel
