#pragma once
// The heartbeat's timer. A Qt timer wakes the event loop after a wait rounded
// up to whole milliseconds, so a tick due 5 ms after a pass comes up to 1 ms
// late whenever the window paints for a fraction of a millisecond in between,
// and every period of the passes stretches with it. On Linux this timer is a
// timerfd whose expiry wakes the loop to the microsecond; elsewhere it is a
// plain QTimer. Either way it is used as one: an interval, start, stop,
// isActive and the timeout signal.

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace kel {

class HeartbeatTimer : public QObject {
    Q_OBJECT
public:
    explicit HeartbeatTimer(QObject *parent = nullptr);
    ~HeartbeatTimer() override;

    void setInterval(int ms);
    int interval() const { return m_intervalMs; }
    // (Re)starts: the first tick comes one interval from now, then one every
    // interval; ticks missed while the loop was busy come as one.
    void start();
    void stop();
    bool isActive() const { return m_active; }
    // The object that receives the tick events (a socket notifier or a timer),
    // for an event filter that must tell them from every other event.
    const QObject *tickSource() const;

signals:
    void timeout();

private:
    void fired();

    int m_intervalMs = 0;
    bool m_active = false;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_fallback = nullptr;
};

}  // namespace kel
