#include "PlotChart.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace kel {
namespace {

// The four signal colours of a fresh chart.
const QColor kSignalColors[4] = {QColor(255, 255, 0), QColor(0, 255, 255), QColor(255, 0, 255), QColor(255, 128, 0)};
const QColor kLabelColor(210, 210, 210);
const QColor kGridColor(80, 80, 80);

int axisOfChannel(int k) { return k < 8 ? k : PlotChart::kCursorAxis; }

void styleAxis(QCPAxis *a, const QColor &c) {
    a->setBasePen(QPen(c));
    a->setTickPen(QPen(c));
    a->setSubTickPen(QPen(c));
    a->setTickLabelColor(c);
    a->setLabelColor(c);
    a->grid()->setPen(QPen(kGridColor, 0, Qt::DotLine));
    a->grid()->setSubGridVisible(false);
    a->grid()->setZeroLinePen(Qt::NoPen);
}

void applyRange(QCPAxis *a, double min, double span) {
    if (span > 0)
        a->setRange(min, min + span);
    else if (span < 0)
        a->setRange(min + span, min);
    else
        a->setRange(min, min + 1);
}

}  // namespace

void PlotChart::Stats::add(double y) {
    if (n == 0) {
        min = max = y;
    } else {
        min = std::min(min, y);
        max = std::max(max, y);
    }
    sum += y;
    ++n;
}

PlotChart::PlotChart(QCustomPlot *plot, QObject *parent) : QObject(parent), m_plot(plot) {
    QCPAxisRect *rect = m_plot->axisRect();
    m_plot->setBackground(QBrush(QColor(24, 24, 24)));
    rect->setBackground(QBrush(Qt::black));
    m_plot->xAxis2->setVisible(false);
    styleAxis(m_plot->xAxis, kLabelColor);

    m_y[0] = m_plot->yAxis;
    m_y[1] = rect->addAxis(QCPAxis::atLeft);
    m_y[2] = m_plot->yAxis2;
    m_y[3] = rect->addAxis(QCPAxis::atRight);
    for (int a = 4; a < kYAxes; ++a) m_y[size_t(a)] = rect->addAxis(QCPAxis::atLeft);
    for (int a = 0; a < kYAxes; ++a) {
        QCPAxis *y = m_y[size_t(a)];
        styleAxis(y, a < 4 ? kSignalColors[a] : kLabelColor);
        y->setVisible(a < 4);
        y->grid()->setVisible(a == 0);
        if (a < 4) y->setLabel(QStringLiteral("CH") + QString::number(a + 1));
        m_yEnabled[size_t(a)] = a < 4;
        m_yMin[size_t(a)] = 0;
        m_ySpan[size_t(a)] = 100;
        showY(a);
    }
    m_plot->xAxis->grid()->setVisible(true);
    showX();

    for (int k = 0; k < kChannels; ++k) {
        QCPGraph *g = m_plot->addGraph(m_plot->xAxis, m_y[size_t(axisOfChannel(k))]);
        QPen pen(k < 4 ? kSignalColors[k] : Qt::white);
        if (k == 9 || k == 11) pen.setStyle(Qt::DotLine);
        g->setPen(pen);
        g->setVisible(k < 4 || k >= 8);
        m_graph[size_t(k)] = g;
        m_enabled[size_t(k)] = true;
        m_yTrack[size_t(k)] = k < 4;
    }
}

// ---- channels ------------------------------------------------------------------

void PlotChart::clearChannel(int k) {
    if (!validChannel(k)) return;
    m_graph[size_t(k)]->data()->clear();
    m_stats[size_t(k)] = Stats();
}

void PlotChart::addPoint(int k, double x, double y) {
    if (!validChannel(k)) return;
    m_graph[size_t(k)]->addData(x, y);
    m_stats[size_t(k)].add(y);
}

