// The plot's measuring cursors and read-outs, zoom knob, "100%", history box,
// axis mirrors, range resets and grid lines, on the real window with frames
// drawn from hand-made sample buffers.

#include "MonitorWorld.h"

#include "Colors.h"
#include "Text.h"

#include <QDial>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kel;
using namespace kel::test;

namespace {

// The field of a read-out: right-aligned in 12 characters.
QString field(const char *text) { return padGbk(QString::fromLatin1(text), 12); }

// Fixture for the cursor tests: CH1 to CH4 are tied to the speed, position, temperature and
// current registers and all ticked, the data view is pinned to a known pixel rectangle so pixels
// map to values by simple arithmetic, and the channel trackers are set as a run starts them.
class CursorTest : public MonitorWorld {
protected:
    void SetUp() override {
        // The base SetUp must run first, because it wires the window and fills the channel lists
        // that choose() searches.
        MonitorWorld::SetUp();
        // Channel n (1 to 4) takes nos[n - 1], so the order here fixes which register each
        // read-out pane shows.
        const int nos[4] = {NoSpeed, NoPos, NoTemp, NoCurr};
        for (int n = 1; n <= 4; ++n) {
            choose(frm.cbbPlot_Ch[size_t(n - 1)], nos[n - 1]);
            frm.chbPlot_Ch[size_t(n - 1)]->setChecked(true);
        }
        // A fixed data view: 700 x 300 pixels from (50, 20).
        QCustomPlot *plt = frm.pltPlot;
        // An 800 x 400 viewport less the margins 50 left, 20 top, 50 right and 80 bottom leaves
        // 700 x 300 pixels at (50, 20).
        plt->setViewport(QRect(0, 0, 800, 400));
        // Automatic margins are switched off so that tick labels cannot move the data view away
        // from the fixed rectangle.
        plt->axisRect()->setAutoMargins(QCP::msNone);
        plt->axisRect()->setMargins(QMargins(50, 20, 50, 80));
        // The replot lays the axis rect out, so dataView() reflects the new margins before it is
        // checked.
        plt->replot();
        // Every pixel position in the tests below relies on this rectangle, so a mismatch stops
        // the test here.
        ASSERT_EQ(chart().dataView(), QRect(50, 20, 700, 300));
        // Trackers as a run starts them.
        for (RegisterRecord &r : plot.PlotChannelRegs) {
            // Min starts at the largest 32-bit value and Max at the smallest, so the first sample
            // of a frame sets both; after one frame the history minimum of CH2 is 100.
            r.Min = r.HistMin = 2147483647.0;
            r.Max = r.HistMax = -2147483648.0;
        }
    }

    // One drawn frame of frame time T: CH1 0, 10, 20, .., CH2 100 + i,
    // CH3 -i, CH4 0.5 i.
    void frame(double T, int n = 8) {
        // Only indexes 0 to n - 1 of each buffer are filled, and that count is set before drawing;
        // with the default 8 and T = 7 the samples sit at x = 0 to 7.
        plot.PlotFrameSamples = n;
        for (int i = 0; i < n; ++i) {
            plot.PlotBuffers[0][size_t(i)] = 10.0 * i;
            plot.PlotBuffers[1][size_t(i)] = 100.0 + i;
            plot.PlotBuffers[2][size_t(i)] = -double(i);
            plot.PlotBuffers[3][size_t(i)] = 0.5 * i;
        }
        plot.DrawPlotFrame(T, T);
    }

