/*
 * Keeps a settled flag that watch() and the event filter clear, and that settle() sets only after
 * finding every registered widget enabled; watch() installs the filter once per object, so the
 * listed events from each registered control reach eventFilter.
 */
#include "ChangeWatch.h"

#include <QEvent>
#include <QWidget>

namespace kel {

void ChangeWatch::watch(QObject *control) {
    m_settled = false;
    // A repeated control still unsettles the watch, but it is neither listed nor filtered twice.
    if (m_controls.contains(control)) return;
    m_controls.append(control);
    control->installEventFilter(this);
}

void ChangeWatch::settle() {
    for (const QObject *o : std::as_const(m_controls))
        if (o->isWidgetType() && !static_cast<const QWidget *>(o)->isEnabled()) {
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
    case QEvent::WindowTitleChange:
    case QEvent::ActionChanged:
        m_settled = false;
        break;
    default:
        break;
    }
    // The event is only observed, never consumed: the base filter's result lets it go on to the
    // control.
    return QObject::eventFilter(watched, event);
}

}  // namespace kel
