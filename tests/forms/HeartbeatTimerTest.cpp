#include "HeartbeatTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <gtest/gtest.h>

using namespace kel;

namespace {

// Runs the event loop until a tick or `ms`; the time of the tick since `from`,
// or -1 when none came.
double tickWithin(HeartbeatTimer &t, const QElapsedTimer &from, int ms) {
    double at = -1;
    QEventLoop loop;
    auto c = QObject::connect(&t, &HeartbeatTimer::timeout, &loop, [&] {
        at = double(from.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QElapsedTimer limit;
    limit.start();
    while (at < 0 && limit.elapsed() < ms) loop.processEvents(QEventLoop::WaitForMoreEvents, 5);
    QObject::disconnect(c);
    return at;
}

}  // namespace

TEST(HeartbeatTimer, TicksNoEarlierThanOneIntervalAfterEachStartAndNotWhenStopped) {
    HeartbeatTimer t;
    t.setInterval(20);
    EXPECT_EQ(t.interval(), 20);
    EXPECT_FALSE(t.isActive());
    ASSERT_NE(t.tickSource(), nullptr);

    QElapsedTimer clock;
    clock.start();
    t.start();
    EXPECT_TRUE(t.isActive());
    const double first = tickWithin(t, clock, 2000);
    EXPECT_GE(first, 20.0);

    // It repeats until stopped.
    clock.restart();
    EXPECT_GE(tickWithin(t, clock, 2000), 0.0);

    t.stop();
    EXPECT_FALSE(t.isActive());
    clock.restart();
    EXPECT_LT(tickWithin(t, clock, 80), 0.0);

    // A restart drops an expiry that came while the loop was busy: the next
    // tick is one whole interval after the restart.
    t.start();
    QThread::msleep(30);
    clock.restart();
    t.start();
    EXPECT_GE(tickWithin(t, clock, 2000), 20.0);
    t.stop();
}
