/*
 * Turns a QCustomPlot into a multi-channel chart with its own axis rect: one bottom X axis and
 * kYAxes Y axes. Axes 0–3 are half axes that show CH1 and CH2 in the upper half and CH3 and CH4 in
 * the lower half, on the left and right. Each channel is a graph on one Y axis. addPoint and
 * addPoints feed it, and trim caps it at kMaxPoints. RunStats follow incrementally while points
 * arrive in X order; otherwise restat rebuilds them. Ranges are kept as a minimum and a span,
 * pushed by showX and showY, and moved by applyTracking.
 */
#include "PlotChart.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kel {
namespace {

// The four signal colours of a fresh chart.
const QColor kSignalColors[4] = {QColor(255, 255, 0), QColor(0, 255, 255), QColor(255, 0, 255), QColor(255, 128, 0)};
const QColor kLabelColor(210, 210, 210);
const QColor kGridColor(80, 80, 80);

// Channels 0–7 sit on the Y axis of their own index. Every higher channel shares kCursorAxis;
// channel 9, for example, uses kCursorAxis.
int axisOfChannel(int k) { return k < 8 ? k : PlotChart::kCursorAxis; }

// One colour covers the base line, ticks, tick labels and title. Grid lines are dotted grey, with
// no sub-grid and no separate zero line.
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

enum class Half { Whole, Upper, Lower };

// The shown range of an axis: its minimum and span, over the whole height or
// mapped onto one half of it.
void applyRange(QCPAxis *a, double min, double span, Half half = Half::Whole) {
    // Example: min 0, span 100 with Upper sets the range -100..100, so 0..100 fills the upper
    // half. Lower sets 0..200, which puts 0..100 in the lower half. A negative span swaps the ends
    // first.
    double lo = min, hi = min + span;
    if (span < 0) std::swap(lo, hi);
    // A zero span is widened to 1, so the axis never gets an empty range.
    if (span == 0) hi = min + 1;
    const double h = hi - lo;
    if (half == Half::Upper) lo -= h;
    if (half == Half::Lower) hi += h;
    a->setRange(lo, hi);
}

// Ticks of a half axis: only over the half its channel is shown in.
class HalfTicker : public QCPAxisTicker {
public:
    explicit HalfTicker(Half half) : m_half(half) {}
    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks, QVector<QString> *tickLabels) override {
        // The centre of the doubled range is the seam between the halves. For -100..100, an Upper
        // ticker places ticks over 0..100 only.
        const double mid = range.center();
        const QCPRange part = m_half == Half::Upper ? QCPRange(mid, range.upper) : QCPRange(range.lower, mid);
        QCPAxisTicker::generate(part, locale, formatChar, precision, ticks, subTicks, tickLabels);
    }

private:
    Half m_half;
};

// Draws an axis along one half of the axis rect: base line, ticks, labels
// and title. A tick label stays whole inside its half: a label at an end of
// the half is moved in beside its tick (the top one clear of the row above
// the data view, the two at the middle clear of each other), and a label
// that would touch a neighbour is left out (the labels at the ends stay).
class HalfAxisPainter : public QCPAxisPainterPrivate {
public:
    HalfAxisPainter(QCustomPlot *plot, Half half) : QCPAxisPainterPrivate(plot), m_half(half) {}
    void draw(QCPPainter *painter) override {
        const QRect whole = axisRect;
        // Example: top 24 and height 200 put the seam at 124. The axis rect is narrowed to one
        // side of it while the base class draws, so the base line, ticks and title stay in that
        // half.
        const int mid = whole.top() + whole.height() / 2;
        axisRect = m_half == Half::Upper ? QRect(QPoint(whole.left(), whole.top()), QPoint(whole.right(), mid))
                                         : QRect(QPoint(whole.left(), mid), whole.bottomRight());
        m_boxes.clear();
        // The labels are saved because leaveOutCrowded blanks some of them. Restoring them
        // afterwards limits the blanking to this draw.
        const QVector<QString> labels = tickLabels;
        leaveOutCrowded();
        QCPAxisPainterPrivate::draw(painter);
        tickLabels = labels;
        // The whole rect is put back, so work outside draw, such as the margin calculation, still
        // sees the full height.
        axisRect = whole;
    }
    // Where the tick labels were drawn by the last draw(), in widget pixels.
    const QVector<QRect> &labelBoxes() const { return m_boxes; }

protected:
    void placeTickLabel(QCPPainter *painter, double position, int distanceToAxis, const QString &text,
                        QSize *tickLabelsSize) override {
        // A blanked label is neither drawn nor given a box.
        if (text.isEmpty()) return;
        const double at = inside(position, text);
        // The box is recorded at the moved position, so labelBoxes matches what was painted.
        m_boxes << labelBox(at, distanceToAxis, text);
        QCPAxisPainterPrivate::placeTickLabel(painter, at, distanceToAxis, text, tickLabelsSize);
    }

private:
    static constexpr int kGap = 2;   // pixels kept free at the middle and between labels