    // n is 1-based: pane(1) is the CH1 read-out caption.
    QString pane(int n) const { return frm.stpnPlot_ChVal[size_t(n - 1)]->caption(); }
    // A press at x0 and a release at x1 on the line y of the data view.
    void drag(int x0, int x1, int y = 150) {
        // These handlers take coordinates relative to the data view, not the widget; y = 150 is
        // the middle row of the 300-pixel view.
        cursors.pltPlotMouseDownDataView(x0, y);
        cursors.pltPlotMouseUpDataView(x1, y);
    }
};

// CursorFieldText rounds to a short form, shows very small values as 0 and small ones with an
// exponent, and always pads to the 12-character field.
TEST(CursorText, RoundingFieldsAndClamp) {
    struct Case { double v; const char *text; };
    for (const Case &c : {Case{1.25, "1.25"}, Case{0.25, "0.25"}, Case{-3.1234567, "-3.123457"}, Case{1e-7, "0"},
                          Case{-1e-7, "0"}, Case{2.4e-6, "2E-6"}, Case{123456789.5, "123456789.5"}})
        EXPECT_EQ(CursorFieldText(c.v), padGbk(QString::fromLatin1(c.text), 12)) << c.v;
    EXPECT_EQ(CursorFieldText(1.25).size(), 12);
    // ClampIndex keeps an index inside the inclusive range: -1 becomes 0, 100 becomes 82, and 5 is
    // kept.
    EXPECT_EQ(ClampIndex(-1, 0, 82), 0);
    EXPECT_EQ(ClampIndex(100, 0, 82), 82);
    EXPECT_EQ(ClampIndex(5, 0, 82), 5);
}

TEST_F(CursorTest, ClickWithoutMovingPutsBothCursorsAtThePoint) {
    frame(7);   // samples at x = 0, 1, .., 7; 100 pixels a unit
    // With 700 pixels over the default span, x = 300 is time 3, so both cursors read sample 3 and
    // every delta is 0.
    drag(300, 300);
    // The time read-out shows cursor B's time, then its distance from cursor A.
    EXPECT_EQ(frm.stpnPlot_PosCursor1->caption(), "TIM=" + field("3") + " Δ=" + field("0"));
    // Sample 3 of CH1 is 10 x 3 = 30, of CH2 100 + 3 = 103, and of CH4 0.5 x 3 = 1.5.
    EXPECT_EQ(pane(1), "CH1=" + field("30") + " Δ=" + field("0"));
    EXPECT_EQ(pane(2), "CH2=" + field("103") + " Δ=" + field("0"));
    EXPECT_EQ(pane(4), "CH4=" + field("1.5") + " Δ=" + field("0"));
    EXPECT_EQ(frm.stpnPlot_DataIndx->caption(), QStringLiteral("3"));
    // The vertical lines span the data view; the level lines the time axis.
    EXPECT_EQ(chart().xAt(PlotCursors::kLineA, 0), 3.0);
    EXPECT_EQ(chart().yAt(PlotCursors::kLineB, 1), 100.0);
    // The level line runs to the right end of the time axis.
    EXPECT_EQ(chart().xAt(PlotCursors::kLevelA, 1), chart().xMax());
}

TEST_F(CursorTest, DraggingMovesCursorBOnly) {
    frame(7);
    // The press sets cursor A and the anchor at pixel 100, which is time 1.0.
    cursors.pltPlotMouseDownDataView(100, 50);                   // time 1.0
    // A move with no button pressed must not move cursor B, so CursorX keeps its start value of 0.
    cursors.pltPlotMouseMoveDataView(Qt::NoButton, 400, 60);     // no button: ignored
    EXPECT_EQ(cursors.CursorX, 0);
    // With a button held, the move updates cursor B's pixel position.
    cursors.pltPlotMouseMoveDataView(Qt::RightButton, 180, 60);
    EXPECT_EQ(cursors.CursorX, 180);
    cursors.pltPlotMouseUpDataView(225, 60);                     // time 2.25
    // The release at 225 puts B at time 2.25, and the delta is 2.25 - 1.0 = 1.25.
    EXPECT_EQ(frm.stpnPlot_PosCursor1->caption(), "TIM=" + field("2.25") + " Δ=" + field("1.25"));
    // At 2.25, CH1 reads sample 2, which is 20; cursor A reads sample 1, which is 10, so the delta
    // is 10.
    EXPECT_EQ(pane(1), "CH1=" + field("20") + " Δ=" + field("10"));
    // CH3 gives -2 at B and -1 at A, so the delta is -1.
    EXPECT_EQ(pane(3), "CH3=" + field("-2") + " Δ=" + field("-1"));
    // Dragging leaves line A, the anchor and its pixel where the press put them.
    EXPECT_EQ(chart().xAt(PlotCursors::kLineA, 0), 1.0);
    EXPECT_EQ(cursors.CursorAnchorX, 100);
    EXPECT_EQ(cursors.CursorY, 60);
}

TEST_F(CursorTest, CursorsOutsideTheSamplesReadTheFirstPoint) {
    frame(7);
    // Time now runs from -7 over 28 units on 700 pixels, which is 25 pixels a unit.
    chart().setXMin(-7);
    chart().setXSpan(28);   // 25 pixels a unit
    // Pixel 100 is -7 + 100 / 25 = -3, and pixel 650 is -7 + 650 / 25 = 19; both lie outside the
    // samples 0 to 7.
    cursors.pltPlotMouseDownDataView(100, 50);   // time -3: left of the samples
    cursors.pltPlotMouseUpDataView(650, 50);     // time 19: right of them
    // Both cursors fall back to sample 0, so CH1 reads 0 with delta 0, and the index is 0.
    EXPECT_EQ(pane(1), "CH1=" + field("0") + " Δ=" + field("0"));
    EXPECT_EQ(frm.stpnPlot_DataIndx->caption(), QStringLiteral("0"));
    // Pixel 350 is -7 + 14 = 7, the last sample; CH1 reads 70, and since A still reads sample 0
    // the delta is 70.
    cursors.pltPlotMouseUpDataView(350, 50);     // time 7: the last sample
    EXPECT_EQ(pane(1), "CH1=" + field("70") + " Δ=" + field("70"));
    EXPECT_EQ(frm.stpnPlot_DataIndx->caption(), QStringLiteral("7"));
}

TEST_F(CursorTest, UntickedChannelsReadNothing) {
    frame(7);
    drag(300, 300);
    ASSERT_FALSE(pane(1).isEmpty());
    // After every channel is unticked, the read-out is rebuilt directly because no cursor has
    // moved.
    for (QCheckBox *b : frm.chbPlot_Ch) b->setChecked(false);
    cursors.UpdateCursorReadout();
    // Unticked channels get empty panes and the data index falls back to 0, but the time read-out
    // does not depend on the channels and keeps its text.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(pane(n), QString()) << n;
    EXPECT_EQ(frm.stpnPlot_DataIndx->caption(), QStringLiteral("0"));
    EXPECT_EQ(frm.stpnPlot_PosCursor1->caption(), "TIM=" + field("3") + " Δ=" + field("0"));
}

TEST_F(CursorTest, TickedChannelWithoutPointsShowsNoValue) {
    frame(7);
    // Graph 1 is CH2; its points are removed while its box stays ticked.
    chart().clearChannel(1);
    // The cursors go to times 3 and 5; CH1 reads 50 with delta 50 - 30 = 20, and CH2 has no point
    // to show.
    drag(300, 500);
    EXPECT_EQ(pane(2), QString());
    EXPECT_EQ(pane(1), "CH1=" + field("50") + " Δ=" + field("20"));
    EXPECT_EQ(frm.stpnPlot_DataIndx->caption(), QStringLiteral("5"));
}

TEST_F(CursorTest, DrawnFramesUpdateTheReadouts) {
    frame(7);
    drag(200, 200);
    ASSERT_EQ(pane(2), "CH2=" + field("102") + " Δ=" + field("0"));
    // Only the CH2 buffer changes, to 7 i, and the frame is drawn again without touching the
    // cursors.
    for (int i = 0; i < 8; ++i) plot.PlotBuffers[1][size_t(i)] = 7.0 * i;
    plot.DrawPlotFrame(7, 7);
    // The redraw refreshes the read-out: cursor time 2 now gives 7 x 2 = 14.
    EXPECT_EQ(pane(2), "CH2=" + field("14") + " Δ=" + field("0"));
}

TEST_F(CursorTest, RealMouseEventsInTheDataView) {
    frame(7);
    // Widget point (350, 170) less the data view origin (50, 20) is (300, 150) in data view
    // coordinates.
    QTest::mousePress(frm.pltPlot, Qt::LeftButton, {}, QPoint(350, 170));
    EXPECT_EQ(cursors.CursorAnchorX, 300);
    EXPECT_EQ(cursors.CursorAnchorY, 150);
    // The release at widget x 375 is data view x 325, which is time 3.25, and 0.25 after A's 3.0.
    QTest::mouseRelease(frm.pltPlot, Qt::LeftButton, {}, QPoint(375, 170));
    EXPECT_EQ(cursors.CursorX, 325);
    EXPECT_EQ(frm.stpnPlot_PosCursor1->caption(), "TIM=" + field("3.25") + " Δ=" + field("0.25"));
    // A press outside the data view is not passed on, so the anchor keeps 300.
    QTest::mousePress(frm.pltPlot, Qt::LeftButton, {}, QPoint(10, 10));   // on the axes, not in the view
    EXPECT_EQ(cursors.CursorAnchorX, 300);
}

TEST_F(CursorTest, KnobZoomsTheChosenChannelAxis) {
    frame(7);
    // The comment says that while running there is no redraw, so each axis change below shows the
    // knob's own effect only.
    jobs.PlotRunning = 1;   // running: no redraw between the steps
    frm.edtPlot_CH2_Min->setValue(-5);
    // Choosing the CH2 span makes the knob act on Y axis 1; that axis stops tracking and the knob
    // takes CH2's colour.
    frm.rbPlot_CH2_Span->setChecked(true);
    EXPECT_FALSE(chart().yTracking(1));
    EXPECT_EQ(frm.iknbPlot_Span->palette().color(QPalette::Highlight), chart().channelColor(1));
    // At 250 the CH2 axis minimum moves to the tracked history minimum, 100, and the scale edit
    // shows the knob value.
    frm.iknbPlot_Span->setValue(250);
    EXPECT_EQ(chart().yMin(1), 100.0) << "the history minimum of CH2";
    EXPECT_EQ(frm.edtPlot_CH2_SpanScale->value(), 250);
    // At 100, the knob's lowest setting, the minimum returns to the value in the minimum edit.
    frm.iknbPlot_Span->setValue(100);
    EXPECT_EQ(chart().yMin(1), -5.0) << "at its minimum: the minimum edit";
    EXPECT_EQ(frm.edtPlot_CH2_SpanScale->value(), 100);

    // For the time axis the knob gets the plain window colour.
    frm.rbPlot_X_Span->setChecked(true);
    EXPECT_EQ(frm.iknbPlot_Span->palette().color(QPalette::Highlight), clWindow);
    // The history box is enabled and ticked so that the time axis is following before the zoom.
    frm.chbPlot_Monitor->setEnabled(true);
    frm.chbPlot_Monitor->setChecked(true);
    ASSERT_TRUE(chart().xTracking(0));
    frm.iknbPlot_Span->setValue(120);
    EXPECT_FALSE(chart().xTracking(0)) << "the time zoom stops the time axis following";
    EXPECT_EQ(frm.edtPlot_X_SpanScale->value(), 120);
}

// The knob shows its position in percent, drawn over the plain dial.
TEST_F(CursorTest, KnobShowsItsValueInPercent) {
    // The cast shows that the span knob is the Knob subclass, which can report its text.
    auto *knob = qobject_cast<Knob *>(frm.iknbPlot_Span);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->valueText(), "100%");
    knob->resize(80, 80);
    // The plain dial copies the knob's range, notches, palette and size, so the only difference
    // left in the grabbed images is the drawn percent text.
    QDial plain;
    plain.setRange(knob->minimum(), knob->maximum());
    plain.setNotchesVisible(knob->notchesVisible());
    plain.setPalette(knob->palette());
    plain.resize(knob->size());
    for (int v : {100, 250, 500}) {
        knob->setValue(v);
        plain.setValue(v);
        EXPECT_EQ(knob->valueText(), QString::number(v) + "%");
        EXPECT_NE(knob->grab().toImage(), plain.grab().toImage()) << "the value is drawn on the dial";
    }
}

