#pragma once
// Panel_List.h: a C header for the drive firmware with one enumeration whose
// members name the tagged registers of the working library in four groups
// (state monitoring, diagnostic functions, alarms, parameters); a member's
// value is the register's virtual address plus one.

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
struct RegisterRecord;

// "    PL_" + tag + " = " + (virtual address + 1) + ",", padded to 36 bytes,
// then "// " + position + " " + alias.
QString PanelListMemberLine(const PanelTag &entry, int position, const RegisterRecord &rec);

// Writes the whole header. `stamp` is the date and time text, `caption` the
// main window's caption. False with *error set when a group exceeds its limit.
bool WritePanelList(GenWriter &out, const TextGrid &sgApp_RegLib, const QString &stamp, const QString &caption,
                    Progress *progress, QString *error);

// The menu item 文件 › 生成列表: save dialog, then the file.
class PanelListGenerator : public QObject {
public:
    PanelListGenerator(MainWindow &frm, LogSink &log, Progress &progress, Dialogs &dialogs,
                       QString &panelListFilePath, QStringList &sdlgPanelListHistory);

    void wire();   // connects miFile_GenPanelList
    void miFile_GenPanelListClick() { GeneratePanelList(); }
    void GeneratePanelList();

    std::function<QDateTime()> now;   // the clock of the date line (tests set it)

private:
    MainWindow &m_frm;
    LogSink &m_log;
    Progress &m_progress;
    Dialogs &m_dialogs;
    QString &PanelListFilePath;
    QStringList &sdlgPanelListHistory;
};

}  // namespace kel
