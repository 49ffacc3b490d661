#include "OperLog.h"

#include <QApplication>
#include <QProgressBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTime>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

namespace kel {

namespace {

// The time column sizes every line as if it had an icon of the list's icon
// size: a line without one (the read-count errors) keeps the pitch of the
// others, and the list, whose rows all take the height of one of them, never
// squeezes the icons together.
class IconRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.features |= QStyleOptionViewItem::HasDecoration;
        opt.decorationSize = option.decorationSize;
        const QWidget *w = option.widget;
        const QStyle *style = w ? w->style() : QApplication::style();
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), w);
    }
};

}  // namespace

OperLog::OperLog(QTreeWidget *list, QList<QIcon> icons, bool repaintAtOnce)
    : m_list(list), m_icons(std::move(icons)), m_repaintAtOnce(repaintAtOnce) {
    m_list->setItemDelegateForColumn(0, new IconRowDelegate(m_list));
}

void OperLog::LogMessage(LogKind kind, const QString &message) {
    auto *item = new QTreeWidgetItem;
    item->setText(0, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    int icon = kIconTips;
    bool showText = true;
    switch (kind) {
    case LogKind::Ok:
        icon = kIconOk;
        break;
    case LogKind::Error:
        icon = kIconError;
        ErrorBlinkCount = 3;
        break;
    case LogKind::ErrorRdDataNum:
    case LogKind::ErrorRdPlotNum:
        icon = -1;
        showText = false;
        ErrorBlinkCount = 3;
        break;
    case LogKind::None:
    case LogKind::Tips:
        break;
    }
    if (showText) {
        item->setText(1, message);
        item->setToolTip(1, message);   // the column is narrow; the whole line on hover
    }
    item->setData(0, kIconRole, icon);
    if (icon >= 0 && icon < int(m_icons.size())) item->setIcon(0, m_icons[icon]);
    m_list->insertTopLevelItem(0, item);
    if (m_list->topLevelItemCount() >= kMaxLines + 1)
        delete m_list->takeTopLevelItem(m_list->topLevelItemCount() - 1);
    if (m_repaintAtOnce) m_list->viewport()->repaint();
    else m_list->viewport()->update();
}

ProgressBar::ProgressBar(QProgressBar *bar, QWidget *window, const Clock *clock)
    : m_bar(bar), m_window(window), m_clock(clock ? *clock : m_systemClock) {
    m_actionEnd.setSingleShot(true);
    m_actionEnd.setInterval(0);
    QObject::connect(&m_actionEnd, &QTimer::timeout, [this] { m_inAction = false; });
}

bool ProgressBar::due() const { return !m_inAction || m_clock.elapsedMs(m_painted) >= kRepaintGapMs; }

void ProgressBar::painted() {
    m_painted = m_clock.counter();
    m_inAction = true;
    m_actionEnd.start();
}

void ProgressBar::repaintWindow() {
    if (!m_window || !due()) return;   // else painted with the window's next repaint
    // The bar, or the place it left, is painted at once, and with it whatever
    // else of the window waits to be painted; what is on screen as it stands
    // would only be drawn again the same.
    if (m_bar->isVisible()) m_bar->repaint();
    else if (QWidget *under = m_bar->parentWidget()) under->repaint(m_bar->geometry());
    else m_window->repaint();
    painted();
}

void ProgressBar::BeginProgress(int32_t max) {
    if (max == 0) return;
    ProgressMax = max;
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setVisible(true);
    repaintWindow();
}

void ProgressBar::SetProgress(int32_t pos) {
    if (ProgressMax == 0) ProgressMax = 1;
    double pct = std::trunc(double(pos) * 100.0 / double(ProgressMax));
    const int value = int(std::clamp(pct, 0.0, 100.0));
    if (value == m_bar->value()) return;
    // The bar repaints itself (and whatever else waits to be painted in the
    // window) at once on a change: that too counts as a forced repaint.
    if (due()) {
        m_bar->setValue(value);
        if (m_window && m_bar->isVisible()) painted();
        return;
    }
    m_bar->setUpdatesEnabled(false);
    m_bar->setValue(value);
    m_bar->setUpdatesEnabled(true);
}

void ProgressBar::HideProgress() {
    m_bar->setVisible(false);
    repaintWindow();
}

}  // namespace kel
