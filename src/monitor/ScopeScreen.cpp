/*
 * Draws the oscilloscope screen. Values pushed per channel go into ring buffers that hold two
 * screens each. When the outermost data block closes, a 100 ms single-shot timer runs
 * updateScreen, which picks a window around the newest trigger crossing (or the newest screen in
 * auto mode) and hands it to the QCustomPlot graphs. Time base changes resize the rings and
 * rescale the axes, while scale, coupling and position changes only show at the next update.
 * Cursors and the colour editor are built on first use and afterwards only shown, hidden or moved.
 */
#include "ScopeScreen.h"

#include "Colors.h"
#include "Text.h"

#include <QColorDialog>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace kel {
namespace {

// Colours as the screen is created with them (stored blue byte first).
const std::array<QColor, ScopeScreen::kChannels> kChannelColors{colorFromBgr(0xFFFF80), colorFromBgr(0x80FFFF),
                                                                 colorFromBgr(0x8080FF), colorFromBgr(0x80FF80)};
// Centres of the four quarters of the -50..50 height, so each channel starts in its own
// two-division band.
const std::array<double, ScopeScreen::kChannels> kPositions{37.5, 12.5, -12.5, -37.5};
const QColor kGridColor = colorFromBgr(0x404000);
// 100 / 8 = 12.5 percent of the height per volt division, which is also the y grid step.
constexpr double kPercentPerDiv = 100.0 / ScopeScreen::kDivY;

void swatch(QPushButton *b, const QColor &c) {
    b->setStyleSheet(QStringLiteral("background-color: %1").arg(c.name()));
}

}  // namespace

double ScopeScreen::Ring::at(int i) const {
    const int cap = int(values.size());
    if (cap == 0 || i < 0 || i >= count) return 0;
    // The oldest value sits count slots behind next, and adding cap keeps the sum non-negative.
    // Example: cap 4, next 1, count 4 gives start 1, so at(0) is values[1] and at(3) is values[0].
    const int start = (next - count + cap) % cap;
    return values[size_t((start + i) % cap)];
}

ScopeScreen::ScopeScreen(QCustomPlot *plot, QObject *parent) : QObject(parent), m_plot(plot) {
    m_plot->setBackground(QBrush(Qt::black));
    m_plot->axisRect()->setBackground(QBrush(Qt::black));
    m_plot->xAxis2->setVisible(false);
    m_plot->yAxis2->setVisible(false);
    for (QCPAxis *a : {m_plot->xAxis, m_plot->yAxis}) {
        a->setTickLabels(false);
        a->setBasePen(QPen(kGridColor));
        a->setTickPen(QPen(kGridColor));
        a->setSubTickPen(Qt::NoPen);
        a->grid()->setPen(QPen(kGridColor, 0, Qt::DotLine));
        a->grid()->setZeroLinePen(QPen(kGridColor));
        a->grid()->setSubGridVisible(false);
        // Fixed tickers let layoutAxes put a grid line exactly on every division.
        a->setTicker(QSharedPointer<QCPAxisTickerFixed>::create());
    }
    for (int k = 0; k < kChannels; ++k) {
        QCPGraph *g = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis);
        g->setName(QStringLiteral("CH") + QString::number(k + 1));
        g->setPen(QPen(kChannelColors[size_t(k)]));
        m_graph[size_t(k)] = g;
        m_vpd[size_t(k)] = 5;
        m_coupling[size_t(k)] = DC;
        m_pos[size_t(k)] = kPositions[size_t(k)];
    }
    // m_screen starts at 0, so this first resize always allocates the rings.
    resize();

    m_frameTimer.setSingleShot(true);
    // 1000 / 10 = 100 ms. The timer is single-shot, so a burst of blocks within that time yields
    // one redraw.
    m_frameTimer.setInterval(1000 / frameRate());
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { updateScreen(); });
    connect(m_plot, &QCustomPlot::mousePress, this, [this](QMouseEvent *e) { onMousePress(e); });
}

ScopeScreen::~ScopeScreen() { delete m_editor; }

// ---- settings ------------------------------------------------------------------------

void ScopeScreen::setTriggerSource(int k) { m_trigSource = k; }

double ScopeScreen::voltsPerDiv(int k) const { return valid(k) ? m_vpd[size_t(k)] : 0; }

