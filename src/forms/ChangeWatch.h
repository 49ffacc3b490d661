#pragma once
// Tells a routine that puts a set of controls right (and runs on every
// heartbeat pass) whether any of them may have changed since it last found
// them all right, so that an unchanged pass reads no control state at all.
//
// The controls report their own changes: a change of a watched control's
// enabled state (also one inherited from a parent), palette, style, parent or
// window title, or of a watched menu item, reaches the watch as an event and
// unsettles it. What a control changes without any event (a button's
// caption, a box's check mark, the fill flag) the routine still compares
// itself on each pass.
//
// The routine calls settle() after a pass that found or made every control
// right. The watch settles only while every watched control is enabled: a
// control whose parent is disabled can be disabled itself without an event.

#include <QList>
#include <QObject>


namespace kel {

class ChangeWatch : public QObject {
public:
    explicit ChangeWatch(QObject *parent = nullptr) : QObject(parent) {}

    void watch(QObject *control);   // a widget or a menu item
    // True while no watched control has changed since the last settle().
    bool settled() const { return m_settled; }
    void settle();
    void unsettle() { m_settled = false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QObject *> m_controls;
    bool m_settled = false;
};

}  // namespace kel