    int labelHeight(const QString &text) const { return getTickLabelData(tickLabelFont, text).totalBounds.height(); }

    // The label's centre moved into the half, clear of the middle.
    double inside(double position, const QString &text) const {
        // The label centre is kept half a label height in from each end of the half, plus kGap on
        // the seam side. Example: an upper half of 24..124 with label height 12 keeps the centre
        // within 30..116.
        const double h = labelHeight(text) / 2.0;
        const double lo = axisRect.top() + h + (m_half == Half::Lower ? kGap : 0);
        const double hi = axisRect.bottom() - h - (m_half == Half::Upper ? kGap : 0);
        // When the half is shorter than a label, the centre goes midway between the bounds.
        return lo > hi ? (lo + hi) / 2 : std::clamp(position, lo, hi);
    }

    QRect labelBox(double at, int distanceToAxis, const QString &text) const {
        const QRect b = getTickLabelData(tickLabelFont, text).totalBounds;
        // Left-axis labels end left of the axis by the tick-label distance plus the axis offset.
        // Right-axis labels start the same distance to the right of it.
        const int top = int(std::floor(at - b.height() / 2.0));
        const int left = type == QCPAxis::atLeft ? axisRect.left() - distanceToAxis - offset - b.width()
                                                 : axisRect.right() + distanceToAxis + offset;
        return {left, top, b.width(), b.height()};
    }

    // Blanks the labels that would come closer than kGap to one kept before:
    // the two outermost first, then the others from the top down.
    void leaveOutCrowded() {
        QVector<int> order;
        // Only non-empty labels that have a tick position take part. With fewer than three,
        // nothing is left out.
        for (int i = 0; i < std::min(tickPositions.size(), tickLabels.size()); ++i)
            if (!tickLabels.at(i).isEmpty()) order << i;
        if (order.size() < 3) return;
        // Tick positions are pixel coordinates, so ascending order runs from top to bottom.
        std::sort(order.begin(), order.end(), [this](int a, int b) { return tickPositions.at(a) < tickPositions.at(b); });
        // The lowest label moves to the front, so both outermost labels are kept before any middle
        // label is judged.
        std::rotate(order.begin(), order.end() - 1, order.end());   // top, bottom, then the rest
        QVector<QPair<double, double>> kept;
        for (int i : order) {
            const double h = labelHeight(tickLabels.at(i)) / 2.0;
            const double at = inside(tickPositions.at(i), tickLabels.at(i));
            // Two labels clash when their spans, widened by kGap, overlap. Example: with 30..42
            // kept, a new label at 46 with half height 6 spans 40..52. Since 40 < 44, the new
            // label is blanked.
            const bool crowded = std::any_of(kept.begin(), kept.end(), [&](const QPair<double, double> &k) {
                return at - h < k.second + kGap && k.first < at + h + kGap;
            });
            if (crowded)
                tickLabels[i].clear();
            else
                kept.append({at - h, at + h});
        }
    }

    Half m_half;
    QVector<QRect> m_boxes;
};

