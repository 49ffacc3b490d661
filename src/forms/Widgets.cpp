#include "Widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

struct FormatSection {
    QString prefix;
    QString suffix;
    int minInt = 0;      // '0' placeholders before the decimal point
    int maxDec = 0;      // placeholders after it
    int minDec = 0;      // decimals always shown (up to the last '0')
    bool thousands = false;
};

bool isPattern(QChar c) { return c == '0' || c == '#' || c == '.' || c == ','; }

FormatSection parseSection(const QString &s) {
    FormatSection f;
    int first = -1, last = -1;
    for (int i = 0; i < s.size(); ++i) {
        if (isPattern(s[i])) {
            if (first < 0) first = i;
            last = i;
        }
    }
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
    if (!std::isfinite(a)) return QString::number(a);
    const QString e = QString::number(a, 'e', 14);
    const int epos = e.indexOf('e');
    QString digits = e.left(epos);
    digits.remove('.');
    int intDigits = e.mid(epos + 1).toInt() + 1;
    const int keep = intDigits + dec;
    if (keep < 0) return dec > 0 ? QStringLiteral("0.") + QString(dec, '0') : QStringLiteral("0");
    if (digits.size() < keep + 1) digits += QString(keep + 1 - digits.size(), '0');
    const bool up = digits[keep] >= QChar('5');
    QString kept = digits.left(keep);
    if (up) {
        int i = int(kept.size()) - 1;
        while (i >= 0 && kept[i] == QChar('9')) kept[i--] = QChar('0');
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

QString applySection(const FormatSection &f, double absValue) {
    QString s = fixedText(absValue, f.maxDec);
    QString ip = s, fp;
    const int dot = s.indexOf('.');
    if (dot >= 0) {
        ip = s.left(dot);
        fp = s.mid(dot + 1);
    }
    while (fp.size() > f.minDec && fp.endsWith('0')) fp.chop(1);
    if (ip == QLatin1String("0") && f.minInt == 0) ip.clear();
    while (ip.size() < f.minInt) ip.prepend('0');
    if (f.thousands && ip.size() > 3) {
        QString g;
        int n = 0;
        for (int i = ip.size() - 1; i >= 0; --i) {
            g.prepend(ip[i]);
            if (++n % 3 == 0 && i > 0) g.prepend(',');
        }
        ip = g;
    }
    QString out = f.prefix + ip;
    if (!fp.isEmpty()) out += '.' + fp;
    return out + f.suffix;
}

bool roundsToZero(const FormatSection &f, double absValue) {
    const QString s = fixedText(absValue, f.maxDec);
    for (QChar c : s)
        if (c.isDigit() && c != '0') return false;
    return true;
}

}  // namespace

QString formatFloat(const QString &format, double value) {
    if (format.isEmpty()) return QString::number(value, 'g', 15);
    const QStringList sec = format.split(';');
    const FormatSection pos = parseSection(sec.value(0));
    const double a = std::fabs(value);
    if (value == 0 || roundsToZero(pos, a)) {
        if (sec.size() > 2 && !sec[2].isEmpty()) return applySection(parseSection(sec[2]), 0);
        return applySection(pos, 0);
    }
    if (value < 0) {
        if (sec.size() > 1 && !sec[1].isEmpty()) return applySection(parseSection(sec[1]), a);
        return '-' + applySection(pos, a);
    }
    return applySection(pos, a);
}

// ---------------------------------------------------------------- NumEdit

NumEdit::NumEdit(QWidget *parent) : QLineEdit(parent) {
    setText(QStringLiteral("0"));
}

double NumEdit::value() const {
    QString t = text().trimmed();
    t.remove(',');
    if (t.isEmpty()) return 0;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0;
}

QString NumEdit::formatValue(double v) const {
    if (!m_format.isEmpty()) return formatFloat(m_format, v);
    if (m_integersOnly) return QString::number(std::llround(v));
    return QString::number(v, 'g', 15);
}

void NumEdit::setValue(double v) {
    if (limited()) v = std::clamp(v, m_min, m_max);
    setText(formatValue(v));
}

void NumEdit::keyPressEvent(QKeyEvent *e) {
    const QString t = e->text();
    if (t.size() == 1 && t[0] >= QChar(' ') && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const QChar c = t[0];
        const bool ok = c.isDigit() || c == '-' || c == '+' || c == ',' || (c == '.' && !m_integersOnly);
        if (!ok) {
            e->ignore();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void NumEdit::focusOutEvent(QFocusEvent *e) {
    validate();
    QLineEdit::focusOutEvent(e);
}

void NumEdit::validate() {
    if (text().trimmed().isEmpty()) {
        if (!m_allowBlank) setValue(0);
        return;
    }
    if (!limited()) return;
    const double v = value();
    if (v < m_min || v > m_max) setValue(v);
}

// ------------------------------------------------------------- StatusPane

StatusPane::StatusPane(QWidget *parent) : QLabel(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setMargin(1);
    m_blinkColor = palette().color(QPalette::WindowText);
    m_blinkTimer.setInterval(500);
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
        m_blinkPhase = false;
        m_blinkTimer.start();
    } else {
        m_blinkTimer.stop();
        m_blinkPhase = false;
        QPalette p = palette();
        p.setColor(QPalette::WindowText,
                   parentWidget() ? parentWidget()->palette().color(QPalette::WindowText) : QColor(Qt::black));
        setPalette(p);
    }
}

void StatusPane::mousePressEvent(QMouseEvent *e) {
    QLabel::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) emit clicked();
}

void StatusPane::mouseDoubleClickEvent(QMouseEvent *e) {
    QLabel::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) emit doubleClicked();
}

// ------------------------------------------------------------------ Panel

Panel::Panel(QWidget *parent) : QFrame(parent) {}

void Panel::setFlatColor(const QColor &c) {
    if (c == m_flat) return;
    m_flat = c;
    update();
}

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

void Led::setActiveColor(const QColor &c) {
    m_activeColor = c;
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
        p.setBrush(m_activeColor.darker(350));
    }
    p.drawEllipse(r);
}

