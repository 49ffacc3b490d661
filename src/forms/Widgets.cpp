/*
 * Number formatting and a set of small display widgets. formatFloat splits a pattern into up to
 * three ';' sections (positive, negative, zero) and renders a rounded decimal with prefix, digit
 * counts and suffix. NumEdit uses it to show values; it filters typed keys, corrects its text on
 * focus loss and can draw a cut text while unfocused. StatusPane, Panel and Led are coloured
 * indicators, and ValueSlider maps doubles onto an integer slider with snapping drags and
 * per-notch wheel steps. SegmentDisplay sizes an LCD to its text, AnalogGauge draws a vertical bar
 * with a three-label scale fitted to its width, and Knob writes its value text over a dial.
 */
#include "Widgets.h"

#include "Text.h"
#include "TextCut.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace kel {

// setText leaves the cursor at the end, which scrolls a long text to its tail; moving it to 0
// shows the beginning.
void setTextFromStart(QLineEdit *edit, const QString &text) {
    edit->setText(text);
    edit->setCursorPosition(0);
}

namespace {

// One ';' section of a format: the literal text around the run from the first to the last pattern
// character, and the digit counts taken from that run.
struct FormatSection {
    QString prefix;
    QString suffix;
    int minInt = 0;      // '0' placeholders before the decimal point
    int maxDec = 0;      // placeholders after it
    int minDec = 0;      // decimals always shown (up to the last '0')
    // Set when a ',' appears before the decimal point.
    bool thousands = false;
};

bool isPattern(QChar c) { return c == '0' || c == '#' || c == '.' || c == ','; }

// Example: "$#,##0.0# USD" gives prefix "$" and suffix " USD". Its integer part "#,##0" gives
// minInt 1 with thousands on, and "0#" after the point gives maxDec 2 and minDec 1.
FormatSection parseSection(const QString &s) {
    FormatSection f;
    int first = -1, last = -1;
    for (int i = 0; i < s.size(); ++i) {
        if (isPattern(s[i])) {
            if (first < 0) first = i;
            last = i;
        }
    }
    // A section with no pattern characters is taken whole as prefix, with all digit counts zero.
    if (first < 0) {
        f.prefix = s;
        return f;
    }
    f.prefix = s.left(first);
    f.suffix = s.mid(last + 1);
    const QString pat = s.mid(first, last - first + 1);
    const int dot = pat.indexOf('.');
    const QString intPart = dot < 0 ? pat : pat.left(dot);
    const QString decPart = dot < 0 ? QString() : pat.mid(dot + 1);
    f.minInt = int(intPart.count('0'));
    f.thousands = intPart.contains(',');
    // n counts placeholders after the point, and minDec is the position of the last '0', so "0#0"
    // gives minDec 3.
    int n = 0;
    for (QChar c : decPart) {
        if (c == '0' || c == '#') {
            ++n;
            if (c == '0') f.minDec = n;
        }
    }
    f.maxDec = n;
    return f;
}

// Fixed-point text of a >= 0 with exactly dec decimals, rounded half away
// from zero on its 15-significant-digit decimal value.
QString fixedText(double a, int dec) {
    // Infinity and NaN keep QString::number's text.
    if (!std::isfinite(a)) return QString::number(a);
    // Fifteen significant digits in exponent form. For example, 1234.5 gives digits
    // "123450000000000" and intDigits 4; with dec 2, keep is 6, digits[6] is '0', and the result
    // is "1234.50".
    const QString e = QString::number(a, 'e', 14);
    const int epos = e.indexOf('e');
    QString digits = e.left(epos);
    digits.remove('.');
    int intDigits = e.mid(epos + 1).toInt() + 1;
    const int keep = intDigits + dec;
    // The rounding place lies more than one place left of the first digit, so the value rounds to
    // zero: 0.0004 with dec 2 has keep -1 and gives "0.00".
    if (keep < 0) return dec > 0 ? QStringLiteral("0.") + QString(dec, '0') : QStringLiteral("0");
    // Pad so that digits[keep] exists when many decimals are asked for.
    if (digits.size() < keep + 1) digits += QString(keep + 1 - digits.size(), '0');
    const bool up = digits[keep] >= QChar('5');
    QString kept = digits.left(keep);
    // Only the first dropped digit decides. For 0.006 with dec 2, keep is 0 and digits[0] is '6',
    // so kept becomes "1" with intDigits -1, giving "0.01".
    if (up) {
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[i] == QChar('9')) kept[i--] = QChar('0');
        // The carry ran through every digit: 999.96 with dec 1 keeps "9999", which becomes "10000"
        // with intDigits 4, giving "1000.0".
        if (i < 0) {
            kept.prepend('1');
            ++intDigits;
        } else {
            kept[i] = QChar(kept[i].unicode() + 1);
        }
    }
    QString ip, fp;
    if (intDigits > 0) {
        ip = kept.left(intDigits);
        fp = kept.mid(intDigits);
    } else {
        ip = QStringLiteral("0");
        fp = QString(-intDigits, '0') + kept;
    }
    while (ip.size() > 1 && ip.startsWith('0')) ip.remove(0, 1);
    return dec > 0 ? ip + '.' + fp : ip;
}

