/*
 * Connects the plot widget's mouse and axis signals, the chart's axis-change signals and the plot
 * page's controls to their handlers, and runs the two measuring cursors. A press in the data view
 * puts both cursors at one spot; dragging or releasing moves only cursor B. UpdateCursorReadout
 * then shows time, channel values and their differences to the anchor. The dial zooms the X axis
 * or a channel axis, whichever radio button is checked, and chart axis changes are mirrored back
 * into the edit fields. wireWindow must run before any of this works, and it installs the readout
 * hook that the destructor removes.
 */
#include "PlotCursors.h"

#include "Colors.h"
#include "Dialogs.h"
#include "GridView.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PlotChart.h"
#include "PlotMonitor.h"
#include "Text.h"

#include <QBuffer>
#include <QDial>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <qcustomplot.h>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace kel {
namespace {

// Reset values for the register trackers: the minima start at the largest 32-bit int and the
// maxima at the smallest.
constexpr double kTrackerMin = 2147483647.0;    // reset value of the minima
constexpr double kTrackerMax = -2147483648.0;   // reset value of the maxima

// Which mouse signal mouseEvent was called for.
enum MouseKind { kDown, kMove, kUp };

// The zoom and range controls of channel n = 1..4.
struct AxisControls {
    QCheckBox *enable;
    QRadioButton *zoom;
    NumEdit *scale, *min, *span;
    QPushButton *reset;
    StatusPane *value;
};

// Maps channel n to its controls; any n other than 1, 2 or 3 yields channel 4's, so callers check
// the range or loop over 1..4 themselves.
AxisControls axisControls(MainWindow &f, int n) {
    switch (n) {
    case 1:
        return {f.chbPlot_Ch1,     f.rbPlot_CH1_Span,      f.edtPlot_CH1_SpanScale, f.edtPlot_CH1_Min,
                f.edtPlot_CH1_Span, f.btnPlot_CH1_RstRange, f.stpnPlot_Ch1Val};
    case 2:
        return {f.chbPlot_Ch2,     f.rbPlot_CH2_Span,      f.edtPlot_CH2_SpanScale, f.edtPlot_CH2_Min,
                f.edtPlot_CH2_Span, f.btnPlot_CH2_RstRange, f.stpnPlot_Ch2Val};
    case 3:
        return {f.chbPlot_Ch3,     f.rbPlot_CH3_Span,      f.edtPlot_CH3_SpanScale, f.edtPlot_CH3_Min,
                f.edtPlot_CH3_Span, f.btnPlot_CH3_RstRange, f.stpnPlot_Ch3Val};
    default:
        return {f.chbPlot_Ch4,     f.rbPlot_CH4_Span,      f.edtPlot_CH4_SpanScale, f.edtPlot_CH4_Min,
                f.edtPlot_CH4_Span, f.btnPlot_CH4_RstRange, f.stpnPlot_Ch4Val};
    }
}

}  // namespace

// Rounds to 6 decimals with ties to even, then restores the caller's rounding mode; e.g.
// 3.14159265 gives 3141592.65, then 3141593, then 3.141593. NaN and infinities come back
// unchanged, and -0.0000001 rounds to -0 and leaves as 0.
double RoundTo6(double v) {
    if (!std::isfinite(v)) return v;
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v * 1000000.0) / 1000000.0;
    std::fesetround(old);
    return r + 0.0;   // no negative zero
}

// The rounded value in formatG form, passed to padGbk with a width of 12.
QString CursorFieldText(double v) { return padGbk(formatG(RoundTo6(v)), 12); }

// With first 0 and last 99, indexAtX's -1 becomes 0 and 150 becomes 99; callers skip last < 0,
// where this would return last.
int ClampIndex(int i, int first, int last) {
    if (i < first) i = first;
    if (i > last) i = last;
    return i;
}

// Only stores the references; nothing is connected until wireWindow.
PlotCursors::PlotCursors(MainWindow &frm, PlotMonitor &plot, Dialogs &dialogs)
    : m_frm(frm), m_plot(plot), m_dialogs(dialogs) {}

// Removes the callback installed by wireWindow, since it captures this object.
PlotCursors::~PlotCursors() { m_plot.UpdateCursorReadout = nullptr; }

PlotChart &PlotCursors::chart() const { return m_plot.chart(); }

// ---- wiring ------------------------------------------------------------------------

