#pragma once
// Cell painting of the lists: the value column (column 3) of the parameter,
// state, common-state and special-window lists and the state column of the
// alarm list are drawn on the info background, so the numbers read from the
// slave stand out; every other cell is drawn by the grid itself.

#include <QString>

class QPainter;
class QStyleOptionViewItem;

namespace kel {

class MainWindow;
class GridView;

// Paints a data cell of column 3 of `view` (info background, black text
// placed and cut as in the grid's other cells);
// false, having painted nothing, for any other cell.
bool PaintValueCell(const GridView &view, QPainter *painter, const QStyleOptionViewItem &option, int row, int col);

// The text PaintValueCell draws in that cell: the cell's text, or the text
// cut as the grid cuts it.
QString ValueCellText(const GridView &view, const QStyleOptionViewItem &option, int row, int col);

// Sets the painter of the six grids that have one.
void InstallCellPainters(MainWindow &frm);

}  // namespace kel
