#include "GridView.h"
#include "PageControl.h"
#include "Widgets.h"

#include "QtPrint.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kel;

namespace {

const QString kSetValueFormat = QStringLiteral("#.#######;-#.#######;0.#######;-0.#######;0.0;-0.0");

struct FormatCase {
    QString format;
    double value;
    QString text;
};

}  // namespace

TEST(FormatFloat, Table) {
    const FormatCase cases[] = {
        {kSetValueFormat, 12, "12"},
        {kSetValueFormat, 12.5, "12.5"},
        {kSetValueFormat, -3, "-3"},
        {kSetValueFormat, 1.123456789, "1.1234568"},
        {kSetValueFormat, 0.5, ".5"},                // '#' shows no integer zero
        {kSetValueFormat, -0.25, "-.25"},
        {kSetValueFormat, 0, "0"},                   // zero section
        {kSetValueFormat, 0.00000001, "0"},          // rounds to zero: zero section
        {kSetValueFormat, 3000.00000004, "3000"},
        {kSetValueFormat, 3000.0000004, "3000.0000004"},
        {"0;-0", 2.5, "3"},                          // halves away from zero
        {"0;-0", -2.5, "-3"},
        {"0;-0", 1.005, "1"},
        {"0;-0", -0.4, "0"},
        {",0;", 200000, "200,000"},
        {",0;", 1000, "1,000"},
        {",0;", 999, "999"},
        {",0;", -1500, "-1,500"},                    // empty negative section
        {"0.##", 3.14159, "3.14"},
        {"0.##", 2, "2"},
        {"0.##", 0.995, "1"},
        {"0.0", 0, "0.0"},
        {"0.#######", 100, "100"},
        {"", 0.1, "0.1"},                            // no format: general text
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatFloat(c.format, c.value), c.text) << c.format.toStdString() << " " << c.value;
}

TEST(NumEdit, ValueSetValueAndLimits) {
    NumEdit e;
    e.setText("1,000");
    EXPECT_EQ(e.value(), 1000);
    e.setText("");
    EXPECT_EQ(e.value(), 0);
    e.setText("abc");
    EXPECT_EQ(e.value(), 0);
    e.setText("-12.5");
    EXPECT_EQ(e.value(), -12.5);

    e.setRange(1, 255);
    e.setValue(300);                       // no range checking: kept
    EXPECT_EQ(e.text(), "300");
    e.setRangeChecking(true);
    e.setValue(300);
    EXPECT_EQ(e.text(), "255");
    e.setValue(-4);
    EXPECT_EQ(e.text(), "1");

    e.setRange(0, 0);                      // equal limits: none
    e.setValue(300);
    EXPECT_EQ(e.text(), "300");

    e.setIntegerOnly(true);
    e.setRangeChecking(false);
    e.setValue(7.6);
    EXPECT_EQ(e.text(), "8");
    e.setDisplayFormat(",0;");
    e.setValue(200000);
    EXPECT_EQ(e.text(), "200,000");
    EXPECT_EQ(e.value(), 200000);
}

TEST(NumEdit, LeavingTheEditEnforcesLimitsAndBlanks) {
    NumEdit e;
    e.setRange(50, 5000);
    e.setRangeChecking(true);
    e.setIntegerOnly(true);

    auto leave = [&e] {
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(&e, &out);
    };
    e.setText("9999");
    leave();
    EXPECT_EQ(e.text(), "5000");
    e.setText("120");
    leave();
    EXPECT_EQ(e.text(), "120");
    e.setText("");
    leave();
    EXPECT_EQ(e.text(), "50");   // blanks not allowed: 0, kept within the limits
    e.setValue(120);
    e.setAllowBlank(true);
    e.setText("");
    leave();
    EXPECT_EQ(e.text(), "");

    // Typing: an integer-only edit refuses the decimal point and letters.
    e.setText("");
    QTest::keyClicks(&e, "1.5x");
    EXPECT_EQ(e.text(), "15");
    e.setIntegerOnly(false);
    e.setText("");
    QTest::keyClicks(&e, "-1.5");
    EXPECT_EQ(e.text(), "-1.5");
}