void PlotCursors::wireWindow() {
    // Each mouse signal is forwarded with its kind, so one function handles press, move and
    // release.
    MainWindow &f = m_frm;
    QCustomPlot *plt = f.pltPlot;
    connect(plt, &QCustomPlot::mousePress, this, [this](QMouseEvent *e) { mouseEvent(e, kDown); });
    connect(plt, &QCustomPlot::mouseMove, this, [this](QMouseEvent *e) { mouseEvent(e, kMove); });
    connect(plt, &QCustomPlot::mouseRelease, this, [this](QMouseEvent *e) { mouseEvent(e, kUp); });
    // yAxisIndex gives -1 for the X axis and any foreign axis; indexes 4..8 are dropped later by
    // pltPlotClickYAxis.
    connect(plt, &QCustomPlot::axisClick, this, [this](QCPAxis *axis, QCPAxis::SelectablePart, QMouseEvent *) {
        const int a = chart().yAxisIndex(axis);
        if (a >= 0) pltPlotClickYAxis(a);
    });

    PlotChart *c = &chart();
    // Chart axis changes flow back into the page's edit fields.
    connect(c, &PlotChart::xMinChanged, this, [this](double v) { pltPlotXAxisMinChange(v); });
    connect(c, &PlotChart::xSpanChanged, this, [this](double v) { pltPlotXAxisSpanChange(v); });
    connect(c, &PlotChart::yMinChanged, this, [this](int a, double v) { pltPlotYAxisMinChange(a, v); });
    connect(c, &PlotChart::ySpanChanged, this, [this](int a, double v) { pltPlotYAxisSpanChange(a, v); });

    // Radio buttons act when they become the selected one (also in code).
    connect(f.rbPlot_X_Span, &QRadioButton::toggled, this, [this](bool on) {
        if (on) rbPlot_X_SpanClick();
    });
    // n is captured by value, so each handler knows its channel 1..4.
    for (int n = 1; n <= 4; ++n) {
        const AxisControls a = axisControls(f, n);
        connect(a.zoom, &QRadioButton::toggled, this, [this, n](bool on) {
            if (on) rbPlot_CH_SpanClick(n);
        });
        connect(a.reset, &QPushButton::clicked, this, [this, n] { btnPlot_CH_RstRangeClick(n); });
    }
    connect(f.iknbPlot_Span, &QDial::valueChanged, this, [this] { iknbPlot_SpanPositionChange(); });
    connect(f.btnPlot_Span, &QPushButton::clicked, this, [this] { btnPlot_SpanClick(); });
    connect(f.chbPlot_Monitor, &QCheckBox::toggled, this, [this] { chbPlot_MonitorClick(); });
    connect(f.btnPlot_X_RstRange, &QPushButton::clicked, this, [this] { btnPlot_X_RstRangeClick(); });
    connect(f.btnPlot_Reset, &QToolButton::clicked, this, [this] { btnPlot_ResetClick(); });
    connect(f.sgPlotState, &GridView::click, this, [this] { sgPlotStateClick(); });
    connect(f.btnPlot_Resume, &QToolButton::clicked, this, [this] { btnPlot_ResumeClick(); });
    connect(f.btnPlot_Save, &QToolButton::clicked, this, [this] { btnPlot_SaveClick(); });

    // Without wrapping the dial stops at its ends instead of jumping between maximum and minimum,
    // which would hit the minimum case in iknbPlot_SpanPositionChange.
    f.iknbPlot_Span->setWrapping(false);
    setKnobColor(clGreen);
    // Lets the plot monitor refresh the readout; cleared again in the destructor.
    m_plot.UpdateCursorReadout = [this] { UpdateCursorReadout(); };
}

// Positions reach the handlers relative to the data view's top-left corner.
void PlotCursors::mouseEvent(QMouseEvent *e, int kind) {
    const QRect view = chart().dataView();
    const QPoint pos = e->position().toPoint();
    const bool inside = view.contains(pos);
    if (kind == kDown) {
        // Remembers whether the press began inside, so later moves and the release are followed
        // outside the view.
        m_pressed = inside;
        if (inside) pltPlotMouseDownDataView(pos.x() - view.left(), pos.y() - view.top());
        return;
    }
    // A drag that began in the data view follows the mouse to its border.
    if (!inside && !m_pressed) return;
    // Clamping holds the cursor on the border: with view left 50 and right 449, a mouse at x 500
    // becomes 449 - 50 = 399.
    const int x = std::clamp(pos.x(), view.left(), view.right()) - view.left();
    const int y = std::clamp(pos.y(), view.top(), view.bottom()) - view.top();
    if (kind == kMove) {
        pltPlotMouseMoveDataView(e->buttons(), x, y);
    } else {
        m_pressed = false;
        pltPlotMouseUpDataView(x, y);
    }
}

// ---- cursors -----------------------------------------------------------------------

