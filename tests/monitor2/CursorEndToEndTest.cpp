// Cursors and read-outs on frames the real program acquired from the
// simulated drive.

#include "DriveWorld.h"

#include "PlotCursors.h"

using namespace kel;
using namespace kel::test;

namespace {

// Short paths to the program's plot, chart, cursors and the value pane of channel n.
class CursorEndToEnd : public DriveWorld {
protected:
    PlotMonitor &plot() { return *app->plot; }
    PlotChart &chart() { return plot().chart(); }
    PlotCursors &cursors() { return *app->plotCursors; }
    QString pane(int n) { return frm().stpnPlot_ChVal[size_t(n - 1)]->caption(); }
};

TEST_F(CursorEndToEnd, ReadoutsOfAnAcquiredFrame) {
    link();
    frm().rzbtnPlotClick();
    frm().edtPlot_DataLen->setValue(1000);   // rows of 2 + 4 + 4 + 2 bytes: 83 samples a frame
    // 1000 bytes over 12-byte rows leaves 83 whole rows.
    ASSERT_EQ(plot().PlotDepth, 83);
    wave->resetCounters();
    frm().btnPlot_Auto->click();
    // Two full frames are awaited so that the last frame's rows all belong to one acquisition.
    ASSERT_TRUE(passUntil([&] { return plot().PlotTotalSamples >= 2 * 83; }));
    frm().btnPlot_Auto->click();
    ASSERT_EQ(app->jobs.PlotRunning, 0);
    // For example, a total of 249 gives (3 - 1) * 83 = 166 as the first sample of the last frame.
    const int64_t first = int64_t(plot().PlotTotalSamples / 83 - 1) * 83;   // sample number of the frame's first row

    // A fixed data view of 700 x 300 pixels.
    QCustomPlot *plt = frm().pltPlot;
    // With margins of 50 left and right and 20 top and 80 bottom, the 800 x 400 viewport leaves a
    // data view of 700 x 300 pixels.
    plt->setViewport(QRect(0, 0, 800, 400));
    plt->axisRect()->setAutoMargins(QCP::msNone);
    plt->axisRect()->setMargins(QMargins(50, 20, 50, 80));
    plt->replot();

    // Cursor A at sample 10, cursor B at sample 60, both by pixel.
    const double step = chart().xAt(0, 1) - chart().xAt(0, 0);
    ASSERT_GT(step, 0);
    // Maps sample i to its pixel column by its share of the x span across the 700-pixel view.
    auto pixelOf = [&](int i) {
        return int(std::lround((chart().xAt(0, i) - chart().xMin()) / chart().xSpan() * 700.0));
    };
    // Pressing at sample 10 and releasing at sample 60 places cursor A and cursor B.
    cursors().pltPlotMouseDownDataView(pixelOf(10), 100);
    cursors().pltPlotMouseUpDataView(pixelOf(60), 200);
    const int iB = chart().indexAtX(0, chart().xValueAtPixel(pixelOf(60)));
    const int iA = chart().indexAtX(0, chart().xValueAtPixel(pixelOf(10)));
    ASSERT_EQ(iB, 60);
    ASSERT_EQ(iA, 10);

    // The value this test expects on channel ch at row i of the frame, keyed by its absolute
    // sample number.
    auto value = [&](int ch, int i) {
        const int64_t s = first + i;
        switch (ch) {
        case 1: return double(s % 50) - 25;
        case 2: return 1000.0 + double(s);
        case 3: return 0.5 * double(s);
        default: return double(s % 7);
        }
    };
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(pane(n), QStringLiteral("CH%1=").arg(n) + CursorFieldText(value(n, 60)) + QStringLiteral(" Δ=") +
                               CursorFieldText(value(n, 60) - value(n, 10)))
            << n;
    // CH2 rises by one per sample, so from row 10 to row 60 the delta is 50.
    EXPECT_EQ(pane(2), "CH2=" + CursorFieldText(1000.0 + double(first + 60)) + " Δ=" + CursorFieldText(50));
    EXPECT_EQ(frm().stpnPlot_DataIndx->caption(), QStringLiteral("60"));
    const double xB = chart().xValueAtPixel(pixelOf(60)), xA = chart().xValueAtPixel(pixelOf(10));
    EXPECT_EQ(frm().stpnPlot_PosCursor1->caption(),
              QStringLiteral("TIM=") + CursorFieldText(xB) + QStringLiteral(" Δ=") + CursorFieldText(xB - xA));

    // The next acquired frame refreshes the read-outs at the same cursors.
    frm().btnPlot_Auto->click();
    const int total = plot().PlotTotalSamples;
    ASSERT_TRUE(passUntil([&] { return plot().PlotTotalSamples > total; }));
    frm().btnPlot_Auto->click();
    // After the new frame, the row under cursor line B is looked up in series 1 and clamped to the
    // 83 rows, 0 to 82.
    const int iNow = chart().indexAtX(1, chart().xAt(PlotCursors::kLineB, 0));
    const int iNowClamped = ClampIndex(iNow, 0, 82);
    EXPECT_EQ(pane(2).left(4 + 12), "CH2=" + CursorFieldText(chart().yAt(1, iNowClamped)));
    // The new frame carries later sample numbers, so CH2's 1000 + s now exceeds its earlier value
    // at row 60.
    EXPECT_GT(chart().yAt(1, iNowClamped), 1000.0 + double(first + 60));
}

}  // namespace
