#pragma once
// The operation log (newest line on top, each with its time and an icon for
// its kind) and the status-bar progress bar.

#include "Clock.h"
#include "LogSink.h"

#include <QIcon>
#include <QString>
#include <QList>
#include <QTimer>

class QTreeWidget;
class QProgressBar;
class QWidget;

namespace kel {

class OperLog : public LogSink {
public:
    static constexpr int kMaxLines = 499;
    static constexpr int kIconTips = 2, kIconOk = 4, kIconError = 6;
    static constexpr int kIconRole = Qt::UserRole + 1;   // icon index kept on the line, -1 = none

    // icons: the window's image list; repaintAtOnce false repaints with the next paint.
    OperLog(QTreeWidget *list, QList<QIcon> icons, bool repaintAtOnce);

    void LogMessage(LogKind kind, const QString &message) override;

    int32_t ErrorBlinkCount = 0;   // red blinks still to show on the link pane

private:
    QTreeWidget *m_list;
    QList<QIcon> m_icons;
    bool m_repaintAtOnce;
};

// Showing and hiding the bar brings the window on screen up to date at once
// (the bar, or the place it left, and whatever else waits to be painted), so
// that the bar is seen while the GUI thread stays busy; a new percentage repaints
// the bar (which paints whatever else waits in the window). Within one user
// action (until the event loop runs again) such forced repaints are at least
// kRepaintGapMs apart; what is left out is painted with the next one or with
// the window's next ordinary repaint.
class ProgressBar : public Progress {
public:
    static constexpr int kRepaintGapMs = 100;
    // clock: null for the system's steady clock.
    ProgressBar(QProgressBar *bar, QWidget *window, const Clock *clock = nullptr);
    void BeginProgress(int32_t max) override;
    void SetProgress(int32_t pos) override;
    void HideProgress() override;
    int32_t ProgressMax = 0;

private:
    bool due() const;   // a forced repaint may be made now
    void painted();     // one was made
    void repaintWindow();
    QProgressBar *m_bar;
    QWidget *m_window;
    SystemClock m_systemClock;
    const Clock &m_clock;
    QTimer m_actionEnd;   // zero timer: fires once the event loop runs again
    bool m_inAction = false;
    int64_t m_painted = 0;   // clock counter of the last forced repaint
};

}  // namespace kel
