#pragma once
// A page control on QTabWidget with the behaviour the window relies on:
//  - tabs can be hidden while their pages stay (a page with a hidden tab can
//    still be the active page);
//  - pageChanged is emitted only on a real change of the active page, by the
//    user or by setActivePage; hiding or showing tabs never emits it, and
//    when hiding the active tab lets another page come to the front, the next
//    change is reported against the page that was last reported;
//  - closeRequested is emitted by the close button (when shown) and concerns
//    the active page; what to do is the owner's affair;
//  - a flat colour draws the page frame.

#include <QColor>
#include <QTabWidget>

class QToolButton;

namespace kel {

class PageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    int addPage(QWidget *page, const QString &caption);

    QWidget *activePage() const { return currentWidget(); }
    void setActivePage(QWidget *page);

    bool isTabVisible(QWidget *page) const;
    bool isTabVisible(int index) const { return QTabWidget::isTabVisible(index); }
    void setTabVisible(QWidget *page, bool visible);
    void setTabVisible(int index, bool visible);

    QString pageCaption(QWidget *page) const;
    void setPageCaption(QWidget *page, const QString &caption);

    void setShowCloseButton(bool on);
    QToolButton *closeButton() const { return m_close; }

    QColor flatColor() const { return m_flat; }
    void setFlatColor(const QColor &c);

signals:
    void pageChanged(QWidget *page);
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void onCurrentChanged(int index);
    QWidget *m_reported = nullptr;
    bool m_quiet = false;
    QToolButton *m_close = nullptr;
    QColor m_flat;
};

}  // namespace kel