// Rounds to maxDec decimals, drops trailing zeros down to minDec, pads the integer part to minInt,
// groups thousands, then adds prefix and suffix. For example, "#,##0.0#" with 1234.5 goes
// "1234.50", then "1,234.5".
QString applySection(const FormatSection &f, double absValue) {
    QString s = fixedText(absValue, f.maxDec);
    QString ip = s, fp;
    const int dot = s.indexOf('.');
    if (dot >= 0) {
        ip = s.left(dot);
        fp = s.mid(dot + 1);
    }
    while (fp.size() > f.minDec && fp.endsWith('0')) fp.chop(1);
    // Without a '0' before the point, a zero integer part is left out: "#.##" with 0.5 gives ".5".
    if (ip == QLatin1String("0") && f.minInt == 0) ip.clear();
    while (ip.size() < f.minInt) ip.prepend('0');
    if (f.thousands && ip.size() > 3) {
        QString g;
        int n = 0;
        for (int i = ip.size() - 1; i >= 0; --i) {
            g.prepend(ip[i]);
            // A comma goes after every third digit counted from the right, never before the first
            // digit.
            if (++n % 3 == 0 && i > 0) g.prepend(',');
        }
        ip = g;
    }
    QString out = f.prefix + ip;
    // The point is shown only if any decimal survived.
    if (!fp.isEmpty()) out += '.' + fp;
    return out + f.suffix;
}

// True when the text at maxDec decimals has no nonzero digit, as 0.004 under "0.00" giving "0.00".
bool roundsToZero(const FormatSection &f, double absValue) {
    const QString s = fixedText(absValue, f.maxDec);
    for (QChar c : s)
        if (c.isDigit() && c != '0') return false;
    return true;
}

}  // namespace

// Section 0 is the positive and default form, section 1 the negative and section 2 the zero form;
// an empty format gives 15 significant digits.
QString formatFloat(const QString &format, double value) {
    if (format.isEmpty()) return QString::number(value, 'g', 15);
    const QStringList sec = format.split(';');
    const FormatSection pos = parseSection(sec.value(0));
    const double a = std::fabs(value);
    // Zero is judged on the rounded text, so -0.001 under "0.00" takes the zero form rather than
    // printing "-0.00".
    if (value == 0 || roundsToZero(pos, a)) {
        if (sec.size() > 2 && !sec[2].isEmpty()) return applySection(parseSection(sec[2]), 0);
        return applySection(pos, 0);
    }
    if (value < 0) {
        // The negative section gets the absolute value and must carry its own sign text: "(0.00)"
        // shows -1.5 as "(1.50)".
        if (sec.size() > 1 && !sec[1].isEmpty()) return applySection(parseSection(sec[1]), a);
        return '-' + applySection(pos, a);
    }
    return applySection(pos, a);
}

// ---------------------------------------------------------------- NumEdit

NumEdit::NumEdit(QWidget *parent) : QLineEdit(parent) {
    setText(QStringLiteral("0"));
}

