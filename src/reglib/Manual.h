#pragma once
// manual.txt: a short operator's manual of the selected slave, built from
// the working library and the slave's alarm texts. Registers are placed by
// the numbering tags of their remarks: [ST…] state monitoring, [F…]
// diagnostic functions, [ER…] alarms, [P…] parameters.

#include "GenFile.h"
#include "PanelTag.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace kel {

class Dialogs;
class MainWindow;

struct ManualInput {
    QString slaveText;        // text of the slave list
    QString stamp;            // date and time of the second line
    bool edition340 = false;  // the earlier edition's banner lines
};

// Writes the whole manual from the working library and the alarm text list
// (four columns: ID, code, text, state). False with *error set when a
// section exceeds its limit.
bool WriteManual(GenWriter &out, const TextGrid &sgApp_RegLib, const TextGrid &sgSlaveAlarm, const ManualInput &in,
                 Progress *progress, QString *error);

// The effect codes of a parameter's remark: 生效时机 ("RP", "RE", "EI") and
// 生效范围 ("TVP" … "SYS"); the last hit in the order of the tags wins.
QString ManualTimingCode(const QString &remark);
QString ManualScopeCode(const QString &remark);
// The remark after its second "]".
QString ManualRemarkTail(const QString &remark);

// The menu item 文件 › 生成手册: save dialog, then the file.
class ManualGenerator : public QObject {
public:
    ManualGenerator(MainWindow &frm, LogSink &log, Progress &progress, Dialogs &dialogs, bool edition340,
                    QString &manualFilePath);

    void wire();   // connects miFile_GenManaul
    void miFile_GenManaulClick() { GenerateManual(); }
    void GenerateManual();

    QStringList sdlgGenManualHistory;   // paths written in this run, newest first
    std::function<QDateTime()> now;     // the clock of the date line (tests set it)

private:
    MainWindow &m_frm;
    LogSink &m_log;
    Progress &m_progress;
    Dialogs &m_dialogs;
    bool m_edition340;
    QString &ManualFilePath;
};

}  // namespace kel