// ------------------------------------------------------------ ValueSlider

ValueSlider::ValueSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 1000);
    connect(this, &QSlider::valueChanged, this, [this](int v) {
        if (m_fromCode) return;
        m_pos = m_min + (m_max - m_min) * v / 1000.0;
        emit positionChanged(m_pos);
    });
}

void ValueSlider::showPosition() {
    m_fromCode = true;
    const double span = m_max - m_min;
    setValue(span > 0 ? int(std::lround((m_pos - m_min) / span * 1000.0)) : 0);
    m_fromCode = false;
}

void ValueSlider::setPosition(double p) {
    if (m_min <= m_max) p = std::clamp(p, m_min, m_max);
    m_pos = p;
    showPosition();
}

void ValueSlider::setPositionMin(double v) {
    m_min = v;
    if (m_pos < m_min) m_pos = m_min;
    showPosition();
}

void ValueSlider::setPositionMax(double v) {
    m_max = v;
    if (m_pos > m_max) m_pos = m_max;
    showPosition();
}

// ------------------------------------------------------------ AnalogGauge

AnalogGauge::AnalogGauge(QWidget *parent) : QWidget(parent) {}

void AnalogGauge::setValue(double v) {
    if (v == m_value) return;
    m_value = v;
    update();
}

void AnalogGauge::setRange(double lo, double hi) {
    m_min = lo;
    m_max = hi;
    update();
}

void AnalogGauge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -2, -2);
    p.fillRect(r, QColor(40, 40, 40));
    const double span = m_max - m_min;
    const double f = span > 0 ? std::clamp((m_value - m_min) / span, 0.0, 1.0) : 0.0;
    const int h = int(r.height() * f);
    p.fillRect(QRect(r.left() + 2, r.bottom() - h, r.width() - 3, h), QColor(0, 200, 0));
    p.setPen(QColor(120, 120, 120));
    p.drawRect(r);
}

}  // namespace kel
