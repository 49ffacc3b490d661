/*
 * A table model over a sparse string grid. m_cells stores only the rows and columns that were
 * written, while m_rows and m_cols give the grid's size, so cells past the stored ones read as
 * empty. With a header row, grid row 0 feeds the horizontal header and model row r shows grid row
 * r+1. Between holdViews and releaseViews, growth, cell edits and current-row moves are gathered
 * in the m_held fields instead of being signalled; the outermost release then sends one reset or
 * one dataChanged, followed by currentRowChanged. Shrinking, deleting, clearing and header
 * switches go through resetNow at once, and that reset also covers anything held.
 */
#include "TextGrid.h"

#include <algorithm>

namespace kel {

TextGrid::TextGrid(int rows, int cols, QObject *parent)
    : QAbstractTableModel(parent), m_rows(std::max(rows, 0)), m_cols(std::max(cols, 0)) {
    // With two or more rows, the first row below the header is current.
    m_curRow = m_rows > 1 ? 1 : 0;
}

void TextGrid::resetNow(const std::function<void()> &change) {
    beginResetModel();
    change();
    endResetModel();
    // The views have learnt everything held so far; a view shows the current
    // row as it is now, a move after it is reported when the hold ends.
    m_heldReset = false;
    // releaseViews reports a current-row change only when the row moved after this reset.
    m_heldFromRow = m_curRow;
    m_heldTop = m_heldBottom = m_heldLeft = m_heldRight = -1;
}

void TextGrid::setRows(int n) {
    n = std::max(n, 0);
    if (n == m_rows) return;
    // Only growth is deferred while held; views keep the old size until the release resets them.
    // Any shrink resets at once.
    if (m_hold > 0 && n > m_rows) {
        m_rows = n;
        m_heldReset = true;
    } else {
        resetNow([&] {
            m_rows = n;
            // Rows beyond n are dropped from storage, so growing again later yields empty rows.
            if (int(m_cells.size()) > n) m_cells.resize(n);
        });
    }
    if (m_curRow >= m_rows) setCurrentRow(m_rows - 1);
}

void TextGrid::setCols(int n) {
    n = std::max(n, 0);
    if (n == m_cols) return;
    if (m_hold > 0 && n > m_cols) {
        m_cols = n;
        m_heldReset = true;
        return;
    }
    resetNow([&] {
        m_cols = n;
        for (auto &r : m_cells)
            if (int(r.size()) > n) r.resize(n);
    });
}

QString TextGrid::cell(int row, int col) const {
    // setRows, setCols and deleteRow trim storage and setCell grows it only inside the grid, so
    // the stored bounds are enough here.
    if (row < 0 || col < 0 || row >= int(m_cells.size())) return {};
    const auto &r = m_cells[row];
    if (col >= int(r.size())) return {};
    return r[col];
}

void TextGrid::setCell(int row, int col, const QString &text) {
    if (row < 0 || col < 0 || row >= m_rows || col >= m_cols) return;
    if (row >= int(m_cells.size())) {
        // Writing empty text past the stored cells changes nothing, so clearing never grows
        // storage.
        if (text.isEmpty()) return;
        m_cells.resize(row + 1);
    }
    auto &r = m_cells[row];
    if (col >= int(r.size())) {
        if (text.isEmpty()) return;
        r.resize(col + 1);
    }
    if (r[col] == text) return;
    r[col] = text;
    // Header-cell edits are always signalled at once, even while held.
    if (m_headerRow && row == 0) {
        emit headerDataChanged(Qt::Horizontal, col, col);
    } else if (m_hold > 0) {
        // The pending reset will report every cell anyway.
        if (m_heldReset) return;
        // The bounds are kept in model rows. Example: with a header row, held edits at (3,2) and
        // (5,0) give top 2, bottom 4, left 0, right 2.
        const int mr = m_headerRow ? row - 1 : row;
        if (m_heldTop < 0) {
            m_heldTop = m_heldBottom = mr;
            m_heldLeft = m_heldRight = col;
        } else {
            m_heldTop = std::min(m_heldTop, mr);
            m_heldBottom = std::max(m_heldBottom, mr);
            m_heldLeft = std::min(m_heldLeft, col);
            m_heldRight = std::max(m_heldRight, col);
        }
    } else {
        QModelIndex i = index(m_headerRow ? row - 1 : row, col);
        emit dataChanged(i, i);
    }
}

void TextGrid::clearRow(int row) {
    for (int c = 0; c < m_cols; ++c) setCell(row, c, QString());
}

void TextGrid::clearCol(int col, int fromRow) {
    if (col < 0) return;
    // Only the cells that hold text change (and are reported).
    const int last = std::min(m_rows, int(m_cells.size()));
    // The default fromRow of 1 leaves the header row alone.
    for (int r = std::max(fromRow, 0); r < last; ++r)
        if (col < int(m_cells[r].size()) && !m_cells[r][col].isEmpty()) setCell(r, col, QString());
}

void TextGrid::deleteRow(int row) {
    if (row < 0 || row >= m_rows) return;
    resetNow([&] {
        if (row < int(m_cells.size())) m_cells.erase(m_cells.begin() + row);
        --m_rows;
    });
    if (m_curRow >= m_rows) setCurrentRow(m_rows - 1);
}

void TextGrid::clearAll() {
    resetNow([&] { m_cells.clear(); });
}

void TextGrid::setCurrentRow(int row) {
    // The max with 0 makes an empty grid clamp to row 0. While held, no signal is sent;
    // releaseViews compares against m_heldFromRow instead.
    row = std::clamp(row, 0, std::max(m_rows - 1, 0));
    if (row == m_curRow) return;
    m_curRow = row;
    if (m_hold == 0) emit currentRowChanged(row);
}

void TextGrid::holdViews() {
    // Only the outermost hold records the starting row; nested holds just count.
    if (m_hold++ == 0) m_heldFromRow = m_curRow;
}

void TextGrid::releaseViews() {
    // A release without a hold is ignored, and an inner release only decrements the count.
    if (m_hold == 0 || --m_hold > 0) return;
    if (m_heldReset) {
        // As rows added without a hold are told: the reset with the current
        // row the views know, then the move (a view scrolls to it only then).
        const int row = m_curRow;
        // Makes the reset show the row the views last knew, then restores the real row so the
        // signal below reports the move. Example: hold at row 1, grow to 50 rows and select 49;
        // views reset at row 1, then receive currentRowChanged(49).
        m_curRow = std::clamp(m_heldFromRow, 0, std::max(m_rows - 1, 0));
        resetNow([] {});
        m_curRow = row;
    } else if (m_heldTop >= 0) {
        const QModelIndex topLeft = index(m_heldTop, m_heldLeft), bottomRight = index(m_heldBottom, m_heldRight);
        m_heldTop = m_heldBottom = m_heldLeft = m_heldRight = -1;
        // One signal covers the bounding rectangle, which may include unchanged cells.
        emit dataChanged(topLeft, bottomRight);
    }
    if (m_curRow != m_heldFromRow) emit currentRowChanged(m_curRow);
}

void TextGrid::setHeaderRow(bool on) {
    if (on == m_headerRow) return;
    resetNow([&] { m_headerRow = on; });
}

// No upper bound and no signal.
void TextGrid::setCurrentCol(int col) { m_curCol = std::max(col, 0); }

int TextGrid::rowCount(const QModelIndex &parent) const {
    if (parent.isValid()) return 0;
    // Grid row 0 is hidden as the header, and the count never drops below 0.
    return m_headerRow ? std::max(m_rows - 1, 0) : m_rows;
}

int TextGrid::columnCount(const QModelIndex &parent) const {
    if (parent.isValid()) return 0;
    return m_cols;
}

QVariant TextGrid::data(const QModelIndex &index, int role) const {
    if (!index.isValid()) return {};
    // Maps the model row back to the grid row.
    if (role == Qt::DisplayRole || role == Qt::EditRole) return cell(m_headerRow ? index.row() + 1 : index.row(), index.column());
    return {};
}

QVariant TextGrid::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal && m_headerRow) return cell(0, section);
    return {};
}

}  // namespace kel