void PlotChart::addPoints(int k, const QVector<double> &xs, const QVector<double> &ys) {
    if (!validChannel(k) || xs.size() != ys.size() || xs.isEmpty()) return;
    const bool sorted = std::is_sorted(xs.begin(), xs.end());
    m_graph[size_t(k)]->addData(xs, ys, sorted);
    for (double y : ys) m_stats[size_t(k)].add(y);
}

int PlotChart::count(int k) const { return validChannel(k) ? m_graph[size_t(k)]->data()->size() : 0; }

int PlotChart::firstIndex(int k) const { return count(k) > 0 ? 0 : -1; }

int PlotChart::lastIndex(int k) const { return count(k) - 1; }

double PlotChart::xAt(int k, int i) const {
    if (i < 0 || i >= count(k)) return 0;
    return m_graph[size_t(k)]->data()->at(i)->key;
}

double PlotChart::yAt(int k, int i) const {
    if (i < 0 || i >= count(k)) return 0;
    return m_graph[size_t(k)]->data()->at(i)->value;
}

int PlotChart::indexAtX(int k, double x) const {
    const int n = count(k);
    if (n == 0) return -1;
    const auto data = m_graph[size_t(k)]->data();
    if (x < data->at(0)->key || x > data->at(n - 1)->key) return -1;
    auto it = data->findBegin(x, false);   // first point with key >= x
    int i = int(it - data->constBegin());
    if (i >= n) i = n - 1;
    if (i > 0 && std::abs(data->at(i - 1)->key - x) <= std::abs(data->at(i)->key - x)) --i;
    return i;
}

double PlotChart::minY(int k) const { return validChannel(k) ? m_stats[size_t(k)].min : 0; }

double PlotChart::maxY(int k) const { return validChannel(k) ? m_stats[size_t(k)].max : 0; }

double PlotChart::meanY(int k) const {
    if (!validChannel(k) || m_stats[size_t(k)].n == 0) return 0;
    return m_stats[size_t(k)].sum / m_stats[size_t(k)].n;
}

bool PlotChart::channelVisible(int k) const { return validChannel(k) && m_graph[size_t(k)]->visible(); }

void PlotChart::setChannelVisible(int k, bool on) {
    if (validChannel(k)) m_graph[size_t(k)]->setVisible(on);
}

bool PlotChart::channelEnabled(int k) const { return validChannel(k) && m_enabled[size_t(k)]; }

void PlotChart::setChannelEnabled(int k, bool on) {
    if (validChannel(k)) m_enabled[size_t(k)] = on;
}

QColor PlotChart::channelColor(int k) const { return validChannel(k) ? m_graph[size_t(k)]->pen().color() : QColor(); }

void PlotChart::setChannelColor(int k, const QColor &c) {
    if (!validChannel(k)) return;
    QPen pen = m_graph[size_t(k)]->pen();
    pen.setColor(c);
    m_graph[size_t(k)]->setPen(pen);
}

int PlotChart::channelYAxis(int k) const { return validChannel(k) ? axisOfChannel(k) : -1; }

bool PlotChart::xTracking(int k) const { return validChannel(k) && m_xTrack[size_t(k)]; }

void PlotChart::setXTracking(int k, bool on) {
    if (validChannel(k)) m_xTrack[size_t(k)] = on;
}

bool PlotChart::yTracking(int k) const { return validChannel(k) && m_yTrack[size_t(k)]; }

void PlotChart::setYTracking(int k, bool on) {
    if (validChannel(k)) m_yTrack[size_t(k)] = on;
}

// ---- axes ----------------------------------------------------------------------

void PlotChart::showX() { applyRange(m_plot->xAxis, m_xMin, m_xSpan); }

void PlotChart::showY(int a) { applyRange(m_y[size_t(a)], m_yMin[size_t(a)], m_ySpan[size_t(a)]); }

void PlotChart::setXMin(double v) {
    if (v == m_xMin) return;
    m_xMin = v;
    showX();
    emit xMinChanged(v);
}

void PlotChart::setXSpan(double v) {
    if (v == m_xSpan) return;
    m_xSpan = v;
    showX();
    emit xSpanChanged(v);
}