TEST_F(CursorTest, ZoomRedrawsAStoppedPlotAndHundredPercentUndoesIt) {
    // With the automatic span off, the span edit value of 8 stays the base of the time axis.
    frm.chbPlot_AutoSpan->setChecked(false);
    frm.edtPlot_X_Span->setValue(8);
    frame(7);
    ASSERT_EQ(chart().xSpan(), 8.0);
    // From the comment's formula, (500 - 300) / 400 = 0.5 of the span of 8 gives 4; at 100 the
    // factor is 400 / 400 = 1, the full span.
    frm.iknbPlot_Span->setValue(300);   // time axis at 300 %: (500 - 300) / 400 of the span
    EXPECT_EQ(chart().xSpan(), 4.0);
    // The plot is stopped, so the knob redraws the frame at once, and graph 0 already holds its
    // eighth point.
    EXPECT_EQ(chart().xAt(0, 7), 8.0) << "the frame drawn again at once";
    // Moving to 301 and back to 300 scales from the base each time; the edit keeps 8, and the span
    // is 4 again.
    frm.iknbPlot_Span->setValue(301);
    frm.iknbPlot_Span->setValue(300);
    EXPECT_EQ(frm.edtPlot_X_Span->value(), 8.0) << "the zoomed span is not taken as the new base";
    EXPECT_EQ(chart().xSpan(), 4.0);

    // CH3's scale edit, the time minimum and axis 8's minimum are moved away from their rest
    // values before the "100%" button is pressed.
    frm.edtPlot_CH3_SpanScale->setValue(400);
    frm.edtPlot_X_Min->setValue(0);
    chart().setYMin(8, 20);
    // The button puts the knob and every scale edit back to 100, restores the span to 8 and axis
    // 8's minimum to 0, and draws the 8 points again.
    frm.btnPlot_Span->click();
    EXPECT_EQ(frm.iknbPlot_Span->value(), 100);
    EXPECT_EQ(frm.edtPlot_X_SpanScale->value(), 100);
    EXPECT_EQ(frm.edtPlot_CH3_SpanScale->value(), 100);
    EXPECT_EQ(chart().xSpan(), 8.0);
    EXPECT_EQ(chart().yMin(8), 0.0);
    EXPECT_EQ(chart().count(0), 8);
}

