#pragma once
// Readable QString and QColor values in test failure messages.

#include <QColor>
#include <QString>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QColor &c, std::ostream *os) { *os << c.name().toStdString(); }