// Commas are stripped so a grouped display such as "1,234.5" reads back as 1234.5; blank or
// unparsable text counts as 0.
double NumEdit::value() const {
    QString t = text().trimmed();
    t.remove(',');
    if (t.isEmpty()) return 0;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0;
}

// Unlike value, tells blank or unparsable text apart from a real 0, and also rejects infinite or
// NaN results.
bool NumEdit::holdsNumber() const {
    QString t = text().trimmed();
    t.remove(',');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v);
}

QString NumEdit::formatValue(double v) const {
    if (!m_format.isEmpty()) {
        // If formatG's text uses an exponent, or the positive section would round the magnitude to
        // zero, the general form is shown instead, so very large or tiny values keep their digits.
        if (m_exponentAtExtremes && v != 0 && std::isfinite(v)) {
            const QString general = formatG(v);
            if (general.contains(u'E') || roundsToZero(parseSection(m_format.section(u';', 0, 0)), std::fabs(v)))
                return general;
        }
        return formatFloat(m_format, v);
    }
    // llround rounds halves away from zero.
    if (m_integersOnly) return QString::number(std::llround(v));
    return QString::number(v, 'g', 15);
}

void NumEdit::setValue(double v) {
    // When limited() holds, v is clamped into [m_min, m_max] before it is formatted.
    if (limited()) v = std::clamp(v, m_min, m_max);
    setText(formatValue(v));
}

void NumEdit::keyPressEvent(QKeyEvent *e) {
    const QString t = e->text();
    // Only single printable characters typed without Ctrl or Alt are filtered; editing keys and
    // shortcuts pass through.
    if (t.size() == 1 && t[0] >= QChar(' ') && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const QChar c = t[0];
        // Signs and commas are accepted anywhere, and value() decides later whether the text
        // parses; '.' is refused in integers-only mode, and 'e' is accepted only where an exponent
        // form can be shown.
        const bool ok = c.isDigit() || c == '-' || c == '+' || c == ',' || (c == '.' && !m_integersOnly) ||
                        (m_exponentAtExtremes && (c == 'e' || c == 'E'));
        if (!ok) {
            // The ignored key goes on to the parent widget.
            e->ignore();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void NumEdit::focusInEvent(QFocusEvent *e) {
    QLineEdit::focusInEvent(e);
    // Gaining or losing focus switches between full and cut drawing, so a repaint is needed.
    if (m_cutWhenIdle) update();
}

void NumEdit::focusOutEvent(QFocusEvent *e) {
    // Validation comes before QLineEdit's own focus-out handling, so that handling already sees
    // the corrected text.
    validate();
    QLineEdit::focusOutEvent(e);
    if (m_cutWhenIdle) update();
}

void NumEdit::setCutWhenIdle(bool on) {
    m_cutWhenIdle = on;
    update();
}

// Where QLineEdit lays out its line: the contents less the text margins and
// its own margin of 2 pixels each side.
QRect NumEdit::idleTextRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    return r.adjusted(2, 0, -2, 0);
}

// The text cut by cutToFit until its width in this font fits the line's room.
QString NumEdit::idleText() const {
    const QFontMetricsF fm(font());
    const qreal room = idleTextRect().width();
    return cutToFit(text(), [&](const QString &t) { return fm.horizontalAdvance(t) <= room; });
}

bool NumEdit::isCut() const { return m_cutWhenIdle && idleText() != text(); }

bool NumEdit::event(QEvent *e) {
    // Hovering over a cut text shows the whole text as a tooltip.
    if (e->type() == QEvent::ToolTip && isCut()) {
        QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), text(), this);
        return true;
    }
    return QLineEdit::event(e);
}

void NumEdit::paintEvent(QPaintEvent *e) {
    // While focused, or when nothing is cut, QLineEdit draws normally, so editing always sees the
    // full text and cursor.
    if (!m_cutWhenIdle || hasFocus() || !isCut()) {
        QLineEdit::paintEvent(e);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
    const QRect r = idleTextRect();
    // The clip is widened back by the 2-pixel margins that idleTextRect removed.
    p.setClipRect(r.adjusted(-2, 0, 2, 0));
    p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::Text));
    // visualAlignment swaps left and right for right-to-left layouts.
    const Qt::Alignment h = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    p.drawText(r, int(h | Qt::AlignVCenter) | Qt::TextSingleLine, idleText());
}

