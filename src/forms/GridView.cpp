/*
 * Shows a TextGrid model as a read-only table that selects whole rows, with an optional second
 * view laid over the left edge to hold the fixed columns still while the rest scrolls. One
 * delegate paints the cells of both views: a drawCell hook may take a cell over, else fixed cells
 * get the button-face fill and each text is cut to its cell by cutToFit; with cutCellTips on, a
 * cut cell's tip is its whole text. The model's current row and the view's current index follow
 * each other, and m_syncing marks a change made by this code so the other side does not echo it.
 * Presses, double clicks and keys on either view come out as the grid's click, dblClick and
 * keyDown signals.
 */
#include "GridView.h"

#include "Colors.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>

namespace kel {

namespace {

class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(GridView *view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const int row = m_view->gridRow(index.row());
        // The hook gets the grid row, not the model row; returning true means it painted the cell
        // and the default drawing is skipped.
        if (m_view->drawCell && m_view->drawCell(painter, option, row, index.column())) return;
        QStyleOptionViewItem opt = cellOption(option, index);
        if (index.column() < m_view->fixedCols()) {
            painter->fillRect(option.rect, clBtnFace);
            // Fixed cells look like headers and never show as selected, though row selection
            // covers them.
            opt.state &= ~QStyle::State_Selected;
        }
        opt.text = GridView::fittedText(opt, m_view->cutForm(index.column()));
        opt.textElideMode = Qt::ElideNone;   // cut already: drawn as it is
        const QWidget *w = opt.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

    // The cell's option as the delegate paints it.
    QStyleOptionViewItem cellOption(const QStyleOptionViewItem &option, const QModelIndex &index) const {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        return opt;
    }

    // Asked by the grid and by its fixed columns: a cut cell's tip is its
    // whole text; a cell shown whole has none.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override {
        // With cut-cell tips off, or for any other help event, the standard handling applies.
        if (!m_view->cutCellTips() || event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem opt = cellOption(option, index);
        // The fixed view's options can arrive without a widget; the asking view is used so the
        // cell is measured with that view's style.
        if (!opt.widget) opt.widget = view;
        // A tip appears only when the fitted text differs from the full text, and it is bound to
        // the cell's rectangle, so it goes once the pointer leaves the cell.
        if (GridView::fittedText(opt, m_view->cutForm(index.column())) != opt.text)
            QToolTip::showText(event->globalPos(), opt.text, view, option.rect);
        else QToolTip::hideText();
        // The event counts as handled either way, so a cell shown whole also hides a tip left over
        // from another cell.
        return true;
    }

private:
    GridView *m_view;
};

// What the grid and its fixed columns share: no editing in place, no
// wrapping, no row header, and a column header that neither highlights nor
// takes clicks and lets a column shrink to nothing.
void setPlainTable(QTableView &view) {
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setWordWrap(false);
    view.verticalHeader()->hide();
    view.horizontalHeader()->setHighlightSections(false);
    view.horizontalHeader()->setSectionsClickable(false);
    view.horizontalHeader()->setMinimumSectionSize(0);
}

}  // namespace

// The fixed columns: a frameless view over the grid's model and selection,
// laid over the grid's left edge. It takes no focus; a press or a double
// click on it acts on the grid.
class FrozenColumns : public QTableView {
public:
    explicit FrozenColumns(GridView *grid) : QTableView(grid), m_grid(grid) {
        // With no focus here, keys go to the grid, which owns the current index.
        setFocusPolicy(Qt::NoFocus);
        setFrameStyle(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setPlainTable(*this);
        // Fixed section sizes keep this view from being resized by hand; layoutFrozen copies the
        // grid's widths and heights instead.
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setMinimumSectionSize(0);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override {
        // The grid takes focus first, so keys after a click on a fixed cell reach the grid.
        m_grid->setFocus(Qt::MouseFocusReason);
        QTableView::mousePressEvent(e);
        // pressedOn moves the model's current row and emits the grid's click, as a press on the
        // grid itself does.
        if (e->button() == Qt::LeftButton) m_grid->pressedOn(indexAt(e->position().toPoint()));
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override {
        QTableView::mouseDoubleClickEvent(e);
        if (e->button() == Qt::LeftButton && indexAt(e->position().toPoint()).isValid()) emit m_grid->dblClick();
    }
    // The grid scrolls; this view only follows it.
    void scrollTo(const QModelIndex &, ScrollHint) override {}

private:
    GridView *m_grid;
};

GridView::GridView(int rows, int cols, QWidget *parent)
    : QTableView(parent), m_grid(new TextGrid(rows, cols, this)) {
    setModel(m_grid);
    // setFixedCols later hands this same delegate to the fixed view, so both views paint cells
    // alike.
    setItemDelegate(new GridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setPlainTable(*this);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setDefaultSectionSize(64);
    // No fixed view exists yet, so this sizes only the grid; layoutFrozen later copies the row
    // height and header height to the fixed view.
    setRowHeights(20);

    connect(m_grid, &TextGrid::currentRowChanged, this, [this](int row) {
        // A row change this code made itself is not mirrored back into the selection.
        if (!m_syncing) showGridRow(row);
    });
    // A reset drops the old indexes, so the selection is rebuilt from the model's current row.
    connect(m_grid, &QAbstractItemModel::modelReset, this, [this] { showGridRow(m_grid->currentRow()); });
    showGridRow(m_grid->currentRow());
}

QString GridView::fittedText(const QStyleOptionViewItem &opt, NumberForm form) {
    const QWidget *w = opt.widget;
    const QStyle *style = w ? w->style() : QApplication::style();
    // The room and the measure of the item style: its text rectangle less a
    // margin each side, and the natural width of the line it lays out.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    // For example a text rectangle 60 wide with a focus-frame margin of 2 gives a margin of 3 each
    // side and a room of 54; a negative room becomes 0.
    const int room = std::max(0, style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w).width() - 2 * margin);
    const QFont font = opt.font;
    // cutToFit gets a test rather than a width and checks each candidate text with it; the
    // column's form is passed on unchanged.
    return cutToFit(opt.text, [&](const QString &t) { return itemTextWidth(t, font) <= room; }, form);
}

qreal GridView::itemTextWidth(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    QTextOption o;
    // ManualWrap with a very wide line keeps each line whole, so only an embedded line break
    // starts a new line, and the widest line is the result.
    o.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(o);
    layout.beginLayout();
    qreal w = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(1e6);
        w = std::max(w, line.naturalTextWidth());
    }
    layout.endLayout();
    return w;
}

QStyleOptionViewItem GridView::paintedCellOption(const QStyleOptionViewItem &option, int row, int col) const {
    QStyleOptionViewItem opt(option);
    // paintCell draws through opt.widget's style, so a missing widget becomes the grid.
    if (!opt.widget) opt.widget = this;
    const QModelIndex index = m_grid->index(modelRow(row), col);
    // Font, alignment and the like come from the delegate's option for the model index; the text
    // is then taken from the cell itself.
    if (const auto *d = dynamic_cast<const GridDelegate *>(itemDelegate()); d && index.isValid())
        opt = d->cellOption(opt, index);
    opt.text = m_grid->cell(row, col);
    opt.features |= QStyleOptionViewItem::HasDisplay;
    // A hook-painted cell never shows the selection or focus highlight.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    return opt;
}

// For drawCell hooks: the ink is set in every text role so the style's highlight colours cannot
// override it, and the clip keeps the fill and the text inside the cell.
void GridView::paintCell(QPainter *painter, const QStyleOptionViewItem &option, int row, int col, const QColor &back,
                         const QColor &ink) const {
    QStyleOptionViewItem opt = paintedCellOption(option, row, col);
    opt.backgroundBrush = back;
    for (QPalette::ColorRole r : {QPalette::Text, QPalette::HighlightedText, QPalette::WindowText})
        opt.palette.setColor(r, ink);
    opt.text = fittedText(opt, cutForm(col));
    opt.textElideMode = Qt::ElideNone;   // cut already: drawn as it is
    painter->save();
    painter->setClipRect(option.rect);
    painter->fillRect(option.rect, back);
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    painter->restore();
}

QString GridView::shownText(int row, int col) const {
    const QModelIndex index = m_grid->index(modelRow(row), col);
    if (!index.isValid()) return {};
    // A fixed column is seen in the fixed view.
    const QTableView *shown = col < m_fixedCols && m_frozen ? m_frozen : this;
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    // The rectangle comes from the view the cell is shown in, so the text is cut to the width
    // actually on screen.
    opt.rect = shown->visualRect(index);
    opt.widget = shown;
    if (const auto *d = dynamic_cast<const GridDelegate *>(itemDelegate())) opt = d->cellOption(opt, index);
    return fittedText(opt, cutForm(col));
}

int GridView::columnRoom() const {
    const bool bar = verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    // The bar's width is taken off unless the bar is switched off outright, even while it is
    // hidden; width 300, frame 1 and bar 17 give 281.
    const int barWidth = bar ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()) : 0;
    return std::max(0, width() - 2 * frameWidth() - barWidth);
}

int GridView::cellWidthFor(const QString &text) const {
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.text = text;
    opt.features |= QStyleOptionViewItem::HasDisplay;
    // The extra pixel is the grid line beside each cell while grid lines are shown.
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), this).width() + (showGrid() ? 1 : 0);
}

