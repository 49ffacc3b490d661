#include "CellPaint.h"

#include "Colors.h"
#include "GridView.h"
#include "MainWindow.h"

#include <QPainter>
#include <QStyle>

namespace kel {

namespace {

// The cell as the grid draws its other cells (same margins, same vertical
// place of the text), on the info background in black, also in the
// selected row.
QStyleOptionViewItem valueCellOption(const GridView &view, const QStyleOptionViewItem &option, int row, int col) {
    QStyleOptionViewItem opt(option);
    if (!opt.widget) opt.widget = &view;
    opt.text = view.grid()->cell(row, col);
    opt.features |= QStyleOptionViewItem::HasDisplay;
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.textElideMode = Qt::ElideRight;
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    opt.backgroundBrush = clInfoBk;
    for (QPalette::ColorRole r : {QPalette::Text, QPalette::HighlightedText, QPalette::WindowText})
        opt.palette.setColor(r, clBlack);
    return opt;
}

}  // namespace

QString ValueCellText(const GridView &view, const QStyleOptionViewItem &option, int row, int col) {
    return GridView::fittedText(valueCellOption(view, option, row, col));
}

bool PaintValueCell(const GridView &view, QPainter *painter, const QStyleOptionViewItem &option, int row, int col) {
    if (row < 1 || col != 3) return false;
    QStyleOptionViewItem opt = valueCellOption(view, option, row, col);
    opt.text = GridView::fittedText(opt);
    painter->save();
    painter->setClipRect(option.rect);
    painter->fillRect(option.rect, clInfoBk);
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    painter->restore();
    return true;
}

void InstallCellPainters(MainWindow &frm) {
    for (GridView *g :
         {frm.sgPara, frm.sgRTPrj, frm.sgNormalMonitor, frm.sgSpcWindow1, frm.sgSpcWindow2, frm.sgSlaveAlarm}) {
        g->drawCell = [g](QPainter *p, const QStyleOptionViewItem &o, int row, int col) {
            return PaintValueCell(*g, p, o, row, col);
        };
    }
}

}  // namespace kel