void PlotCursors::drawVertical(int k, double x) {
    // Two points from Y 0 to the top of the cursor axis (minimum plus span, 0 to 100 at the
    // defaults).
    PlotChart &c = chart();
    c.clearChannel(k);
    c.addPoint(k, x, 0);
    c.addPoint(k, x, c.yMin(PlotChart::kCursorAxis) + c.ySpan(PlotChart::kCursorAxis));
}

void PlotCursors::drawHorizontal(int k, double y) {
    PlotChart &c = chart();
    c.clearChannel(k);
    // Spans only the current X range, so a scrolling X axis needs the line redrawn, as
    // UpdateCursorReadout does.
    c.addPoint(k, c.xMin(), y);
    c.addPoint(k, c.xMin() + c.xSpan(), y);
}

void PlotCursors::pltPlotMouseDownDataView(int x, int y) {
    // Anchor and cursor B start at the same spot, so every Δ reads 0 until a drag.
    CursorAnchorX = x;
    CursorAnchorY = y;
    const double vx = chart().xValueAtPixel(x);
    // Levels are placed on the cursor axis, not on any channel's Y axis.
    const double vy = chart().yValueAtPixel(PlotChart::kCursorAxis, y);
    drawVertical(kLineB, vx);
    drawVertical(kLineA, vx);
    drawHorizontal(kLevelB, vy);
    drawHorizontal(kLevelA, vy);
    UpdateCursorReadout();
}

void PlotCursors::pltPlotMouseMoveDataView(Qt::MouseButtons buttons, int x, int y) {
    // Hovering without a left or right button pressed leaves the cursors alone.
    if (!(buttons & (Qt::LeftButton | Qt::RightButton))) return;
    pltPlotMouseUpDataView(x, y);
}

void PlotCursors::pltPlotMouseUpDataView(int x, int y) {
    // Pixel positions are kept so the level lines can be recomputed when axes change.
    CursorX = x;
    CursorY = y;
    drawVertical(kLineB, chart().xValueAtPixel(x));
    drawHorizontal(kLevelB, chart().yValueAtPixel(PlotChart::kCursorAxis, y));
    UpdateCursorReadout();
}

void PlotCursors::UpdateCursorReadout() {
    MainWindow &f = m_frm;
    PlotChart &c = chart();
    // The level lines follow a scrolling time axis.
    drawHorizontal(kLevelB, c.yValueAtPixel(PlotChart::kCursorAxis, CursorY));
    drawHorizontal(kLevelA, c.yValueAtPixel(PlotChart::kCursorAxis, CursorAnchorY));

    // X of a cursor line: the smallest X among its points, or 0 when it has none (before the first
    // press).
    auto smallestX = [&c](int k) {
        double x = 0;
        for (int i = 0; i < c.count(k); ++i) x = i == 0 ? c.xAt(k, i) : std::min(x, c.xAt(k, i));
        return x;
    };
    const double xB = smallestX(kLineB);
    const double xA = smallestX(kLineA);
    // TIM is cursor B's time and Δ its distance from the anchor; with A at 2.0 and B at 3.5 this
    // shows TIM=3.5 Δ=1.5.
    f.stpnPlot_PosCursor1->setCaption(QStringLiteral("TIM=") + CursorFieldText(xB) + QStringLiteral(" Δ=") +
                                      CursorFieldText(xB - xA));

    // Ends as cursor B's point index of the last enabled channel that has points, or 0 when there
    // is none.
    int index = 0;
    // Channels that are disabled or empty keep an empty text, which clears their value panes
    // below.
    QString texts[4];
    for (int n = 1; n <= 4; ++n) {
        const AxisControls a = axisControls(f, n);
        if (!a.enable->isChecked()) continue;
        const int k = n - 1;
        const int first = c.firstIndex(k), last = c.lastIndex(k);
        // A channel without points has nothing to read.
        if (last < 0) continue;
        // Points nearest to each cursor, clamped into the channel so yAt gets a valid index.
        const int iB = ClampIndex(c.indexAtX(k, xB), first, last);
        const int iA = ClampIndex(c.indexAtX(k, xA), first, last);
        const double yB = c.yAt(k, iB);
        texts[k] = QStringLiteral("CH") + QString::number(n) + QLatin1Char('=') + CursorFieldText(yB) +
                   QStringLiteral(" Δ=") + CursorFieldText(yB - c.yAt(k, iA));
        index = iB;
    }
    f.stpnPlot_DataIndx->setCaption(QString::number(index));
    for (int n = 1; n <= 4; ++n) axisControls(f, n).value->setCaption(texts[n - 1]);
    c.refresh();
}