// Blank text becomes 0 unless blanks are allowed. A value out of range is passed to setValue,
// which clamps and reformats it: with limits 0 to 10, "12" becomes the formatted 10. A value in
// range keeps its text as typed.
void NumEdit::validate() {
    if (text().trimmed().isEmpty()) {
        if (!m_allowBlank) setValue(0);
        return;
    }
    if (!limited() || !m_clampOnExit) return;
    const double v = value();
    if (v < m_min || v > m_max) setValue(v);
}

// ------------------------------------------------------------- StatusPane

StatusPane::StatusPane(QWidget *parent) : ElidedLabel(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setMargin(1);
    // The blink colour is the text colour at construction.
    m_blinkColor = palette().color(QPalette::WindowText);
    m_blinkTimer.setInterval(500);
    // Each 500 ms tick flips the phase and alternates the text between the blink colour and the
    // parent's text colour, or black without a parent.
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkPhase = !m_blinkPhase;
        QPalette p = palette();
        p.setColor(QPalette::WindowText,
                   m_blinkPhase ? m_blinkColor : parentWidget() ? parentWidget()->palette().color(QPalette::WindowText)
                                                                : QColor(Qt::black));
        setPalette(p);
    });
}

void StatusPane::setCaption(const QString &c) {
    if (c != text()) setText(c);
}

// An invalid colour goes back to the parent's window colour, or to an invalid colour when there is
// no parent.
void StatusPane::setFillColor(const QColor &c) {
    if (c == m_fill) return;
    m_fill = c;
    paintFill(c);
}

void StatusPane::paintFill(const QColor &c) {
    QPalette p = palette();
    if (c.isValid())
        p.setColor(QPalette::Window, c);
    else
        p.setColor(QPalette::Window, parentWidget() ? parentWidget()->palette().color(QPalette::Window) : QColor());
    setPalette(p);
}

void StatusPane::setBlinking(bool on) {
    if (on == m_blinkTimer.isActive()) return;
    if (on) {
        // Starting in the off phase makes the first tick show the blink colour.
        m_blinkPhase = false;
        m_blinkTimer.start();
    } else {
        m_blinkTimer.stop();
        // Stopping always leaves the parent's text colour, whichever phase was showing.
        m_blinkPhase = false;
        QPalette p = palette();
        p.setColor(QPalette::WindowText,
                   parentWidget() ? parentWidget()->palette().color(QPalette::WindowText) : QColor(Qt::black));
        setPalette(p);
    }
}

void StatusPane::mousePressEvent(QMouseEvent *e) {
    ElidedLabel::mousePressEvent(e);
    // Only the left button emits, after the base handling.
    if (e->button() == Qt::LeftButton) emit clicked();
}

void StatusPane::mouseDoubleClickEvent(QMouseEvent *e) {
    ElidedLabel::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) emit doubleClicked();
}

// ------------------------------------------------------------------ Panel

Panel::Panel(QWidget *parent) : QFrame(parent) {}

void Panel::setFlatColor(const QColor &c) {
    if (c == m_flat) return;
    m_flat = c;
    update();
}

// An invalid colour turns off background filling, and the palette is left as it was.
void Panel::setColor(const QColor &c) {
    m_color = c;
    setAutoFillBackground(c.isValid());
    if (c.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, c);
        setPalette(p);
    }
    update();
}

