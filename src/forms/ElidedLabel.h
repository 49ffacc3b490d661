#pragma once
// A one-line label whose text never sizes it. With an elide mode set, the
// label's size hints ignore the text (the layout alone decides its width),
// a text longer than the room is drawn cut with "…" at the mode's end (at
// the right end a number the cut falls in keeps its magnitude: cutToFit), and
// hovering over a cut label shows the whole text (above the label's own
// hint, which stays its tool tip). Qt::ElideNone, the default, is a plain
// QLabel.

#include <QLabel>

namespace kel {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    Qt::TextElideMode elideMode() const { return m_elide; }
    void setElideMode(Qt::TextElideMode mode);

    // The text as drawn at the current size, and whether it is cut.
    QString shownText() const;
    bool isCut() const;
    // What hovering shows: the whole text when it is cut (and the hint
    // under it), otherwise the hint alone.
    QString hoverText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QRect textRect() const;
    // QLabel's hint height with the text's line replaced by a line of mixed
    // Chinese and Latin glyphs (Chinese comes from a taller fallback font), so
    // that no text changes it.
    int steadyHeight(int labelHeight) const;
    Qt::TextElideMode m_elide = Qt::ElideNone;
};

}  // namespace kel
