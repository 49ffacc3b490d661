/*
 * Replaces a grid's horizontal header with one that paints each column section in a colour
 * supplied by a callback. install copies the old header's settings and section widths onto the new
 * header. paintSection falls back to Qt's own drawing whenever the callback is absent or returns
 * an invalid colour.
 */
#include "ChannelHeaderView.h"

#include "GridView.h"

#include <QPainter>

namespace kel {

ChannelHeaderView::ChannelHeaderView(std::function<QColor(int)> colorOf, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_colorOf(std::move(colorOf)) {}

ChannelHeaderView *ChannelHeaderView::install(GridView *grid, std::function<QColor(int)> colorOf) {
    QHeaderView *old = grid->horizontalHeader();
    auto *h = new ChannelHeaderView(std::move(colorOf), grid);
    h->setHighlightSections(old->highlightSections());
    h->setSectionsClickable(old->sectionsClickable());
    h->setDefaultAlignment(old->defaultAlignment());
    h->setMinimumSectionSize(old->minimumSectionSize());
    h->setDefaultSectionSize(old->defaultSectionSize());
    h->setStretchLastSection(old->stretchLastSection());
    h->setMinimumHeight(old->minimumHeight());
    h->setMaximumHeight(old->maximumHeight());
    h->setVisible(!old->isHidden());
    // The widths are read first, because the old header is gone once the new one is set.
    QList<int> sizes;
    for (int i = 0; i < old->count(); ++i) sizes << old->sectionSize(i);
    grid->setHorizontalHeader(h);   // the old header goes
    // Only sections the new header already has get a width; any extra saved widths are ignored.
    for (int i = 0; i < sizes.size() && i < h->count(); ++i) h->resizeSection(i, sizes[i]);
    return h;
}

void ChannelHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const {
    const QColor fill = m_colorOf ? m_colorOf(logicalIndex) : QColor();
    if (!fill.isValid()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->save();
    painter->fillRect(rect, fill);
    // The right and bottom edges are drawn in the palette's mid colour to separate neighbouring
    // sections.
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->setPen(Qt::black);
    // Without a model the caption is empty.
    const QString text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

}  // namespace kel
