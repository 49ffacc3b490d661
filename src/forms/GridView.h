#pragma once
// A string grid on screen: a QTableView over a TextGrid that it owns.
//
// Rows are selected whole. The grid's current row follows the view both
// ways: clicking or moving with the keys sets grid()->currentRow(), and
// grid()->setCurrentRow() in code selects that row on screen (emitting no
// click). With a header row (the default) row 0 is shown as the column
// headers and grid rows 1.. as the view's rows.
//
// Events, as the window's string grids report them:
//  - click():     a mouse press on a data cell (also on the current one),
//                 or a key that moved the current row; sent after
//                 grid()->currentRow() has been updated;
//  - dblClick():  a double click on a data cell;
//  - keyDown(key): every key press (Qt::Key value), before the view's own
//                 handling of the key.
// drawCell, when set, is asked to paint each data cell; it returns true
// when it painted the cell, false to leave it to the view.
//
// A cell too narrow for its text shows it cut, ending in "…"; a number in it
// keeps its magnitude (shortened mantissa, exponent kept: cutToFit), except
// in the columns set with setPlainCutCols (hexadecimal texts, whose digits
// are no decimal number). A cut cell shows its whole text on hover (unless
// switched off with setCutCellTips(false)); a cell that shows its text whole
// has no tip.
//
// Fixed columns (setFixedCols(n)): the first n columns are drawn in the
// button-face colour and stay in view while the other columns scroll
// horizontally under them. They are a second view over the same model and
// selection, laid over the left edge; a click there acts as a click on the
// grid.

#include "TextCut.h"
#include "TextGrid.h"

#include <QColor>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <functional>

class QPainter;

namespace kel {

class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(int rows = 2, int cols = 1, QWidget *parent = nullptr);

    TextGrid *grid() const { return m_grid; }

    int currentRow() const { return m_grid->currentRow(); }
    void setCurrentRow(int row) { m_grid->setCurrentRow(row); }

    int colWidth(int col) const { return columnWidth(col); }
    void setColWidth(int col, int w) { setColumnWidth(col, w < 0 ? 0 : w); }

    // Width the grid shows of its columns: inside the frame and beside the
    // vertical scroll bar (counted whether shown or not, unless switched off).
    int columnRoom() const;

    // Width a cell needs to show text whole: text, cell margins and grid line.
    int cellWidthFor(const QString &text) const;
    int cellWidthFor(const QStringList &texts) const;   // the widest of them

    // The text as a cell with this option shows it: whole, or cut to the
    // room the style leaves for it (cutToFit).
    // The text is drawn as fitted: the style does not cut it again.
    static QString fittedText(const QStyleOptionViewItem &opt, NumberForm form = NumberForm::Exponent);
    // Width of a line of text as the item style measures it before it elides.
    static qreal itemTextWidth(const QString &text, const QFont &font);
    // How the texts of a column are cut.
    NumberForm cutForm(int col) const { return m_plainCutCols.contains(col) ? NumberForm::Plain : NumberForm::Exponent; }
    void setPlainCutCols(const QList<int> &cols) { m_plainCutCols = cols; }
    // Paints the data cell (grid row, column) as the grid paints its other
    // cells (margins, place and cut of the text), on `back` in `ink`, also in
    // the selected row: for cell painters that only change the colours.
    void paintCell(QPainter *painter, const QStyleOptionViewItem &option, int row, int col, const QColor &back,
                   const QColor &ink) const;
    // The option paintCell draws the cell with (its text whole).
    QStyleOptionViewItem paintedCellOption(const QStyleOptionViewItem &option, int row, int col) const;
    // The text the data cell (grid row, column) shows, as fittedText.
    QString shownText(int row, int col) const;
    // Hover tips with the whole text on cells that show it cut.
    bool cutCellTips() const { return m_cutCellTips; }
    void setCutCellTips(bool on) { m_cutCellTips = on; }

    // Grid-line colour of the cells.
    QColor gridLineColor() const;
    void setGridLineColor(const QColor &c);

    // Row 0 shown as the header row (true), or every grid row as a data row.
    void setHeaderRowShown(bool on);

    // Leading columns drawn in the button-face colour that do not scroll.
    int fixedCols() const { return m_fixedCols; }
    void setFixedCols(int n);
    // The view that shows the fixed columns (null without fixed columns).
    QTableView *fixedView() const { return m_fixedCols > 0 ? m_frozen : nullptr; }

    // Height of every row (and of the header row).
    void setRowHeights(int h);

    // Paint hook: (painter, option, grid row, column) -> painted.
    std::function<bool(QPainter *, const QStyleOptionViewItem &, int, int)> drawCell;

    // The grid row a model row stands for, and back.
    int gridRow(int modelRow) const { return m_grid->headerRow() ? modelRow + 1 : modelRow; }
    int modelRow(int gridRow) const { return m_grid->headerRow() ? gridRow - 1 : gridRow; }

    // Keeps a scrolling cell clear of the fixed columns; a fixed cell keeps
    // the horizontal position.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

signals:
    void click();
    void dblClick();
    void keyDown(int key);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    friend class FrozenColumns;
    void showGridRow(int row);
    void pressedOn(const QModelIndex &i);
    void layoutFrozen();
    int frozenWidth() const;
    TextGrid *m_grid;
    QTableView *m_frozen = nullptr;
    int m_fixedCols = 0;
    bool m_syncing = false;
    bool m_cutCellTips = true;
    QList<int> m_plainCutCols;
};

}  // namespace kel