void ScopeScreen::setVoltsPerDiv(int k, double v) {
    if (valid(k)) m_vpd[size_t(k)] = v;
}

ScopeScreen::Coupling ScopeScreen::coupling(int k) const { return valid(k) ? m_coupling[size_t(k)] : DC; }

void ScopeScreen::setCoupling(int k, Coupling c) {
    if (valid(k)) m_coupling[size_t(k)] = c;
}

QColor ScopeScreen::channelColor(int k) const { return valid(k) ? m_graph[size_t(k)]->pen().color() : QColor(); }

void ScopeScreen::setChannelColor(int k, const QColor &c) {
    // Skipping an unchanged colour avoids a needless replot and a colorsChanged, which repaints
    // the editor's swatches.
    if (!valid(k) || channelColor(k) == c) return;
    m_graph[size_t(k)]->setPen(QPen(c));
    m_plot->replot(QCustomPlot::rpQueuedReplot);
    emit colorsChanged();
}

double ScopeScreen::position(int k) const { return valid(k) ? m_pos[size_t(k)] : 0; }

void ScopeScreen::setPosition(int k, double percent) {
    if (valid(k)) m_pos[size_t(k)] = percent;
}

QString ScopeScreen::channelTitle(int k) const { return valid(k) ? m_graph[size_t(k)]->name() : QString(); }

void ScopeScreen::setSamplesPerSecond(double v) {
    m_sps = v;
    resize();
}

void ScopeScreen::setSecondsPerDiv(double v) {
    m_secPerDiv = v;
    resize();
}

void ScopeScreen::resize() {
    const double want = kDivX * m_secPerDiv * m_sps;
    // Example: the defaults give 10 x 0.01 s x 200000 = 20000 samples. NaN or anything below 2
    // gives 2, which keeps half at least 1 in the trigger search. Anything at or above the limit
    // becomes 200000.
    const int s = !(want >= 2) ? 2 : want >= kMaxScreenSamples ? kMaxScreenSamples : int(std::lround(want));
    // Rings are reallocated only when the size changes, and reallocation discards every held
    // value.
    if (s != m_screen) {
        m_screen = s;
        for (Ring &r : m_ring) {
            r.values.assign(size_t(2 * s), 0.0);
            r.next = 0;
            r.count = 0;
        }
    }
    layoutAxes();
}

