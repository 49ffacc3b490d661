#pragma once
// A log that keeps its lines in memory, for tests and benchmarks.

#include "LogSink.h"

#include <QStringList>
#include <vector>

namespace kel {

// Keeps every line in order of arrival.
class MemoryLog : public LogSink {
public:
    struct Line { LogKind kind; QString message; };
    std::vector<Line> lines;
    void LogMessage(LogKind kind, const QString &message) override { lines.push_back({kind, message}); }
    QStringList messages() const {
        QStringList l;
        for (const auto &x : lines) l << x.message;
        return l;
    }
    void clear() { lines.clear(); }
};

}  // namespace kel
