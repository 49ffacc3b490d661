#pragma once
// SinTab.h: a C header with a fixed-point quarter-wave sine table for the
// drive firmware, made from the table length N and the fraction bits Q of
// the sine-table group (a group the window keeps hidden).

#include "GenFile.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace kel {

class Dialogs;
class MainWindow;

struct SinTabInput {
    int32_t N = 2048;   // table length, whole number
    int32_t Q = 15;     // fraction bits, whole number
    QString lenText;    // the two edits' texts, as shown
    QString qText;
    QString stamp;      // date and time of the comment line
};

// Entry k: sin(k * (pi/2) / N) taken in extended precision and rounded to a
// double, times 2^Q, truncated toward zero. False when that leaves the
// signed 32-bit range (or is no number).
bool SinTabValue(int64_t k, int32_t N, int32_t Q, int32_t *value);

// Writes the header: N div 16 lines of 16 values ("%7S" each); the values
// past the last whole line are left out. False with *error set when a value
// leaves the signed 32-bit range.
bool WriteSinTab(GenWriter &out, const SinTabInput &in, Progress *progress, QString *error);

// The button 生 成 of the sine-table group: save dialog, then the file.
class SinTabGenerator : public QObject {
public:
    SinTabGenerator(MainWindow &frm, LogSink &log, Progress &progress, Dialogs &dialogs);

    void wire();   // connects btnBuildSinTab
    void btnBuildSinTabClick();

    std::function<QDateTime()> now;   // the clock of the date line (tests set it)

private:
    MainWindow &m_frm;
    LogSink &m_log;
    Progress &m_progress;
    Dialogs &m_dialogs;
};

}  // namespace kel
