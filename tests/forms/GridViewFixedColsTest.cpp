// The fixed columns of a grid stay in view while the others scroll.

#include "MainWindow.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kel;

TEST(GridFixedCols, ValueListScrolledToItsLastColumnKeepsNumberAndStarInView) {
    MainWindow w{Edition::current()};
    w.InitTables();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    GridView *g = w.sgPara;
    TextGrid &t = *g->grid();
    t.setRows(4);
    for (int r = 1; r < 4; ++r) {
        t.setCell(r, 0, r == 2 ? "*" : "");
        t.setCell(r, 1, QString::number(10 + r));
        t.setCell(r, 2, "alias");
        t.setCell(r, 8, QString::number(100 + r));
    }
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    // The list is wider than its page: it scrolls, to its last column.
    QScrollBar *h = g->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    g->scrollTo(g->model()->index(g->modelRow(1), 8));
    h->setValue(h->maximum());
    QCoreApplication::processEvents();
    const QRect last = g->visualRect(g->model()->index(g->modelRow(1), 8));
    EXPECT_LE(last.right(), g->viewport()->width());   // the last column is in view ...
    EXPECT_GE(last.left(), g->colWidth(0) + g->colWidth(1));   // ... right of the fixed columns

    // Columns 0 and 1 stand at the grid's left edge, over the scrolled columns.
    QTableView *fixed = g->fixedView();
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->isVisible());
    EXPECT_EQ(fixed->x(), g->frameWidth());
    EXPECT_EQ(fixed->width(), g->colWidth(0) + g->colWidth(1));
    EXPECT_EQ(fixed->height(), g->viewport()->height() + g->horizontalHeader()->height());
    for (int c = 0; c < 9; ++c) EXPECT_EQ(fixed->isColumnHidden(c), c >= 2) << c;
    const QRect no = fixed->visualRect(fixed->model()->index(g->modelRow(2), 1));
    EXPECT_TRUE(fixed->viewport()->rect().contains(no));
    // What the user sees there: the star and the register number.
    const QImage shot = g->grab().toImage();
    EXPECT_EQ(shot.pixelColor(fixed->viewport()->mapTo(g, no.center() + QPoint(no.width() / 2 - 2, 0))), clBtnFace);
    EXPECT_EQ(fixed->model()->data(fixed->model()->index(g->modelRow(2), 1)).toString(), "12");
    EXPECT_EQ(fixed->horizontalHeader()->height(), g->horizontalHeader()->height());

    // A click on a fixed cell acts on the grid and keeps the scroll position.
    QSignalSpy clicks(g, &GridView::click);
    QTest::mouseClick(fixed->viewport(), Qt::LeftButton, {}, no.center());
    EXPECT_EQ(t.currentRow(), 2);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(h->value(), h->maximum());
    EXPECT_TRUE(g->hasFocus());
    QSignalSpy dbl(g, &GridView::dblClick);
    QTest::mouseDClick(fixed->viewport(), Qt::LeftButton, {}, no.center());
    EXPECT_EQ(dbl.count(), 1);

    // Vertical scrolling moves both together.
    t.setRows(200);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    g->verticalScrollBar()->setValue(50);
    EXPECT_EQ(fixed->verticalScrollBar()->value(), 50);
    EXPECT_EQ(fixed->columnWidth(1), g->colWidth(1));
}
