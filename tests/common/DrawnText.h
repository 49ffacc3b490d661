#pragma once
// What a widget actually draws as text: the widget is rendered onto a paint
// device whose engine keeps every text item (its text, where it starts and
// ends, and the clip it was drawn under) instead of pixels. So a test sees
// the text after every cut the painting path makes, and whether part of it
// fell outside the visible area.

#include <QAbstractItemView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace kel::test {

struct DrawnItem {
    QString text;
    QRectF box;    // where the item lies, in the rendered widget's coordinates
    QRectF clip;   // the area left visible to it (the widget's rectangle at most)
};

class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(const QWidget &like) : m_like(like), m_engine(this) {}

    // Renders w (and its children) and returns its text items.
    static std::vector<DrawnItem> render(QWidget &w) {
        TextRecorder rec(w);
        w.render(&rec, QPoint(), QRegion(), QWidget::DrawChildren);
        for (DrawnItem &i : rec.m_items) i.clip = i.clip.intersected(QRectF(w.rect()));
        return rec.m_items;
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return m_like.width();
        case PdmHeight: return m_like.height();
        case PdmWidthMM: return m_like.widthMM();
        case PdmHeightMM: return m_like.heightMM();
        case PdmNumColors: return m_like.colorCount();
        case PdmDepth: return m_like.depth();
        case PdmDpiX: return m_like.logicalDpiX();
        case PdmDpiY: return m_like.logicalDpiY();
        case PdmPhysicalDpiX: return m_like.physicalDpiX();
        case PdmPhysicalDpiY: return m_like.physicalDpiY();
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder *owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        Type type() const override { return User; }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
        void drawRects(const QRectF *, int) override {}
        void drawRects(const QRect *, int) override {}
        void drawLines(const QLineF *, int) override {}
        void drawLines(const QLine *, int) override {}
        void drawEllipse(const QRectF &) override {}
        void drawPoints(const QPointF *, int) override {}
        void drawTextItem(const QPointF &p, const QTextItem &ti) override {
            const QPainter *painter = this->painter();
            const QTransform t = painter->deviceTransform();
            const QRectF box(p.x(), p.y() - ti.ascent(), ti.width(), ti.ascent() + ti.descent());
            QRectF clip(-1e9, -1e9, 2e9, 2e9);
            if (painter->hasClipping()) clip = painter->clipBoundingRect();
            m_owner->m_items.push_back({ti.text(), t.mapRect(box), t.mapRect(clip)});
        }

    private:
        TextRecorder *m_owner;
    };

    const QWidget &m_like;
    mutable Engine m_engine;
    std::vector<DrawnItem> m_items;
};

// The text drawn inside `area` (items that start there, left to right), and
// whether any of it was drawn beyond what stayed visible.
struct DrawnText {
    QString text;
    bool clipped = false;
};

inline DrawnText drawnIn(const std::vector<DrawnItem> &items, const QRect &area) {
    std::vector<const DrawnItem *> in;
    for (const DrawnItem &i : items) {
        const QPointF start(i.box.left(), i.box.center().y());
        if (area.contains(start.toPoint()) && !i.text.isEmpty()) in.push_back(&i);
    }
    std::sort(in.begin(), in.end(), [](auto *a, auto *b) { return a->box.left() < b->box.left(); });
    DrawnText out;
    for (const DrawnItem *i : in) {
        out.text += i->text;
        // Half a pixel past the visible edge is antialiasing, not a lost glyph.
        const QRectF seen = i->clip.adjusted(-0.5, -0.5, 0.5, 0.5);
        out.clipped = out.clipped || i->box.left() < seen.left() || i->box.right() > seen.right();
    }
    return out;
}

// The text a view draws in the cell of model index `index`.
inline DrawnText drawnInCell(QAbstractItemView &view, const QModelIndex &index) {
    return drawnIn(TextRecorder::render(*view.viewport()), view.visualRect(index));
}

// The text a widget draws, anywhere in it.
inline DrawnText drawnBy(QWidget &w) { return drawnIn(TextRecorder::render(w), w.rect()); }

}  // namespace kel::test
