#include "GridView.h"
#include "PageControl.h"
#include "Widgets.h"

#include "QtPrint.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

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

    // An edit that does not clamp on exit keeps what was typed; Enter never
    // changes the text.
    e.setClampOnExit(false);
    e.setText("9999");
    leave();
    EXPECT_EQ(e.text(), "9999");
    e.setClampOnExit(true);
    QTest::keyClick(&e, Qt::Key_Return);
    EXPECT_EQ(e.text(), "9999");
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
    // The caption takes the blink colour, and loses it when the blinking stops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.palette().color(QPalette::WindowText) == QColor(Qt::white); }, 10000));
    p.setBlinking(false);
    EXPECT_FALSE(p.blinking());
    EXPECT_EQ(p.palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(p.fillColor(), QColor(255, 0, 0));

    QSignalSpy dbl(&p, &StatusPane::doubleClicked);
    QTest::mouseDClick(&p, Qt::LeftButton);
    EXPECT_EQ(dbl.count(), 1);
}

TEST(ValueSlider, WholeValuesWithinTheLimitsMovedOnlyByTheUser) {
    ValueSlider s;
    QSignalSpy moved(&s, &ValueSlider::positionChanged);
    EXPECT_EQ(s.positionMin(), 0);
    EXPECT_EQ(s.positionMax(), 100);
    s.setPositionMin(-3000.5);   // whole numbers inside the given limits
    s.setPositionMax(3000.5);
    EXPECT_EQ(s.positionMin(), -3000);
    EXPECT_EQ(s.positionMax(), 3000);
    s.setPosition(1500.4);
    EXPECT_EQ(s.position(), 1500);
    EXPECT_EQ(s.value(), 1500) << "one slider unit is one register unit";
    s.setPosition(9000);
    EXPECT_EQ(s.position(), 3000);
    s.setPositionMax(2000);
    EXPECT_EQ(s.position(), 2000);
    EXPECT_EQ(moved.count(), 0) << "nothing set in code is a move";
    s.triggerAction(QAbstractSlider::SliderSingleStepSub);   // as a user would
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.last().at(0).toDouble(), 1999);
}

// Arrow keys and wheel notches move one step, page keys ten, from any step.
TEST(ValueSlider, ArrowWheelAndPageSteps) {
    ValueSlider s;
    s.setPositionMin(-3000);
    s.setPositionMax(3000);
    auto wheel = [&s](int angle) {
        QWheelEvent e(QPointF(10, 5), QPointF(10, 5), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&s, &e);
    };
    const struct {
        double step;
        int want;   // the slider's step
    } steps[] = {{1, 1}, {5, 5}, {0, 1}, {-20, 20}, {2.4, 2}};
    for (const auto &c : steps) {
        SCOPED_TRACE(c.step);
        s.setStep(c.step);
        EXPECT_EQ(s.singleStep(), c.want);
        EXPECT_EQ(s.pageStep(), 10 * c.want);
        s.setPosition(0);
        QTest::keyClick(&s, Qt::Key_Right);
        EXPECT_EQ(s.position(), c.want);
        QTest::keyClick(&s, Qt::Key_Left);
        EXPECT_EQ(s.position(), 0);
        QTest::keyClick(&s, Qt::Key_PageUp);
        EXPECT_EQ(s.position(), 10 * c.want);
        QTest::keyClick(&s, Qt::Key_PageDown);
        EXPECT_EQ(s.position(), 0);
        wheel(120);
        EXPECT_EQ(s.position(), c.want);
        wheel(-240);
        EXPECT_EQ(s.position(), -c.want);
        wheel(60);   // half a notch: nothing yet
        EXPECT_EQ(s.position(), -c.want);
        wheel(60);
        EXPECT_EQ(s.position(), 0);
    }
}

TEST(ValueSlider, DragsSnapToRoundValuesWithinTheLimits) {
    ValueSlider s;
    s.resize(200, 20);
    s.setPositionMin(-3000);
    s.setPositionMax(3000);
    s.setStep(1);
    // 6000 units over less than 200 pixels: more than 30 units a pixel.
    EXPECT_EQ(s.dragStep(), 50);
    const struct {
        int from, to;
    } snaps[] = {{1012, 1000}, {1026, 1050}, {-24, 0}, {-2999, -3000}, {2990, 3000}};
    for (const auto &c : snaps) EXPECT_EQ(s.snapDrag(c.from), c.to) << c.from;
    s.setPositionMin(-93);
    s.setPositionMax(95);
    s.setStep(5);
    EXPECT_EQ(s.dragStep(), 5) << "never finer than the step";
    EXPECT_EQ(s.snapDrag(-92), -90);
    EXPECT_EQ(s.snapDrag(-93), -93) << "the limits stay reachable";
}

// ------------------------------------------------------- SegmentDisplay

