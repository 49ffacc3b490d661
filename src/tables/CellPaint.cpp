#include "CellPaint.h"

#include "Colors.h"
#include "GridView.h"
#include "MainWindow.h"

#include <QPainter>

namespace kel {

bool PaintValueCell(const GridView &view, QPainter *painter, const QStyleOptionViewItem &option, int row, int col) {
    if (row < 1 || col != 3) return false;
    painter->save();
    painter->setClipRect(option.rect);
    painter->fillRect(option.rect, clInfoBk);
    painter->setPen(clBlack);
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      view.grid()->cell(row, col));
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
