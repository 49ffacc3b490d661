// At the default window size, every column, pane and label that holds a
// value shows the longest text it is meant for whole, measured with the
// control's own font and style.

#include "FormLayout.h"
#include "MainWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLocale>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cmath>

using namespace kel;

namespace {

struct Fit {
    int need = 0, room = 0;
};

// The pattern with its '#' filled by each digit in turn: the widest digit
// depends on the font.
QStringList variants(const QString &pattern, const QString &digits = QStringLiteral("0123456789")) {
    QStringList out;
    for (QChar d : digits) out << QString(pattern).replace(QLatin1Char('#'), d);
    return out;
}
const QString kHexDigits = QStringLiteral("0123456789ABCDEF");

// A grid column holding each text in row 1 (the rest of the column as it
// is); where the column is fixed, the fixed view is what the user sees.
Fit gridFit(GridView *g, int col, const QStringList &texts) {
    Fit f;
    QAbstractItemView *shown = col < g->fixedCols() ? g->fixedView() : g;
    for (const QString &t : texts) {
        g->grid()->setCell(1, col, t);
        QCoreApplication::processEvents();
        f.need = std::max(f.need, shown->sizeHintForColumn(col));
    }
    f.room = static_cast<QTableView *>(shown)->columnWidth(col);
    return f;
}

// A label or status pane showing each text on one line.
Fit labelFit(QLabel *l, const QStringList &texts) {
    Fit f{0, l->width()};
    for (const QString &t : texts) {
        l->setText(t);
        f.need = std::max(f.need, l->sizeHint().width());
    }
    return f;
}

struct Case {
    std::string name;
    std::function<void(MainWindow &)> show;   // the view the control is seen in
    std::function<Fit(MainWindow &)> fit;
};

void showPlotState(MainWindow &w) {
    w.rzbtnPlotClick();
    w.pgcOper->setActivePage(w.tsPlotOpt);
    w.pgcPlotOpt->setActivePage(w.tsPlotState);
}

std::vector<Case> cases() {
    const QStringList dec = variants("-##########") << QStringLiteral("-2147483648");
    const QStringList hex = variants("########", kHexDigits);
    const QString field = QStringLiteral("############");
    std::vector<Case> out;
    auto para = [](MainWindow &w) { w.rzbtnPrmsClick(); };

    // The log's time column: a line's icon and its time.
    out.push_back({"log time", para, [](MainWindow &w) {
                       Fit f{0, w.lvOperInfo->columnWidth(0)};
                       for (const QString &t : variants("##:##:##")) {
                           auto *line = new QTreeWidgetItem(w.lvOperInfo, {t, QStringLiteral("x")});
                           line->setIcon(0, w.imlImageList.value(6));
                           f.need = std::max(f.need, static_cast<QAbstractItemView *>(w.lvOperInfo)->sizeHintForColumn(0));
                           delete line;
                       }
                       return f;
                   }});

    // Value lists: DEC, HEX, before-write value (where shown) and history columns.
    struct List {
        const char *name;
        GridView *MainWindow::*grid;
        std::function<void(MainWindow &)> show;
        std::vector<int> decCols;
        bool hexCol;
    };
    const List lists[] = {
        {"sgPara", &MainWindow::sgPara, para, {3, 6, 7, 8}, true},
        {"sgRTPrj", &MainWindow::sgRTPrj, [](MainWindow &w) { w.rzbtnStateClick(); }, {3, 7, 8}, true},
        {"sgAssignMonitor", &MainWindow::sgAssignMonitor,
         [](MainWindow &w) {
             w.rzbtnPlotClick();
             w.pgcOper->setActivePage(w.tsAssignMonitor);
         },
         {3, 6, 7, 8}, true},
        {"sgCmd", &MainWindow::sgCmd, [](MainWindow &w) { w.rzbtnSlaveSetClick(); }, {3}, true},
        {"sgNormalMonitor", &MainWindow::sgNormalMonitor, [](MainWindow &w) { w.rzbtnNormalStateClick(); }, {3, 7, 8},
         true},
        {"sgSpcWindow1", &MainWindow::sgSpcWindow1, [](MainWindow &w) { w.rzbtnSpcFunc1Click(); }, {3, 7, 8}, true},
        {"sgSpcWindow2", &MainWindow::sgSpcWindow2, [](MainWindow &w) { w.rzbtnSpcFunc2Click(); }, {3, 7, 8}, true},
        {"sgParaBak", &MainWindow::sgParaBak,
         [](MainWindow &w) {
             w.rzbtnPrmsClick();
             w.pgcOper->setActivePage(w.tsParaBak);
         },
         {3}, false},
    };
    for (const List &l : lists) {
        for (int c : l.decCols)
            out.push_back({std::string(l.name) + " column " + std::to_string(c), l.show,
                           [g = l.grid, c, dec](MainWindow &w) { return gridFit(w.*g, c, dec); }});
        if (l.hexCol)
            out.push_back({std::string(l.name) + " HEX", l.show,
                           [g = l.grid, hex](MainWindow &w) { return gridFit(w.*g, 4, hex); }});
    }

    // Bit view captions: the words, the value of a 32-bit integer and of a single.
    for (const char *t : {"H 0x####", "L 0x####", "D -##########", "D -######.#######"})
        out.push_back({std::string("bit view ") + t, para, [t](MainWindow &w) {
                           return gridFit(w.sgBit, 0, t[0] == 'D' ? variants(t) : variants(t, kHexDigits));
                       }});

    // Library grids: each column holds its header and its usual contents.
    const QStringList libUsual[] = {
        {"*"}, variants("#####"), {"MotorSpeedFilterTime", "EepromCtrl"}, {QStringLiteral("母线电压采样滤波")},
        {"4"}, variants("##########") << "536870912", variants("#####"), dec, dec, dec,
        {"_ARR_4SEE", "FREG_NSEE"}, {"r/min"}, {QStringLiteral("[NSET][P0101] 电机额定转速")}, {QStringLiteral("运动控制")}};
    for (GridView *MainWindow::*g : {&MainWindow::sgRegLib, &MainWindow::sgApp_RegLib})
        for (int c = 0; c < 14; ++c)
            out.push_back({std::string(g == &MainWindow::sgRegLib ? "sgRegLib" : "sgApp_RegLib") + " column " +
                               std::to_string(c),
                           [g](MainWindow &w) {
                               if (g == &MainWindow::sgRegLib) w.miFunc_RegLibClick();
                               else w.miView_RegLibClick();
                           },
                           [g, c, texts = libUsual[c]](MainWindow &w) {
                               Fit f = gridFit(w.*g, c, texts);
                               f.need = std::max(f.need, (w.*g)->horizontalHeader()->sectionSizeHint(c));
                               return f;
                           }});

    // Plot statistics cells: the four channels share the grid's width, so a
    // usual statistic fits whole; a longer one is cut keeping its exponent
    // (StatisticsColumnsInView).
    for (int c = 1; c <= 4; ++c)
        out.push_back({"statistics CH" + std::to_string(c), showPlotState, [c](MainWindow &w) {
                           return gridFit(w.sgPlotState, c, variants("-##.###") << QStringLiteral("16.0025"));
                       }});

    // Cursor read-outs: name, '=', a 12-character field, " Δ=", a 12-character field.
    for (int i = 0; i < 4; ++i)
        out.push_back({"read-out CH" + std::to_string(i + 1), showPlotState, [i, field](MainWindow &w) {
                           return labelFit(w.stpnPlot_ChVal[i], variants("CH" + QString::number(i + 1) + "=" + field +
                                                                         QStringLiteral(" Δ=") + field));
                       }});
    out.push_back({"read-out TIM", showPlotState, [field](MainWindow &w) {
                       return labelFit(w.stpnPlot_PosCursor1, variants("TIM=" + field + QStringLiteral(" Δ=") + field));
                   }});
    return out;
}

}  // namespace