// A channel axis shown in one half of the data view.
class HalfAxis : public QCPAxis {
public:
    HalfAxis(QCPAxisRect *rect, AxisType type, Half half) : QCPAxis(rect, type) {
        // Carry the settings the base constructor gave its painter over to the half painter.
        auto *p = new HalfAxisPainter(rect->parentPlot(), half);
        // The base constructor has already built a plain painter. The half painter takes every
        // setting from it, and only then is the old painter deleted and replaced.
        const QCPAxisPainterPrivate &o = *mAxisPainter;
        p->type = o.type;
        p->basePen = o.basePen;
        p->lowerEnding = o.lowerEnding;
        p->upperEnding = o.upperEnding;
        p->labelPadding = o.labelPadding;
        p->labelFont = o.labelFont;
        p->labelColor = o.labelColor;
        p->label = o.label;
        p->tickLabelPadding = o.tickLabelPadding;
        p->tickLabelRotation = o.tickLabelRotation;
        p->tickLabelSide = o.tickLabelSide;
        p->substituteExponent = o.substituteExponent;
        p->numberMultiplyCross = o.numberMultiplyCross;
        p->tickLengthIn = o.tickLengthIn;
        p->tickLengthOut = o.tickLengthOut;
        p->subTickLengthIn = o.subTickLengthIn;
        p->subTickLengthOut = o.subTickLengthOut;
        p->tickPen = o.tickPen;
        p->subTickPen = o.subTickPen;
        p->tickLabelFont = o.tickLabelFont;
        p->tickLabelColor = o.tickLabelColor;
        p->offset = o.offset;
        p->abbreviateDecimalPowers = o.abbreviateDecimalPowers;
        p->reversedEndings = o.reversedEndings;
        delete mAxisPainter;
        mAxisPainter = p;
        // The ticker is replaced too, so ticks are generated only over this axis's half.
        setTicker(QSharedPointer<QCPAxisTicker>(new HalfTicker(half)));
    }
    // Exposes the protected margin calculation to PlotAxisRect.
    int margin() { return calculateMargin(); }
    // The cast holds because the constructor always installs a HalfAxisPainter.
    const QVector<QRect> &labelBoxes() const { return static_cast<const HalfAxisPainter *>(mAxisPainter)->labelBoxes(); }
};

// The axis rect of the plot: the two channel axes of a side share its first
// column (one shows the upper half, the other the lower); further axes of a
// side are hidden.
class PlotAxisRect : public QCPAxisRect {
public:
    // false means the rect starts without default axes; PlotChart adds every axis itself.
    explicit PlotAxisRect(QCustomPlot *plot) : QCPAxisRect(plot, false) {}

protected:
    // For the left and right margins, each axis's offset is reset to 0, so the two half axes of a
    // side share one edge instead of stacking outward. The margin is then that of the widest
    // visible HalfAxis; axes from 4 up are not HalfAxis and add nothing.
    int calculateAutoMargin(QCP::MarginSide side) override {
        const QCPAxis::AxisType type = QCPAxis::marginSideToAxisType(side);
        if (type != QCPAxis::atLeft && type != QCPAxis::atRight) return QCPAxisRect::calculateAutoMargin(side);
        int margin = 0;
        for (QCPAxis *a : mAxes.value(type)) {
            a->setOffset(0);
            if (auto *h = dynamic_cast<HalfAxis *>(a); h && h->visible()) margin = std::max(margin, h->margin());
        }
        return margin;
    }
};

// Axes 0 and 1 (left and right) take the upper half, and axes 2 and 3 the lower half. Every other
// axis spans the whole height.
Half halfOf(int a) {
    if (a == 0 || a == 1) return Half::Upper;
    if (a == 2 || a == 3) return Half::Lower;
    return Half::Whole;
}

}  // namespace

