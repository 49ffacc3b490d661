/*
 * These tests pin down the helpers that move a RegisterRecord between a row of a text grid with
 * kLibGridCols (fourteen) columns and back, for two grids: the editor's library grid and the
 * working grid. The editor's pair (ShowRegLibRow, RegFromRegLibRow) keeps the mark cell, an empty
 * group and the watch-mode tag exactly as written. The working side (ShowWorkLibRow, GetRegByNo,
 * GetBackupRegByNo) clears the mark, shows a fallback text for an empty group and folds watch-mode
 * tags in two different ways. Rows are numbered from one, row 0 is the header, and Index is always
 * the row number minus one.
 */
#include "LibGrids.h"
#include "Text.h"
#include "TextGrid.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

class LibGrids : public ::testing::Test {
protected:
    // Four rows means valid data rows are 1 to 3; row 4 is already past the end.
    TextGrid grid{4, kLibGridCols};

    // Fills row `row` with texts for columns 2..13.
    void setRow(int row, const QStringList &cells) {
        // Columns 0 and 1 hold the mark and the row number, so the twelve texts run from Name to
        // Group, in the same order as the expected row in RecordToRowAndBack.
        for (int i = 0; i < cells.size(); ++i) grid.setCell(row, 2 + i, cells[i]);
    }

    static RegisterRecord sample() {
        RegisterRecord r;
        r.Index = 7;  // not shown; rebuilt from the row
        r.Name = QStringLiteral("g_Kp");
        r.Alias = QStringLiteral("位置环增益");
        r.StorageLength = 2;
        r.Address = 536875000;
        // The grid shows this in decimal, 16400, as the expected row below checks.
        r.VirtualAddress = 0x4010;
        r.Min = -0.5;
        r.Default = 3000;
        r.Max = 65535.25;
        r.WatchMode = QStringLiteral("REG_ASET");
        r.Unit = QStringLiteral("0.1Hz");
        r.Remark = QStringLiteral("[P][12]");
        r.Group = QStringLiteral("增益");
        return r;
    }
};

TEST_F(LibGrids, RecordToRowAndBack) {
    const RegisterRecord r = sample();
    ASSERT_TRUE(ShowRegLibRow(grid, 2, r));
    // Column 0, the mark, stays empty, and column 1 shows the row number 2 rather than the
    // record's Index of 7.
    const QStringList expected = {QString(), "2", "g_Kp", "位置环增益", "2", "536875000", "16400",
                                  "-0.5", "3000", "65535.25", "REG_ASET", "0.1Hz", "[P][12]", "增益"};
    for (int c = 0; c < kLibGridCols; ++c) EXPECT_EQ(grid.cell(2, c), expected[c]) << "column " << c;

    RegisterRecord back;
    ASSERT_TRUE(RegFromRegLibRow(grid, 2, &back));
    RegisterRecord want = r;
    // Row 2 reads back as Index 1, because the index is taken from the row number minus one.
    want.Index = 1;
    EXPECT_EQ(back, want);  // the editor's read keeps the tag as written
}

TEST_F(LibGrids, RowBelowOneOrPastTheEndIsNotWritten) {
    // Rows 0 and -1 are below one, and rows 4 and 9 are at or past rows() == 4; every one must be
    // refused.
    for (int row : {0, -1, 4, 9}) {
        EXPECT_FALSE(ShowRegLibRow(grid, row, sample())) << row;
        EXPECT_FALSE(ShowWorkLibRow(grid, row, sample())) << row;
    }
    // The header row counts too: a refused write touches no cell at all.
    for (int r = 0; r < grid.rows(); ++r)
        for (int c = 0; c < kLibGridCols; ++c) EXPECT_TRUE(grid.cell(r, c).isEmpty());
}

// The working grid clears a stale mark and turns an empty group into a fallback text. Reading the
// row back then returns that text as the group, so the empty group does not survive the round
// trip.
TEST_F(LibGrids, WorkingRowEmptiesMarkAndShowsOtherGroup) {
    grid.setCell(1, LibColMark, QStringLiteral("*"));
    RegisterRecord r = sample();
    r.Group.clear();
    ASSERT_TRUE(ShowWorkLibRow(grid, 1, r));
    EXPECT_EQ(grid.cell(1, LibColMark), QString());
    EXPECT_EQ(grid.cell(1, LibColGroup), QStringLiteral("其它"));

    RegisterRecord back;
    ASSERT_TRUE(GetRegByNo(grid, 1, &back));
    EXPECT_EQ(back.Group, QStringLiteral("其它"));

    // The editor's grid keeps the mark and an empty group.
    grid.setCell(2, LibColMark, QStringLiteral("*"));
    ASSERT_TRUE(ShowRegLibRow(grid, 2, r));
    EXPECT_EQ(grid.cell(2, LibColMark), QStringLiteral("*"));
    EXPECT_EQ(grid.cell(2, LibColGroup), QString());
}