class LegibleTexts : public ::testing::Test {
protected:
    void SetUp() override {
        w.InitTables();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        settle();
        ASSERT_EQ(w.frameGeometry().size(), QSize(1024, 768));
    }
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    MainWindow w{Edition::current()};
};

TEST_F(LegibleTexts, LongestTextsFitAtTheDefaultSize) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        c.show(w);
        settle();
        const Fit f = c.fit(w);
        EXPECT_GT(f.need, 0);
        EXPECT_LE(f.need, f.room) << c.name;
    }
}

// The common-parameter and command lists end their DEC column inside the
// grid, also beside a vertical scroll bar; a value too long for the column
// ends in "…" there and keeps its exponent, a 32-bit value is shown whole.
TEST_F(LegibleTexts, OperationListsShowTheirValueColumnInsideTheGrid) {
    for (auto [g, page] : {std::pair{w.sgAssignMonitor, w.tsAssignMonitor}, {w.sgCmd, w.tsCmd}}) {
        SCOPED_TRACE(g->objectName().toStdString());
        w.rzbtnPlotClick();
        w.pgcOper->setActivePage(page);
        g->grid()->setRows(60);
        settle();
        ASSERT_TRUE(g->verticalScrollBar()->isVisible());
        EXPECT_LE(g->columnViewportPosition(3) + g->colWidth(3), g->viewport()->width());
        EXPECT_GE(g->colWidth(2), kNameColumnFloor);
        const struct {
            const char *text;
            bool whole;
        } cases[] = {{"-2147483648", true}, {"-1.17549435082229E-38", false}};
        for (const auto &c : cases) {
            const QString text = QString::fromLatin1(c.text);
            g->grid()->setCell(1, 3, text);
            const QString shown = g->shownText(1, 3);
            if (c.whole) EXPECT_EQ(shown, text);
            else EXPECT_TRUE(shown.endsWith(QStringLiteral("E-38…")) && shown.startsWith(text.left(3))) << c.text;
        }
    }
}

