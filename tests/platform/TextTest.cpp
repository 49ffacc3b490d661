/*
 * Tests the text helpers used for GBK settings and displays: conversion and byte counts, cutting
 * to a byte capacity without splitting a character, padding, number formatting and parsing,
 * truncating a double to int, and trimming. Each table-driven test reports the input that failed.
 */
#include "Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kel;

namespace {
QString u(const char *utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TEST(Text, GbkCodecIsPresent) {
    // Every later check depends on the codec, so the test stops here if it is missing.
    ASSERT_TRUE(gbkAvailable()) << "the GBK codec is missing: every Chinese text would be garbled";
    EXPECT_EQ(toGbk(u("从机")), QByteArray::fromHex("b4d3bbfa"));
    EXPECT_EQ(fromGbk(QByteArray::fromHex("d5bebac5")), u("站号"));
    // In GBK, ASCII takes 1 byte and each of these Chinese characters 2, so 1+2+2+1 = 6.
    EXPECT_EQ(gbkLength(u("a从机b")), 6);
}

// Capacity counts GBK bytes: with 3 bytes "从机" keeps only "从", as the second character would need
// 4. Zero or a negative capacity gives empty text, and gbkCut and cutTo must agree, one as bytes
// and one as text.
TEST(Text, GbkCutNeverSplitsACharacter) {
    struct Case {
        const char *text;
        int capacity;
        const char *expected;
    } cases[] = {
        {"abc", 2, "ab"},      {"abc", 5, "abc"},  {"abc", 0, ""},       {"abc", -1, ""},
        {"从机", 3, "从"},     {"从机", 4, "从机"}, {"从", 1, ""},       {"a从机", 2, "a"},
        {"a从机", 3, "a从"},   {"", 4, ""},         {"站号1", 5, "站号1"}, {"ab站", 3, "ab"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gbkCut(u(c.text), c.capacity), toGbk(u(c.expected))) << c.text << " / " << c.capacity;
        EXPECT_EQ(cutTo(u(c.text), c.capacity), u(c.expected)) << c.text << " / " << c.capacity;
    }
}

// Values are cut toward zero, values beyond 32 bits clamp to INT32_MIN or INT32_MAX, and NaN gives
// 0.
TEST(Text, IntegerOfAnEditValueIsTruncatedAndSaturated) {
    const std::pair<double, int> cases[] = {
        {2.9, 2},           {-2.9, -2},          {0.0, 0},           {2147483646.5, 2147483646},
        {3e9, INT32_MAX},   {-3e9, INT32_MIN},   {1e300, INT32_MAX}, {std::nan(""), 0},
        {-2147483648.0, INT32_MIN},
    };
    for (auto [v, expected] : cases) EXPECT_EQ(truncToInt(v), expected) << v;
}

// Width counts GBK bytes: "从" takes 2, so width 5 adds 3 spaces, in front unless the third
// argument puts them behind. Longer text is returned whole.
TEST(Text, PadCountsGbkBytesAndNeverCuts) {
    EXPECT_EQ(padGbk(u("从"), 5), u("   从"));
    EXPECT_EQ(padGbk(u("从"), 5, true), u("从   "));
    EXPECT_EQ(padGbk(u("ab"), 5), u("   ab"));
    EXPECT_EQ(padGbk(u("abcdef"), 3), u("abcdef"));
    EXPECT_EQ(padGbk(u("从机"), 4), u("从机"));
}

// At most 15 significant digits, so 1/3 gives 0.333333333333333. Plain form covers 0.0001 up to 15
// integer digits, and exponent form outside it uses a capital E with no plus sign or leading
// zeros. Negative zero prints as 0.
TEST(Text, FormatGeneral) {
    struct Case {
        double v;
        const char *text;
    } cases[] = {
        {3000, "3000"},
        {-0.5, "-0.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {1e15, "1E15"},
        {1e-5, "1E-5"},
        {0.0001, "0.0001"},
        {2.5e-7, "2.5E-7"},
        {123456789012345678.0, "1.23456789012346E17"},
        {123456789012345.0, "123456789012345"},
        {-1e20, "-1E20"},
        {0, "0"},
        {-0.0, "0"},
        {100, "100"},
        {1.5, "1.5"},
        {2.0 / 3.0, "0.666666666666667"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Case &c : cases) EXPECT_EQ(formatG(c.v), QString::fromLatin1(c.text)) << c.text;
}

// Only blanks and control characters are trimmed, so the ideographic space U+3000 stays.
TEST(Text, TrimRemovesBlanksAndControlsButNotIdeographicSpace) {
    EXPECT_EQ(trimText(u(" \t a b \r\n")), u("a b"));
    EXPECT_EQ(trimText(u("\x01x\x1f")), u("x"));
    EXPECT_EQ(trimText(u("\u3000x\u3000")), u("\u3000x\u3000"));
    EXPECT_EQ(trimText(u("  ")), QString());
}

// The whole trimmed text must be a number, or the default comes back with ok false. Each case
// presets ok to the opposite value, proving the call writes it. Integers must be decimal and fit
// 32 bits; doubles take a point and an exponent but no comma, and inf, nan and overflow such as
// 1e999 are refused.
TEST(Text, NumberParsing) {
    struct IntCase {
        const char *text;
        bool ok;
        int value;
    } ints[] = {
        {" 42 ", true, 42},     {"-7", true, -7},         {"+5", true, 5},
        {"4 2", false, 99},     {"", false, 99},          {"12abc", false, 99},
        {"2147483647", true, 2147483647}, {"2147483648", false, 99}, {"-2147483648", true, -2147483647 - 1},
        {"1.0", false, 99},
    };
    for (const IntCase &c : ints) {
        bool ok = !c.ok;
        EXPECT_EQ(toIntOr(u(c.text), 99, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    struct DoubleCase {
        const char *text;
        bool ok;
        double value;
    } doubles[] = {
        {"1.5", true, 1.5},   {" -0.25 ", true, -0.25}, {"1e3", true, 1000}, {"2.5E-2", true, 0.025},
        {".5", true, 0.5},    {"5.", true, 5},          {"1,5", false, -1},  {"abc", false, -1},
        {"inf", false, -1},   {"nan", false, -1},       {"", false, -1},     {"1e", false, -1},
        {"1e999", false, -1},
    };
    for (const DoubleCase &c : doubles) {
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(toDoubleOr(u(c.text), -1, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}