void Panel::paintEvent(QPaintEvent *e) {
    QFrame::paintEvent(e);
    if (!m_flat.isValid()) return;
    QPainter p(this);
    p.setPen(m_flat);
    // Shrinking by one pixel keeps the 1-pixel outline on the widget's last row and column.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// -------------------------------------------------------------------- Led

Led::Led(const QColor &activeColor, QWidget *parent) : QWidget(parent), m_activeColor(activeColor) {
    setMinimumSize(12, 12);
}

void Led::setActive(bool on) {
    if (on == m_active) return;
    m_active = on;
    update();
}

void Led::setBackgroundColor(const QColor &c) {
    m_background = c;
    update();
}

void Led::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_background.isValid()) p.fillRect(rect(), m_background);
    // The diameter is the shorter side less 2, centred: 20×12 gives d 10 at (5, 1).
    const int d = std::min(width(), height()) - 2;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    p.setPen(QColor(60, 60, 60));
    if (m_active) {   // lit: a bright centre, so it shows on a bar of its own colour
        QRadialGradient glow(r.center(), d / 2.0);
        glow.setColorAt(0, QColor(255, 255, 255));
        glow.setColorAt(0.6, m_activeColor.lighter(150));
        glow.setColorAt(1, m_activeColor);
        p.setBrush(glow);
    } else {
        // When off, the light shows a dark version of its own colour.
        p.setBrush(m_activeColor.darker(350));
    }
    p.drawEllipse(r);
}

// ------------------------------------------------------------ ValueSlider

namespace {

// A whole number within the int range.
int toInt(double v) {
    // The negated comparisons also send NaN to INT_MIN; other values in range are truncated toward
    // zero.
    if (!(v > double(INT_MIN))) return INT_MIN;
    if (!(v < double(INT_MAX))) return INT_MAX;
    return int(v);
}

// The smallest number of the series 1, 2, 5, 10, 20, 50, ... that is >= x
// (x > 0).
double niceAtLeast(double x) {
    // Start at the power of ten at or below x and try 1, 2 and 5 times it: 37 gives 50, and 0.3
    // gives 0.5.
    double p = std::pow(10.0, std::floor(std::log10(x)));
    for (;;) {
        for (double m : {1.0, 2.0, 5.0})
            if (m * p >= x * (1 - 1e-12)) return m * p;
        // x lies between 5p and 10p, so the answer is the next decade's 1.
        p *= 10;
    }
}

}  // namespace

ValueSlider::ValueSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    // The initial setup is marked as coming from code, so it emits no positionChanged.
    m_fromCode = true;
    setRange(0, 100);
    setStep(1);
    m_fromCode = false;
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        // positionChanged reports only changes made by the user, through dragging, keys or the
        // wheel.
        if (!m_fromCode) emit positionChanged(v);
    });
    // A drag lands on a round value; the value is not yet set when this runs.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Snapping happens only while the handle is held and moved.
        if (action == SliderMove && isSliderDown()) setSliderPosition(snapDrag(sliderPosition()));
    });
}

void ValueSlider::setPosition(double p) {
    m_fromCode = true;
    setValue(toInt(std::round(p)));
    m_fromCode = false;
}

void ValueSlider::setPositionMin(double v) {
    m_fromCode = true;
    // Min is rounded up and max rounded down, so the integer range stays inside the requested one:
    // 0.5 to 9.5 gives 1 to 9.
    setMinimum(toInt(std::ceil(v)));
    m_fromCode = false;
}

void ValueSlider::setPositionMax(double v) {
    m_fromCode = true;
    setMaximum(toInt(std::floor(v)));
    m_fromCode = false;
}

void ValueSlider::setStep(double step) {
    const double a = std::fabs(step);
    // The step's magnitude is rounded to at least 1, and a non-finite step gives 1.
    const int s = std::isfinite(a) ? std::max(1, toInt(std::round(a))) : 1;
    setSingleStep(s);
    // The page step is ten single steps, capped at INT_MAX so the product cannot overflow.
    setPageStep(s > INT_MAX / 10 ? INT_MAX : 10 * s);
}

// Value span per pixel of handle travel, raised to a 1-2-5 value but never below the single step.
// For example, a range of 0 to 10000 with 200 pixels of travel gives 50 per pixel, so the drag
// step is 50.
int ValueSlider::dragStep() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int pixels = std::max(1, groove.width() - handle.width());
    const double span = double(maximum()) - double(minimum());
    const double perPixel = span / pixels;
    const double nice = perPixel > 1 ? niceAtLeast(perPixel) : 1.0;
    return toInt(std::max(nice, double(singleStep())));
}

