// The texts the window actually draws, captured from its painting (every
// text item the view, the style and the widgets draw), in the real window at
// its design size and at 1280 x 1024: a number cut for its room keeps its
// sign, leading digits and magnitude (exponent) and ends in "…", nothing is
// drawn beyond the visible area, and a cut text shows whole on hover.

#include "MainWindow.h"
#include "Text.h"

#include "DrawnText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cmath>

using namespace kel;
using namespace kel::test;

namespace {

// The values, as a list shows them when read as a single (a float
// register) and as a number of their own.
QStringList valueTexts() {
    QStringList out;
    for (double v : {1.2345e-7, 2.5e-4, -5e-4, 3.4e38, -3.4e38, -987654321.5})
        out << formatG(v) << formatG(double(float(v)));
    out.removeDuplicates();
    return out;
}

// The power of ten of a number's first digit.
int magnitude(double v) { return int(std::floor(std::log10(std::abs(v)))); }

// `drawn` shows `text` (a number after `prefix`): whole, or cut with "…"
// keeping its sign, its leading digits and its magnitude.
::testing::AssertionResult showsNumber(const DrawnText &drawn, const QString &text, const QString &prefix = {}) {
    auto fail = [&](const char *why) {
        return ::testing::AssertionFailure() << why << ": drawn \"" << drawn.text.toStdString() << "\" for \""
                                             << (prefix + text).toStdString() << "\"";
    };
    if (drawn.clipped) return fail("drawn beyond the visible area");
    if (drawn.text == prefix + text) return ::testing::AssertionSuccess();
    if (!drawn.text.startsWith(prefix)) return fail("start lost");
    QString shown = drawn.text.mid(prefix.size());
    const bool cut = shown.endsWith(QStringLiteral("…"));
    if (cut) shown.chop(1);
    bool ok = false;
    const double x = shown.toDouble(&ok), v = text.toDouble();
    if (!ok) return fail("no number left");
    if (!cut) return x == v ? ::testing::AssertionSuccess() : fail("cut without \"…\"");   // another form of it
    if ((x < 0) != (v < 0)) return fail("sign lost");
    if (x == 0 || magnitude(x) != magnitude(v)) return fail("magnitude lost");
    if (std::abs(x) > std::abs(v) * (1 + 1e-12)) return fail("digits not the number's own");
    const auto firstDigit = [](const QString &t) {
        for (QChar c : t)
            if (c >= u'1' && c <= u'9') return c;
        return QChar();
    };
    if (firstDigit(shown) != firstDigit(text)) return fail("leading digit lost");
    return ::testing::AssertionSuccess();
}

QString hoverOn(QWidget *w, const QPoint &at) {
    QToolTip::hideText();
    QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

class DrawnTexts : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override {
        w.InitTables();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        settle();
        if (GetParam() != w.frameGeometry().size()) {
            w.resize(GetParam());
            settle();
        }
    }
    void TearDown() override { QToolTip::hideText(); }
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    MainWindow w{Edition::current()};
};

// The DEC and history columns of the state and common-state lists, and the
// bit view's value cell.
TEST_P(DrawnTexts, ListCellsAndTheBitViewKeepEveryNumbersMagnitude) {
    struct Place {
        const char *name;
        std::function<void()> show;
        GridView *grid;
        int row, col;
        QString prefix;
    };
    const auto state = [&] {
        w.rzbtnStateClick();
        w.pgcOper->setActivePage(w.tsRegInfo);
    };
    const auto common = [&] { w.rzbtnNormalStateClick(); };
    std::vector<Place> places;
    for (int col : {3, 7, 8}) {
        places.push_back({"状 态", state, w.sgRTPrj, 1, col, {}});
        places.push_back({"常见状态", common, w.sgNormalMonitor, 1, col, {}});
    }
    places.push_back({"bit view", state, w.sgBit, 0, 0, QStringLiteral("D ")});
    for (const Place &p : places) {
        p.show();
        settle();
        GridView *g = p.grid;
        QAbstractItemView *view = p.col < g->fixedCols() ? g->fixedView() : static_cast<QAbstractItemView *>(g);
        ASSERT_TRUE(view->isVisible()) << p.name;
        const QModelIndex index = g->grid()->index(g->modelRow(p.row), p.col);
        g->scrollTo(index);   // as the user scrolls to it
        settle();
        for (const QString &t : valueTexts()) {
            SCOPED_TRACE(std::string(p.name) + " column " + std::to_string(p.col) + ": " + t.toStdString());
            g->grid()->setCell(p.row, p.col, p.prefix + t);
            const DrawnText drawn = drawnInCell(*view, index);
            EXPECT_TRUE(showsNumber(drawn, t, p.prefix));
            if (drawn.text != p.prefix + t) {
                const QPoint at = view->visualRect(index).center();
                EXPECT_EQ(hoverOn(view->viewport(), at), p.prefix + t);
            }
        }
    }
}

// The record editor's 最小值 and 最大值 show the start of a long number in
// the exponent form, the whole value on hover, and keep the value whole.
TEST_P(DrawnTexts, RecordEditorShowsTheStartAndMagnitudeOfLongNumbers) {
    w.miFunc_RegLibClick();
    w.pgcOper->setActivePage(w.tsRegLibSet);
    settle();
    // (Whole ones first: a tip once shown lingers a while.)
    for (double v : {0.0, -2147483648.0, 3.4e30, 3.4e38, -3.4e38}) {
        for (NumEdit *e : {w.edtRegMinVal, w.edtRegMaxVal}) {
            SCOPED_TRACE(e->objectName().toStdString() + " " + std::to_string(v));
            ASSERT_TRUE(e->isVisible());
            e->setValue(v);
            const QString whole = e->text();
            EXPECT_EQ(e->value(), std::round(v));
            const DrawnText drawn = drawnBy(*e);
            EXPECT_TRUE(showsNumber(drawn, whole));
            EXPECT_EQ(hoverOn(e, e->rect().center()), drawn.text == whole ? QString() : whole);
        }
    }
}

// The plot's read-outs: a cursor value of 0 is drawn whole; a long one is
// cut with "…" keeping its magnitude, whole on hover.
TEST_P(DrawnTexts, PlotReadOutsAreDrawnWholeOrCutWithAnEllipsis) {
    w.rzbtnPlotClick();
    w.pgcOper->setActivePage(w.tsPlotOpt);
    w.pgcPlotOpt->setActivePage(w.tsPlotState);
    settle();
    const auto field = [](const QString &t) { return padGbk(t, 12); };
    const QString zero = field(QStringLiteral("0"));
    for (StatusPane *p : {w.stpnPlot_Ch1Val, w.stpnPlot_Ch4Val, w.stpnPlot_PosCursor1}) {
        const QString name = p == w.stpnPlot_PosCursor1 ? QStringLiteral("TIM") : p->objectName().mid(9, 3).toUpper();
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(p->isVisible());
        const QString head = name + QLatin1Char('=');
        p->setCaption(head + zero + QStringLiteral(" Δ=") + zero);
        DrawnText drawn = drawnBy(*p);
        EXPECT_EQ(drawn.text, p->caption());
        EXPECT_FALSE(drawn.clipped);

        const QString big = formatG(double(float(-3.4e38)));
        p->setCaption(head + field(QStringLiteral("-987654321.5")) + QStringLiteral(" Δ=") + field(big));
        drawn = drawnBy(*p);
        const qsizetype delta = drawn.text.indexOf(QStringLiteral(" Δ="));
        EXPECT_TRUE(drawn.text == p->caption() || hoverOn(p, p->rect().center()).startsWith(p->caption()));
        if (delta >= 0) {
            EXPECT_TRUE(showsNumber({drawn.text.mid(delta + 3).trimmed(), drawn.clipped}, big));
        } else {
            EXPECT_TRUE(drawn.text.endsWith(QStringLiteral("…")) && !drawn.clipped) << drawn.text.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DrawnTexts, ::testing::Values(QSize(1024, 768), QSize(1280, 1024)),
                         [](const auto &info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace
