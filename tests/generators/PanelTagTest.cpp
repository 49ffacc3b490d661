// Numbering tags: parsing, the manual's exclusions, the stable sort and the
// list limits.

#include "GenFixture.h"
#include "LogSink.h"

#include <memory>

using namespace kel;
using namespace kel::gentest;

namespace {

// A working library whose register 1 carries `remark`.
std::unique_ptr<TextGrid> oneRegister(const QString &remark) {
    // A fresh grid for each case, holding only row 1.
    auto g = std::make_unique<TextGrid>();
    fillLibrary(*g, {reg(QStringLiteral("寄存器"), QStringLiteral("REG_SEE"), 0x10, 2, remark)});
    return g;
}

}  // namespace

// From the cases: the tag is the text between the first "[" plus prefix and the next "]", cut to
// 10 characters. The key is the tag's text after the prefix read as an integer, negative allowed,
// and 65535 when it is not a number. No closing bracket, or a different letter case, gives an
// empty tag with key 0 and row 0.
TEST(PanelTag, ParsesTheFirstTagOfTheSection) {
    const struct {
        const char16_t *remark;
        const char *prefix;
        const char16_t *tag;
        int key;
    } cases[] = {
        {u"[ST0101]", "ST", u"ST0101", 101},
        {u"说明[ST0005] 其它", "ST", u"ST0005", 5},
        {u"[STAL]", "ST", u"STAL", 65535},
        {u"[FRSVD]", "F", u"FRSVD", 65535},
        {u"[FTYD]", "F", u"FTYD", 65535},          // "[F" also matches other tags
        {u"[PRG1]", "P", u"PRG1", 65535},
        {u"[PRG2] [P0007]", "P", u"PRG2", 65535},  // only the first "[P" counts
        {u"[F01][F02]", "F", u"F01", 1},
        {u"[P0003][SYS]", "P", u"P0003", 3},
        {u"[ST000000007]", "ST", u"ST00000000", 7},  // cut to 10, key from the whole tag
        {u"[ER]", "ER", u"ER", 65535},
        {u"[ERR5]", "ER", u"ERR5", 65535},
        {u"[ST01 [x]", "ST", u"ST01 [x", 65535},
        {u"[ST7 ]", "ST", u"ST7 ", 65535},          // blanks make no number
        {u"[ST 7]", "ST", u"ST 7", 65535},
        {u"[P 12]", "P", u"P 12", 65535},
        {u"[ST-3]", "ST", u"ST-3", -3},
        {u"[ST12", "ST", u"", 0},                   // no closing bracket: no tag
        {u"[st0001]", "ST", u"", 0},                // case matters
        {u"[NSET] 文字", "P", u"", 0},
        {u"", "F", u"", 0},
    };
    for (const auto &c : cases) {
        const QString remark = QString::fromUtf16(c.remark);
        const PanelTag t = GetPanelTag(*oneRegister(remark), 1, QLatin1String(c.prefix));
        SCOPED_TRACE(remark.toStdString());
        EXPECT_EQ(t.Tag, QString::fromUtf16(c.tag));
        EXPECT_EQ(t.Key, c.key);
        EXPECT_EQ(t.Row, t.Tag.isEmpty() ? 0 : 1);
    }
    // Row 0 names no register, so the result is a default PanelTag.
    EXPECT_EQ(GetPanelTag(*oneRegister(QStringLiteral("[ST1]")), 0, kTagState), PanelTag{});
}

// A role tag such as STAL, PRG or FRSVD anywhere in the remark empties the manual tag, even when
// another prefix is asked for; FTYD is kept. Empty tags get key 65535.
TEST(PanelTag, ManualLeavesOutRoleTagsAndKeysEmptyEntries65535) {
    const struct {
        const char16_t *remark;
        const char *prefix;
        const char16_t *tag;
    } cases[] = {
        {u"[ST0001][STAL]", "ST", u""},
        {u"[P0001] [PRG2]", "P", u""},
        {u"[PRG1]", "P", u""},
        {u"[FRSVD]", "F", u""},
        {u"x[STAL]", "F", u""},
        {u"[F0101]", "F", u"F0101"},
        {u"[FTYD]", "F", u"FTYD"},
        {u"none", "P", u""},
    };
    for (const auto &c : cases) {
        const QString remark = QString::fromUtf16(c.remark);
        const PanelTag t = GetManualTag(*oneRegister(remark), 1, QLatin1String(c.prefix));
        SCOPED_TRACE(remark.toStdString());
        EXPECT_EQ(t.Tag, QString::fromUtf16(c.tag));
        if (t.Tag.isEmpty()) {
            EXPECT_EQ(t.Key, 65535);
        }
    }
}

