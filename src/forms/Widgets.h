#pragma once
// Small widgets the main window is built from: a numeric edit, a status
// pane, a bordered panel, a round LED, a slider over whole register values,
// a seven-segment display, an analogue gauge and a knob that shows its value.

#include "ElidedLabel.h"

#include <QColor>
#include <QDial>
#include <QFontMetrics>
#include <QFrame>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>

namespace kel {

// Formats a number with a display format of the form "pos;neg;zero", each
// section made of '0' (digit always shown), '#' (digit shown when
// significant), '.', ',' (thousands separators) and literal text around the
// digits. Only the first three sections count. An empty negative section uses
// the positive one with a leading minus; an empty or missing zero section uses
// the positive one. Example: "#.#######" shows at most seven decimals and no
// trailing zeros; "0;-0" shows a rounded whole number.
QString formatFloat(const QString &format, double value);

// Puts a text the program sets into a line edit with its start in view: a
// plain setText leaves the cursor, and so the view of a long text, at its end.
void setTextFromStart(QLineEdit *edit, const QString &text);

// Numeric edit. value() parses the text (thousands separators ignored;
// empty or unreadable text reads 0); setValue() keeps the value within the
// limits while range checking is on and shows it through the display format.
// Limits count only when max > min: equal limits (as 0 and 0) mean none.
// setText() sets the text as given. Leaving the edit brings an out-of-range
// number back within the limits when range checking is on and the edit
// clamps on exit (the default), and writes "0" into an empty edit that does
// not allow blanks. The Enter key changes nothing in the text.
class NumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumEdit(QWidget *parent = nullptr);

    double value() const;
    // True when the text is a number (value() reads 0 otherwise).
    bool holdsNumber() const;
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

    // Off: leaving the edit keeps an out-of-range number as typed, so that
    // whoever takes the value refuses it instead of using a limit nobody
    // typed.
    bool clampOnExit() const { return m_clampOnExit; }
    void setClampOnExit(bool on) { m_clampOnExit = on; }

    QString displayFormat() const { return m_format; }
    void setDisplayFormat(const QString &f) { m_format = f; }

    // On: a number other than 0 that the display format would show as 0, or
    // whose general text takes an exponent (below 1e-4 or from 1e15 on in
    // magnitude), is shown in the general text instead: a format of a few
    // decimals would round a small one away ("1.5E-7", never "0") and spell
    // a large one as a row of zeros ("3E38"). 0 is shown as the format says.
    // The user may then type an exponent too.
    bool exponentAtExtremes() const { return m_exponentAtExtremes; }
    void setExponentAtExtremes(bool on) { m_exponentAtExtremes = on; }

    // The value as it would be shown (display format, or the shortest
    // general text when there is none).
    QString formatValue(double v) const;

    // On: while the edit is not being typed in, a text too long for it is
    // drawn from its start and cut (cutToFit: a number keeps its magnitude,
    // in the exponent form when its integer digits do not fit, "…" where
    // digits were dropped), and hovering shows it whole. The text itself,
    // and so the value, stays whole.
    bool cutWhenIdle() const { return m_cutWhenIdle; }
    void setCutWhenIdle(bool on);
    // The text as drawn while not being typed in, and whether it is cut.
    QString idleText() const;
    bool isCut() const;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void validate();
    bool limited() const { return m_checkRange && m_min < m_max; }
    double m_min = 0;
    double m_max = 0;
    bool m_checkRange = false;
    bool m_integersOnly = false;
    bool m_allowBlank = false;
    bool m_clampOnExit = true;
    bool m_cutWhenIdle = false;
    bool m_exponentAtExtremes = false;
    QString m_format;
    QRect idleTextRect() const;
};