PlotChart::PlotChart(QCustomPlot *plot, QObject *parent) : QObject(parent), m_plot(plot) {
    // The chart's own axis rect takes the place of the default one.
    const QString xTitle = m_plot->xAxis ? m_plot->xAxis->label() : QString();
    // Clearing the layout removes the default axis rect with its axes, which is why the X title is
    // read beforehand.
    m_plot->plotLayout()->clear();
    auto *rect = new PlotAxisRect(m_plot);
    m_rect = rect;
    m_plot->plotLayout()->addElement(0, 0, rect);
    m_plot->xAxis = rect->addAxis(QCPAxis::atBottom);
    m_plot->xAxis->setLabel(xTitle);
    m_plot->setBackground(QBrush(QColor(24, 24, 24)));
    rect->setBackground(QBrush(Qt::black));
    styleAxis(m_plot->xAxis, kLabelColor);

    // Upper half: CH1 on the left, CH2 on the right. Lower half: CH3 on the left, CH4 on the
    // right.
    m_y[0] = rect->addAxis(QCPAxis::atLeft, new HalfAxis(rect, QCPAxis::atLeft, Half::Upper));
    m_y[1] = rect->addAxis(QCPAxis::atRight, new HalfAxis(rect, QCPAxis::atRight, Half::Upper));
    m_y[2] = rect->addAxis(QCPAxis::atLeft, new HalfAxis(rect, QCPAxis::atLeft, Half::Lower));
    m_y[3] = rect->addAxis(QCPAxis::atRight, new HalfAxis(rect, QCPAxis::atRight, Half::Lower));
    // Further axes are plain left axes, hidden by the loop below.
    for (int a = 4; a < kYAxes; ++a) m_y[size_t(a)] = rect->addAxis(QCPAxis::atLeft);
    for (QCPAxis *y : {m_y[2], m_y[3]}) {
        y->setLowerEnding(QCPLineEnding::esNone);
        y->setUpperEnding(QCPLineEnding::esNone);
    }
    m_plot->yAxis = m_y[0];
    m_plot->yAxis2 = m_y[1];
    // The rect has no top axis, so xAxis2 is cleared.
    m_plot->xAxis2 = nullptr;
    for (int a = 0; a < kYAxes; ++a) {
        QCPAxis *y = m_y[size_t(a)];
        styleAxis(y, a < 4 ? kSignalColors[a] : kLabelColor);
        y->setVisible(a < 4);
        // Only axis 0 draws horizontal grid lines. Every axis starts at 0..100 through showY.
        y->grid()->setVisible(a == 0);
        if (a < 4) y->setLabel(QStringLiteral("CH") + QString::number(a + 1));
        m_yEnabled[size_t(a)] = a < 4;
        m_yMin[size_t(a)] = 0;
        m_ySpan[size_t(a)] = 100;
        showY(a);
    }
    m_plot->xAxis->grid()->setVisible(true);
    showX();

    // Channels 0–3 get the signal colours and the rest white, with 9 and 11 dotted. Channels 4–7
    // start hidden, and only channels 0–3 start with Y tracking.
    for (int k = 0; k < kChannels; ++k) {
        QCPGraph *g = m_plot->addGraph(m_plot->xAxis, m_y[size_t(axisOfChannel(k))]);
        QPen pen(k < 4 ? kSignalColors[k] : Qt::white);
        if (k == 9 || k == 11) pen.setStyle(Qt::DotLine);
        g->setPen(pen);
        g->setVisible(k < 4 || k >= 8);
        m_graph[size_t(k)] = g;
        m_enabled[size_t(k)] = true;
        m_yTrack[size_t(k)] = k < 4;
        m_inOrder[size_t(k)] = true;
    }

    // The chart's toolbar row above the data view: its edit button on the
    // left (the cursor read-out lies on the right).
    m_editButton = new QToolButton(m_plot);
    m_editButton->setObjectName(QStringLiteral("pltPlot_Edit"));
    m_editButton->setText(QStringLiteral("编辑"));
    m_editButton->setFixedHeight(22);
    m_editButton->move(2, 1);
    // The 24-pixel top margin keeps the row holding the edit button, placed at (2, 1), clear of
    // the data view.
    rect->setMinimumMargins(QMargins(0, 24, 0, 0));
    connect(m_editButton, &QToolButton::clicked, this, [this] { openEditor(); });
}

