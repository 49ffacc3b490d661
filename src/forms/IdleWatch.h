#pragma once
// Tells the heartbeat whether an unlinked pass can find anything to do.
//
// What the always-on steps look at changes only in an event handler (input,
// a timer, a posted or sent event, a socket, a window system event) or in a
// pass itself; work that waits for time (a flash to end, a file task) is
// declared by the steps as pending. So when a whole pass ran, nothing was
// pending at its end, no event came during it or since, and the pass before it
// was followed by no event either, the next pass would find everything as the
// last one left it: it is skipped. The heartbeat's own timer event does not
// count as an event here; every other event does, whatever it was for.

#include <QObject>

namespace kel {

class IdleWatch : public QObject {
public:
    // Watches every event of the application but the timer events of
    // `heartbeat`.
    explicit IdleWatch(const QObject *heartbeat, QObject *parent = nullptr);
    ~IdleWatch() override;

    // True when a pass would find nothing new.
    bool quiet() const { return m_watching && m_calm && !m_stirred; }
    // Around every pass that runs its steps; `pending`: a step still has work
    // that does not wait for an event.
    void passBegins();
    void passEnds(bool pending);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QObject *m_heartbeat;
    bool m_watching = false;        // the filter is installed
    bool m_stirred = true;          // an event came since the last pass began
    bool m_stirredBefore = true;    // ... before the running pass began
    bool m_calm = false;            // the last pass began and ended without one
};

}  // namespace kel
