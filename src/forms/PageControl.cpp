/*
 * Wraps QTabWidget so that pageChanged is emitted only when the front page really changes.
 * m_reported holds the last page reported, and each later change is compared against it. m_quiet
 * is raised around programmatic index moves (adding, setActivePage, showing or hiding tabs) so
 * onCurrentChanged ignores them. setShowCloseButton creates the corner button on first use, and
 * paintEvent outlines the current page in the flat colour when that colour is valid.
 */
#include "PageControl.h"

#include <QPainter>
#include <QTabBar>
#include <QToolButton>

namespace kel {

PageControl::PageControl(QWidget *parent) : QTabWidget(parent) {
    connect(this, &QTabWidget::currentChanged, this, &PageControl::onCurrentChanged);
}

int PageControl::addPage(QWidget *page, const QString &caption) {
    // addTab may make the first page current and fire currentChanged; being quiet, that is not
    // reported, and the next line records it as the baseline instead.
    m_quiet = true;
    const int i = addTab(page, caption);
    m_quiet = false;
    if (!m_reported) m_reported = currentWidget();
    return i;
}

void PageControl::onCurrentChanged(int index) {
    if (m_quiet) return;
    QWidget *p = widget(index);
    // widget returns null for an index of -1, as when no tab remains.
    if (!p || p == m_reported) return;
    m_reported = p;
    emit pageChanged(p);
}

void PageControl::setActivePage(QWidget *page) {
    const int i = indexOf(page);
    if (i < 0) return;
    m_quiet = true;
    setCurrentIndex(i);
    m_quiet = false;
    // setCurrentIndex ran quietly, so the one report is made here, and only if the page differs
    // from the last reported one.
    if (page == m_reported) return;
    m_reported = page;
    emit pageChanged(page);
}

bool PageControl::isTabVisible(QWidget *page) const {
    const int i = indexOf(page);
    return i >= 0 && QTabWidget::isTabVisible(i);
}

void PageControl::setTabVisible(int index, bool visible) {
    if (index < 0 || index >= count()) return;
    if (QTabWidget::isTabVisible(index) == visible) return;
    // Hiding the current tab can move QTabWidget to another page; the move stays unreported, and
    // m_reported keeps the old page for the next comparison.
    m_quiet = true;
    QWidget *was = currentWidget();
    QTabWidget::setTabVisible(index, visible);
    // Showing a tab may not move the front page; keep the one that was there.
    if (visible && was && currentWidget() != was) setCurrentWidget(was);
    m_quiet = false;
}

void PageControl::setTabVisible(QWidget *page, bool visible) { setTabVisible(indexOf(page), visible); }

// An unknown page gives index -1, for which tabText returns an empty string.
QString PageControl::pageCaption(QWidget *page) const { return tabText(indexOf(page)); }

void PageControl::setPageCaption(QWidget *page, const QString &caption) {
    const int i = indexOf(page);
    if (i >= 0 && tabText(i) != caption) setTabText(i, caption);
}

void PageControl::setShowCloseButton(bool on) {
    if (on && !m_close) {
        m_close = new QToolButton(this);
        m_close->setText(QStringLiteral("×"));
        m_close->setAutoRaise(true);
        m_close->setToolTip(QStringLiteral("关闭"));
        connect(m_close, &QToolButton::clicked, this, &PageControl::closeRequested);
        // The corner is chosen once, from the tab position at creation.
        setCornerWidget(m_close, tabPosition() == QTabWidget::South ? Qt::BottomRightCorner : Qt::TopRightCorner);
    }
    if (m_close) m_close->setVisible(on);
}

void PageControl::setFlatColor(const QColor &c) {
    if (c == m_flat) return;
    m_flat = c;
    update();
}

void PageControl::paintEvent(QPaintEvent *e) {
    QTabWidget::paintEvent(e);
    if (!m_flat.isValid() || !currentWidget()) return;
    QPainter p(this);
    p.setPen(m_flat);
    // The page's frame in this control's coordinates (the page sits inside the stack).
    const QWidget *page = currentWidget();
    // Widening the top-left by one pixel makes the 1-pixel outline fall on the pixels just outside
    // the page on all four sides.
    const QRect r = QRect(page->mapTo(this, QPoint(0, 0)), page->size()).adjusted(-1, -1, 0, 0);
    p.drawRect(r);
}

}  // namespace kel