TEST_F(CursorTest, HistoryBoxSwitchesTheTimeTracking) {
    // Ticking the history box starts time tracking and keeps the minimum edit at 5; unticking
    // stops tracking and clears the edit to 0.
    frm.edtPlot_X_Min->setValue(5);
    frm.chbPlot_Monitor->setChecked(true);
    EXPECT_TRUE(chart().xTracking(0));
    EXPECT_EQ(frm.edtPlot_X_Min->value(), 5);
    frm.chbPlot_Monitor->setChecked(false);
    EXPECT_FALSE(chart().xTracking(0));
    EXPECT_EQ(frm.edtPlot_X_Min->value(), 0);
}

// Restarting 自动 with 历史 ticked: the new run's time axis starts at its own
// first sample, not where the previous run's axis had scrolled to.
TEST_F(CursorTest, HistoryRestartStartsTheTimeAxisAtTheNewRunsFirstSample) {
    frm.rzbtnPlotClick();
    // The frame size in bytes comes from the depth and row width derived from this data length,
    // and the assertion rules out an empty frame.
    frm.edtPlot_DataLen->setValue(1000);
    const int bytes = plot.PlotDepth * plot.PlotRowBytes;
    ASSERT_GT(bytes, 0);
    // Each scripted read takes 40 ms of the test clock.
    port.readMicros = 40000;   // frames of 40 ms
    // One frame is one reply of the full byte count, then one dispatcher pass to take it.
    auto run = [&](int frames) {
        for (int f = 0; f < frames; ++f) {
            port.reply(QByteArray(bytes, '\x01'));
            pass();
        }
    };
    // The check is whether graph 0's last point lies within the visible time range.
    auto newestInView = [&] {
        const double last = chart().xAt(0, chart().lastIndex(0));
        return chart().xMin() <= last && last <= chart().xMax();
    };
    frm.chbPlot_Monitor->setChecked(true);
    frm.btnPlot_Auto->click();
    run(10);
    // Ten frames scroll the time axis well past 0, which the restart must undo.
    ASSERT_GT(chart().xMin(), 300.0) << "the time axis followed the run";
    ASSERT_TRUE(newestInView());

    frm.btnPlot_Auto->click();   // stop
    frm.btnPlot_Auto->click();   // and start again, history still ticked
    ASSERT_EQ(jobs.PlotRunning, 1);
    // Starting again resets the time axis minimum to 0 before any new sample arrives.
    EXPECT_EQ(chart().xMin(), 0);
    run(1);
    // One frame replaces graph 0 with exactly PlotDepth points of the new run.
    ASSERT_EQ(chart().count(0), plot.PlotDepth);
    EXPECT_EQ(chart().xAt(0, 0), 0) << "the new run's time starts at 0";
    EXPECT_EQ(chart().xMin(), 0);
    EXPECT_TRUE(newestInView());
    EXPECT_EQ(frm.edtPlot_X_Min->value(), 0);
    run(20);
    // Twenty more frames move the axis on again.
    EXPECT_GT(chart().xMin(), 0) << "and the axis follows the new run";
    EXPECT_TRUE(newestInView());
}

