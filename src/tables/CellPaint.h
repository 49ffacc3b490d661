#pragma once
// Cell painting of the lists: the value column (column 3) of the parameter,
// state, common-state and special-window lists and the state column of the
// alarm list are drawn on the info background, so the numbers read from the
// slave stand out; every other cell is drawn by the grid itself.

class QPainter;
class QStyleOptionViewItem;

namespace kel {

class MainWindow;
class GridView;

// Paints a data cell of column 3 of `view` (info background, black text 2
// pixels from the left and top edges, clipped to the cell); false, having
// painted nothing, for any other cell.
bool PaintValueCell(const GridView &view, QPainter *painter, const QStyleOptionViewItem &option, int row, int col);

// Sets the painter of the six grids that have one.
void InstallCellPainters(MainWindow &frm);

}  // namespace kel
