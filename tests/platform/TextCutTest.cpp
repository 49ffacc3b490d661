// Cutting texts to their room: a number keeps its magnitude, dropped digits
// end in "…". Widths here are counted in characters.

#include "TextCut.h"

#include <gtest/gtest.h>

using namespace kel;

namespace {

TextFits chars(int n) {
    return [n](const QString &t) { return t.size() <= n; };
}

}  // namespace

TEST(TextCut, NumbersKeepTheirMagnitude) {
    const NumberForm E = NumberForm::Exponent, U = NumberForm::UnitPrefix, P = NumberForm::Plain;
    const struct {
        const char *text;
        int room;
        NumberForm form;
        const char *shown;
    } cases[] = {
        {"16.0025", 7, E, "16.0025"},                            // fits: as it is
        {"1.23449999475976E-7", 10, E, "1.2344E-7…"},            // mantissa cut, exponent kept
        {"1.23449999475976E-7", 10, P, "1.2344999…"},            // plain cutting, for texts that are no number
        {"1.19952230341732E-5", 9, E, "1.199E-5…"},
        {"-2147483648", 8, E, "-2.14E9…"},                       // no integer digit is dropped silently
        {"123.456789", 7, E, "123.45…"},                         // fraction digits go first, plain form kept
        {"0.00025", 6, E, "2.5E-4"},                             // shorter and exact: no "…"
        {"0.000", 2, E, "0"},
        {"-2147483648", 1, E, "…"},                              // not one digit fits
        {"-2147483648", 0, E, ""},
        // Gauges: a unit prefix before any digit is dropped.
        {"0.00025", 4, U, "250µ"},
        {"3000", 2, U, "3k"},
        {"-2147483648", 6, U, "-2.1G…"},
        {"999999", 5, U, "999k…"},
        {"-123456.7890625", 8, U, "-123456…"},                    // plain while the integer digits stay
        {"-123456.7890625", 7, U, "-123k…"},
        {"1.5E-20", 6, U, "1E-20…"},                             // beyond the prefixes: the exponent
        // Numbers inside a text: the cut never leaves a number without its exponent.
        {"D 1.23449999475976E-7", 11, E, "D 1.234E-7…"},
        {"No.12 范围：-1.17549435082229E-38 ～ 5", 20, E, "No.12 范围：-1.175E-38…"},
        {"12345678901 abc", 8, E, "1.23E10…"},
        {"No.12 范围：-1.17549435082229E-38 ～ 5", 12, E, "No.12 范围：…"},   // the number dropped whole
        // Hexadecimal and words are cut as text.
        {"H 0x12345678", 9, E, "H 0x1234…"},
        {"FFFF12345678", 6, E, "FFFF1…"},
        {"NAN", 2, E, "N…"},
        {"7", 0, E, "7"},                                        // one character stays
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.room));
        EXPECT_EQ(cutToFit(text, chars(c.room), c.form).toStdString(), c.shown);
    }
}

TEST(TextCut, NumbersFromValues) {
    EXPECT_EQ(cutNumberToFit(1.2345e-7, chars(8)), QStringLiteral("1.23E-7…"));
    EXPECT_EQ(cutNumberToFit(0.00025, chars(4), NumberForm::UnitPrefix), QStringLiteral("250µ"));
    EXPECT_EQ(cutNumberToFit(-0.5, chars(4)), QStringLiteral("-0.5"));
}