// A pane of a status bar: caption, fill colour, blinking and a hint (tool
// tip). Assigning the caption or the colour it already has does nothing.
// With an elide mode (ElidedLabel) a long caption is cut with "…" instead of
// widening the pane.
class StatusPane : public ElidedLabel {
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

// Horizontal slider whose every position is a whole register value between
// positionMin and positionMax. Arrow keys and each wheel notch move by the
// step, page keys and clicks on the groove by ten steps. A drag snaps to
// round values: multiples of the smallest 1-2-5 number that is at least one
// pixel's worth of the range (and at least the step), or a limit.
// positionChanged is emitted for moves made by the user only; setting limits
// or the position in code emits nothing.
class ValueSlider : public QSlider {
    Q_OBJECT
public:
    explicit ValueSlider(QWidget *parent = nullptr);
    double position() const { return value(); }
    // Rounded to a whole number and kept within the limits.
    void setPosition(double p);
    double positionMin() const { return minimum(); }
    double positionMax() const { return maximum(); }
    // Limits are whole numbers within the 32-bit range (lower rounded up,
    // upper rounded down).
    void setPositionMin(double v);
    void setPositionMax(double v);
    // Step of arrow keys and wheel notches (a whole number, at least 1); the
    // page step is ten of them.
    int step() const { return singleStep(); }
    void setStep(double step);
    // The value a drag snaps to from position p (see above).
    int snapDrag(int p) const;
    int dragStep() const;

signals:
    void positionChanged(double position);

protected:
    void wheelEvent(QWheelEvent *e) override;

private:
    bool m_fromCode = false;
    int m_wheelRest = 0;   // angle delta not yet turned into steps
};

// Seven-segment display that always draws the whole value: its digit count
// grows when a value needs more digits than minDigits (decimal points do not
// take a digit), so it never overflows and never keeps an earlier value.
class SegmentDisplay : public QLCDNumber {
    Q_OBJECT
public:
    explicit SegmentDisplay(int minDigits = 6, QWidget *parent = nullptr);
    int minDigits() const { return m_minDigits; }
    // Decimal text with its sign.
    void showInteger(int64_t v);
    // The general floating-point text (up to 15 significant digits).
    void showNumber(double x);
    // What the display draws.
    QString text() const { return m_text; }

private:
    void showText(const QString &t);
    int m_minDigits;
    QString m_text;
};

// A number as text no wider than `room` pixels in `fm`: the exact text (up to
// 15 significant digits) when it fits, else cut (cutToFit) with a unit
// prefix before any digit is dropped ("1.5k", "250µ", "-2.14G…"); digits
// are cut, not rounded, and "…" marks dropped ones. A room too narrow for
// one digit and the "…" gets the rounded form of fitScaleNumber.
QString fitNumber(double v, const QFontMetrics &fm, int room);

// A scale label: rounded to the most digits that fit, with a unit prefix
// before a digit is given up ("-32.8k", "250µ"); a scale mark is a place on
// the scale, so no "…" takes the room of a digit.
QString fitScaleNumber(double v, const QFontMetrics &fm, int room);

// Analogue output gauge: a vertical bar over a scale, with the value as text
// above it. The range is fixed by setRange (lower < upper) or, with
// setFollowValue, follows the value: a 1-2-5 range holding 0 and the value.
// A value outside a fixed range is marked at the end it passed, below as
// above: a red cap on that end of the bar and the value text in red (above
// the range the bar is also filled in red). The texts keep the gauge's
// font; a number too wide for its place is shown in the form of fitNumber
// (the value) or fitScaleNumber (the scale), and whole on hover.
class AnalogGauge : public QWidget {
    Q_OBJECT
public:
    explicit AnalogGauge(QWidget *parent = nullptr);
    double value() const { return m_value; }
    void setValue(double v);
    double minimum() const;
    double maximum() const;
    // A range with lower >= upper means: follow the value.
    void setRange(double lo, double hi);
    void setFollowValue() { setRange(0, 0); }
    bool followsValue() const { return !(m_min < m_max); }
    // The value text drawn above the bar (it fits the gauge's width).
    QString valueText() const;
    // Scale labels, top to bottom (upper limit, middle, lower limit), as
    // drawn, each fitting labelRoom().
    QStringList scaleLabels() const;
    // Share of the bar that is filled, 0 .. 1.
    double fillFraction() const;
    // -1 below the range, 1 above it, 0 inside (or not a number).
    int rangeSide() const;
    // Width left of the bar and its ticks for the scale labels.
    int labelRoom() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    QList<double> scaleValues() const;   // upper limit, middle, lower limit
    QRect barRect() const;
    int labelAt(const QPoint &pos) const;   // index of the scale label at pos, -1 for none
    double m_value = 0;
    double m_min = 0;
    double m_max = 100;
};

// A round knob that shows its position as a whole number with a suffix
// ("250%") in its middle.
class Knob : public QDial {
    Q_OBJECT
public:
    explicit Knob(QWidget *parent = nullptr) : QDial(parent) {}
    void setSuffix(const QString &s);
    QString suffix() const { return m_suffix; }
    // The text drawn in the middle.
    QString valueText() const { return QString::number(value()) + m_suffix; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QString m_suffix;
};

}  // namespace kel
