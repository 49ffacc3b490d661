#pragma once
// A grid of texts with the semantics of the window's string grids: row 0 is
// the header row, a cell past the end reads as empty text, growing the row
// count keeps cells, shrinking drops rows. It also carries the grid's current
// row and column, which the views follow.

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <vector>

namespace kel {

class TextGrid : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextGrid(int rows = 2, int cols = 1, QObject *parent = nullptr);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    void setRows(int n);
    void setCols(int n);

    QString cell(int row, int col) const;
    void setCell(int row, int col, const QString &text);
    void clearRow(int row);                 // every cell of the row := empty
    void clearCol(int col, int fromRow = 1); // rows fromRow.. of the column := empty
    void deleteRow(int row);                 // rows below move up one
    void clearAll();

    int currentRow() const { return m_curRow; }
    int currentCol() const { return m_curCol; }
    void setCurrentRow(int row);             // clamped to 0..rows-1
    void setCurrentCol(int col);

    // Holding back what the views hear, for many changes in a row (an import,
    // a file read): while held, added rows, cell texts and the current row
    // change at once but are reported only when the outermost hold ends, as
    // one reset (rows or columns were added) or one change of the cells
    // touched, then the current row. Removing rows or columns, clearing and
    // the header row are reported at once, held or not.
    void holdViews();
    void releaseViews();
    bool viewsHeld() const { return m_hold > 0; }
    class ViewHold {
    public:
        explicit ViewHold(TextGrid &g) : m_g(g) { m_g.holdViews(); }
        ~ViewHold() { m_g.releaseViews(); }
        ViewHold(const ViewHold &) = delete;
        ViewHold &operator=(const ViewHold &) = delete;

    private:
        TextGrid &m_g;
    };

    // Display only: with a header row (the default) the model shows grid rows
    // 1.. as its rows and row 0 as the horizontal header; without, every row.
    void setHeaderRow(bool on);
    bool headerRow() const { return m_headerRow; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void currentRowChanged(int row);

private:
    // A reset that tells the views everything, held changes included.
    void resetNow(const std::function<void()> &change);
    int m_rows;
    int m_cols;
    int m_curRow = 1;
    int m_curCol = 0;
    bool m_headerRow = true;
    std::vector<std::vector<QString>> m_cells;   // [row][col], may be shorter than m_rows/m_cols
    // Held changes.
    int m_hold = 0;
    bool m_heldReset = false;        // rows or columns were added
    int m_heldFromRow = -1;          // current row the views know (at the hold's start or the last reset)
    int m_heldTop = -1, m_heldBottom = -1, m_heldLeft = -1, m_heldRight = -1;   // model cells changed
};

}  // namespace kel