int ValueSlider::snapDrag(int p) const {
    const double step = dragStep();
    // Snapping goes to multiples of the step counted from zero, not from the minimum, and the
    // result is then clamped into the range.
    const double snapped = std::round(double(p) / step) * step;
    return toInt(std::clamp(snapped, double(minimum()), double(maximum())));
}

void ValueSlider::wheelEvent(QWheelEvent *e) {
    // One step per notch (120), whatever the desktop's lines per notch.
    QPoint d = e->angleDelta();
    // When the horizontal component dominates, its negation is used.
    int delta = std::abs(d.x()) > std::abs(d.y()) ? -d.x() : d.y();
    if (e->inverted()) delta = -delta;
    if (invertedControls()) delta = -delta;
    // The remainder collects partial notches from fine-grained wheels: four deltas of 30 make one
    // step.
    m_wheelRest += delta;
    while (m_wheelRest >= 120) {
        m_wheelRest -= 120;
        triggerAction(SliderSingleStepAdd);
    }
    while (m_wheelRest <= -120) {
        m_wheelRest += 120;
        triggerAction(SliderSingleStepSub);
    }
    // Accepting keeps the wheel from also scrolling a parent.
    e->accept();
}

// ---------------------------------------------------------- SegmentDisplay

SegmentDisplay::SegmentDisplay(int minDigits, QWidget *parent)
    : QLCDNumber(minDigits, parent), m_minDigits(minDigits) {
    setSmallDecimalPoint(true);
    showInteger(0);
}

void SegmentDisplay::showInteger(int64_t v) { showText(QString::number(v)); }

void SegmentDisplay::showNumber(double x) { showText(formatG(x)); }

void SegmentDisplay::showText(const QString &t) {
    m_text = t;
    // A small decimal point sits beside its digit; every other character
    // takes a digit of its own.
    const int cells = int(t.size() - t.count(QLatin1Char('.')));
    // The display never shrinks below minDigits: "-12.5" needs 4 cells, but with minDigits 6 it
    // keeps 6.
    const int digits = std::max(m_minDigits, cells);
    if (digits != digitCount()) setDigitCount(digits);
    display(t);
}

// ------------------------------------------------------------ AnalogGauge

namespace {

// A 1-2-5 bound at or beyond v (away from zero).
double niceBound(double v) {
    // Zero stays zero; otherwise the magnitude is raised and the sign kept, so -37 gives -50.
    if (v == 0) return 0;
    const double n = niceAtLeast(std::fabs(v));
    return v < 0 ? -n : n;
}

}  // namespace

namespace {

// Tells whether a cut text kept any digit at all.
bool hasDigit(const QString &t) {
    for (QChar c : t)
        if (c.isDigit()) return true;
    return false;
}

// v rounded to the most significant digits whose whole form fits, a unit
// prefix taken before a digit is given up ("-32.8k", "250µ"); the one-digit
// form when nothing fits.
QString roundedToFit(double v, const TextFits &fits) {
    if (!std::isfinite(v)) return formatG(v);
    QString t;
    // Each pass rounds to one digit fewer and cuts again, taking the first text that has a digit
    // and does not end in the cut mark.
    for (int digits = 15; digits >= 1; --digits) {
        const double r = QString::number(v, 'g', digits).toDouble();
        t = cutNumberToFit(r, fits, NumberForm::UnitPrefix);
        if (hasDigit(t) && !t.endsWith(kCutMark)) return t;
    }
    // When even one digit does not fit cleanly, a cut text that still has a digit is used;
    // otherwise plain one-digit form, such as 32768 giving "3E+04".
    return hasDigit(t) ? t : QString::number(v, 'g', 1).toUpper();
}

}  // namespace

QString fitNumber(double v, const QFontMetrics &fm, int room) {
    const TextFits fits = [&](const QString &t) { return fm.horizontalAdvance(t) <= room; };
    const QString t = cutNumberToFit(v, fits, NumberForm::UnitPrefix);
    // The value is cut first and may keep a trailing cut mark; rounding is used only when cutting
    // lost every digit, whereas scale labels are always rounded.
    return hasDigit(t) ? t : roundedToFit(v, fits);
}