TEST_F(CursorTest, AxisChangesAreMirroredIntoTheEdits) {
    // Axis changes made on the chart are copied into the edits; Y axis k belongs to channel k + 1.
    chart().setXMin(1.5);
    chart().setXSpan(12);
    chart().setYMin(2, 5);
    chart().setYSpan(3, 42.25);
    chart().setYMin(8, 3);
    EXPECT_EQ(frm.edtPlot_X_Min->value(), 1.5);
    EXPECT_EQ(frm.edtPlot_X_Span->value(), 12);
    EXPECT_EQ(frm.edtPlot_CH3_Min->value(), 5);
    // The CH4 span is compared as text, which shows that the edit keeps 42.25 without rounding.
    EXPECT_EQ(frm.edtPlot_CH4_Span->text(), QStringLiteral("42.25"));
    // Axis 8 is not a channel axis, so the CH1 minimum edit stays 0.
    EXPECT_EQ(frm.edtPlot_CH1_Min->value(), 0);
}

TEST_F(CursorTest, RangeResetsClearAxesAndTrackers) {
    frame(7);
    const RegisterRecord &ch1 = plot.PlotChannelRegs[0], &ch2 = plot.PlotChannelRegs[1];
    // One frame has set CH2's history minimum to its lowest sample, 100.
    ASSERT_EQ(ch2.HistMin, 100.0);
    // The CH2 reset puts its four trackers back to the start values, clears axis 1's minimum and
    // span, and zeroes its span edit.
    frm.btnPlot_CH2_RstRange->click();
    EXPECT_EQ(ch2.Min, 2147483647.0);
    EXPECT_EQ(ch2.HistMin, 2147483647.0);
    EXPECT_EQ(ch2.Max, -2147483648.0);
    EXPECT_EQ(ch2.HistMax, -2147483648.0);
    // CH1 keeps its history maximum of 70 (sample 7 x 10).
    EXPECT_EQ(ch1.HistMax, 70.0) << "other channels keep theirs";
    EXPECT_EQ(chart().yMin(1), 0.0);
    EXPECT_EQ(chart().ySpan(1), 0.0);
    EXPECT_EQ(frm.edtPlot_CH2_Span->value(), 0);

    // The time reset clears only the time axis; the trackers stay.
    frm.btnPlot_X_RstRange->click();
    EXPECT_EQ(chart().xMin(), 0.0);
    EXPECT_EQ(chart().xSpan(), 0.0);
    EXPECT_EQ(ch1.HistMax, 70.0);

    // The general reset clears the trackers and span of all four channels.
    frm.btnPlot_Reset->click();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(plot.PlotChannelRegs[size_t(k)].HistMax, -2147483648.0) << k;
        EXPECT_EQ(chart().ySpan(k), 0.0) << k;
    }
    EXPECT_EQ(frm.edtPlot_CH1_Span->value(), 0);
}

