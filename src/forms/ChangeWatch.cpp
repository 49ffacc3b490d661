#include "ChangeWatch.h"

#include <QEvent>
#include <QWidget>

namespace kel {

void ChangeWatch::watch(QWidget *control) {
    m_settled = false;
    if (m_controls.contains(control)) return;
    m_controls.append(control);
    control->installEventFilter(this);
}

void ChangeWatch::settle() {
    for (const QWidget *w : std::as_const(m_controls))
        if (!w->isEnabled()) {
            m_settled = false;
            return;
        }
    m_settled = true;
}

bool ChangeWatch::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
        m_settled = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kel