// ---- zoom --------------------------------------------------------------------------

void PlotCursors::setKnobColor(const QColor &color) {
    // The highlight colour marks what the dial drives: green after wiring, the window colour for
    // X, the channel's colour for a channel.
    QDial *k = m_frm.iknbPlot_Span;
    QPalette p = k->palette();
    p.setColor(QPalette::Highlight, color);
    k->setPalette(p);
}

void PlotCursors::rbPlot_X_SpanClick() {
    // Stops X tracking of channel 0 and loads the dial from the X scale edit; a changed dial value
    // runs iknbPlot_SpanPositionChange.
    chart().setXTracking(0, false);
    m_frm.iknbPlot_Span->setValue(int(std::lround(m_frm.edtPlot_X_SpanScale->value())));
    setKnobColor(clWindow);
}

void PlotCursors::rbPlot_CH_SpanClick(int n) {
    if (n < 1 || n > 4) return;
    // Manual Y zoom turns off this channel's automatic Y fit.
    chart().setYTracking(n - 1, false);
    m_frm.iknbPlot_Span->setValue(int(std::lround(axisControls(m_frm, n).scale->value())));
    setKnobColor(chart().channelColor(n - 1));
}

void PlotCursors::iknbPlot_SpanPositionChange() {
    MainWindow &f = m_frm;
    QDial *knob = f.iknbPlot_Span;
    const int pos = knob->value();
    // At its minimum the dial also restores the axis minimum from the page's edit field.
    const bool atMin = pos == knob->minimum();
    if (f.rbPlot_X_Span->isChecked()) {
        chart().setXTracking(0, false);
        if (atMin) chart().setXMin(f.edtPlot_X_Min->value());
        f.edtPlot_X_SpanScale->setValue(pos);
        setKnobColor(clWindow);
    }
    for (int n = 1; n <= 4; ++n) {
        const AxisControls a = axisControls(f, n);
        if (!a.zoom->isChecked()) continue;
        const int k = n - 1;
        // A channel axis takes its edit's minimum when the dial is at its minimum, otherwise its
        // register's HistMin.
        chart().setYMin(k, atMin ? a.min->value() : m_plot.PlotChannelRegs[size_t(k)].HistMin);
        a.scale->setValue(pos);
        setKnobColor(chart().channelColor(k));
    }
    redrawWhenStopped();
}

void PlotCursors::btnPlot_SpanClick() {
    MainWindow &f = m_frm;
    // Sets every scale back to 100 and restores the X and channel minima from their edits, and the
    // cursor axis minimum to 0.
    f.iknbPlot_Span->setValue(100);
    f.edtPlot_X_SpanScale->setValue(100);
    for (int n = 1; n <= 4; ++n) axisControls(f, n).scale->setValue(100);
    chart().setXMin(f.edtPlot_X_Min->value());
    for (int n = 1; n <= 4; ++n) chart().setYMin(n - 1, axisControls(f, n).min->value());
    chart().setYMin(PlotChart::kCursorAxis, 0);
    redrawWhenStopped();
}

void PlotCursors::redrawWhenStopped() {
    // When the plot is stopped, a frame is drawn here so zoom changes show without new data.
    if (!m_plot.PlotRunning) m_plot.DrawPlotFrame(m_plot.FrameTimeMs(), m_plot.PlotTotalTimeMs);
    chart().refresh();
}

void PlotCursors::chbPlot_MonitorClick() {
    if (m_frm.chbPlot_Monitor->isChecked()) {
        // The Monitor box turns X tracking of channel 0 on or off; turning it off also zeroes the
        // X minimum edit.
        chart().setXTracking(0, true);
    } else {
        chart().setXTracking(0, false);
        m_frm.edtPlot_X_Min->setValue(0);
    }
}

// ---- axis mirrors ------------------------------------------------------------------

void PlotCursors::pltPlotXAxisMinChange(double v) { m_frm.edtPlot_X_Min->setValue(v); }

void PlotCursors::pltPlotXAxisSpanChange(double v) { m_frm.edtPlot_X_Span->setValue(v); }

void PlotCursors::pltPlotYAxisMinChange(int axis, double v) {
    // Only the channel axes 0..3 have edit fields; the cursor and hidden axes are ignored.
    if (axis >= 0 && axis <= 3) axisControls(m_frm, axis + 1).min->setValue(v);
}

void PlotCursors::pltPlotYAxisSpanChange(int axis, double v) {
    if (axis >= 0 && axis <= 3) axisControls(m_frm, axis + 1).span->setValue(v);
}