TEST_F(CursorTest, StatisticsRowsChooseTheGridLines) {
    struct Case {
        int row;
        std::array<bool, 4> ticked;
        std::array<bool, 4> yGrid;   // Y axes 0..3 afterwards
    };
    // Each case sets a statistics row and the ticked boxes, then lists which of Y axes 0 to 3 have
    // grid lines afterwards.
    const Case cases[] = {
        {1, {true, true, true, true}, {true, false, false, false}},
        {3, {true, true, true, true}, {false, false, true, false}},
        {1, {false, true, true, true}, {false, false, true, false}},
        {3, {true, true, false, true}, {true, false, false, false}},
        {2, {true, false, true, false}, {false, false, false, false}},
        {4, {true, true, true, true}, {false, false, false, true}},
        {6, {true, true, true, true}, {true, true, true, true}},   // rows 5-7: only the time axis
    };
    for (const Case &c : cases) {
        for (int k = 0; k < 4; ++k) {
            frm.chbPlot_Ch[size_t(k)]->setChecked(c.ticked[size_t(k)]);
            // Y grids start on only in the row 6 case, so that case shows that rows 5 to 7 leave
            // them as they were.
            chart().setYGridLines(k, c.row == 6);
        }
        chart().setXGridLines(false);
        frm.sgPlotState->setCurrentRow(c.row);
        // The row change is followed by the view's click signal, as a user click would produce.
        emit frm.sgPlotState->click();
        EXPECT_TRUE(chart().xGridLines()) << c.row;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(chart().yGridLines(k), c.yGrid[size_t(k)]) << c.row << " axis " << k;
    }
}