// A cut cell of a value list shows its whole text on hover, a cell shown
// whole has no tip; a cut number keeps its exponent, hexadecimal digits are
// cut as text.
TEST_F(LegibleTexts, CutValueCellsShowTheirWholeTextOnHover) {
    w.rzbtnPrmsClick();
    settle();
    GridView *g = w.sgPara;
    auto hover = [&](int row, int col) {
        QToolTip::hideText();
        const QPoint at = g->visualRect(g->grid()->index(g->modelRow(row), col)).center();
        QHelpEvent e(QEvent::ToolTip, at, g->viewport()->mapToGlobal(at));
        QApplication::sendEvent(g->viewport(), &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const struct {
        int col;
        const char *text;
        const char *shownEnd;   // empty: shown whole
    } cases[] = {
        {3, "-2147483648", ""},                             // (first: a hidden tip lingers a while)
        {3, "1.23449999475976E-7", "E-7…"},                 // DEC
        {7, "-1.17549435082229E-38", "E-38…"},              // 历史最小
        {4, "0123456789ABCDEF0123", "…"},                   // HEX
        {2, "电机额定转速电机额定转速电机额定转速电机额定转速电机额定转速", "…"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        g->grid()->setCell(1, c.col, text);
        settle();
        const QString shown = g->shownText(1, c.col);
        if (!*c.shownEnd) {
            EXPECT_EQ(shown, text);
            EXPECT_EQ(hover(1, c.col), QString());
            continue;
        }
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.shownEnd))) << shown.toStdString();
        EXPECT_TRUE(text.startsWith(shown.left(shown.indexOf(QLatin1Char('.')) + 2))) << shown.toStdString();
        EXPECT_EQ(hover(1, c.col), text);
    }
    const QString hex = g->shownText(1, 4);
    EXPECT_TRUE(QStringLiteral("0123456789ABCDEF0123").startsWith(hex.chopped(1))) << hex.toStdString();
    QToolTip::hideText();
}

TEST_F(LegibleTexts, ReadOutsLeaveRoomForTheChannelLists) {
    showPlotState(w);
    settle();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(w.stbPlot_ChSel[i]->width(), 150);
        EXPECT_FALSE(w.stbPlot_ChSel[i]->geometry().intersects(w.stpnPlot_ChVal[i]->geometry()));
        EXPECT_LE(w.stpnPlot_ChVal[i]->geometry().right(), w.stbPlot_Ch[i]->width());
    }
    EXPECT_GE(w.stbPlot_XStatus->x(), 0);   // the time read-out lies within the plot
}