QString fitScaleNumber(double v, const QFontMetrics &fm, int room) {
    return roundedToFit(v, [&](const QString &t) { return fm.horizontalAdvance(t) <= room; });
}

AnalogGauge::AnalogGauge(QWidget *parent) : QWidget(parent) {
    // As wide as its scale needs (short labels when the place is narrow),
    // as tall as its place.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void AnalogGauge::setValue(double v) {
    if (v == m_value) return;
    m_value = v;
    update();
}

void AnalogGauge::setRange(double lo, double hi) {
    if (lo == m_min && hi == m_max) return;
    m_min = lo;
    m_max = hi;
    update();
}

double AnalogGauge::minimum() const {
    // When followsValue() holds, the range comes from the value: the lower end is a 1-2-5 bound at
    // or below min(0, value). For example, -130 gives -200, and 37 gives 0.
    if (!followsValue()) return m_min;
    return std::isfinite(m_value) ? niceBound(std::min(0.0, m_value)) : 0.0;
}

double AnalogGauge::maximum() const {
    if (!followsValue()) return m_max;
    // The upper end is the bound at or above max(0, value): 37 gives 50, and -130 gives 0.
    const double hi = std::isfinite(m_value) ? niceBound(std::max(0.0, m_value)) : 0.0;
    // A zero value still needs a span.
    return hi > minimum() ? hi : minimum() + 1;
}

// The value text gets the widget's width less 2 pixels.
QString AnalogGauge::valueText() const { return fitNumber(m_value, QFontMetrics(font()), width() - 2); }

QList<double> AnalogGauge::scaleValues() const {
    const double lo = minimum(), hi = maximum();
    // Ordered top to bottom, so index 0 is the upper limit, as labelAt and the painting expect.
    return {hi, lo + (hi - lo) / 2, lo};
}

QStringList AnalogGauge::scaleLabels() const {
    QStringList out;
    for (double v : scaleValues()) out << fitScaleNumber(v, QFontMetrics(font()), labelRoom());
    return out;
}

int AnalogGauge::rangeSide() const {
    if (m_value < minimum()) return -1;
    if (m_value > maximum()) return 1;
    return 0;   // inside, or not a number
}

double AnalogGauge::fillFraction() const {
    const double lo = minimum(), span = maximum() - lo;
    // The negated test also rejects zero, negative and NaN spans.
    if (!(span > 0) || !std::isfinite(m_value)) return 0;
    return std::clamp((m_value - lo) / span, 0.0, 1.0);
}

namespace {
constexpr int kGaugeBar = 8;      // width of the bar
constexpr int kGaugeTicks = 7;    // ticks and gaps between the labels and the bar
constexpr int kGaugeCap = 4;      // height of the out-of-range mark at an end of the bar
}  // namespace

// Width left for labels beside the ticks and the bar.
int AnalogGauge::labelRoom() const { return width() - kGaugeBar - kGaugeTicks; }

QSize AnalogGauge::sizeHint() const {
    // Labels of a 16-bit range in full.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("-32768")) + kGaugeBar + kGaugeTicks, 100};
}

QSize AnalogGauge::minimumSizeHint() const {
    // Short scale labels with three digits and a unit ("-200k", "-2.15G") beside the bar.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("-000k")) + kGaugeBar + kGaugeTicks, 3 * fm.height() + 12};
}

// The top leaves a text line plus 2 pixels for the value, and half a line more so the top label
// can be centred on the bar's top; the height leaves a line at the bottom for the same reason. The
// width is one less than kGaugeBar because the outline adds a pixel.
QRect AnalogGauge::barRect() const {
    const QFontMetrics fm(font());
    const int top = fm.height() + 2;
    return {labelRoom() + kGaugeTicks, top + fm.height() / 2, kGaugeBar - 1, height() - top - fm.height() - 1};
}