TEST(PanelTag, SortIsAscendingAndStable) {
    // Rows are numbered 1 to n in input order, so Row shows where each tag came from.
    auto keys = [](std::initializer_list<int> k) {
        std::vector<PanelTag> v;
        int row = 1;
        for (int key : k) v.push_back({QStringLiteral("T"), key, row++});
        return v;
    };
    auto keysOf = [](const std::vector<PanelTag> &v) {
        std::vector<std::pair<int, int>> out;
        for (const auto &t : v) out.emplace_back(t.Key, t.Row);
        return out;
    };
    auto v = keys({30, 10, 20});
    EXPECT_TRUE(SortPanelTags(v, 3));
    EXPECT_EQ(keysOf(v), (std::vector<std::pair<int, int>>{{10, 2}, {20, 3}, {30, 1}}));
    v = keys({5, 3});
    EXPECT_TRUE(SortPanelTags(v, 2));
    EXPECT_EQ(keysOf(v), (std::vector<std::pair<int, int>>{{3, 2}, {5, 1}}));
    v = keys({65535, 2, 10, 2});
    EXPECT_TRUE(SortPanelTags(v, 4));
    // The two equal keys of 2 keep their input order, rows 2 then 4.
    EXPECT_EQ(keysOf(v), (std::vector<std::pair<int, int>>{{2, 2}, {2, 4}, {10, 3}, {65535, 1}}));
    v = keys({9, 1, 0});   // only the first n
    EXPECT_TRUE(SortPanelTags(v, 2));
    // Only the first n are sorted; key 0 at the end stays there.
    EXPECT_EQ(keysOf(v), (std::vector<std::pair<int, int>>{{1, 2}, {9, 1}, {0, 3}}));
    v = keys({9, 1});
    EXPECT_TRUE(SortPanelTags(v, 1));
    EXPECT_EQ(keysOf(v), (std::vector<std::pair<int, int>>{{9, 1}, {1, 2}}));

    std::vector<PanelTag> big(258, PanelTag{QStringLiteral("T"), 1, 1});
    big.front().Key = 2;
    // 258 entries are refused and the vector is left as it was; 257 is the largest count that is
    // sorted.
    EXPECT_FALSE(SortPanelTags(big, 258));
    EXPECT_EQ(big.front().Key, 2);
    EXPECT_TRUE(SortPanelTags(big, 257));
}

TEST(PanelTag, CollectingShowsProgressAndStopsAtTheLimits) {
    RecordingProgress progress;
    TextGrid lib;
    fillLibrary(lib, fixtureLibrary());
    std::vector<PanelTag> list;
    QString error;
    // The fixture's alarm tags sit in rows 11 ([ER0001]) and 21 ([ER0000]), so sorting by key puts
    // row 21 first. Progress begins with the 21 library rows and sets each row from 1 to 21,
    // without a hide.
    ASSERT_TRUE(CollectPanelTags(lib, kTagAlarm, &GetPanelTag, true, QStringLiteral("报警信息"), &progress, &list,
                                 &error));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Row, 21);
    EXPECT_EQ(list[1].Row, 11);
    QStringList want{QStringLiteral("begin 21")};
    for (int r = 1; r <= 21; ++r) want << QStringLiteral("set %1").arg(r);
    EXPECT_EQ(progress.calls, want);

    // 258 numbered states cannot be sorted; 258 parameters keep library order.
    std::vector<RegisterRecord> many;
    for (int i = 0; i < 258; ++i) {
        // State keys run from 258 down to 1, so sorting is needed, and each state row is followed
        // by a parameter row.
        many.push_back(reg(QStringLiteral("S"), QStringLiteral("REG_SEE"), i, 2, QStringLiteral("[ST%1]").arg(258 - i)));
        many.push_back(reg(QStringLiteral("P"), QStringLiteral("REG_SET"), i, 2, QStringLiteral("[P%1]").arg(i)));
    }
    fillLibrary(lib, many);
    EXPECT_FALSE(CollectPanelTags(lib, kTagState, &GetPanelTag, true, QStringLiteral("状态监视"), nullptr, &list,
                                  &error));
    EXPECT_EQ(error, QStringLiteral("状态监视的项数超过257，无法排序，生成中止"));
    // With the sort flag false, the 258 parameters are accepted and kept in library order.
    EXPECT_TRUE(CollectPanelTags(lib, kTagParameter, &GetPanelTag, false, QStringLiteral("所有参数"), nullptr, &list,
                                 &error));
    EXPECT_EQ(list.size(), 258u);

    // At most 2049 entries in a list.
    many.assign(2050, reg(QStringLiteral("P"), QStringLiteral("REG_SET"), 1, 2, QStringLiteral("[P1]")));
    fillLibrary(lib, many);
    EXPECT_FALSE(CollectPanelTags(lib, kTagParameter, &GetPanelTag, false, QStringLiteral("所有参数"), nullptr, &list,
                                  &error));
    EXPECT_EQ(error, QStringLiteral("所有参数的项数超过2049，生成中止"));
    many.pop_back();
    fillLibrary(lib, many);
    EXPECT_TRUE(CollectPanelTags(lib, kTagParameter, &GetPanelTag, false, QStringLiteral("所有参数"), nullptr, &list,
                                 &error));
    EXPECT_EQ(list.size(), 2049u);
}