int GridView::cellWidthFor(const QStringList &texts) const {
    int w = 0;
    // The widest text decides; an empty list gives 0.
    for (const QString &t : texts) w = std::max(w, cellWidthFor(t));
    return w;
}

QColor GridView::gridLineColor() const { return palette().color(QPalette::Mid); }

void GridView::setGridLineColor(const QColor &c) {
    QPalette p = palette();
    // The colour is kept in the palette's Mid role, which gridLineColor reads back.
    p.setColor(QPalette::Mid, c);
    setPalette(p);
}

void GridView::setHeaderRowShown(bool on) {
    m_grid->setHeaderRow(on);
    horizontalHeader()->setVisible(on);
    // The fixed view copies the header's visibility and height, then the current row is selected
    // again.
    layoutFrozen();
    showGridRow(m_grid->currentRow());
}

void GridView::setFixedCols(int n) {
    // A negative count becomes 0; at 0 an existing fixed view is only hidden by layoutFrozen,
    // never deleted.
    m_fixedCols = std::max(0, n);
    if (m_fixedCols > 0 && !m_frozen) {
        m_frozen = new FrozenColumns(this);
        m_frozen->setModel(m_grid);
        // With one selection model, a row selected in either view shows selected in both.
        m_frozen->setSelectionModel(selectionModel());
        m_frozen->setItemDelegate(itemDelegate());
        // The grid's vertical position drives the fixed columns' (and back, for the wheel).
        connect(verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(), &QScrollBar::setValue);
        connect(m_frozen->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
        // Per-pixel scrolling lets scrollTo shift by the exact width a cell hides under the fixed
        // columns.
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    layoutFrozen();
    viewport()->update();
}

void GridView::setRowHeights(int h) {
    for (QTableView *v : {static_cast<QTableView *>(this), m_frozen}) {
        // The fixed view is null until setFixedCols creates it, and is skipped until then.
        if (!v) continue;
        v->verticalHeader()->setMinimumSectionSize(0);
        v->verticalHeader()->setDefaultSectionSize(h);
        v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        v->horizontalHeader()->setFixedHeight(h);
    }
    layoutFrozen();
}

int GridView::frozenWidth() const {
    int w = 0;
    // A fixed count beyond the model's columns adds nothing.
    for (int c = 0; c < std::min(m_fixedCols, m_grid->columnCount()); ++c) w += columnWidth(c);
    return w;
}

void GridView::layoutFrozen() {
    if (!m_frozen) return;
    if (m_fixedCols == 0) {
        m_frozen->hide();
        return;
    }
    m_frozen->setSelectionMode(selectionMode());
    QHeaderView *own = horizontalHeader(), *fh = m_frozen->horizontalHeader();
    fh->setDefaultAlignment(own->defaultAlignment());
    fh->setVisible(!own->isHidden());
    fh->setFixedHeight(own->height());
    m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    for (int c = 0; c < m_grid->columnCount(); ++c) {
        const bool fixed = c < m_fixedCols;
        // Only the fixed columns show in the overlay; hidden state and widths are written only
        // where they differ.
        if (m_frozen->isColumnHidden(c) == fixed) m_frozen->setColumnHidden(c, !fixed);
        if (fixed && m_frozen->columnWidth(c) != columnWidth(c)) m_frozen->setColumnWidth(c, columnWidth(c));
    }
    const int header = own->isHidden() ? 0 : own->height();
    // Placed inside the frame at the top left, as wide as the fixed columns and as tall as header
    // plus viewport, the overlay covers the grid's own fixed cells.
    m_frozen->setGeometry(frameWidth(), frameWidth(), frozenWidth(), viewport()->height() + header);
    // The scroll connection passes on only later changes, so the positions are matched here at
    // once.
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
    m_frozen->show();
    // Raised so it paints over the grid's viewport and header.
    m_frozen->raise();
}

void GridView::updateGeometries() {
    QTableView::updateGeometries();
    // Each time the base lays out headers and scroll bars the overlay is laid out again, so it
    // follows resizes and column changes.
    layoutFrozen();
}

void GridView::scrollTo(const QModelIndex &index, ScrollHint hint) {
    if (!m_frozen || m_fixedCols == 0 || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    QScrollBar *h = horizontalScrollBar();
    const int x = h->value();
    QTableView::scrollTo(index, hint);
    if (index.column() < m_fixedCols) {
        h->setValue(x);   // a fixed cell is always in view: keep the horizontal position
        return;
    }
    // A scrolling cell must not end up under the fixed columns.
    const int hidden = frozenWidth() - visualRect(index).left();
    if (hidden > 0) h->setValue(h->value() - hidden);
}

void GridView::showGridRow(int row) {
    const int mr = modelRow(row);
    m_syncing = true;
    // A row outside the model clears the selection.
    if (mr < 0 || mr >= m_grid->rowCount()) {
        selectionModel()->clear();
    } else {
        // The model's current column is held inside 0..columnCount-1: 7 in a five-column grid
        // gives 4.
        const int col = std::max(0, std::min(m_grid->currentCol(), m_grid->columnCount() - 1));
        const QModelIndex i = m_grid->index(mr, col);
        // With selection off the current index still moves, but nothing is selected.
        const auto how = selectionMode() == QAbstractItemView::NoSelection
                             ? QItemSelectionModel::NoUpdate
                             : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        selectionModel()->setCurrentIndex(i, how);
    }
    m_syncing = false;
}

void GridView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QTableView::currentChanged(current, previous);
    // Index changes made by showGridRow are not written back into the model.
    if (m_syncing || !current.isValid()) return;
    m_syncing = true;
    m_grid->setCurrentCol(current.column());
    m_grid->setCurrentRow(gridRow(current.row()));
    m_syncing = false;
}

void GridView::mousePressEvent(QMouseEvent *e) {
    QTableView::mousePressEvent(e);
    if (e->button() != Qt::LeftButton) return;
    pressedOn(indexAt(e->position().toPoint()));
}

void GridView::pressedOn(const QModelIndex &i) {
    if (!i.isValid()) return;
    // The model row is set only when it changes, but click is emitted for every valid press.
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
    // keyDown fires for every key before the table handles it; click follows only when the key
    // moved the model's current row.
    emit keyDown(e->key());
    const int before = m_grid->currentRow();
    QTableView::keyPressEvent(e);
    if (m_grid->currentRow() != before) emit click();
}

}  // namespace kel