QString PlotChart::xTitle() const { return m_plot->xAxis->label(); }

void PlotChart::setXTitle(const QString &t) { m_plot->xAxis->setLabel(t); }

bool PlotChart::xGridLines() const { return m_plot->xAxis->grid()->visible(); }

void PlotChart::setXGridLines(bool on) { m_plot->xAxis->grid()->setVisible(on); }

double PlotChart::yMin(int a) const { return validAxis(a) ? m_yMin[size_t(a)] : 0; }

double PlotChart::ySpan(int a) const { return validAxis(a) ? m_ySpan[size_t(a)] : 0; }

void PlotChart::setYMin(int a, double v) {
    if (!validAxis(a) || v == m_yMin[size_t(a)]) return;
    m_yMin[size_t(a)] = v;
    showY(a);
    emit yMinChanged(a, v);
}

void PlotChart::setYSpan(int a, double v) {
    if (!validAxis(a) || v == m_ySpan[size_t(a)]) return;
    m_ySpan[size_t(a)] = v;
    showY(a);
    emit ySpanChanged(a, v);
}

bool PlotChart::yVisible(int a) const { return validAxis(a) && m_y[size_t(a)]->visible(); }

void PlotChart::setYVisible(int a, bool on) {
    if (validAxis(a)) m_y[size_t(a)]->setVisible(on);
}

bool PlotChart::yEnabled(int a) const { return validAxis(a) && m_yEnabled[size_t(a)]; }

void PlotChart::setYEnabled(int a, bool on) {
    if (validAxis(a)) m_yEnabled[size_t(a)] = on;
}

QString PlotChart::yName(int a) const { return validAxis(a) ? m_y[size_t(a)]->label() : QString(); }

void PlotChart::setYName(int a, const QString &name) {
    if (validAxis(a)) m_y[size_t(a)]->setLabel(name);
}

bool PlotChart::yGridLines(int a) const { return validAxis(a) && m_y[size_t(a)]->grid()->visible(); }

void PlotChart::setYGridLines(int a, bool on) {
    if (validAxis(a)) m_y[size_t(a)]->grid()->setVisible(on);
}

void PlotChart::setYScaleColor(int a, const QColor &c) {
    if (!validAxis(a)) return;
    QCPAxis *y = m_y[size_t(a)];
    y->setBasePen(QPen(c));
    y->setTickPen(QPen(c));
    y->setSubTickPen(QPen(c));
    y->setTickLabelColor(c);
    y->setLabelColor(c);
}

QColor PlotChart::yScaleColor(int a) const { return validAxis(a) ? m_y[size_t(a)]->basePen().color() : QColor(); }

int PlotChart::yAxisIndex(const QCPAxis *axis) const {
    for (int a = 0; a < kYAxes; ++a)
        if (axis && m_y[size_t(a)] == axis) return a;
    return -1;
}

QRect PlotChart::dataView() const { return m_plot->axisRect()->rect(); }

double PlotChart::xValueAtPixel(int px) const { return m_plot->xAxis->pixelToCoord(dataView().left() + px); }

double PlotChart::yValueAtPixel(int a, int py) const {
    if (!validAxis(a)) return 0;
    return m_y[size_t(a)]->pixelToCoord(dataView().top() + py);
}

void PlotChart::applyTracking() {
    for (int k = 0; k < kChannels; ++k) {
        if (!m_xTrack[size_t(k)] || count(k) == 0) continue;
        const double last = xAt(k, lastIndex(k));
        if (last > xMax()) setXMin(last - m_xSpan);
    }
    for (int k = 0; k < 4; ++k) {
        if (!m_yTrack[size_t(k)] || !channelVisible(k) || count(k) == 0) continue;
        setYMin(k, minY(k));
        setYSpan(k, maxY(k) - minY(k));
    }
}

void PlotChart::refresh() { m_plot->replot(QCustomPlot::rpQueuedReplot); }

}  // namespace kel