void ScopeScreen::layoutAxes() {
    // A non-positive or non-finite time base is drawn as one second per division instead of an
    // empty or invalid range.
    const double div = m_secPerDiv > 0 && std::isfinite(m_secPerDiv) ? m_secPerDiv : 1;
    m_plot->xAxis->setRange(0, kDivX * div);
    m_plot->yAxis->setRange(-50, 50);
    if (auto t = m_plot->xAxis->ticker().dynamicCast<QCPAxisTickerFixed>()) t->setTickStep(div);
    if (auto t = m_plot->yAxis->ticker().dynamicCast<QCPAxisTickerFixed>()) t->setTickStep(kPercentPerDiv);
    updateCursorText();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// ---- data ----------------------------------------------------------------------------

void ScopeScreen::beginData() { ++m_blockDepth; }

void ScopeScreen::addValue(int k, double v) {
    if (!valid(k)) return;
    Ring &r = m_ring[size_t(k)];
    const int cap = int(r.values.size());
    if (cap == 0) return;
    // When the ring is full this overwrites the oldest value and count stays at capacity. added
    // keeps counting every value fed.
    r.values[size_t(r.next)] = v;
    r.next = (r.next + 1) % cap;
    if (r.count < cap) ++r.count;
    ++r.added;
}

void ScopeScreen::endData() {
    // Extra endData calls cannot drive the depth below zero.
    if (m_blockDepth > 0) --m_blockDepth;
    // Only the end of the outermost block schedules a redraw, and an already pending timer is left
    // running. This caps updates at frameRate per second.
    if (m_blockDepth == 0 && !m_frameTimer.isActive()) m_frameTimer.start();
}

int64_t ScopeScreen::valuesAdded(int k) const { return valid(k) ? m_ring[size_t(k)].added : 0; }

int ScopeScreen::heldCount(int k) const { return valid(k) ? m_ring[size_t(k)].count : 0; }

double ScopeScreen::screenY(int k, double v, double acMean) const {
    const size_t i = size_t(k);
    // GND draws a flat line at the channel's position whatever the value.
    if (m_coupling[i] == GND) return m_pos[i];
    // A non-positive or NaN scale falls back to 1.
    const double vpd = m_vpd[i] > 0 ? m_vpd[i] : 1;
    const double x = m_coupling[i] == AC ? v - acMean : v;
    // Example: position 37.5, value -5 and 5 V/div give 37.5 + (-1) x 12.5 = 25.
    return m_pos[i] + x / vpd * kPercentPerDiv;
}

void ScopeScreen::updateScreen() {
    // Stopping the timer means a direct call also cancels an update that is already scheduled.
    m_frameTimer.stop();
    const int S = m_screen;
    const int half = S / 2;

    // The newest trigger with half a screen on either side.
    int start = -1;
    if (valid(m_trigSource)) {
        const int s = m_trigSource;
        const Ring &src = m_ring[size_t(s)];
        const int n = src.count;
        double mean = 0;
        // The trigger's AC mean is taken over all held values of the source, not only over the
        // shown window.
        if (m_coupling[size_t(s)] == AC && n > 0) {
            for (int i = 0; i < n; ++i) mean += src.at(i);
            mean /= n;
        }
        // Converts the level from percent above the bottom to the centre-based scale, so the
        // default 50 becomes 0.
        const double level = -50.0 + m_trigLevel;
        // t starts at the newest point that still has S - half values from it to the end. It stops
        // where half values lie before it and t - 1 exists. Example: with S 10 and n 20, t runs
        // from 15 down to 5, and a hit at 15 gives start 10, showing held values 10..19.
        for (int t = n - (S - half); t >= std::max(half, 1); --t) {
            const double y0 = screenY(s, src.at(t - 1), mean);
            const double y1 = screenY(s, src.at(t), mean);
            // A rising slope needs the previous point below the level and this one at or above it;
            // a falling slope needs the reverse.
            const bool hit = m_trigPositive ? (y0 < level && y1 >= level) : (y0 > level && y1 <= level);
            if (hit) {
                start = t - half;
                break;
            }
        }
    }
    m_triggered = start >= 0;
    // Without a valid trigger channel, channel 0's count sets the window.
    const int sourceCount = valid(m_trigSource) ? m_ring[size_t(m_trigSource)].count : m_ring[0].count;
    if (!m_triggered) {
        if (!m_trigAuto) return;   // waits for a trigger; the screen keeps what it shows
        // Auto mode without a crossing shows the last S values, or all of them if fewer are held.
        start = std::max(0, sourceCount - S);
    }
    // Counting from the newest end keeps the channels aligned by their newest values even when
    // they hold different counts.
    const int back = sourceCount - start;   // the window, counted from the newest value

    // With a non-positive rate every point lands at x 0.
    const double dt = m_sps > 0 ? 1.0 / m_sps : 0;
    for (int k = 0; k < kChannels; ++k) {
        const Ring &r = m_ring[size_t(k)];
        // A channel holding fewer values shows fewer points, starting from its oldest.
        const int from = std::max(0, r.count - back);
        const int count = std::min(S, r.count - from);
        QVector<double> raw(count), xs(count), ys(count);
        double mean = 0;
        for (int i = 0; i < count; ++i) {
            raw[i] = r.at(from + i);
            mean += raw[i];
        }
        // The drawing's AC mean covers only the shown window.
        if (count > 0) mean /= count;
        for (int i = 0; i < count; ++i) {
            xs[i] = i * dt;
            ys[i] = screenY(k, raw[i], mean);
        }
        m_shown[size_t(k)] = raw;
        m_graph[size_t(k)]->setData(xs, ys, true);
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

int ScopeScreen::shownCount(int k) const { return valid(k) ? int(m_shown[size_t(k)].size()) : 0; }

double ScopeScreen::shownValue(int k, int i) const {
    if (i < 0 || i >= shownCount(k)) return 0;
    return m_shown[size_t(k)][i];
}

double ScopeScreen::shownY(int k, int i) const {
    if (i < 0 || i >= shownCount(k)) return 0;
    // Reads the plotted y, which already includes position, scale and coupling.
    return m_graph[size_t(k)]->data()->at(i)->value;
}

// ---- toolbar -------------------------------------------------------------------------

void ScopeScreen::cursorCommand() {
    // The cursor lines and their text are created only on the first call.
    if (!m_cursor[0]) {
        for (int i = 0; i < 2; ++i) {
            m_cursor[i] = new QCPItemStraightLine(m_plot);
            m_cursor[i]->setPen(QPen(Qt::white, 0, i == 0 ? Qt::SolidLine : Qt::DashLine));
            // Placed at 2.5 and 7.5 divisions, in seconds of the current time base. Later time
            // base changes do not move them.
            const double x = (i == 0 ? 2.5 : 7.5) * m_secPerDiv;
            m_cursor[i]->point1->setCoords(x, -50);
            m_cursor[i]->point2->setCoords(x, 50);
        }
        m_cursorText = new QCPItemText(m_plot);
        m_cursorText->setColor(Qt::white);
        m_cursorText->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_cursorText->position->setType(QCPItemPosition::ptAxisRectRatio);
        // Axis-rect ratio coordinates pin the text to the top left whatever the ranges are.
        m_cursorText->position->setCoords(0.01, 0.01);
    }
    m_cursorOn = !m_cursorOn;
    for (auto *c : m_cursor) c->setVisible(m_cursorOn);
    m_cursorText->setVisible(m_cursorOn);
    updateCursorText();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void ScopeScreen::updateCursorText() {
    // layoutAxes calls this before any cursor exists.
    if (!m_cursorText) return;
    const double dt = m_cursor[1]->point1->coords().x() - m_cursor[0]->point1->coords().x();
    m_cursorText->setText(QStringLiteral("Δt=") + formatG(std::abs(dt)) + QStringLiteral("s"));
}

void ScopeScreen::onMousePress(QMouseEvent *e) {
    // Clicks are ignored while the cursors are off or when they fall outside the plotting area.
    if (!m_cursorOn || !m_plot->axisRect()->rect().contains(e->position().toPoint())) return;
    const double x = m_plot->xAxis->pixelToCoord(e->position().x());
    // On a tie the solid cursor moves.
    const int near = std::abs(m_cursor[0]->point1->coords().x() - x) <= std::abs(m_cursor[1]->point1->coords().x() - x)
                         ? 0
                         : 1;
    m_cursor[near]->point1->setCoords(x, -50);
    m_cursor[near]->point2->setCoords(x, 50);
    updateCursorText();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void ScopeScreen::editorCommand() {
    if (!m_editor) {
        // The editor is built once, as a tool window over the plot.
        m_editor = new QDialog(m_plot, Qt::Tool);
        m_editor->setObjectName(QStringLiteral("scopeEditor"));
        auto *g = new QGridLayout(m_editor);
        for (int k = 0; k < kChannels; ++k) {
            g->addWidget(new QLabel(channelTitle(k), m_editor), k, 0);
            auto *b = new QPushButton(m_editor);
            b->setObjectName(QStringLiteral("color%1").arg(k + 1));
            b->setMinimumWidth(60);
            swatch(b, channelColor(k));
            connect(b, &QPushButton::clicked, this, [this, k, b] {
                const QColor c = QColorDialog::getColor(channelColor(k), m_editor, channelTitle(k));
                // A cancelled colour dialog returns an invalid colour, and then nothing changes.
                if (!c.isValid()) return;
                setChannelColor(k, c);
                swatch(b, c);
            });
            // Keeps the swatch in step with colours set outside the editor through
            // setChannelColor.
            connect(this, &ScopeScreen::colorsChanged, b, [this, k, b] { swatch(b, channelColor(k)); });
            g->addWidget(b, k, 1);
        }
        auto *close = new QPushButton(QStringLiteral("确定"), m_editor);
        close->setObjectName(QStringLiteral("ok"));
        connect(close, &QPushButton::clicked, m_editor, &QDialog::close);
        // The close button spans both columns below the last channel row.
        g->addWidget(close, kChannels, 0, 1, 2);
    }
    // Later calls only show and raise the existing dialog.
    m_editor->show();
    m_editor->raise();
}

}  // namespace kel