// Every value is drawn whole: the display's own digit count holds its text,
// so the display never overflows, and short values go back to six digits.
TEST(SegmentDisplay, DrawsEveryIntegerAndFloatText) {
    SegmentDisplay d(6);
    EXPECT_EQ(d.text(), "0");
    EXPECT_EQ(d.digitCount(), 6);
    const struct {
        int64_t v;
        const char *text;
    } ints[] = {{0, "0"},
                {-12, "-12"},
                {999999, "999999"},
                {-999999, "-999999"},
                {1234567, "1234567"},
                {INT32_MAX, "2147483647"},
                {INT32_MIN, "-2147483648"},
                {3000000000LL, "3000000000"},
                {-5, "-5"}};
    for (const auto &c : ints) {
        SCOPED_TRACE(c.text);
        d.showInteger(c.v);
        EXPECT_EQ(d.text(), c.text);
        EXPECT_EQ(d.digitCount(), std::max(6, int(strlen(c.text))));
        EXPECT_EQ(d.value(), double(c.v)) << "the display holds the drawn number";
        EXPECT_FALSE(d.checkOverflow(double(c.v)));
    }
    const struct {
        double x;
        const char *text;
        int digits;
    } floats[] = {{36.5, "36.5", 6},
                  {-0.5, "-0.5", 6},
                  {double(0.1f), "0.100000001490116", 16},
                  {-1234567.25, "-1234567.25", 10},
                  {1.5e20, "1.5E20", 6},
                  {-2.5e-7, "-2.5E-7", 6},
                  {123456789012345.0, "123456789012345", 15}};
    for (const auto &c : floats) {
        SCOPED_TRACE(c.text);
        d.showNumber(c.x);
        EXPECT_EQ(d.text(), c.text);
        EXPECT_EQ(d.digitCount(), c.digits);
        EXPECT_DOUBLE_EQ(d.value(), QString::fromLatin1(c.text).toDouble());
        EXPECT_FALSE(d.checkOverflow(d.value()));
    }
}

// ---------------------------------------------------------- AnalogGauge

