#include "InputLock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace kel {

namespace {
int currentLoopLevel() { return QThread::currentThread()->loopLevel(); }
}  // namespace

InputLock::InputLock(QObject *parent) : QObject(parent) {}

InputLock::~InputLock() {
    if (m_depth > 0 && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void InputLock::lock() {
    if (m_depth++ > 0) return;
    m_loopLevel = currentLoopLevel();
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

void InputLock::unlock() {
    if (m_depth == 0) return;
    if (m_depth > 1) {
        --m_depth;
        return;
    }
    // Still locked: whatever input waits now goes into the filter.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
    m_depth = 0;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool InputLock::eventFilter(QObject *watched, QEvent *event) {
    // A deeper event loop is a dialog opened since the lock: its input passes.
    if (m_depth > 0 && (event->isInputEvent() || event->type() == QEvent::Shortcut) &&
        currentLoopLevel() <= m_loopLevel)
        return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace kel