// Text cells are trimmed and cut to their byte capacities. A number cell that does not parse as a
// whole, such as "abc" or "1.5x", reads as 0.
TEST_F(LibGrids, CellsAreTrimmedParsedAndCut) {
    setRow(1, {QStringLiteral("  name "), QString(120, QLatin1Char('A')), QStringLiteral(" 12 "),
               QStringLiteral("abc"), QStringLiteral("\t7\r\n"), QString(), QStringLiteral("1.5x"),
               QStringLiteral(" 2.25 "), QStringLiteral(" REG_SEE "), QStringLiteral("单位单位单位"),
               QString(300, QLatin1Char('r')), QStringLiteral("a") + QString(60, QChar(0x7EC4))});
    RegisterRecord r;
    ASSERT_TRUE(RegFromRegLibRow(grid, 1, &r));
    // Row 1 gives Index 0, whatever the grid holds.
    EXPECT_EQ(r.Index, 0);
    EXPECT_EQ(r.Name, QStringLiteral("name"));
    EXPECT_EQ(r.Alias, QString(100, QLatin1Char('A')));
    EXPECT_EQ(r.StorageLength, 12);
    EXPECT_EQ(r.Address, 0);          // not a number
    EXPECT_EQ(r.VirtualAddress, 7);
    EXPECT_EQ(r.Min, 0.0);            // empty
    // Trailing junk rejects the whole number, so "1.5x" gives 0 rather than 1.5.
    EXPECT_EQ(r.Default, 0.0);        // not a number
    EXPECT_EQ(r.Max, 2.25);
    EXPECT_EQ(r.WatchMode, QStringLiteral("REG_SEE"));
    // Six two-byte characters need 12 bytes, so cutting to the 10-byte cap keeps five of them.
    EXPECT_EQ(r.Unit, QStringLiteral("单位单位单"));  // 10 bytes
    EXPECT_EQ(r.Remark, QString(255, QLatin1Char('r')));
    EXPECT_EQ(gbkLength(r.Group), 49);  // "a" + 24 double-byte characters; the 25th would split
    EXPECT_EQ(r.Group, QStringLiteral("a") + QString(24, QChar(0x7EC4)));
}

// Each lookup below row one returns false and also resets the output to a default record, not just
// leaves it as it was.
TEST_F(LibGrids, LookUpBelowOneFailsWithAClearedRecord) {
    // Row 1 is filled first, so the failures below come from the row number alone and not from an
    // empty grid.
    ShowWorkLibRow(grid, 1, sample());
    RegisterRecord r = sample();
    EXPECT_FALSE(GetRegByNo(grid, 0, &r));
    EXPECT_EQ(r, RegisterRecord());
    r = sample();
    EXPECT_FALSE(GetBackupRegByNo(grid, -3, &r));
    EXPECT_EQ(r, RegisterRecord());
    r = sample();
    EXPECT_FALSE(RegFromRegLibRow(grid, 0, &r));
    EXPECT_EQ(r, RegisterRecord());
}

// A row number past the grid's four rows still succeeds. It yields a default record whose Index is
// 50 - 1 = 49.
TEST_F(LibGrids, NumberPastTheLastRowGivesAnEmptyRecord) {
    RegisterRecord r = sample();
    ASSERT_TRUE(GetRegByNo(grid, 50, &r));
    RegisterRecord want;
    want.Index = 49;
    EXPECT_EQ(r, want);
}