// ---- channels ------------------------------------------------------------------

void PlotChart::clearChannel(int k) {
    if (!validChannel(k)) return;
    // An empty graph is in order again, so the flag is reset together with the data.
    m_graph[size_t(k)]->data()->clear();
    m_stats[size_t(k)].clear();
    m_inOrder[size_t(k)] = true;
}

void PlotChart::addPoint(int k, double x, double y) {
    if (!validChannel(k)) return;
    const auto data = m_graph[size_t(k)]->data();
    // A point before the current last one is inserted in key order. The container's front is then
    // no longer the oldest value added, so the statistics cannot be trimmed from the front.
    if (!data->isEmpty() && x < (data->constEnd() - 1)->key) m_inOrder[size_t(k)] = false;
    data->add(QCPGraphData(x, y));
    m_stats[size_t(k)].add(y);
    trim(k);
}

void PlotChart::addPoints(int k, const QVector<double> &xs, const QVector<double> &ys) {
    if (!validChannel(k) || xs.size() != ys.size() || xs.isEmpty()) return;
    const auto data = m_graph[size_t(k)]->data();
    const bool sorted = std::is_sorted(xs.begin(), xs.end());
    double first = xs.first();
    if (sorted && !data->isEmpty()) {
        // A frame appended to a history starts where the one before ended;
        // rounding in the running time may put it a hair before that point.
        const double last = (data->constEnd() - 1)->key;
        // Example: with the last point at 10, a batch starting at 9.9999999999 moves its first X
        // to 10. A gap larger than 1e-9 times the greater of 1 and |last| is kept.
        if (first < last && last - first <= 1e-9 * std::max(1.0, std::abs(last))) first = last;
    }
    if (sorted && (data->isEmpty() || first >= (data->constEnd() - 1)->key)) {
        // Appended one by one: a point at the newest point's X joins the end
        // (a whole batch would be merged into everything held).
        data->add(QCPGraphData(first, ys.first()));
        // Later X values are raised to at least the snapped first X, so the batch never falls
        // before its own start.
        for (qsizetype i = 1; i < xs.size(); ++i) data->add(QCPGraphData(std::max(xs[i], first), ys[i]));
    } else {
        // An unsorted batch, or one reaching before the newest point, is merged into the data, and
        // the channel is marked out of order.
        m_graph[size_t(k)]->addData(xs, ys, sorted);
        m_inOrder[size_t(k)] = false;
    }
    for (double y : ys) m_stats[size_t(k)].add(y);
    trim(k);
}

void PlotChart::trim(int k) {
    const auto data = m_graph[size_t(k)]->data();
    const int n = data->size();
    if (n <= kMaxPoints) return;
    // Every point up to the last one that must go, and any beside it at the
    // same X (the container drops by X).
    const double cut = data->at(n - kMaxPoints - 1)->key;
    data->removeBefore(std::nextafter(cut, std::numeric_limits<double>::infinity()));
    const int dropped = n - data->size();
    // Front-dropping of the statistics is used only while points arrived in X order; otherwise the
    // statistics are rebuilt from the points left.
    if (m_inOrder[size_t(k)])
        m_stats[size_t(k)].dropFront(dropped, [&data](int64_t i) { return data->at(int(i))->value; });
    else
        restat(k);
}

void PlotChart::restat(int k) {
    RunStats &s = m_stats[size_t(k)];
    s.clear();
    const auto data = m_graph[size_t(k)]->data();
    // After a rebuild the statistics match the container order, so in-order trimming is valid
    // again.
    for (auto it = data->constBegin(); it != data->constEnd(); ++it) s.add(it->value);
    m_inOrder[size_t(k)] = true;
}

int PlotChart::count(int k) const { return validChannel(k) ? m_graph[size_t(k)]->data()->size() : 0; }

// Both firstIndex and lastIndex return -1 for an empty or invalid channel.
int PlotChart::firstIndex(int k) const { return count(k) > 0 ? 0 : -1; }