TEST_F(CursorTest, ClickOnAYAxisSelectsItsRowAndGridLines) {
    chart().setYGridLines(0, true);
    chart().setYGridLines(1, true);
    chart().setXGridLines(false);
    int clicks = 0;
    QObject::connect(frm.sgPlotState, &GridView::click, [&] { ++clicks; });
    // A click on Y axis 2 selects row 3 and shows that axis's grid while turning off axis 0's;
    // axis 1 and the time grid are not touched.
    cursors.pltPlotClickYAxis(2);
    EXPECT_EQ(frm.sgPlotState->currentRow(), 3);
    EXPECT_TRUE(chart().yGridLines(2));
    EXPECT_FALSE(chart().yGridLines(0));
    EXPECT_TRUE(chart().yGridLines(1)) << "the other pair is left alone";
    EXPECT_FALSE(chart().xGridLines());
    // The axis click changes the row without emitting the view's click signal.
    EXPECT_EQ(clicks, 0);
    // A click on axis 8 leaves the selected row as it was.
    cursors.pltPlotClickYAxis(8);
    EXPECT_EQ(frm.sgPlotState->currentRow(), 3);
}

TEST_F(CursorTest, HiddenSaveButtonWritesTheChartAsAnImage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.png"));
    // The scripted file dialog returns this path once; a later call with no answer left acts as a
    // cancel.
    dialogs.fileAnswers.push_back(path);
    frame(7);
    frm.btnPlot_Save->click();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file begins with the PNG signature.
    EXPECT_TRUE(f.readAll().startsWith("\x89PNG"));
    frm.btnPlot_Save->click();   // cancelled: nothing happens
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // A file that cannot be written is reported with the system's reason.
    const QString bad = dir.filePath(QStringLiteral("no folder/plot.png"));
    // The folder in this path does not exist, so writing fails.
    dialogs.fileAnswers.push_back(bad);
    frm.btnPlot_Save->click();
    EXPECT_FALSE(QFileInfo::exists(bad));
    ASSERT_EQ(dialogs.messages.size(), 1);
    // The message is the head, the path, the system's reason and a closing full-width bracket.
    const QString head = QStringLiteral("图片保存失败：") + bad + QStringLiteral("（");
    EXPECT_TRUE(dialogs.messages.first().startsWith(head)) << dialogs.messages.first().toStdString();
    EXPECT_TRUE(dialogs.messages.first().endsWith(QStringLiteral("）")));
    EXPECT_GT(dialogs.messages.first().size(), head.size() + 1) << "the system's reason is given";
}

}  // namespace
