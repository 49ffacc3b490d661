/*
 * Draws a QLabel's text on one line inside the rectangle QLabel itself would use, cut by the elide
 * mode, and gives size hints built from the ellipsis width and a fixed reference line instead of
 * the text. paintEvent, isCut and shownText all measure against textRect, so the drawn cut and the
 * tool-tip decision agree. While a mode is set, event() shows hoverText as the tool tip.
 */
#include "ElidedLabel.h"

#include "TextCut.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace kel {

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent) {}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    if (mode == m_elide) return;
    m_elide = mode;
    // Eliding draws one plain line, so rich text and wrapping are switched off; going back to
    // ElideNone leaves them off.
    if (mode != Qt::ElideNone) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
    }
    updateGeometry();
    update();
}

// Where QLabel puts its text: inside the frame and the margin, and past the
// indent a framed label keeps from its aligned side.
QRect ElidedLabel::textRect() const {
    const int m = margin();
    QRect r = contentsRect().adjusted(m, m, -m, -m);
    int ind = indent();
    // A negative indent on a framed label becomes half an 'x' less the margin; for example an 'x'
    // 8 pixels wide and a margin of 1 give an indent of 3.
    if (ind < 0 && frameWidth() > 0) ind = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - m;
    if (ind > 0) {
        const Qt::Alignment a = QStyle::visualAlignment(layoutDirection(), alignment());
        if (a & Qt::AlignLeft) r.setLeft(r.left() + ind);
        if (a & Qt::AlignRight) r.setRight(r.right() - ind);
    }
    return r;
}

bool ElidedLabel::isCut() const {
    return m_elide != Qt::ElideNone && fontMetrics().horizontalAdvance(text()) > textRect().width();
}

QString ElidedLabel::shownText() const {
    if (m_elide == Qt::ElideNone) return text();
    // A label narrower than its margins gives a room of 0, not a negative width.
    const int room = std::max(0, textRect().width());
    if (m_elide != Qt::ElideRight) return fontMetrics().elidedText(text(), m_elide, room);
    // Cut at the end; a number the cut falls in keeps its magnitude.
    const QFontMetrics fm = fontMetrics();
    return cutToFit(text(), [&](const QString &t) { return fm.horizontalAdvance(t) <= room; });
}

QString ElidedLabel::hoverText() const {
    if (!isCut()) return toolTip();
    return toolTip().isEmpty() ? text() : text() + QLatin1Char('\n') + toolTip();
}

int ElidedLabel::steadyHeight(int labelHeight) const {
    auto line = [this](const QString &t) {
        return fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::TextSingleLine, t).height();
    };
    // Swapping the text's line height for the reference line's keeps what QLabel adds for frame
    // and margins, while making the height the same for any text.
    return labelHeight - line(text()) + line(QStringLiteral("国Ág"));
}

QSize ElidedLabel::minimumSizeHint() const {
    if (m_elide == Qt::ElideNone) return QLabel::minimumSizeHint();
    // Room for the ellipsis alone, whatever the text.
    const QRect inner = textRect();
    // around is everything outside the text rectangle: frame, margins and indent.
    const int around = width() - inner.width();
    const int w = std::max(0, around) + fontMetrics().horizontalAdvance(QStringLiteral("…"));
    return {w, steadyHeight(QLabel::minimumSizeHint().height())};
}

QSize ElidedLabel::sizeHint() const {
    if (m_elide == Qt::ElideNone) return QLabel::sizeHint();
    return {minimumSizeHint().width(), steadyHeight(QLabel::sizeHint().height())};
}

bool ElidedLabel::event(QEvent *e) {
    if (e->type() == QEvent::ToolTip && m_elide != Qt::ElideNone) {
        const QString t = hoverText();
        if (t.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), t, this);
        return true;
    }
    return QLabel::event(e);
}

void ElidedLabel::paintEvent(QPaintEvent *e) {
    if (m_elide == Qt::ElideNone) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    drawFrame(&p);
    const Qt::Alignment a = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&p, textRect(), int(a) | Qt::TextSingleLine, palette(), isEnabled(), shownText(),
                          foregroundRole());
}

}  // namespace kel