TEST_F(LegibleTexts, BackupTimeFitsItsGroup) {
    // The file's date and time, the widest the locale writes them.
    const QLocale l = QLocale::system();
    const QString text = l.toString(QDate(2024, 12, 28), QLocale::ShortFormat) + QLatin1Char(' ') +
                         l.toString(QTime(23, 58, 59), QLocale::LongFormat);
    w.rzbtnPrmsClick();
    w.lblParaBakFileMidiTime->setText(text);
    settle();
    QLabel *lbl = w.lblParaBakFileMidiTime;
    const QFontMetrics fm = lbl->fontMetrics();
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        EXPECT_LE(fm.horizontalAdvance(word), lbl->contentsRect().width()) << word.toStdString();
    EXPECT_GE(lbl->height(), lbl->heightForWidth(lbl->width()));
    EXPECT_TRUE(w.grpImportPrm->contentsRect().contains(lbl->geometry()));   // inside the group's frame
}

// The common parameters' history label shows a range of 32-bit values whole;
// a longer one is cut with "…" and shown whole on hover.
TEST_F(LegibleTexts, HistoryLabelShowsARangeWholeOrEndsInAnEllipsis) {
    w.rzbtnPlotClick();
    w.pgcOper->setActivePage(w.tsAssignMonitor);
    settle();
    ElidedLabel *l = w.lblAssignMonitor_HistVal;
    const struct {
        const char *text;
        bool whole;
    } cases[] = {{"No.65535： -2147483648 to -2147483648", true},
                 {"No.65535： -0.100000001490116 to -1.17549435082229E-38", false}};
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        l->setText(text);
        settle();
        if (c.whole) {
            EXPECT_EQ(l->shownText(), text);
        } else {
            EXPECT_TRUE(l->shownText().endsWith(QStringLiteral("…"))) << l->shownText().toStdString();
            EXPECT_TRUE(l->hoverText().startsWith(text));
        }
    }
}

// The read-back of a gauge text: a number, or one with a unit p, n, µ, m,
// k, M, G, T; "…" after dropped digits.
double gaugeNumber(QString t, bool *ok) {
    if (t.endsWith(QStringLiteral("…"))) t.chop(1);
    const QString units = QStringLiteral("pnµm_kMGT");   // powers of 1000 from -4 to 4
    const qsizetype u = t.isEmpty() ? -1 : units.indexOf(t.back());
    const double scale = u < 0 ? 1 : std::pow(1000.0, double(u - 4));
    return (u < 0 ? t : t.chopped(1)).toDouble(ok) * scale;
}

// Both gauges, at their place in the window, show their scale and value
// whole in the window's font for 16-bit, 32-bit and wide ranges: each text
// fits its room and reads back as the number within 2 % of the span.
TEST_F(LegibleTexts, GaugeScalesAndValuesStayWholeForEveryRange) {
    const struct {
        double lo, hi, value;
    } cases[] = {
        {0, 3000, 1500},
        {0, 1000000, 999999},
        {-2147483648.0, 2147483647.0, -2147483648.0},
        {-32768, 32767, -12345},
        {0, 0, 2147483647.0},          // no limits: the range follows the value
        {0, 0, -123456.7890625},
        {0, 0.5, 0.123456},
        {-0.001, 0.001, -0.0005},      // tiny fractions, negative ones wider than their room
        {-0.0001, 0.0001, -0.000012345},
    };
    for (AnalogGauge *g : {w.aoAnalogOut1, w.aoAnalogOut2}) {
        SCOPED_TRACE(g->objectName().toStdString());
        EXPECT_EQ(g->font().pointSizeF(), w.font().pointSizeF());
        const QFontMetrics fm(g->font());
        ASSERT_GT(g->labelRoom(), 0);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.hi);
            g->setRange(c.lo, c.hi);
            g->setValue(c.value);
            const double lo = g->minimum(), hi = g->maximum(), span = hi - lo;
            const QStringList labels = g->scaleLabels();
            const double exact[3] = {hi, lo + span / 2, lo};
            for (int i = 0; i < 3; ++i) {
                EXPECT_LE(fm.horizontalAdvance(labels[i]), g->labelRoom()) << labels[i].toStdString();
                bool ok = false;
                EXPECT_NEAR(gaugeNumber(labels[i], &ok), exact[i], span / 50) << labels[i].toStdString();
                EXPECT_TRUE(ok) << labels[i].toStdString();
            }
            const QString v = g->valueText();
            EXPECT_LE(fm.horizontalAdvance(v), g->width() - 2) << v.toStdString();
            bool ok = false;
            EXPECT_NEAR(gaugeNumber(v, &ok), c.value, span / 50) << v.toStdString();
            EXPECT_TRUE(ok) << v.toStdString();
        }
    }
}
