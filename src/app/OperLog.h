#pragma once
// The operation log (newest line on top, each with its time and an icon for
// its kind) and the status-bar progress bar.

#include "LogSink.h"

#include <QIcon>
#include <QString>
#include <QList>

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

    void LogMessage(const QString &kind, const QString &message) override;

    int32_t ErrorBlinkCount = 0;   // red blinks still to show on the link pane

private:
    QTreeWidget *m_list;
    QList<QIcon> m_icons;
    bool m_repaintAtOnce;
};

class ProgressBar : public Progress {
public:
    ProgressBar(QProgressBar *bar, QWidget *window) : m_bar(bar), m_window(window) {}
    void BeginProgress(int32_t max) override;
    void SetProgress(int32_t pos) override;
    void HideProgress() override;
    int32_t ProgressMax = 0;

private:
    QProgressBar *m_bar;
    QWidget *m_window;
};

}  // namespace kel
