#pragma once
// The chart of the real-time plot on top of QCustomPlot: twelve channels by
// index on one X axis and nine Y axes, as the plot logic uses them.
//
//   channels 0-3   the signals CH1..CH4, each on Y axis 0-3 (titles CH1..CH4;
//                  CH1 and CH2 in the upper half of the data view, CH3 and
//                  CH4 in the lower half; CH1 and CH3 on the left, CH2 and
//                  CH4 on the right)
//   channels 4-7   unused, on the hidden Y axes 4-7
//   channels 8-11  cursor lines, white (9 and 11 dotted), on the hidden Y
//                  axis 8 (minimum 0, span 100)
//
// An axis is described by its minimum and span, as the plot logic sets them;
// a span of 0 or below is kept as given and shown as a span of 1 (or the
// reversed range); a channel axis maps its minimum and span onto its half of
// the data view. Channels hold their points in X order, at most kMaxPoints
// each: when more come, the oldest (leftmost) points are dropped. Each keeps
// the minimum, maximum and mean of the Y values it holds.
//
// Tracking: a channel with X tracking on scrolls the X axis so that its
// newest point stays in view; a channel with Y tracking on (the default for
// channels 0-3) fits its Y axis to the range of its values. applyTracking()
// applies both after points were added.
//
// Editor: the chart's own small editor shows each signal's colour and
// visibility; closing it emits editorClosed().

#include "RunStats.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVector>

#include <array>

class QCustomPlot;
class QCPGraph;
class QCPAxis;
class QCPAxisRect;
class QDialog;
class QToolButton;

namespace kel {

class PlotChart : public QObject {
    Q_OBJECT
public:
    static constexpr int kChannels = 12;
    static constexpr int kYAxes = 9;
    static constexpr int kCursorAxis = 8;
    // The newest points a channel keeps: 2,000,000 points of 16 bytes, so
    // the four signal channels hold 128 MB of points, about 140 MB with the
    // containers' spare room (bench/plot).
    static constexpr int kMaxPoints = 2000000;

    explicit PlotChart(QCustomPlot *plot, QObject *parent = nullptr);

    QCustomPlot *plot() const { return m_plot; }

    // ---- channels (k = 0..11; other indexes are ignored or read as empty)
    void clearChannel(int k);
    // Adds points; beyond kMaxPoints the oldest points of the channel go.
    void addPoint(int k, double x, double y);
    void addPoints(int k, const QVector<double> &xs, const QVector<double> &ys);
    int count(int k) const;
    int firstIndex(int k) const;   // 0; -1 when empty
    int lastIndex(int k) const;    // count - 1; -1 when empty
    double xAt(int k, int i) const;
    double yAt(int k, int i) const;
    // Index of the point nearest to x; -1 when x lies outside the points' X range.
    int indexAtX(int k, double x) const;
    // Minimum, maximum and mean of the channel's Y values (0 when empty).
    double minY(int k) const;
    double maxY(int k) const;
    double meanY(int k) const;

    bool channelVisible(int k) const;
    void setChannelVisible(int k, bool on);
    bool channelEnabled(int k) const;
    void setChannelEnabled(int k, bool on);
    QColor channelColor(int k) const;
    void setChannelColor(int k, const QColor &c);
    int channelYAxis(int k) const;
    bool xTracking(int k) const;
    void setXTracking(int k, bool on);
    bool yTracking(int k) const;
    void setYTracking(int k, bool on);

    // ---- axes
    double xMin() const { return m_xMin; }
    double xSpan() const { return m_xSpan; }
    double xMax() const { return m_xMin + m_xSpan; }
    void setXMin(double v);
    void setXSpan(double v);
    QString xTitle() const;
    void setXTitle(const QString &t);
    bool xGridLines() const;
    void setXGridLines(bool on);

    double yMin(int a) const;
    double ySpan(int a) const;
    void setYMin(int a, double v);
    void setYSpan(int a, double v);
    bool yVisible(int a) const;
    void setYVisible(int a, bool on);
    bool yEnabled(int a) const;
    void setYEnabled(int a, bool on);
    QString yName(int a) const;
    void setYName(int a, const QString &name);
    bool yGridLines(int a) const;
    void setYGridLines(int a, bool on);
    void setYScaleColor(int a, const QColor &c);
    QColor yScaleColor(int a) const;

    // Index 0..8 of a Y axis of this chart; -1 for any other axis.
    int yAxisIndex(const QCPAxis *axis) const;
    QCPAxis *yAxis(int a) const { return validAxis(a) ? m_y[size_t(a)] : nullptr; }

    // The data view (the area inside the axes) in widget pixels, and the
    // axis values at a pixel position relative to its top-left corner.
    QRect dataView() const;
    // Where the tick labels of the channel axis a (0..3) were drawn by the
    // last replot, in widget pixels; empty for other axes.
    QVector<QRect> tickLabelBoxes(int a) const;
    double xValueAtPixel(int px) const;
    double yValueAtPixel(int a, int py) const;

    // The toolbar's resume: this chart never pauses its tracking, so there
    // is nothing to undo; kept as the one place that would.
    void resume() {}
    void applyTracking();
    // Schedules a repaint with the current data and axes.
    void refresh();

    // The chart's editor: opened by its edit button, created on first use.
    void openEditor();
    QDialog *editor() const { return m_editor; }
    QToolButton *editButton() const { return m_editButton; }

signals:
    void xMinChanged(double v);
    void xSpanChanged(double v);
    void yMinChanged(int axis, double v);
    void ySpanChanged(int axis, double v);
    void editorClosed();

private:
    bool validChannel(int k) const { return k >= 0 && k < kChannels; }
    bool validAxis(int a) const { return a >= 0 && a < kYAxes; }
    void showX();
    void showY(int a);
    void trim(int k);
    void restat(int k);
    void buildEditor();

    QCustomPlot *m_plot;
    QCPAxisRect *m_rect;
    std::array<QCPGraph *, kChannels> m_graph{};
    std::array<QCPAxis *, kYAxes> m_y{};
    std::array<RunStats, kChannels> m_stats{};
    // The statistics' values come in the channel's point order (no point was
    // inserted before the newest one since the last clear).
    std::array<bool, kChannels> m_inOrder{};
    std::array<bool, kChannels> m_enabled{};
    std::array<bool, kChannels> m_xTrack{};
    std::array<bool, kChannels> m_yTrack{};
    std::array<double, kYAxes> m_yMin{};
    std::array<double, kYAxes> m_ySpan{};
    std::array<bool, kYAxes> m_yEnabled{};
    double m_xMin = 0;
    double m_xSpan = 100;
    QToolButton *m_editButton = nullptr;
    QDialog *m_editor = nullptr;
};

}  // namespace kel