TEST(StatusPane, CaptionColourBlinkHint) {
    StatusPane p;
    p.setCaption("[离线] ");
    EXPECT_EQ(p.caption(), "[离线] ");
    p.setFillColor(QColor(255, 0, 0));
    EXPECT_EQ(p.fillColor(), QColor(255, 0, 0));
    EXPECT_EQ(p.palette().color(QPalette::Window), QColor(255, 0, 0));
    p.setHint("点击查看报警列表");
    EXPECT_EQ(p.toolTip(), "点击查看报警列表");

    p.setBlinkColor(Qt::white);
    p.setBlinkInterval(10);
    p.setBlinking(true);
    EXPECT_TRUE(p.blinking());
    QTest::qWait(30);
    p.setBlinking(false);
    EXPECT_FALSE(p.blinking());
    EXPECT_EQ(p.fillColor(), QColor(255, 0, 0));

    QSignalSpy dbl(&p, &StatusPane::doubleClicked);
    QTest::mouseDClick(&p, Qt::LeftButton);
    EXPECT_EQ(dbl.count(), 1);
}

TEST(ValueSlider, PositionScaleAndUserMovesOnly) {
    ValueSlider s;
    QSignalSpy moved(&s, &ValueSlider::positionChanged);
    s.setPositionMin(-3000);
    s.setPositionMax(3000);
    s.setPosition(1500);
    EXPECT_DOUBLE_EQ(s.position(), 1500);
    EXPECT_EQ(s.value(), 750);
    s.setPosition(9000);
    EXPECT_DOUBLE_EQ(s.position(), 3000);
    EXPECT_EQ(moved.count(), 0);
    s.triggerAction(QAbstractSlider::SliderPageStepSub);   // as a user would
    EXPECT_EQ(moved.count(), 1);
    EXPECT_LT(s.position(), 3000);
}

// ------------------------------------------------------------- GridView

class GridViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(300, 200);
        TextGrid &g = *view.grid();
        g.setRows(5);
        g.setCols(3);
        g.setCell(0, 1, "No.");
        for (int r = 1; r < 5; ++r) g.setCell(r, 1, QString::number(r));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QPoint cellCentre(int gridRow, int col) {
        return view.visualRect(view.model()->index(view.modelRow(gridRow), col)).center();
    }
    GridView view{2, 3};
};

TEST_F(GridViewTest, HeaderRowAndCells) {
    EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString(), "No.");
    EXPECT_EQ(view.model()->rowCount(), 4);
    EXPECT_EQ(view.model()->index(0, 1).data().toString(), "1");
}

TEST_F(GridViewTest, ClickSetsCurrentRowAndReportsOnce) {
    QSignalSpy clicks(&view, &GridView::click);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cellCentre(3, 1));
    EXPECT_EQ(view.grid()->currentRow(), 3);
    EXPECT_EQ(clicks.count(), 1);
    // Clicking the current row again reports again.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cellCentre(3, 0));
    EXPECT_EQ(clicks.count(), 2);
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows()[0].row(), view.modelRow(3));
}

TEST_F(GridViewTest, CodeSelectsRowWithoutClick) {
    QSignalSpy clicks(&view, &GridView::click);
    view.grid()->setCurrentRow(4);
    EXPECT_EQ(view.currentIndex().row(), view.modelRow(4));
    EXPECT_EQ(view.selectionModel()->selectedRows()[0].row(), view.modelRow(4));
    EXPECT_EQ(clicks.count(), 0);
    // Shrinking the grid keeps a valid selection.
    view.grid()->setRows(3);
    EXPECT_EQ(view.grid()->currentRow(), 2);
    EXPECT_EQ(view.currentIndex().row(), view.modelRow(2));
}

