#pragma once
// Measuring cursors, zoom and axis controls of the real-time plot.
//
// Cursors: a mouse press in the data view sets cursor A (the anchor) and
// puts both vertical lines there; moving with a button held, and releasing,
// moves cursor B. Chart channels 8 and 9 are the vertical lines of B and A,
// 10 and 11 their horizontal lines, all on the hidden Y axis 8 (0..100). The
// read-outs show B's time and its distance to A, and for every ticked channel
// the value at B and its difference to the value at A.
//
// Zoom: the knob scales the time axis or the axis of one channel (the radio
// buttons choose which) between 100 and 500 percent; the scale edits keep
// each axis's zoom, "100%" resets them all. While the plot stands still the
// last frame is drawn again at once.
//
// Axes: changes of the chart's axes are mirrored into the axis edits (the
// zoomed spans the frame drawing sets are not: the edits hold the unzoomed
// spans); the reset buttons clear an axis and its channel's trackers; the
// statistics grid's rows and a click on a Y axis choose the grid lines.

#include <QObject>
#include <QString>

#include <cstdint>

class QMouseEvent;

namespace kel {

class MainWindow;
class PlotMonitor;
class PlotChart;
class Dialogs;

// Nearest multiple of 0.000001, halves to even.
double RoundTo6(double v);
// A read-out field: the value rounded to 6 decimals, as a general text,
// right-aligned in 12 characters (never cut).
QString CursorFieldText(double v);
// An index clamped into [first, last]: below first gives first, above last
// gives last (so -1 gives first).
int ClampIndex(int i, int first, int last);

class PlotCursors : public QObject {
    Q_OBJECT
public:
    // Chart channels of the cursor lines.
    static constexpr int kLineB = 8, kLineA = 9, kLevelB = 10, kLevelA = 11;

    // The plot outlives the cursors.
    PlotCursors(MainWindow &frm, PlotMonitor &plot, Dialogs &dialogs);
    ~PlotCursors() override;

    // Connects the plot's mouse, axis and axis-change events and the zoom,
    // range and grid-line controls; fills the plot's read-out hook.
    void wireWindow();

    // Pixel positions in the data view: A where the button went down, B where
    // it was last moved or released.
    int32_t CursorAnchorX = 0;
    int32_t CursorAnchorY = 0;
    int32_t CursorX = 0;
    int32_t CursorY = 0;

    // ---- plot events (pixel positions relative to the data view)
    void pltPlotMouseDownDataView(int x, int y);
    void pltPlotMouseMoveDataView(Qt::MouseButtons buttons, int x, int y);
    void pltPlotMouseUpDataView(int x, int y);
    void pltPlotClickYAxis(int axis);
    void pltPlotXAxisMinChange(double v);
    void pltPlotXAxisSpanChange(double v);
    void pltPlotYAxisMinChange(int axis, double v);
    void pltPlotYAxisSpanChange(int axis, double v);

    void UpdateCursorReadout();

    // ---- controls
    void rbPlot_X_SpanClick();
    void rbPlot_CH_SpanClick(int n);   // n = 1..4
    void iknbPlot_SpanPositionChange();
    void btnPlot_SpanClick();
    void chbPlot_MonitorClick();
    void btnPlot_CH_RstRangeClick(int n);   // n = 1..4
    void btnPlot_X_RstRangeClick();
    void btnPlot_ResetClick();
    void sgPlotStateClick();
    void btnPlot_ResumeClick();
    void btnPlot_SaveClick();

private:
    PlotChart &chart() const;
    void drawVertical(int k, double x);
    void drawHorizontal(int k, double y);
    void setKnobColor(const QColor &c);
    void resetTrackers(int n);
    void redrawWhenStopped();
    void mouseEvent(QMouseEvent *e, int kind);

    MainWindow &m_frm;
    PlotMonitor &m_plot;
    Dialogs &m_dialogs;
    bool m_pressed = false;   // a press began in the data view
};

}  // namespace kel
