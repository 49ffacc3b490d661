// The three generated files, byte for byte, from the fixture library.

#include "GenFixture.h"
#include "LogSink.h"
#include "Manual.h"
#include "PanelList.h"
#include "SinTab.h"

#include <QRegularExpression>

using namespace kel;
using namespace kel::gentest;

namespace {

// Each helper runs one writer through GenerateToBytes and returns the bytes. When error is given,
// a failure leaves its message there, and the tests then expect empty bytes. No progress object is
// passed.
QByteArray panelList(const TextGrid &lib, QString *error = nullptr) {
    return GenerateToBytes([&](GenWriter &out, QString *e) { return WritePanelList(out, lib, kStamp, kCaption, nullptr, e); },
                           error);
}

QByteArray manual(const TextGrid &lib, const TextGrid &alarms, bool edition340 = false, QString *error = nullptr) {
    const ManualInput in{QStringLiteral("驱动器A"), kStamp, edition340};
    return GenerateToBytes([&](GenWriter &out, QString *e) { return WriteManual(out, lib, alarms, in, nullptr, e); },
                           error);
}

QByteArray sinTab(int n, int q, Progress *progress = nullptr, QString *error = nullptr) {
    // n and q are given both as numbers and as their text.
    const SinTabInput in{n, q, QString::number(n), QString::number(q), kStamp};
    return GenerateToBytes([&](GenWriter &out, QString *e) { return WriteSinTab(out, in, progress, e); }, error);
}

}  // namespace

TEST(PanelListGolden, FixtureLibrary) {
    TextGrid lib;
    fillLibrary(lib, fixtureLibrary());
    const QByteArray got = panelList(lib);
    const QByteArray want = golden(QStringLiteral("Panel_List.h"));
    EXPECT_EQ(got, want) << firstDifference(got, want);
}

TEST(PanelListGolden, EmptyLibraryGivesTheFixedLinesAndCountZero) {
    TextGrid lib;
    fillLibrary(lib, {});
    const QByteArray got = panelList(lib);
    const QByteArray want = golden(QStringLiteral("Panel_List_empty.h"));
    EXPECT_EQ(got, want) << firstDifference(got, want);
}

TEST(PanelListGolden, MemberLines) {
    RegisterRecord rec = reg(QStringLiteral("速度"), QStringLiteral("REG_SET"), 16384, 2, QString());
    // The value is VirtualAddress + 1, so 16384 prints 16385; the line ends with the index 3 and
    // the alias.
    EXPECT_EQ(PanelListMemberLine({QStringLiteral("ST0005"), 5, 1}, 3, rec),
              QStringLiteral("    PL_ST0005 = 16385,              // 3 速度"));
    // The largest address plus one does not wrap.
    rec.VirtualAddress = 2147483647;
    // Both lines put the comment at column 36. The longer tag and number use up the padding,
    // leaving five spaces instead of fourteen.
    EXPECT_EQ(PanelListMemberLine({QStringLiteral("P123456789"), 5, 1}, 0, rec),
              QStringLiteral("    PL_P123456789 = 2147483648,     // 0 速度"));
}

