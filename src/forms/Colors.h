#pragma once
// The Windows system and standard colours the window and its panels use,
// with the values of a default Windows desktop.

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <cstdint>

namespace kel {

inline const QColor clBtnFace{240, 240, 240};
inline const QColor clBtnShadow{160, 160, 160};
inline const QColor clWindow{255, 255, 255};
inline const QColor clWindowText{0, 0, 0};
inline const QColor clHighlight{0, 120, 215};
inline const QColor clHighlightText{255, 255, 255};
inline const QColor clMenuHighlight{51, 153, 255};
inline const QColor clBackground{0, 0, 0};   // the desktop colour
inline const QColor clInfoBk{255, 255, 225};

inline const QColor clBlack{0, 0, 0};
inline const QColor clWhite{255, 255, 255};
inline const QColor clLime{0, 255, 0};
inline const QColor clRed{255, 0, 0};
inline const QColor clGreen{0, 128, 0};
inline const QColor clBlue{0, 0, 255};
inline const QColor clSilver{192, 192, 192};
inline const QColor clMoneyGreen{192, 220, 192};
inline const QColor clSkyBlue{166, 202, 240};

// Fills a control (its base, button and window roles) with one colour. Its
// text stays readable while the control is disabled: dark grey on a light
// fill, light grey on a dark one.
inline void setFill(QWidget *w, const QColor &c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    p.setColor(QPalette::Window, c);
    const double luma = 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
    const QColor muted = luma >= 128 ? QColor(64, 64, 64) : QColor(200, 200, 200);
    for (QPalette::ColorRole r : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(QPalette::Disabled, r, muted);
    w->setAutoFillBackground(true);
    w->setPalette(p);
}

// Colours a button's face and text. The text colour holds for the active and
// inactive states only: disabled, the text is greyed (the system's grey text
// on a light face, the text faded into the face on a dark one), so that a
// locked button never looks enabled.
inline void setButtonColors(QWidget *b, const QColor &face, const QColor &text) {
    QPalette p = b->palette();
    p.setColor(QPalette::Button, face);
    p.setColor(QPalette::Active, QPalette::ButtonText, text);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, text);
    const double luma = 0.2126 * face.red() + 0.7152 * face.green() + 0.0722 * face.blue();
    const QColor grey = luma >= 128 ? QColor(109, 109, 109)
                                    : QColor((face.red() + text.red()) / 2, (face.green() + text.green()) / 2,
                                             (face.blue() + text.blue()) / 2);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, grey);
    b->setPalette(p);
}

// A colour stored the Windows way, $00BBGGRR (blue byte first).
inline QColor colorFromBgr(std::uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

}  // namespace kel