int PlotChart::lastIndex(int k) const { return count(k) - 1; }

double PlotChart::xAt(int k, int i) const {
    // Out-of-range indices and invalid channels read as 0, because count is then 0.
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
    // An X outside the points' range gives -1 rather than the nearest end.
    if (x < data->at(0)->key || x > data->at(n - 1)->key) return -1;
    auto it = data->findBegin(x, false);   // first point with key >= x
    int i = int(it - data->constBegin());
    if (i >= n) i = n - 1;
    // The nearer of the two neighbours wins, with ties going to the earlier one: keys 0, 1, 2 and
    // x = 1.5 give index 1.
    if (i > 0 && std::abs(data->at(i - 1)->key - x) <= std::abs(data->at(i)->key - x)) --i;
    return i;
}

// These values come from the running statistics, not the graph, and are 0 for an invalid channel.
double PlotChart::minY(int k) const { return validChannel(k) ? m_stats[size_t(k)].min() : 0; }

double PlotChart::maxY(int k) const { return validChannel(k) ? m_stats[size_t(k)].max() : 0; }

double PlotChart::meanY(int k) const { return validChannel(k) ? m_stats[size_t(k)].mean() : 0; }

// Visibility belongs to the graph itself. m_enabled is only stored and read here and hides
// nothing.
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

void PlotChart::showY(int a) { applyRange(m_y[size_t(a)], m_yMin[size_t(a)], m_ySpan[size_t(a)], halfOf(a)); }

