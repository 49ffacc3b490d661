/*
 * Routes the painting of the value column of six grids through PaintValueCell by setting each
 * grid's drawCell hook. A false return leaves the cell to the grid, and ValueCellText yields the
 * fitted, cut text of a painted cell.
 */
#include "CellPaint.h"

#include "Colors.h"
#include "GridView.h"
#include "MainWindow.h"

namespace kel {

QString ValueCellText(const GridView &view, const QStyleOptionViewItem &option, int row, int col) {
    return GridView::fittedText(view.paintedCellOption(option, row, col), view.cutForm(col));
}

bool PaintValueCell(const GridView &view, QPainter *painter, const QStyleOptionViewItem &option, int row, int col) {
    if (row < 1 || col != 3) return false;
    view.paintCell(painter, option, row, col, clInfoBk, clBlack);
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
