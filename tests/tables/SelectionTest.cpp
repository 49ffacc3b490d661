// Selecting a register: edit target, set-value edit, register-info table,
// list clicks with connect-first, the detail text and the bit view.

#include "TablesWorld.h"

#include "Colors.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>

#include <limits>

using namespace kel;
using namespace kel::test;

namespace {

using Selection = TablesWorld;

TEST_F(Selection, EditTargetFollowsTheListAndItsWatch) {
    struct Case {
        GridView *view;
        uint8_t *watch;
        int off, on;
    };
    const Case cases[] = {
        {frm.sgPara, nullptr, etPara, etPara},
        {frm.sgRTPrj, &jobs.RTPrjWatchOn, etRTPrj, etRTPrjWatch},
        {frm.sgAssignMonitor, &jobs.AssignMonitorWatchOn, etAssignMonitor, etAssignMonitorWatch},
        {frm.sgNormalMonitor, &jobs.NormalStateWatchOn, etNormalMonitor, etNormalMonitorWatch},
        {frm.sgSpcWindow1, &jobs.SpcWindow1WatchOn, etSpcWindow1, etSpcWindow1Watch},
        {frm.sgSpcWindow2, &jobs.SpcWindow2WatchOn, etSpcWindow2, etSpcWindow2Watch},
        {frm.sgCmd, nullptr, etCmd, etCmd},
    };
    fillList(*frm.sgSpcWindow1->grid(), {NoSpeed});
    fillList(*frm.sgSpcWindow2->grid(), {NoSpeed});
    for (const Case &c : cases) {
        for (int w = 0; w < 2; ++w) {
            if (c.watch) *c.watch = uint8_t(w);
            EXPECT_TRUE(t.SelectRegRow(*c.view->grid())) << c.view->objectName().toStdString();
            EXPECT_EQ(t.EditTarget, w ? c.on : c.off) << c.view->objectName().toStdString();
        }
    }
    // a row without a number selects nothing
    assign().setCurrentRow(2);
    EXPECT_FALSE(t.SelectRegRow(assign()));
    EXPECT_EQ(t.EditTarget, etNone);
    EXPECT_EQ(t.DetailPending, 0);
}

TEST_F(Selection, ParameterPreparesTheEditAndTheInfoTable) {
    para().setCell(1, 3, "20");
    para().setCell(1, 7, "3");
    para().setCell(1, 8, "7");
    frm.pnlModify->setEnabled(false);
    select(para(), 1);
    EXPECT_EQ(t.SelRegRecord.Alias, "速度");
    EXPECT_EQ(t.SelRegRecord.WatchMode, "REG_SET");
    NumEdit *e = frm.edtParaSetVal;
    EXPECT_EQ(e->max(), 100);
    EXPECT_EQ(e->min(), 0);
    EXPECT_TRUE(e->rangeChecking());
    EXPECT_EQ(e->text(), "20");
    EXPECT_TRUE(frm.pnlModify->isEnabled());
    EXPECT_TRUE(frm.isldR->isEnabled());
    QStringList col1;
    for (int r = 0; r < 12; ++r) col1 << info().cell(r, 1);
    EXPECT_EQ(col1, (QStringList{"1", "速度", "0", "50", "100", "3", "7", "定点数寄存器，读写", "rpm", "2", "16",
                                 "[NSET]速度给定"}));
    EXPECT_EQ(frm.edtSearch->text(), "速度");
    EXPECT_EQ(t.DetailGrid, &para());
    EXPECT_EQ(t.DetailPending, 1);
}

TEST_F(Selection, KindTextsAndArrays) {
    state().setCell(3, 7, "1");
    state().setCell(3, 8, "2");
    frm.edtParaSetVal->setText("77");
    select(state(), 3);   // ARR_2SEE
    EXPECT_EQ(info().cell(7, 1), "数组，只读");
    EXPECT_FALSE(frm.pnlModify->isEnabled());
    EXPECT_EQ(frm.edtParaSetVal->value(), 0);
    EXPECT_EQ(state().cell(3, 7), "");
    EXPECT_EQ(info().cell(5, 1), "");

    select(state(), 2);   // FREG_SEE
    EXPECT_TRUE(frm.pnlModify->isEnabled());
    EXPECT_EQ(info().cell(7, 1), "浮点数寄存器，只读");

    const std::pair<const char *, const char *> kinds[] = {
        {"_REG_SET", "定点数寄存器，读写"}, {"FREG_SET", "浮点数寄存器，读写"}, {"_REG_SEE", "定点数寄存器，只读"},
        {"ARR_4SET", "数组，读写"},        {"_ARR_1SET", "数组，读写"},       {"ARR_WAV", "数组，读写"},
        {"_ARR_SEE", "数组，只读"},        {"ARR_SWV", ""},                  {"REG_CTL", ""},
    };
    for (const auto &k : kinds) EXPECT_EQ(Tables::KindText(k.first), k.second) << k.first;
}

TEST_F(Selection, DetailTextOfTheSelectedRegister) {
    para().setCell(1, 3, "20");
    para().setCell(1, 7, "3");
    para().setCell(1, 8, "7");
    info().setCell(12, 1, "20");
    select(para(), 1);
    frm.edtParaSetVal->setText("99");
    t.ShowRegDetail();
    EXPECT_EQ(t.DetailPending, 0);
    EXPECT_EQ(frm.edtParaSetVal->text(), "20");
    EXPECT_EQ(frm.redtRegInfo->toPlainText().split('\n'),
              (QStringList{"No.1 速度", "    > 范围：0 ～ 100", "    > 出厂：50", "    > 历史：3 ～ 7",
                           "    > 类型：定点数寄存器，读写", "    > 长度：2", "    > 地址：16 (0x0010)",
                           "    > 单位：rpm", "    > 详细：速度给定", "    > 当前：20"}));
    EXPECT_EQ(frm.rzspRegInfo->caption(), "[No.1] 范围：0 ～ 100  详细：速度给定");

    // one-shot; an empty history minimum leaves the history line bare
    frm.redtRegInfo->clear();
    t.ShowRegDetail();
    EXPECT_TRUE(frm.redtRegInfo->toPlainText().isEmpty());
    para().setCell(1, 7, "");
    select(para(), 1);
    info().setCell(10, 1, "16384");
    t.ShowRegDetail();
    const QStringList l = frm.redtRegInfo->toPlainText().split('\n');
    EXPECT_EQ(l[3], "    > 历史：");
    EXPECT_EQ(l[6], "    > 地址：16384 (0x4000)");

    // a row that lost its number clears the info values
    select(para(), 2);
    para().setCell(2, 1, "");
    t.ShowRegDetail();
    EXPECT_EQ(info().cell(0, 1), "");
    EXPECT_EQ(info().cell(1, 1), "");
}

TEST_F(Selection, ViewTagsRemovedFromTheRemark) {
    const std::pair<const char *, const char *> cases[] = {
        {"[WAVE]增益[WAVE]", "增益[WAVE]"},
        {"[US[NSEE]ER]", "[USER]"},
        {"[USER][NSET][NCMD]速度[SPC1][PRG2]", "速度"},
        {"[RP]参数[EECC][SYS]", "[RP]参数[SYS]"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(Tables::StripViewTags(QString::fromUtf8(c.first)), c.second) << c.first;
}

TEST_F(Selection, ClickConnectsFirstAndPostsARowRefresh) {
    link.Linked = 0;
    bool enabledDuringConnect = true;
    onConnect = [&] { enabledDuringConnect = frm.sgPara->isEnabled(); };
    para().setCurrentRow(2);
    t.sgParaClick();
    EXPECT_EQ(connects, 1);
    EXPECT_FALSE(enabledDuringConnect);
    EXPECT_TRUE(frm.sgPara->isEnabled());
    EXPECT_EQ(jobs.ParaJobPending, 0);   // the connect failed
    t.ShowRegDetail();                   // the detail is still shown
    EXPECT_TRUE(frm.redtRegInfo->toPlainText().startsWith("No.2 偏置"));

    onConnect = [&] { link.Linked = 1; };
    t.sgRTPrjClick();
    EXPECT_EQ(jobs.RTPrjJobPending, 1);
    EXPECT_EQ(jobs.RTPrjJobCode, jcRefreshRow);
    t.sgNormalMonitorClick();   // refreshed by its watch: nothing posted
    EXPECT_EQ(t.EditTarget, etNormalMonitor);
    jobs.AssignMonitorWatchOn = 1;
    t.sgAssignMonitorClick();
    EXPECT_EQ(jobs.AssignMonitorJobPending, 0);
    jobs.AssignMonitorWatchOn = 0;
    t.sgAssignMonitorClick();
    EXPECT_EQ(jobs.AssignMonitorJobCode, jcRefreshRow);

    // the blank last row of the common list: nothing selected, connected or posted
    link.Linked = 0;
    connects = 0;
    assign().setCurrentRow(2);
    t.sgAssignMonitorClick();
    EXPECT_EQ(t.EditTarget, etNone);
    EXPECT_EQ(connects, 0);

    // the command list shows the information tab (without bringing it forward)
    link.Linked = 1;
    frm.pgcOper->setTabVisible(frm.tsRegInfo, false);
    frm.pgcOper->setActivePage(frm.tsCmd);
    t.sgCmdClick();
    EXPECT_TRUE(frm.pgcOper->isTabVisible(frm.tsRegInfo));
    EXPECT_EQ(frm.pgcOper->activePage(), frm.tsCmd);
    EXPECT_EQ(jobs.CmdJobCode, jcRefreshRow);
}

TEST_F(Selection, InformationPageReselectsTheViewsRow) {
    frm.pgcOper->setActivePage(frm.tsCmd);
    frm.pgcView->setActivePage(frm.tsPara);
    para().setCurrentRow(3);
    t.EditTarget = etNone;
    frm.pgcOper->setActivePage(frm.tsRegInfo);
    EXPECT_EQ(t.EditTarget, etPara);
    EXPECT_EQ(info().cell(1, 1), "增益");
}

TEST_F(Selection, IntegerAndFloatWords) {
    struct Case {
        double v;
        bool isFloat;
        uint16_t hi, lo;
    };
    const Case cases[] = {
        {-1, false, 0xFFFF, 0xFFFF},    {2.5, false, 0, 2},          {3.5, false, 0, 4},
        {-2.5, false, 0xFFFF, 0xFFFE},  {65536, false, 1, 0},        {4294967301.0, false, 0, 5},
        {std::numeric_limits<double>::quiet_NaN(), false, 0, 0},     {1, true, 0x0000, 0x803F},
        {12.5, true, 0x0000, 0x4841},   {-2, true, 0x0000, 0x00C0},
    };
    for (const Case &c : cases) {
        uint16_t hi = 1, lo = 1;
        if (c.isFloat) Tables::FloatWords(c.v, &hi, &lo);
        else Tables::IntegerWords(c.v, &hi, &lo);
        EXPECT_EQ(hi, c.hi) << c.v;
        EXPECT_EQ(lo, c.lo) << c.v;
    }
}

class BitView : public TablesWorld {
protected:
    void SetUp() override {
        TablesWorld::SetUp();
        frm.show();
        frm.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
    }
    void focus(QWidget *w) {
        w->setFocus();
        ASSERT_TRUE(w->hasFocus()) << w->objectName().toStdString();
        t.ShowValueBits();
    }
    QString cell(int row, int col) { return frm.sgBit->grid()->cell(row, col); }
    QString bits(int row) {
        QString s;
        for (int c = 1; c <= 16; ++c) s += cell(row, c);
        return s;
    }
};

TEST_F(BitView, FocusedListOrEditDecidesTheValue) {
    para().setCell(2, 3, "-1");   // _REG_SET
    para().setCurrentRow(2);
    focus(frm.sgPara);
    EXPECT_EQ(cell(0, 0), "D -1");
    EXPECT_EQ(cell(1, 0), "H 0xFFFF");
    EXPECT_EQ(cell(2, 0), "L 0xFFFF");
    EXPECT_EQ(bits(1), "1111111111111111");
    EXPECT_EQ(bits(2), "1111111111111111");

    para().setCell(4, 3, "1");   // FREG_SET
    para().setCurrentRow(4);
    t.ShowValueBits();
    EXPECT_EQ(cell(1, 0), "H 0x0000");
    EXPECT_EQ(cell(2, 0), "L 0x803F");
    EXPECT_EQ(bits(2), "1000000000111111");

    state().setCell(3, 3, "1200 1185 ");   // an array row
    state().setCurrentRow(3);
    focus(frm.sgRTPrj);
    EXPECT_EQ(cell(0, 0), "D ");
    EXPECT_EQ(cell(1, 0), "H 0x0000");
    EXPECT_EQ(cell(2, 0), "L 0x0000");

    assign().setCell(2, 3, "5");   // a row without a number: its text, both words 0
    assign().setCurrentRow(2);
    focus(frm.sgAssignMonitor);
    EXPECT_EQ(cell(0, 0), "D 5");
    EXPECT_EQ(cell(2, 0), "L 0x0000");

    frm.edtParaSetVal->setText("12.5");
    focus(frm.edtParaSetVal);
    EXPECT_EQ(cell(0, 0), "D 12.5");
    EXPECT_EQ(cell(2, 0), "L 0x4841");
    frm.edtParaSetVal->setText("12");
    t.ShowValueBits();
    EXPECT_EQ(cell(1, 0), "H 0x0000");
    EXPECT_EQ(cell(2, 0), "L 0x000C");

    focus(frm.btnLink);   // no source: 0
    EXPECT_EQ(cell(0, 0), "D 0");
    EXPECT_EQ(cell(2, 0), "L 0x0000");
}

// The view is recomputed only when what it shows from changes: a pass with
// the same focus, row texts and working library touches neither the hidden
// edit nor the bit grid, and an edit of the working library is seen.
TEST_F(BitView, UnchangedPassesTouchNothingAndALibraryEditIsSeen) {
    para().setCell(2, 3, "1");   // _REG_SET
    para().setCurrentRow(2);
    focus(frm.sgPara);
    ASSERT_EQ(cell(2, 0), "L 0x0001");

    int touched = 0;
    QObject::connect(frm.sgBit->grid(), &QAbstractItemModel::dataChanged, [&touched] { ++touched; });
    QObject::connect(frm.edtBitShow, &QLineEdit::textChanged, [&touched] { ++touched; });
    // Unchanged setters emit nothing, so the view's own count shows whether it was worked out again.
    const int computes = t.bitViewComputes();
    for (int i = 0; i < 5; ++i) t.ShowValueBits();
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(t.bitViewComputes(), computes);

    int libRow = -1;
    for (int r = 1; r < lib().rows(); ++r)
        if (lib().cell(r, LibColNo).trimmed() == QString::number(NoOffset)) libRow = r;
    ASSERT_GT(libRow, 0);
    lib().setCell(libRow, LibColWatchMode, "FREG_SET");   // the same text now reads as a float
    t.ShowValueBits();
    t.ShowValueBits();
    EXPECT_EQ(t.bitViewComputes(), computes + 1);
    EXPECT_EQ(cell(1, 0), "H 0x0000");
    EXPECT_EQ(cell(2, 0), "L 0x803F");
    lib().setCell(libRow, LibColWatchMode, "_REG_SET");
    t.ShowValueBits();
    EXPECT_EQ(cell(2, 0), "L 0x0001");

    para().setCell(2, 3, "2");   // the row's value
    t.ShowValueBits();
    EXPECT_EQ(cell(2, 0), "L 0x0002");
    focus(frm.btnLink);          // no source, then the list again
    EXPECT_EQ(cell(0, 0), "D 0");
    focus(frm.sgPara);
    EXPECT_EQ(cell(0, 0), "D 2");
}

// Every resize lays the bit grid out again, which empties its first column;
// the next pass writes it again, though nothing it shows from has changed.
// The value of a 32-bit integer and of a single fit the column.
TEST_F(BitView, FirstColumnWrittenAgainAfterAResizeAndItsTextsFit) {
    const struct {
        int row;
        const char *value;
    } cases[] = {{2, "-2147483648"}, {4, "-123456.7890625"}};   // _REG_SET, FREG_SET
    const QSize design = frm.size();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        para().setCell(c.row, 3, QString::fromLatin1(c.value));
        para().setCurrentRow(c.row);
        focus(frm.sgPara);
        const QStringList shown{cell(0, 0), cell(1, 0), cell(2, 0)};
        ASSERT_EQ(shown[0], QStringLiteral("D ") + QString::fromLatin1(c.value));
        for (const QSize size : {design + QSize(40, 0), design}) {
            frm.resize(size);
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            ASSERT_EQ(cell(0, 0), QString());   // the re-layout emptied it
            t.ShowValueBits();
            EXPECT_EQ((QStringList{cell(0, 0), cell(1, 0), cell(2, 0)}), shown);
        }
        GridView &g = *frm.sgBit;
        EXPECT_LE(g.cellWidthFor(shown[0]), g.colWidth(0));
        EXPECT_LE(g.colWidth(0) + 16 * g.colWidth(1), g.viewport()->width());   // every bit column in view
    }
    int touched = 0;   // and a pass with nothing changed touches nothing
    QObject::connect(frm.sgBit->grid(), &QAbstractItemModel::dataChanged, [&touched] { ++touched; });
    t.ShowValueBits();
    EXPECT_EQ(touched, 0);
}

// A text cut by its cell shows whole on hover; a cell showing its text whole
// has no tip.
TEST_F(BitView, CutCellsShowTheirWholeTextOnHover) {
    const QString value = QStringLiteral("-1.17549435082229E-38");
    para().setCell(4, 3, value);   // FREG_SET
    para().setCurrentRow(4);
    focus(frm.sgPara);
    ASSERT_EQ(cell(0, 0), QStringLiteral("D ") + value);
    GridView &g = *frm.sgBit;
    auto hover = [&](int row, int col) {
        QAbstractItemView *v = col < g.fixedCols() ? g.fixedView() : static_cast<QAbstractItemView *>(&g);
        const QPoint at = v->visualRect(g.grid()->index(row, col)).center();
        QHelpEvent e(QEvent::ToolTip, at, v->viewport()->mapToGlobal(at));
        QApplication::sendEvent(v->viewport(), &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const struct {
        int row, col;
        const char *tip;   // empty: the cell shows its text whole
    } cases[] = {{1, 0, ""}, {2, 0, ""}, {1, 5, ""}, {0, 3, ""}, {0, 0, "cut"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        const bool cut = *c.tip != 0;
        EXPECT_EQ(g.shownText(c.row, c.col) != cell(c.row, c.col), cut) << g.shownText(c.row, c.col).toStdString();
        EXPECT_EQ(hover(c.row, c.col), cut ? cell(c.row, c.col) : QString());
    }
    QToolTip::hideText();
}

TEST_F(Selection, BitGridPaintsTheHighByteOfHAndTheLowByteOfL) {
    // The bit cells and their numbers are painted (centred); the high byte of
    // H and the low byte of L on the info background; column 0 is the grid's.
    auto painted = [&](int row, int col, QColor *back) {
        QImage img(40, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, 0, 40, 20);
        const bool done = t.sgBitDrawCell(&p, opt, row, col);
        p.end();
        *back = img.pixelColor(1, 1);
        return done;
    };
    QColor back;
    for (auto [row, col] : {std::pair{1, 1}, {1, 8}, {2, 9}, {2, 16}}) {
        EXPECT_TRUE(painted(row, col, &back));
        EXPECT_EQ(back, clInfoBk) << row << "," << col;
    }
    for (auto [row, col] : {std::pair{1, 9}, {2, 8}, {0, 3}}) {
        EXPECT_TRUE(painted(row, col, &back));
        EXPECT_NE(back, clInfoBk) << row << "," << col;
    }
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(painted(row, 0, &back));
}

}  // namespace
