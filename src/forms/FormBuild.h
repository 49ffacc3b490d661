/*
 * Small factories create each kind of control with its parent, caption, tool tip and first value,
 * so a form is built with one expression per control. named() tags a control and returns the same
 * pointer, which lets MK store and name it in one step.
 */
#pragma once
// Helpers for building the main window: every named control gets its
// member's name as objectName through MK(member, expression).

#include "GridView.h"
#include "PageControl.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace kel::build {

template <class T>
T *named(T *w, const char *name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

inline QPushButton *button(QWidget *parent, const QString &caption, const QString &hint = {}) {
    auto *b = new QPushButton(caption, parent);
    // An empty hint sets no tool tip.
    if (!hint.isEmpty()) b->setToolTip(hint);
    return b;
}

inline QCheckBox *check(QWidget *parent, const QString &caption, bool checked = false, const QString &hint = {}) {
    auto *c = new QCheckBox(caption, parent);
    c->setChecked(checked);
    if (!hint.isEmpty()) c->setToolTip(hint);
    return c;
}

// A drop-down list (no free text).
inline QComboBox *combo(QWidget *parent, const QStringList &items = {}, int index = -1) {
    auto *c = new QComboBox(parent);
    c->addItems(items);
    // An index of -1 or past the last item leaves the current item as addItems set it; combo(p,
    // {"A", "B"}, 5) keeps A.
    if (index >= 0 && index < c->count()) c->setCurrentIndex(index);
    return c;
}

struct NumOpts {
    double value = 0;
    double lo = 0;
    double hi = 0;
    bool checkRange = false;
    bool integersOnly = false;
    QString format;
};

inline NumEdit *num(QWidget *parent, const NumOpts &o) {
    auto *e = new NumEdit(parent);
    // Range, checking, integer mode and format are all in place before the value, which is set
    // last.
    e->setRange(o.lo, o.hi);
    e->setRangeChecking(o.checkRange);
    e->setIntegerOnly(o.integersOnly);
    e->setDisplayFormat(o.format);
    e->setValue(o.value);
    return e;
}

// Whole numbers within lo..hi, range enforced.
inline NumEdit *intEdit(QWidget *parent, double value, double lo, double hi) {
    // For example intEdit(p, 5, 1, 10) gives a NumEdit at 5 with bounds 1..10, range checking and
    // integer mode on, and an empty format.
    return num(parent, {value, lo, hi, true, true, QString()});
}

inline StatusPane *pane(QWidget *parent, const QString &caption = {}, const QString &hint = {}) {
    auto *p = new StatusPane(parent);
    p->setCaption(caption);
    if (!hint.isEmpty()) p->setHint(hint);
    return p;
}

inline QLabel *label(QWidget *parent, const QString &text) { return new QLabel(text, parent); }

inline GridView *grid(QWidget *parent, int rows, int cols) { return new GridView(rows, cols, parent); }

inline Panel *panel(QWidget *parent) { return new Panel(parent); }

inline QWidget *page(PageControl *pc, const char *name, const QString &caption) {
    // The page is named and parented to the page control before addPage lists it under its
    // caption.
    auto *w = named(new QWidget(pc), name);
    pc->addPage(w, caption);
    return w;
}

}  // namespace kel::build

// #member turns the member's identifier into the name string, and the assignment is the value of
// the whole, so MK(x, button(p, "OK")) both stores the button in x and names it "x".
#define MK(member, expr) (member = ::kel::build::named((expr), #member))