// Label i sits where painting puts tick k = 2·(2 − i), and a hit counts within half a text line of
// it, left of the bars only.
int AnalogGauge::labelAt(const QPoint &pos) const {
    const QFontMetrics fm(font());
    const QRect bar = barRect();
    if (bar.height() <= 0 || pos.x() >= labelRoom()) return -1;
    for (int i = 0; i < 3; ++i) {
        const int y = bar.bottom() - int(std::lround(bar.height() * (2 - i) / 2.0));
        if (std::abs(pos.y() - y) <= fm.height() / 2) return i;
    }
    return -1;
}

bool AnalogGauge::event(QEvent *e) {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    // A text cut for its room is shown whole on hover.
    const QPoint pos = static_cast<QHelpEvent *>(e)->pos();
    QString whole, shown;
    // Hovering over the top text line refers to the value.
    if (pos.y() < QFontMetrics(font()).height() + 2) {
        whole = formatG(m_value);
        shown = valueText();
    } else if (const int i = labelAt(pos); i >= 0) {
        whole = formatG(scaleValues()[i]);
        shown = scaleLabels()[i];
    }
    // A tooltip appears only when the shown text was shortened; otherwise any open one is hidden.
    if (!whole.isEmpty() && whole != shown) QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), whole, this);
    else QToolTip::hideText();
    // Tooltip events are always taken as handled, so QWidget shows no tooltip of its own.
    return true;
}

void AnalogGauge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRect all = rect();
    const QColor text = palette().color(QPalette::WindowText);
    const QColor beyondColor(230, 40, 40);
    const int side = rangeSide();

    // Value text on top, in the gauge's font (short when the number is wide);
    // red when the value lies outside the range.
    const QFontMetrics fm(font());
    p.setFont(font());
    p.setPen(side != 0 ? beyondColor : text);
    p.drawText(QRect(all.left(), all.top(), all.width(), fm.height()), Qt::AlignCenter, valueText());
    p.setPen(text);

    // Scale: ticks and labels at the upper limit, the middle and the lower
    // limit; minor ticks at the quarters.
    const QRect bar = barRect();
    if (bar.height() <= 0) return;
    const QStringList labels = scaleLabels();
    // k runs from the bottom: even k gets a long tick and a label, odd k a short tick.
    for (int k = 0; k <= 4; ++k) {
        const int y = bar.bottom() - int(std::lround(bar.height() * k / 4.0));
        const int len = k % 2 == 0 ? 4 : 2;
        p.drawLine(bar.left() - len - 1, y, bar.left() - 2, y);
        if (k % 2 == 0) {
            // k 0, 2 and 4 map to labels 2, 1 and 0, so the bottom tick gets the lower limit.
            const QString &l = labels[2 - k / 2];
            p.drawText(QRect(all.left(), y - fm.height() / 2, labelRoom(), fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, l);
        }
    }

    // The bar; a value above the range fills it in red, and either way out
    // of the range the end it passed is marked with a red cap.
    p.fillRect(bar, QColor(40, 40, 40));
    // A value below the range gives fraction 0, so it is shown only by the cap.
    const int h = int(std::lround(bar.height() * fillFraction()));
    // The fill is inset one pixel inside the outline drawn after it.
    p.fillRect(QRect(bar.left() + 1, bar.bottom() - h + 1, bar.width() - 2, h),
               side != 0 ? beyondColor : QColor(0, 200, 0));
    p.setPen(QColor(120, 120, 120));
    p.drawRect(bar);
    if (side != 0) {
        // The cap is never taller than the bar; it goes at the top for values above the range and
        // at the bottom for values below.
        const int cap = std::min(kGaugeCap, bar.height());
        const int y = side > 0 ? bar.top() : bar.bottom() - cap + 1;
        p.fillRect(QRect(bar.left(), y, bar.width() + 1, cap), beyondColor);
    }
}

// ------------------------------------------------------------------ Knob

void Knob::setSuffix(const QString &s) {
    if (s == m_suffix) return;
    m_suffix = s;
    update();
}

void Knob::paintEvent(QPaintEvent *e) {
    QDial::paintEvent(e);
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // The value text is drawn centred over the dial after QDial has painted.
    p.drawText(rect(), Qt::AlignCenter, valueText());
}

}  // namespace kel
