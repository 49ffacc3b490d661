// Search in the lists and the cell painting of the value column.

#include "Fixture.h"

#include "CellPaint.h"
#include "Colors.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

using namespace kel;
using namespace kel::test;

namespace {

class Search : public Tables2World {
protected:
    void SetUp() override {
        Tables2World::SetUp();
        const char *aliases[] = {"Spd", "位置spd", "SPD环", "torque", "速度环"};
        para().setRows(6);
        for (int r = 1; r <= 5; ++r) {
            para().clearRow(r);
            para().setCell(r, 1, QString::number(r));
            para().setCell(r, 2, QString::fromUtf8(aliases[r - 1]));
        }
        para().setCurrentRow(1);
        frm.pgcView->setActivePage(frm.tsPara);
    }
    bool find(const QString &text) {
        frm.edtSearch->setText(text);
        return search.SearchActiveGrid();
    }
};

}  // namespace

TEST_F(Search, StarsEveryRowHoldingTheTextIgnoringAsciiCase) {
    struct Case {
        const char *text;
        const char *stars;   // one character per row
        const char *shown;   // the text as the result line shows it
    };
    const Case cases[] = {
        {"SPD", "***..", "spd"}, {" sPd ", "***..", "spd"}, {"速度", "....*", "速度"}, {"环", "..*.*", "环"},
    };
    for (const Case &c : cases) {
        para().setCurrentRow(1);
        log.clear();
        EXPECT_TRUE(find(QString::fromUtf8(c.text))) << c.text;
        QString stars;
        for (const QString &s : column(para(), 0)) stars += s.isEmpty() ? QChar('.') : s.at(0);
        EXPECT_EQ(stars, QString::fromLatin1(c.stars)) << c.text;
        const int n = int(QString::fromLatin1(c.stars).count('*'));
        EXPECT_EQ(lines(), QStringList{QString("搜索结果：共有 %1 项在[名称]上与“%2”匹配。").arg(n).arg(QString::fromUtf8(c.shown))});
        EXPECT_EQ(log.lines.back().kind, LogKind::Ok);
        EXPECT_EQ(frm.lblPara_SlctCnt->text(), QString("[%1/5]").arg(n));
    }
}