// The three readers disagree on the tag. GetRegByNo folds every set-like tag to its *_SET form and
// every see-like tag to its *_SEE form. GetBackupRegByNo keeps REG_EEC, REG_CTL, REG_KEY, REG_OIV
// and REG_IIV. RegFromRegLibRow keeps the tag as written. Lower-case and lengthened tags pass
// through all three unchanged.
TEST_F(LibGrids, WatchModeNormalisation) {
    struct Case { const char *stored; const char *byNo; const char *backup; };
    const Case cases[] = {
        {"REG_ASET", "REG_SET", "REG_SET"},   {"REG_EEC", "REG_SET", "REG_EEC"},
        {"REG_CTL", "REG_SET", "REG_CTL"},    {"REG_KEY", "REG_SET", "REG_KEY"},
        {"REG_OIV", "REG_SET", "REG_OIV"},    {"REG_IIV", "REG_SET", "REG_IIV"},
        {"_REG_ASET", "_REG_SET", "_REG_SET"}, {"FREG_ASET", "FREG_SET", "FREG_SET"},
        {"FREG_NSEE", "FREG_SEE", "FREG_SEE"}, {"REG_NSEE", "REG_SEE", "REG_SEE"},
        {"REG_ALM", "REG_SEE", "REG_SEE"},    {"REG_STA", "REG_SEE", "REG_SEE"},
        {"REG_OST", "REG_SEE", "REG_SEE"},    {"REG_IST", "REG_SEE", "REG_SEE"},
        {"_REG_NSEE", "_REG_SEE", "_REG_SEE"}, {"ARR_2SEE", "ARR_2SEE", "ARR_2SEE"},
        {"REG_RSV", "REG_RSV", "REG_RSV"},    {"reg_ctl", "reg_ctl", "reg_ctl"},
        {"REG_ASETX", "REG_ASETX", "REG_ASETX"}, {"", "", ""},
    };
    for (const Case &c : cases) {
        // Only the watch-mode cell is set; every other cell of row 1 stays empty, so each read
        // still succeeds.
        grid.setCell(1, LibColWatchMode, QString::fromLatin1(c.stored));
        RegisterRecord byNo, backup, asWritten;
        ASSERT_TRUE(GetRegByNo(grid, 1, &byNo));
        ASSERT_TRUE(GetBackupRegByNo(grid, 1, &backup));
        ASSERT_TRUE(RegFromRegLibRow(grid, 1, &asWritten));
        EXPECT_EQ(byNo.WatchMode, QString::fromLatin1(c.byNo)) << c.stored;
        EXPECT_EQ(backup.WatchMode, QString::fromLatin1(c.backup)) << c.stored;
        EXPECT_EQ(asWritten.WatchMode, QString::fromLatin1(c.stored)) << c.stored;
    }
}

// Both setters give the grid n + 1 rows with a minimum of two. So 5 gives 6, and -1, 0 or 1 give
// 2. The header row is kept, and the single data row is emptied when n is below 2.
TEST_F(LibGrids, RowCounts) {
    struct Case { int n; int rows; };
    const Case cases[] = {{-1, 2}, {0, 2}, {1, 2}, {2, 3}, {5, 6}};
    for (const Case &c : cases) {
        TextGrid g(4, kLibGridCols);
        g.setCell(0, LibColNo, QStringLiteral("No."));
        g.setCell(1, LibColName, QStringLiteral("x"));
        g.setCell(2, LibColName, QStringLiteral("y"));
        SetWorkLibRowCount(g, c.n);
        EXPECT_EQ(g.rows(), c.rows) << c.n;
        EXPECT_EQ(g.cell(0, LibColNo), QStringLiteral("No.")) << c.n;
        // Row 1 keeps "x" only when n is at least 2. For smaller n it is cleared.
        EXPECT_EQ(g.cell(1, LibColName), c.n < 2 ? QString() : QStringLiteral("x")) << c.n;
        if (c.rows > 2) {
            EXPECT_EQ(g.cell(2, LibColName), QStringLiteral("y")) << c.n;
        }

        TextGrid e(4, kLibGridCols);
        e.setCell(1, LibColName, QStringLiteral("x"));
        SetRegLibRowCount(e, c.n);
        EXPECT_EQ(e.rows(), c.rows) << c.n;
        EXPECT_EQ(e.cell(1, LibColName), c.n < 2 ? QString() : QStringLiteral("x")) << c.n;
    }
}

// Setting the row count also widens a one-column grid to kLibGridCols. Without that, the write to
// LibColGroup below would have no column to land in.
TEST_F(LibGrids, NarrowGridIsWidenedToFourteenColumns) {
    TextGrid g(1, 1);
    SetRegLibRowCount(g, 1);
    EXPECT_EQ(g.cols(), kLibGridCols);
    ASSERT_TRUE(ShowRegLibRow(g, 1, sample()));
    EXPECT_EQ(g.cell(1, LibColGroup), QStringLiteral("增益"));
}

// The vocabulary holds 44 distinct tags in a fixed order. Each tag fits
// RegisterRecord::kWatchModeCap in GBK bytes.
TEST(WatchModeVocabulary, EditorOrderAndFit) {
    const QStringList &v = WatchModeVocabulary();
    ASSERT_EQ(v.size(), 44);
    EXPECT_EQ(v.first(), QStringLiteral("REG_SEE"));
    EXPECT_EQ(v[8], QStringLiteral("REG_CTL"));
    EXPECT_EQ(v[27], QStringLiteral("ARR_SWV"));
    EXPECT_EQ(v.last(), QStringLiteral("FREG_NSEE"));
    QStringList unique = v;
    // removeDuplicates returns how many entries it dropped, so 0 proves every tag is unique.
    EXPECT_EQ(unique.removeDuplicates(), 0);
    for (const QString &t : v) EXPECT_LE(gbkLength(t), RegisterRecord::kWatchModeCap) << t.toStdString();
    EXPECT_FALSE(v.contains(QStringLiteral("_ARR_SET")));  // accepted by the transport, not offered
}

}  // namespace
}  // namespace kel