void PlotChart::setXMin(double v) {
    // An unchanged value returns without redrawing or signalling, so a handler that writes the
    // same value back does not start another round.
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

// Both yMin and ySpan read 0 for an invalid axis.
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

// Unlike styleAxis, this leaves the grid pen as it is.
void PlotChart::setYScaleColor(int a, const QColor &c) {
    if (!validAxis(a)) return;
    QCPAxis *y = m_y[size_t(a)];
    y->setBasePen(QPen(c));
    y->setTickPen(QPen(c));
    y->setSubTickPen(QPen(c));
    y->setTickLabelColor(c);
    y->setLabelColor(c);
}

// The base pen's colour is reported as the colour of the whole scale.
QColor PlotChart::yScaleColor(int a) const { return validAxis(a) ? m_y[size_t(a)]->basePen().color() : QColor(); }

int PlotChart::yAxisIndex(const QCPAxis *axis) const {
    for (int a = 0; a < kYAxes; ++a)
        if (axis && m_y[size_t(a)] == axis) return a;
    return -1;
}

// Boxes exist only for the half axes 0–3 and come from their last draw; any other axis gives an
// empty list.
QVector<QRect> PlotChart::tickLabelBoxes(int a) const {
    const auto *h = validAxis(a) ? dynamic_cast<const HalfAxis *>(m_y[size_t(a)]) : nullptr;
    return h ? h->labelBoxes() : QVector<QRect>();
}

QRect PlotChart::dataView() const { return m_rect->rect(); }

// px counts from the left edge of the data view, so px 0 gives the value at that edge.
double PlotChart::xValueAtPixel(int px) const { return m_plot->xAxis->pixelToCoord(dataView().left() + px); }

double PlotChart::yValueAtPixel(int a, int py) const {
    if (!validAxis(a)) return 0;
    // A half axis answers from its doubled range: with 0..100 on axis 0, py 0 reads 100 and the
    // seam reads 0.
    return m_y[size_t(a)]->pixelToCoord(dataView().top() + py);
}

void PlotChart::applyTracking() {
    for (int k = 0; k < kChannels; ++k) {
        if (!m_xTrack[size_t(k)] || count(k) == 0) continue;
        // The newest point stays in view: the axis follows it forward, and
        // back to the start of a new run's trace.
        const double last = xAt(k, lastIndex(k));
        // Setting the minimum to the newest X minus the span puts that point at the right edge.
        // This also fires when a restarted trace lies left of the view.
        if (last > xMax() || last < xMin()) setXMin(last - m_xSpan);
    }
    // Y tracking only covers channels 0–3, each fitting the axis of its own index to its min..max.
    // A flat trace gives span 0, which applyRange shows as 1 wide.
    for (int k = 0; k < 4; ++k) {
        if (!m_yTrack[size_t(k)] || !channelVisible(k) || count(k) == 0) continue;
        setYMin(k, minY(k));
        setYSpan(k, maxY(k) - minY(k));
    }
}

// The replot is queued, so several calls before the event loop runs again draw only once.
void PlotChart::refresh() { m_plot->replot(QCustomPlot::rpQueuedReplot); }

// ---- editor --------------------------------------------------------------------

namespace {

// Fills the button with the colour and shows the colour's name in upper case.
void swatch(QPushButton *b, const QColor &c) {
    QPalette p = b->palette();
    p.setColor(QPalette::Button, c);
    b->setPalette(p);
    b->setAutoFillBackground(true);
    b->setText(c.name().toUpper());
}

}  // namespace

void PlotChart::buildEditor() {
    // There is one row per channel 0–3, and every change applies at once; OK only closes the
    // dialog. The object names let openEditor find these widgets again.
    m_editor = new QDialog(m_plot, Qt::Tool);
    m_editor->setObjectName(QStringLiteral("pltPlotEditor"));
    m_editor->setWindowTitle(QStringLiteral("编辑"));
    auto *g = new QGridLayout(m_editor);
    for (int k = 0; k < 4; ++k) {
        const QString n = QString::number(k + 1);
        g->addWidget(new QLabel(QStringLiteral("CH") + n, m_editor), k, 0);
        auto *shown = new QCheckBox(QStringLiteral("显示"), m_editor);
        shown->setObjectName(QStringLiteral("visible") + n);
        connect(shown, &QCheckBox::toggled, this, [this, k](bool on) {
            setChannelVisible(k, on);
            refresh();
        });
        g->addWidget(shown, k, 1);
        auto *color = new QPushButton(m_editor);
        color->setObjectName(QStringLiteral("color") + n);
        color->setMinimumWidth(80);
        connect(color, &QPushButton::clicked, this, [this, k, color] {
            // Each click opens a fresh non-modal colour dialog that is deleted when closed. An
            // invalid colour changes nothing.
            auto *d = new QColorDialog(channelColor(k), m_editor);
            d->setObjectName(QStringLiteral("plotColorDialog"));
            d->setWindowTitle(QStringLiteral("CH") + QString::number(k + 1));
            d->setAttribute(Qt::WA_DeleteOnClose);
            connect(d, &QColorDialog::colorSelected, this, [this, k, color](const QColor &c) {
                if (!c.isValid()) return;
                setChannelColor(k, c);
                swatch(color, c);
                refresh();
            });
            d->open();
        });
        g->addWidget(color, k, 2);
    }
    auto *ok = new QPushButton(QStringLiteral("确定"), m_editor);
    ok->setObjectName(QStringLiteral("ok"));
    connect(ok, &QPushButton::clicked, m_editor, &QDialog::accept);
    g->addWidget(ok, 4, 0, 1, 3);
    // finished fires both for OK and for closing the window, so editorClosed is emitted either
    // way.
    connect(m_editor, &QDialog::finished, this, [this] { emit editorClosed(); });
}

void PlotChart::openEditor() {
    // The dialog is built on first use and brought back in line with the chart on every open.
    if (!m_editor) buildEditor();
    for (int k = 0; k < 4; ++k) {
        const QString n = QString::number(k + 1);
        auto *shown = m_editor->findChild<QCheckBox *>(QStringLiteral("visible") + n);
        // Signals are blocked so that setting the box does not call setChannelVisible and replot.
        const QSignalBlocker quiet(shown);
        shown->setChecked(channelVisible(k));
        swatch(m_editor->findChild<QPushButton *>(QStringLiteral("color") + n), channelColor(k));
    }
    m_editor->show();
    // raise brings a dialog that is already open to the front.
    m_editor->raise();
}

}  // namespace kel