TEST_F(Search, FirstHitBecomesTheCurrentRowAsAClick) {
    EXPECT_TRUE(find("torque"));
    EXPECT_EQ(para().currentRow(), 4);
    EXPECT_EQ(t.EditTarget, etPara);
    EXPECT_EQ(frm.edtSearch->text(), lib().cell(4, LibColAlias));   // the selection wrote it

    // No hit: an error line, no star, the row stays.
    log.clear();
    EXPECT_FALSE(find("xyz"));
    EXPECT_EQ(column(para(), 0), (QStringList{"", "", "", "", ""}));
    EXPECT_EQ(para().currentRow(), 4);
    EXPECT_EQ(log.lines.back().kind, LogKind::Error);
    EXPECT_EQ(lines(), QStringList{"搜索结果：共有 0 项在[名称]上与“xyz”匹配。"});

    // Empty text: stars cleared, nothing logged.
    para().setCell(2, 0, "*");
    log.clear();
    EXPECT_FALSE(find("  "));
    EXPECT_EQ(para().cell(2, 0), "");
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(Search, GridsOnScreenDecideWhatIsSearched) {
    // The working-library tab open as well: two grids, two lines; the
    // library grids compare name and alias.
    frm.pgcOutput->setTabVisible(frm.tsApp_RegLib, true);
    frm.pgcOutput->setActivePage(frm.tsApp_RegLib);
    EXPECT_TRUE(find("V17"));   // the firmware name of 偏置 (0x11)
    EXPECT_EQ(lines().size(), 2);
    EXPECT_EQ(lib().cell(NoOffset, 0), "*");
    EXPECT_EQ(column(para(), 0), (QStringList{"", "", "", "", ""}));

    // Another view, library tab not active: nothing at all.
    log.clear();
    frm.pgcOutput->setActivePage(frm.tsOperInfo);
    frm.pgcView->setActivePage(frm.tsPlot);
    EXPECT_FALSE(find("spd"));
    EXPECT_TRUE(lines().isEmpty());

    // The Enter key of the search box searches too.
    frm.pgcView->setActivePage(frm.tsPara);
    frm.edtSearch->setText("spd");
    emit frm.edtSearch->returnPressed();
    EXPECT_EQ(lines().size(), 1);
}

TEST(CellPaint, ValueColumnOnTheInfoBackgroundOthersLeftToTheGrid) {
    GridView view(3, 9);
    view.grid()->setCell(1, 3, "123456789012345678901234567890");
    QImage img(200, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QStyleOptionViewItem o;
    o.rect = QRect(10, 10, 40, 20);
    o.font = view.font();
    EXPECT_FALSE(PaintValueCell(view, &p, o, 1, 2));
    EXPECT_FALSE(PaintValueCell(view, &p, o, 0, 3));   // the header keeps its look
    EXPECT_EQ(img.pixelColor(12, 12), QColor(Qt::white));
    EXPECT_TRUE(PaintValueCell(view, &p, o, 2, 3));     // an empty value is filled too
    EXPECT_EQ(img.pixelColor(11, 11), clInfoBk);
    EXPECT_TRUE(PaintValueCell(view, &p, o, 1, 3));
    p.end();
    // A long value is clipped by the cell.
    for (int x = 50; x < 200; ++x)
        for (int y = 0; y < 40; ++y) ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
    bool dark = false;
    for (int x = 12; x < 50 && !dark; ++x)
        for (int y = 12; y < 30 && !dark; ++y) dark = img.pixelColor(x, y).lightness() < 128;
    EXPECT_TRUE(dark);

    MainWindow frm{Edition::current()};
    InstallCellPainters(frm);
    for (GridView *g : {frm.sgPara, frm.sgRTPrj, frm.sgNormalMonitor, frm.sgSpcWindow1, frm.sgSpcWindow2, frm.sgSlaveAlarm})
        EXPECT_TRUE(bool(g->drawCell)) << g->objectName().toStdString();
    EXPECT_FALSE(bool(frm.sgAssignMonitor->drawCell));
    EXPECT_FALSE(bool(frm.sgCmd->drawCell));
}

namespace {

// Rows of the cell's rectangle that hold dark (text) pixels: first and last.
std::pair<int, int> inkRows(const QImage &img, const QRect &cell) {
    int top = -1, bottom = -1;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (img.pixelColor(x, y).lightness() < 128) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return {top - cell.top(), bottom - cell.top()};
}

}  // namespace

// A value too long for the DEC column ends in "…"; one that fits is drawn whole.
TEST(CellPaint, CutValuesEndInAnEllipsis) {
    GridView view(2, 9);
    const int width = std::max(71, view.cellWidthFor(QStringLiteral("-2147483648")));   // the DEC column
    view.setColWidth(3, width);
    QStyleOptionViewItem o;
    o.rect = QRect(0, 0, width, 20);
    o.font = view.font();
    o.widget = &view;
    const struct {
        const char *text;
        bool whole;
    } cases[] = {{"-2147483648", true}, {"1.5", true}, {"-123456.7890625", false}, {"-0.100000001490116", false}};
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        view.grid()->setCell(1, 3, text);
        const QString shown = ValueCellText(view, o, 1, 3);
        if (c.whole) {
            EXPECT_EQ(shown, text);
        } else {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
            EXPECT_TRUE(text.startsWith(shown.chopped(1))) << shown.toStdString();
        }
        // What is painted is that text: the same pixels as a cell holding it.
        auto paint = [&](const QString &cell) {
            view.grid()->setCell(1, 3, cell);
            QImage img(width, 20, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            PaintValueCell(view, &p, o, 1, 3);
            return img;
        };
        EXPECT_EQ(paint(text), paint(shown)) << c.text;
    }
}

// The painted DEC cell puts its text where the grid puts the HEX cell's, also
// in the font a Chinese locale gives the window.
TEST(CellPaint, ValueOnTheBaselineOfTheOtherCells) {
    for (const QFont &font : {QApplication::font(), QFont(QStringLiteral("Noto Sans CJK SC"), 9)}) {
        SCOPED_TRACE(QFontInfo(font).family().toStdString());
        GridView view(2, 9);
        view.setFont(font);
        view.drawCell = [&view](QPainter *p, const QStyleOptionViewItem &o, int row, int col) {
            return PaintValueCell(view, p, o, row, col);
        };
        view.resize(500, 80);
        view.setSelectionMode(QAbstractItemView::NoSelection);   // both cells on their own background
        view.clearSelection();
        for (int c : {3, 4}) {
            view.setColWidth(c, 80);
            view.grid()->setCell(1, c, QStringLiteral("12345"));
        }
        const QImage img = view.viewport()->grab().toImage();
        const auto dec = inkRows(img, view.visualRect(view.grid()->index(0, 3)));
        const auto hex = inkRows(img, view.visualRect(view.grid()->index(0, 4)));
        ASSERT_GE(hex.first, 0);
        EXPECT_EQ(dec, hex);
    }
}
