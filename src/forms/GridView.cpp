#include "GridView.h"

#include "Colors.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace kel {

namespace {

class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(GridView *view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const int row = m_view->gridRow(index.row());
        if (m_view->drawCell && m_view->drawCell(painter, option, row, index.column())) return;
        if (index.column() < m_view->fixedCols()) {
            painter->fillRect(option.rect, clBtnFace);
            QStyleOptionViewItem opt(option);
            opt.state &= ~QStyle::State_Selected;
            QStyledItemDelegate::paint(painter, opt, index);
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    GridView *m_view;
};

}  // namespace

GridView::GridView(int rows, int cols, QWidget *parent)
    : QTableView(parent), m_grid(new TextGrid(rows, cols, this)) {
    setModel(m_grid);
    setItemDelegate(new GridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(64);
    setRowHeights(20);

    connect(m_grid, &TextGrid::currentRowChanged, this, [this](int row) {
        if (!m_syncing) showGridRow(row);
    });
    connect(m_grid, &QAbstractItemModel::modelReset, this, [this] { showGridRow(m_grid->currentRow()); });
    showGridRow(m_grid->currentRow());
}

QColor GridView::gridLineColor() const { return palette().color(QPalette::Mid); }

void GridView::setGridLineColor(const QColor &c) {
    QPalette p = palette();
    p.setColor(QPalette::Mid, c);
    setPalette(p);
}

void GridView::setHeaderRowShown(bool on) {
    m_grid->setHeaderRow(on);
    horizontalHeader()->setVisible(on);
    showGridRow(m_grid->currentRow());
}

void GridView::setFixedCols(int n) {
    m_fixedCols = n;
    viewport()->update();
}

void GridView::setRowHeights(int h) {
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(h);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setFixedHeight(h);
}

void GridView::showGridRow(int row) {
    const int mr = modelRow(row);
    m_syncing = true;
    if (mr < 0 || mr >= m_grid->rowCount()) {
        selectionModel()->clear();
    } else {
        const int col = std::max(0, std::min(m_grid->currentCol(), m_grid->columnCount() - 1));
        const QModelIndex i = m_grid->index(mr, col);
        const auto how = selectionMode() == QAbstractItemView::NoSelection
                             ? QItemSelectionModel::NoUpdate
                             : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        selectionModel()->setCurrentIndex(i, how);
    }
    m_syncing = false;
}

void GridView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QTableView::currentChanged(current, previous);
    if (m_syncing || !current.isValid()) return;
    m_syncing = true;
    m_grid->setCurrentCol(current.column());
    m_grid->setCurrentRow(gridRow(current.row()));
    m_syncing = false;
}

void GridView::mousePressEvent(QMouseEvent *e) {
    QTableView::mousePressEvent(e);
    if (e->button() != Qt::LeftButton) return;
    const QModelIndex i = indexAt(e->position().toPoint());
    if (!i.isValid()) return;
    if (gridRow(i.row()) != m_grid->currentRow()) {
        m_syncing = true;
        m_grid->setCurrentRow(gridRow(i.row()));
        m_syncing = false;
    }
    emit click();
}

void GridView::mouseDoubleClickEvent(QMouseEvent *e) {
    QTableView::mouseDoubleClickEvent(e);
    if (e->button() != Qt::LeftButton) return;
    if (indexAt(e->position().toPoint()).isValid()) emit dblClick();
}

void GridView::keyPressEvent(QKeyEvent *e) {
    emit keyDown(e->key());
    const int before = m_grid->currentRow();
    QTableView::keyPressEvent(e);
    if (m_grid->currentRow() != before) emit click();
}

}  // namespace kel