// ---- range resets ------------------------------------------------------------------

void PlotCursors::resetTrackers(int n) {
    // Channel n uses register n - 1 with no range check; callers pass 1..4.
    RegisterRecord &r = m_plot.PlotChannelRegs[size_t(n - 1)];
    r.Min = kTrackerMin;
    r.Max = kTrackerMax;
    r.HistMin = kTrackerMin;
    r.HistMax = kTrackerMax;
}

void PlotCursors::btnPlot_CH_RstRangeClick(int n) {
    if (n < 1 || n > 4) return;
    resetTrackers(n);
    // The chart keeps a span of 0 as given and draws it as a span of 1, so the axis shows 0..1.
    chart().setYMin(n - 1, 0);
    chart().setYSpan(n - 1, 0);
    chart().refresh();
}

void PlotCursors::btnPlot_X_RstRangeClick() {
    // Same as the channel reset: X minimum 0 and span 0.
    chart().setXMin(0);
    chart().setXSpan(0);
    chart().refresh();
}

void PlotCursors::btnPlot_ResetClick() {
    // Resets X and all four channels at once, with a single refresh at the end.
    chart().setXMin(0);
    chart().setXSpan(0);
    for (int n = 1; n <= 4; ++n) {
        resetTrackers(n);
        chart().setYMin(n - 1, 0);
        chart().setYSpan(n - 1, 0);
    }
    chart().refresh();
}

// ---- grid lines --------------------------------------------------------------------

void PlotCursors::sgPlotStateClick() {
    // Row 0 or no selection does nothing; rows above 4 only switch on the X grid lines.
    const int r = m_frm.sgPlotState->currentRow();
    if (r <= 0) return;
    PlotChart &c = chart();
    c.setXGridLines(true);
    if (r <= 4) {
        // Rows 1 and 3 choose between the axes of CH1 and CH3, rows 2 and 4
        // between those of CH2 and CH4.
        const int lo = (r == 1 || r == 3) ? 0 : 1;
        const int hi = lo + 2;
        const bool onLo = axisControls(m_frm, lo + 1).enable->isChecked();
        const bool onHi = axisControls(m_frm, hi + 1).enable->isChecked();
        c.setYGridLines(lo, false);
        c.setYGridLines(hi, false);
        if (onLo && onHi)
            c.setYGridLines(r - 1, true);
        else if (onLo)
            c.setYGridLines(lo, true);
        else if (onHi)
            c.setYGridLines(hi, true);
    }
    c.refresh();
}

void PlotCursors::pltPlotClickYAxis(int axis) {
    // Shows the grid of the clicked channel axis and hides that of the axis on the same side (0
    // with 2, 1 with 3).
    if (axis < 0 || axis > 3) return;
    m_frm.sgPlotState->setCurrentRow(axis + 1);
    PlotChart &c = chart();
    const int other = axis < 2 ? axis + 2 : axis - 2;
    c.setYGridLines(other, false);
    c.setYGridLines(axis, true);
    c.refresh();
}

// ---- the two hidden tool buttons ---------------------------------------------------

void PlotCursors::btnPlot_ResumeClick() { chart().resume(); }

void PlotCursors::btnPlot_SaveClick() {
    FileDialogOptions options;
    options.title = QStringLiteral("Save As Image");
    options.filter = QStringLiteral("PNG (*.png);;BMP (*.bmp);;JPEG (*.jpg *.jpeg)");
    options.defaultExt = QStringLiteral("png");
    options.overwritePrompt = true;
    QString path;
    if (!m_dialogs.saveFile(options, &path) || path.isEmpty()) return;
    // jpeg is written as jpg, and any suffix other than bmp or jpg becomes png; a path ending in
    // .gif gets PNG data under that name.
    QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"jpeg") suffix = QStringLiteral("jpg");
    if (suffix != u"bmp" && suffix != u"jpg") suffix = QStringLiteral("png");
    const QImage image = m_frm.pltPlot->toPixmap().toImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The image is encoded in memory first, then writeFileAtomically writes the bytes in one step
    // and fills why when it fails.
    buffer.open(QIODevice::WriteOnly);
    QString why;
    if (!image.save(&buffer, suffix.toLatin1().constData()))
        why = QStringLiteral("无法生成") + suffix.toUpper() + QStringLiteral("图片");
    else if (writeFileAtomically(path, bytes, &why))
        return;
    // Any failure, in encoding or in writing, is reported with the path and the reason.
    m_dialogs.message(QStringLiteral("图片保存失败：") + path + QStringLiteral("（") + why + QStringLiteral("）"));
}

}  // namespace kel