// 258 alarm tags exceed the 257 sort limit: no bytes are produced, and the error names the group.
TEST(PanelListGolden, GroupBeyondItsLimitStops) {
    TextGrid lib;
    fillLibrary(lib, std::vector<RegisterRecord>(
                         258, reg(QStringLiteral("报警"), QStringLiteral("REG_SEE"), 1, 2, QStringLiteral("[ER1]"))));
    QString error;
    EXPECT_TRUE(panelList(lib, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("报警信息的项数超过257，无法排序，生成中止"));
}

TEST(ManualGolden, FixtureLibraryAndAlarmTexts) {
    TextGrid lib, alarms;
    fillLibrary(lib, fixtureLibrary());
    fillAlarms(alarms);
    const QByteArray got = manual(lib, alarms);
    const QByteArray want = golden(QStringLiteral("manual.txt"));
    EXPECT_EQ(got, want) << firstDifference(got, want);
}

TEST(ManualGolden, EarlierEditionBanners) {
    TextGrid lib, alarms;
    fillLibrary(lib, fixtureLibrary());
    fillAlarms(alarms);
    const QByteArray got = manual(lib, alarms, true);
    const QByteArray want = golden(QStringLiteral("manual_340.txt"));
    EXPECT_EQ(got, want) << firstDifference(got, want);
    const QStringList lines = textLines(got);
    // The earlier edition's banner lines are one character longer: 102 against 101 on the third
    // line, and 100 against 99 on the last.
    EXPECT_EQ(lines[2].size(), 102);
    EXPECT_EQ(lines.last().size(), 100);
    EXPECT_EQ(textLines(manual(lib, alarms))[2].size(), 101);
    EXPECT_EQ(textLines(manual(lib, alarms)).last().size(), 99);
}

TEST(ManualGolden, EmptyLibrary) {
    TextGrid lib, alarms(2, 4);
    fillLibrary(lib, {});
    const QByteArray got = manual(lib, alarms);
    const QByteArray want = golden(QStringLiteral("manual_empty.txt"));
    EXPECT_EQ(got, want) << firstDifference(got, want);
}

TEST(ManualGolden, LastParameterReservedLeavesTheTableOpen) {
    TextGrid lib, alarms(2, 4);
    fillLibrary(lib, {reg(QStringLiteral("增益"), QStringLiteral("REG_SET"), 1, 2, QStringLiteral("[P1]")),
                      reg(QStringLiteral("保留"), QStringLiteral("REG_RSV"), 2, 2, QStringLiteral("[P2]"))});
    const QStringList lines = textLines(manual(lib, alarms));
    // The gain parameter's row is numbered 0.
    const qsizetype row = lines.indexOf(QRegularExpression(QStringLiteral("   0   \\|增益 .*")));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(lines[row + 1].startsWith(QStringLiteral("       |    ")));   // the blank row
    EXPECT_EQ(lines[row + 2], QString());                                   // the legends follow
    EXPECT_EQ(lines[row + 3], QStringLiteral("   数据类型：U- 无符号定点数"));
    // The count includes the reserved parameter, giving 2.
    EXPECT_TRUE(lines.contains(QStringLiteral("四、所有参数：共2项")));
}

TEST(ManualGolden, SectionBeyondItsLimitStops) {
    TextGrid lib, alarms(2, 4);
    fillLibrary(lib, std::vector<RegisterRecord>(
                         258, reg(QStringLiteral("状态"), QStringLiteral("REG_SEE"), 1, 2, QStringLiteral("[ST1]"))));
    QString error;
    EXPECT_TRUE(manual(lib, alarms, false, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("状态监视的项数超过257，无法排序，生成中止"));
}

TEST(ManualGolden, EffectCodesAndRemarkTail) {
    // Per the cases: the tail drops the first tag and one bracket pair straight after it, and a
    // remark without a closed first tag is kept whole. [RP] or [EI] in that second pair is the
    // timing code, but [TVP] is not. The scope code can come from the second pair ([.V.]) or a
    // later one ([SYS]).
    const struct {
        const char16_t *remark, *timing, *scope, *tail;
    } cases[] = {
        {u"[P1][RP] 说明", u"RP", u"", u" 说明"},
        {u"[P1][EI][RE][RP]", u"EI", u"", u"[RE][RP]"},
        {u"[P1][TVP][SYS][T..]", u"", u"SYS", u"[SYS][T..]"},
        {u"[P1][.V.][..P]", u"", u".V.", u"[..P]"},
        {u"[P1] 没有第二个", u"", u"", u" 没有第二个"},
        {u"无括号", u"", u"", u"无括号"},
        {u"[RE", u"", u"", u"[RE"},
    };
    for (const auto &c : cases) {
        const QString remark = QString::fromUtf16(c.remark);
        SCOPED_TRACE(remark.toStdString());
        EXPECT_EQ(ManualTimingCode(remark), QString::fromUtf16(c.timing));
        EXPECT_EQ(ManualScopeCode(remark), QString::fromUtf16(c.scope));
        EXPECT_EQ(ManualRemarkTail(remark), QString::fromUtf16(c.tail));
    }
}

TEST(SinTabGolden, Length40Q15) {
    const QByteArray got = sinTab(40, 15);
    const QByteArray want = golden(QStringLiteral("SinTab_40_Q15.h"));
    EXPECT_EQ(got, want) << firstDifference(got, want);
}

TEST(SinTabGolden, Length2048Q15) {
    RecordingProgress progress;
    const QStringList lines = textLines(sinTab(2048, 15, &progress));
    // 2048 entries at 16 per line make 128 table lines; with five header lines and the closing
    // brace that gives 134.
    ASSERT_EQ(lines.size(), 5 + 128 + 1);
    // The values match 32767·sin(j·π/4096) rounded, so j = 8 gives 201 and the last entry reaches
    // 32767.
    EXPECT_EQ(lines[5], QStringLiteral("     0,    25,    50,    75,   100,   125,   150,   175,   201,   226,   251,"
                                       "   276,   301,   326,   351,   376, \\"));
    EXPECT_TRUE(lines[132].endsWith(QStringLiteral(" 32767, \\")));
    EXPECT_EQ(lines[133], QStringLiteral("}"));
    // Progress begins with the 128 table lines and sets 0 to 127, one call each: 129 calls in all,
    // with no hide here.
    EXPECT_EQ(progress.calls.first(), QStringLiteral("begin 128"));
    EXPECT_EQ(progress.calls.last(), QStringLiteral("set 127"));
    EXPECT_EQ(progress.calls.size(), 129);
}

TEST(SinTabGolden, ShortAndOddLengths) {
    const struct {
        int n, q, tableLines;
    } cases[] = {{20, 15, 1}, {31, 15, 1}, {15, 15, 0}, {0, 15, 0}, {-20, 15, 0}, {32, 0, 2}, {16, -3, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        const QStringList lines = textLines(sinTab(c.n, c.q));
        ASSERT_EQ(lines.size(), 6 + c.tableLines);
        EXPECT_EQ(lines[4], QStringLiteral("#define SIN_COS_TABLE_%1 {\\").arg(c.n));
        EXPECT_EQ(lines.last(), QStringLiteral("}"));
        // With q zero or below, every entry is 0.
        if (c.q <= 0) {
            for (int j = 0; j < c.tableLines; ++j)
                EXPECT_EQ(lines[5 + j], QStringLiteral("     0,").repeated(16) + QStringLiteral(" \\"));
        }
    }
    int32_t v = 0;
    // Q31 at the last index stays inside the 32-bit range and is accepted.
    EXPECT_TRUE(SinTabValue(2047, 2048, 31, &v));
    EXPECT_GT(v, 2147483000);
}

TEST(SinTabGolden, ValueOutsideTheIntegerRangeStops) {
    // From Q32 up, the largest values no longer fit a signed 32-bit integer, so no bytes are
    // produced and the error names q.
    for (int q : {32, 40, 2000}) {
        SCOPED_TRACE(q);
        QString error;
        EXPECT_TRUE(sinTab(2048, q, nullptr, &error).isEmpty());
        EXPECT_EQ(error, QStringLiteral("SIN表的数值超出32位有符号整数范围(Q%1)，生成中止").arg(q));
    }
}