TEST_F(GridViewTest, KeysAndDoubleClick) {
    view.grid()->setCurrentRow(1);
    view.setFocus();
    QSignalSpy clicks(&view, &GridView::click);
    QSignalSpy keys(&view, &GridView::keyDown);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.grid()->currentRow(), 2);
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys[0][0].toInt(), int(Qt::Key_Down));
    QTest::keyClick(&view, Qt::Key_F2);    // no move: key reported, no click
    EXPECT_EQ(keys.count(), 2);
    EXPECT_EQ(clicks.count(), 1);

    QSignalSpy dbl(&view, &GridView::dblClick);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cellCentre(4, 1));
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_EQ(view.grid()->currentRow(), 4);
}

TEST_F(GridViewTest, PaintHookAndWidths) {
    QList<QPair<int, int>> painted;
    view.drawCell = [&](QPainter *, const QStyleOptionViewItem &, int row, int col) {
        painted.append({row, col});
        return col == 2;
    };
    view.grab();
    EXPECT_TRUE(painted.contains({1, 2}));
    EXPECT_TRUE(painted.contains({4, 0}));
    EXPECT_FALSE(painted.contains({0, 0}));   // the header row is not a data cell

    view.setColWidth(1, -5);
    EXPECT_EQ(view.colWidth(1), 0);
    view.setGridLineColor(QColor(192, 220, 192));
    EXPECT_EQ(view.gridLineColor(), QColor(192, 220, 192));
    view.setHeaderRowShown(false);
    EXPECT_EQ(view.model()->rowCount(), 5);
    EXPECT_FALSE(view.horizontalHeader()->isVisible());
}

// ---------------------------------------------------------- PageControl

class PageControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) pages[i] = new QLabel(QString::number(i));
        for (int i = 0; i < 4; ++i) pc.addPage(pages[i], QStringLiteral("P%1").arg(i));
        pc.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pc));
    }
    PageControl pc;
    QWidget *pages[4] = {};
};

TEST_F(PageControlTest, ReportsRealChangesOnly) {
    QSignalSpy changed(&pc, &PageControl::pageChanged);
    EXPECT_EQ(pc.activePage(), pages[0]);
    pc.setActivePage(pages[0]);
    EXPECT_EQ(changed.count(), 0);
    pc.setActivePage(pages[2]);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QWidget *>(), pages[2]);

    // Hiding and showing tabs reports nothing, even for the active one.
    pc.setTabVisible(pages[1], false);
    pc.setTabVisible(pages[2], false);
    pc.setTabVisible(pages[1], true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(pc.isTabVisible(pages[2]));

    // A page with a hidden tab can be brought to the front.
    pc.setActivePage(pages[3]);
    pc.setTabVisible(pages[3], false);
    pc.setActivePage(pages[3]);
    EXPECT_EQ(pc.activePage(), pages[3]);
    EXPECT_EQ(changed.count(), 2);

    // A user click on another tab is a change.
    const QRect r = pc.tabBar()->tabRect(pc.indexOf(pages[0]));
    QTest::mouseClick(pc.tabBar(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(pc.activePage(), pages[0]);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(PageControlTest, HidingActiveTabThenSwitchingReportsOnce) {
    pc.setActivePage(pages[2]);
    QSignalSpy changed(&pc, &PageControl::pageChanged);
    pc.setTabVisible(pages[2], false);   // another page comes to the front silently
    EXPECT_EQ(changed.count(), 0);
    pc.setActivePage(pages[3]);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QWidget *>(), pages[3]);
}

TEST_F(PageControlTest, CaptionsCloseButtonAndFlatColour) {
    pc.setPageCaption(pages[1], "参 数");
    EXPECT_EQ(pc.pageCaption(pages[1]), "参 数");
    QSignalSpy close(&pc, &PageControl::closeRequested);
    pc.setShowCloseButton(true);
    ASSERT_NE(pc.closeButton(), nullptr);
    pc.closeButton()->click();
    EXPECT_EQ(close.count(), 1);
    pc.setFlatColor(QColor(128, 0, 0));
    EXPECT_EQ(pc.flatColor(), QColor(128, 0, 0));
}
