/*
 * Watches every event of the application through a filter and marks any event other than the
 * heartbeat's timer event, so that passBegins and passEnds can tell whether two passes in a row
 * saw none.
 */
#include "IdleWatch.h"

#include <QCoreApplication>
#include <QEvent>

namespace kel {

IdleWatch::IdleWatch(const QObject *heartbeat, QObject *parent) : QObject(parent), m_heartbeat(heartbeat) {
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_watching = true;
    }
}

IdleWatch::~IdleWatch() {
    if (QCoreApplication *app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void IdleWatch::passBegins() {
    m_stirredBefore = m_stirred;
    m_stirred = false;
    m_calm = false;   // until the pass has ended
}

// Example: an event between passes sets m_stirred; the next passBegins moves it into
// m_stirredBefore, so that pass still ends not calm even if nothing else arrives during it.
void IdleWatch::passEnds(bool pending) { m_calm = !m_stirredBefore && !m_stirred && !pending; }

bool IdleWatch::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_heartbeat || event->type() != QEvent::Timer) m_stirred = true;
    return false;
}

}  // namespace kel
