#pragma once
// Small widgets the main window is built from: a numeric edit, a status
// pane, a bordered panel, a round LED, a slider with a floating-point
// position and a simple analogue gauge.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace kel {

// Formats a number with a display format of the form "pos;neg;zero", each
// section made of '0' (digit always shown), '#' (digit shown when
// significant), '.', ',' (thousands separators) and literal text around the
// digits. Only the first three sections count. An empty negative section uses
// the positive one with a leading minus; an empty or missing zero section uses
// the positive one. Example: "#.#######" shows at most seven decimals and no
// trailing zeros; "0;-0" shows a rounded whole number.
QString formatFloat(const QString &format, double value);

// Numeric edit. value() parses the text (thousands separators ignored;
// empty or unreadable text reads 0); setValue() keeps the value within the
// limits while range checking is on and shows it through the display format.
// Limits count only when max > min: equal limits (as 0 and 0) mean none.
// setText() sets the text as given. Leaving the edit (or Enter) brings an
// out-of-range number back within the limits when range checking is on and
// writes "0" into an empty edit that does not allow blanks.
class NumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumEdit(QWidget *parent = nullptr);

    double value() const;
    void setValue(double v);

    double min() const { return m_min; }
    double max() const { return m_max; }
    void setMin(double v) { m_min = v; }
    void setMax(double v) { m_max = v; }
    void setRange(double lo, double hi) { m_min = lo; m_max = hi; }

    bool rangeChecking() const { return m_checkRange; }
    void setRangeChecking(bool on) { m_checkRange = on; }

    bool integerOnly() const { return m_integersOnly; }
    void setIntegerOnly(bool on) { m_integersOnly = on; }

    bool allowBlank() const { return m_allowBlank; }
    void setAllowBlank(bool on) { m_allowBlank = on; }

    QString displayFormat() const { return m_format; }
    void setDisplayFormat(const QString &f) { m_format = f; }

    // The value as it would be shown (display format, or the shortest
    // general text when there is none).
    QString formatValue(double v) const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void validate();
    bool limited() const { return m_checkRange && m_min < m_max; }
    double m_min = 0;
    double m_max = 0;
    bool m_checkRange = false;
    bool m_integersOnly = false;
    bool m_allowBlank = false;
    QString m_format;
};

// A pane of a status bar: caption, fill colour, blinking and a hint (tool
// tip). Assigning the caption or the colour it already has does nothing.
class StatusPane : public QLabel {
    Q_OBJECT
public:
    explicit StatusPane(QWidget *parent = nullptr);

    QString caption() const { return text(); }
    void setCaption(const QString &c);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor &c);

    // While blinking, the pane alternates between its fill colour and the
    // blink colour every blinkInterval ms.
    bool blinking() const { return m_blinkTimer.isActive(); }
    void setBlinking(bool on);
    QColor blinkColor() const { return m_blinkColor; }
    void setBlinkColor(const QColor &c) { m_blinkColor = c; }
    int blinkInterval() const { return m_blinkTimer.interval(); }
    void setBlinkInterval(int ms) { m_blinkTimer.setInterval(ms); }

    QString hint() const { return toolTip(); }
    void setHint(const QString &h) { setToolTip(h); }

signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void paintFill(const QColor &c);
    QColor m_fill;
    QColor m_blinkColor;
    bool m_blinkPhase = false;
    QTimer m_blinkTimer;
};

// A plain panel whose border is drawn in its flat colour (when one is set).
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget *parent = nullptr);
    QColor flatColor() const { return m_flat; }
    void setFlatColor(const QColor &c);
    // Background fill; an invalid colour leaves the parent's background.
    QColor color() const { return m_color; }
    void setColor(const QColor &c);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QColor m_flat;
    QColor m_color;
};

// A round LED: lit in its active colour, dark otherwise.
class Led : public QWidget {
    Q_OBJECT
public:
    explicit Led(const QColor &activeColor = QColor(0, 255, 0), QWidget *parent = nullptr);
    bool isActive() const { return m_active; }
    void setActive(bool on);
    QColor activeColor() const { return m_activeColor; }
    void setActiveColor(const QColor &c);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &c);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    bool m_active = false;
    QColor m_activeColor;
    QColor m_background;
};

// Horizontal slider with a floating-point position between positionMin and
// positionMax (1000 steps). positionChanged is emitted for moves made by the
// user only; setting limits or the position in code emits nothing.
class ValueSlider : public QSlider {
    Q_OBJECT
public:
    explicit ValueSlider(QWidget *parent = nullptr);
    double position() const { return m_pos; }
    void setPosition(double p);
    double positionMin() const { return m_min; }
    double positionMax() const { return m_max; }
    void setPositionMin(double v);
    void setPositionMax(double v);

signals:
    void positionChanged(double position);

private:
    void showPosition();
    double m_min = 0;
    double m_max = 100;
    double m_pos = 0;
    bool m_fromCode = false;
};

// Analogue output gauge: a vertical bar for a value within a range.
class AnalogGauge : public QWidget {
    Q_OBJECT
public:
    explicit AnalogGauge(QWidget *parent = nullptr);
    double value() const { return m_value; }
    void setValue(double v);
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    void setRange(double lo, double hi);
    QSize sizeHint() const override { return {30, 100}; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    double m_value = 0;
    double m_min = 0;
    double m_max = 100;
};

}  // namespace kel
