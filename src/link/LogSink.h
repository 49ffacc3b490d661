#pragma once
// Where operation-log lines go, each with its kind.

#include <QString>
#include <cstdint>

namespace kel {

// What a log line is: it decides the line's icon, whether its text is shown
// (the two read-count errors show only the icon) and whether the link pane blinks.
enum class LogKind { None, Ok, Tips, Error, ErrorRdDataNum, ErrorRdPlotNum };

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void LogMessage(LogKind kind, const QString &message) = 0;
};

// The status-bar progress pattern: begin with a maximum, set positions, hide.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void BeginProgress(int32_t max) = 0;
    virtual void SetProgress(int32_t pos) = 0;
    virtual void HideProgress() = 0;
};

}  // namespace kel
