/*
 * Produces the heartbeat's ticks either from a Linux timerfd watched by a socket notifier or, when
 * that cannot be created or off Linux, from a precise QTimer. After construction only one of the
 * two exists. start and stop arm and disarm whichever is in use, and setInterval re-arms a running
 * timer. fired turns each wakeup into at most one timeout signal; on the timerfd path it first
 * reads the expiry count, so a wakeup that finds nothing expired emits nothing.
 */
#include "HeartbeatTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#ifdef __linux__
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace kel {

HeartbeatTimer::HeartbeatTimer(QObject *parent) : QObject(parent) {
#ifdef __linux__
    // With TFD_NONBLOCK, the read in fired returns an error at once instead of blocking the GUI
    // thread when no expiry is counted. On failure m_fd stays negative and the QTimer path below
    // is built instead.
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { fired(); });
        // Returning here leaves m_fallback null, which is how start, stop and setInterval choose
        // the timerfd path.
        return;
    }
#endif
    m_fallback = new QTimer(this);
    m_fallback->setTimerType(Qt::PreciseTimer);
    connect(m_fallback, &QTimer::timeout, this, [this] { fired(); });
}

HeartbeatTimer::~HeartbeatTimer() {
#ifdef __linux__
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
#endif
}

void HeartbeatTimer::setInterval(int ms) {
    m_intervalMs = ms < 0 ? 0 : ms;
    if (m_fallback) m_fallback->setInterval(m_intervalMs);
    if (m_active) start();
}

const QObject *HeartbeatTimer::tickSource() const {
    if (m_notifier) return m_notifier;
    return m_fallback;
}

void HeartbeatTimer::start() {
    m_active = true;
    if (m_fallback) {
        m_fallback->start();
        return;
    }
#ifdef __linux__
    // A zero expiry would disarm the timer: an interval of 0 ticks after 1 ns.
    const long long ns = m_intervalMs > 0 ? m_intervalMs * 1000000LL : 1;
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(ns / 1000000000LL);
    spec.it_value.tv_nsec = long(ns % 1000000000LL);
    spec.it_interval = spec.it_value;
    // Setting the timer drops the expiries of its previous run not read yet.
    ::timerfd_settime(m_fd, 0, &spec, nullptr);
    m_notifier->setEnabled(true);
#endif
}

void HeartbeatTimer::stop() {
    m_active = false;
    if (m_fallback) {
        m_fallback->stop();
        return;
    }
#ifdef __linux__
    const itimerspec off{};
    ::timerfd_settime(m_fd, 0, &off, nullptr);
    m_notifier->setEnabled(false);
#endif
}

void HeartbeatTimer::fired() {
#ifdef __linux__
    if (m_fd >= 0) {
        uint64_t expiries = 0;
        ssize_t n;
        // Every expiry since the last read comes back as one 8-byte count, so several missed
        // periods still give a single timeout.
        while ((n = ::read(m_fd, &expiries, sizeof expiries)) < 0 && errno == EINTR) {
        }
        if (n != ssize_t(sizeof expiries) || expiries == 0) return;   // nothing expired since the last (re)start
    }
#endif
    if (m_active) emit timeout();
}

}  // namespace kel
