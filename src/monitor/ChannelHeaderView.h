#pragma once
// Header row of a grid whose columns stand for plot channels: a section with
// a colour is filled with it and its caption drawn in black, 2 pixels in from
// its top-left corner; the other sections are drawn as usual.

#include <QColor>
#include <QHeaderView>

#include <functional>

namespace kel {

class GridView;

class ChannelHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // colorOf(column) -> fill colour; an invalid colour means default drawing.
    explicit ChannelHeaderView(std::function<QColor(int)> colorOf, QWidget *parent = nullptr);

    // Puts a channel header on a grid in place of its own, keeping the
    // section sizes, height and settings the grid gave its header.
    static ChannelHeaderView *install(GridView *grid, std::function<QColor(int)> colorOf);
    void setColorOf(std::function<QColor(int)> colorOf) { m_colorOf = std::move(colorOf); }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    std::function<QColor(int)> m_colorOf;
};

}  // namespace kel
