#include "InputLock.h"

#include <QCoreApplication>
#include <QEvent>

namespace kel {

InputLock::InputLock(QObject *parent) : QObject(parent) {}

InputLock::~InputLock() {
    if (m_depth > 0 && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void InputLock::lock() {
    if (m_depth++ == 0 && QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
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
    if (m_depth > 0 && (event->isInputEvent() || event->type() == QEvent::Shortcut)) {
        ++m_discarded;
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kel
