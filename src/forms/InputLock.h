#pragma once
// Input that reaches a locked window is discarded.
//
// A job that locks the window (a connect from the button, say) blocks the GUI
// thread while it runs, so the user's clicks and keys cannot reach the
// disabled controls at once: they wait in the window system's queue and
// would be delivered after the unlock, to controls that are enabled again (a
// click on the greyed 连 接 would start a second connect). While locked, an
// application-wide filter swallows every input event; unlock() first
// delivers what queued up meanwhile, into the filter, and only then lets input
// through again. Timers do not run during that drain, so no heartbeat pass
// starts inside the job that unlocks.
//
// An event delivered by the drain may open a modal dialog (closing the window
// during a connect asks about the settings that cannot be saved): the
// dialog's own event loop runs inside the drain, and the input that reaches
// that loop is the user's answer to it. The filter lets input through in any
// event loop opened after the lock was taken; stale input aimed at the window
// under the dialog is still dropped there, by the dialog's modality.

#include <QObject>

namespace kel {

class InputLock : public QObject {
    Q_OBJECT
public:
    explicit InputLock(QObject *parent = nullptr);
    ~InputLock() override;

    // Locks may nest; input flows again when the outermost one ends.
    void lock();
    void unlock();
    bool locked() const { return m_depth > 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_depth = 0;
    int m_loopLevel = 0;   // event-loop depth at which the outermost lock was taken
};

}  // namespace kel