TEST(AnalogGauge, RangeScaleAndValueText) {
    const struct {
        double lo, hi, value;
        bool follows;
        double min, max;
        QStringList labels;
        double fill;
        const char *text;
    } cases[] = {
        {0, 100, 40, false, 0, 100, {"100", "50", "0"}, 0.4, "40"},
        {-100, 100, -7, false, -100, 100, {"100", "0", "-100"}, 0.465, "-7"},
        {-6000, 6000, 1500, false, -6000, 6000, {"6000", "0", "-6000"}, 0.625, "1500"},
        {0, 100, 250, false, 0, 100, {"100", "50", "0"}, 1.0, "250"},
        {0, 100, -3, false, 0, 100, {"100", "50", "0"}, 0.0, "-3"},
        // No limits (lower not below upper): a 1-2-5 range holding 0 and the value.
        {0, 0, -7, true, -10, 0, {"0", "-5", "-10"}, 0.3, "-7"},
        {0, 0, 1234.5, true, 0, 2000, {"2000", "1000", "0"}, 0.61725, "1234.5"},
        {5, 5, 0, true, 0, 1, {"1", "0.5", "0"}, 0.0, "0"},
        {10, -10, 36.6, true, 0, 50, {"50", "25", "0"}, 0.732, "36.6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        AnalogGauge g;
        g.setRange(c.lo, c.hi);
        g.setValue(c.value);
        EXPECT_EQ(g.followsValue(), c.follows);
        EXPECT_EQ(g.minimum(), c.min);
        EXPECT_EQ(g.maximum(), c.max);
        EXPECT_EQ(g.scaleLabels(), c.labels);
        EXPECT_NEAR(g.fillFraction(), c.fill, 1e-9);
        EXPECT_EQ(g.valueText(), c.text);
    }
}

// A number in a room as wide as the text expected: exact when it fits, else
// with a unit prefix before any digit is dropped, then cut to the most
// digits that fit, never losing its magnitude; "…" marks dropped digits.
TEST(AnalogGauge, FitNumberCutsToTheRoomItHas) {
    const QFontMetrics fm(QApplication::font());
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {3000, "3000"},   {1500, "1.5k"},   {1000000, "1M"},   {999999, "999k…"},
        {-2147483648.0, "-2147483648"},     {-2147483648.0, "-2.14G…"},   {2147483647.0, "2.1G…"},
        {-123456.7890625, "-123.4k…"},
        // A fraction takes a unit prefix rather than lose a digit (0.00025 is not 0.0003).
        {0.00025, "250µ"},  {0.00012345, "123.45µ"},  {-0.001, "-1m"},  {-0.0012345, "-1.2m…"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(fitNumber(c.v, fm, fm.horizontalAdvance(text)), text);
    }
}

// A value outside the range is marked at the end it passed, below as above:
// the value text in red and a red cap on that end of the bar (above the
// range the bar is filled in red too); a value inside has no red at all.
TEST(AnalogGauge, AValueOutsideTheRangeIsMarkedOnEitherSide) {
    const struct {
        double value;
        int side;
        bool redText, redBottom, redMiddle;
    } cases[] = {
        {50, 0, false, false, false},
        {-50, -1, true, true, false},
        {150, 1, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        AnalogGauge g;
        g.setRange(0, 100);
        g.setValue(c.value);
        g.resize(60, 160);
        EXPECT_EQ(g.rangeSide(), c.side);
        const QImage img = g.grab().toImage();
        const int textRows = QFontMetrics(g.font()).height();
        auto red = [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor p = img.pixelColor(x, y);
                    if (p.red() > 150 && p.green() < 100 && p.blue() < 100) return true;
                }
            return false;
        };
        EXPECT_EQ(red(0, textRows), c.redText);
        EXPECT_EQ(red(img.height() - textRows, img.height()), c.redBottom);
        EXPECT_EQ(red(img.height() * 2 / 5, img.height() * 3 / 5), c.redMiddle);
    }
}

// The scale's labels of a 16-bit range fit beside the bar at the gauge's
// smallest size.
TEST(AnalogGauge, ScaleLabelsFitTheSmallestSize) {
    AnalogGauge g;
    g.setRange(-32768, 32767);
    g.resize(g.minimumSizeHint());
    const QFontMetrics fm(g.font());
    for (const QString &l : g.scaleLabels()) EXPECT_LE(fm.horizontalAdvance(l), g.labelRoom()) << qPrintable(l);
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

// Many changes in a row while the views are held: the views hear nothing
// until the hold ends, then one reset (rows added) or one change of the
// cells touched, and the current row; then they show what they would have
// shown had they followed every change.
TEST_F(GridViewTest, HeldChangesReachTheViewOnceAtTheEnd) {
    TextGrid &g = *view.grid();
    QSignalSpy resets(&g, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&g, &QAbstractItemModel::dataChanged);
    QSignalSpy moves(&g, &TextGrid::currentRowChanged);
    QSignalSpy scrolls(view.verticalScrollBar(), &QScrollBar::valueChanged);
    {
        TextGrid::ViewHold hold(g);
        {
            TextGrid::ViewHold inner(g);   // holds nest
            for (int r = 5; r <= 300; ++r) {
                g.setRows(r + 1);
                g.setCell(r, 1, QString::number(r));
                g.setCell(r, 2, QStringLiteral("x%1").arg(r));
                g.setCurrentRow(r);
            }
        }
        EXPECT_TRUE(g.viewsHeld());
        EXPECT_EQ(resets.count() + changes.count() + moves.count() + scrolls.count(), 0);
        EXPECT_EQ(view.model()->rowCount(), 300) << "the model itself answers with what it holds";
    }
    EXPECT_FALSE(g.viewsHeld());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(moves.count(), 1);
    EXPECT_LE(scrolls.count(), 1);
    EXPECT_EQ(view.verticalHeader()->count(), 300);
    EXPECT_EQ(view.currentIndex().row(), view.modelRow(300));
    EXPECT_EQ(view.currentIndex().data().toString(), QString()) << "column 0 of the last row";
    EXPECT_EQ(view.model()->index(view.modelRow(300), 2).data().toString(), "x300");
    EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(view.currentIndex())))
        << "scrolled to the current row";

    // Cells only: one change spanning the cells touched, no reset.
    resets.clear();
    {
        TextGrid::ViewHold hold(g);
        g.setCell(7, 1, "a");
        g.setCell(3, 2, "b");
        g.setCurrentRow(3);
        g.setCurrentRow(300);   // back where it was: no move to report
        EXPECT_EQ(changes.count(), 0);
    }
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex(), g.index(view.modelRow(3), 1));
    EXPECT_EQ(changes[0][1].toModelIndex(), g.index(view.modelRow(7), 2));
    EXPECT_EQ(moves.count(), 1);

    // Removing rows is reported at once, held or not.
    {
        TextGrid::ViewHold hold(g);
        g.setRows(10);
        EXPECT_EQ(resets.count(), 1);
        EXPECT_EQ(view.verticalHeader()->count(), 9);
    }
    EXPECT_EQ(view.currentIndex().row(), view.modelRow(9));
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

TEST_F(PageControlTest, FlatFrameStandsAroundThePage) {
    const QColor flat(128, 0, 0);
    pc.resize(300, 200);
    pc.setFlatColor(flat);
    QWidget *page = pc.activePage();
    const QRect r(page->mapTo(&pc, QPoint(0, 0)), page->size());
    const QImage img = pc.grab().toImage();
    const int midX = r.center().x();
    // The frame's top and bottom lines lie just outside the page...
    EXPECT_EQ(img.pixelColor(midX, r.top() - 1), flat);
    EXPECT_EQ(img.pixelColor(midX, r.bottom() + 1), flat);
    // ...and nothing of it crosses the page.
    for (int y = r.top() + 1; y < r.bottom() - 1; ++y) ASSERT_NE(img.pixelColor(midX, y), flat) << "row " << y;
}
