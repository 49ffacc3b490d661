#pragma once
// The real program against the simulated drive on a pseudo-terminal, for the
// library update: two slaves in the settings file, "Demo" (Lib/demo.rrc) and
// "Other" (Lib/other.rrc), the real serial port, scripted dialogs.

#include "Clock.h"
#include "DeviceSerialPort.h"
#include "Dialogs.h"
#include "DriveSim.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PortList.h"
#include "RegLibEditor.h"
#include "RegLibWorld.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>
#include <vector>

namespace kel::test {

// A library as the import leaves it: names, modes and addresses, but no
// lengths, limits or firmware addresses yet.
inline std::vector<RegisterRecord> bareRecords(std::vector<RegisterRecord> recs) {
    for (auto &r : recs) {
        r.StorageLength = 0;
        r.Min = r.Default = r.Max = 0;
        r.Address = 0;
    }
    return recs;
}

// 0x5A requests heard by the drive.
inline int descriptorReads(const drivesim::DriveSim &drive) {
    int n = 0;
    for (const QByteArray &f : drive.requests())
        if (f.size() > 1 && uint8_t(f[1]) == 0x5A) ++n;
    return n;
}

class DriveLibWorld {
public:
    QTemporaryDir dir;
    drivesim::DriveSim drive;
    DeviceSerialPort port;
    FixedPortList ports;
    SystemClock clock;
    SystemSleeper sleeper;
    ScriptedDialogs dialogs;
    std::unique_ptr<KelApp> app;

    // The working library of "Demo" is `demoLib`; the drive answers from its own map.
    bool start(const std::vector<RegisterRecord> &demoLib, QString *why) {
        setExeDirOverride(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("Lib"));
        QDir(dir.path()).mkdir(QStringLiteral("Bak"));
        if (!writeAll(libPath(QStringLiteral("demo.rrc")), libraryImage(demoLib)) ||
            !writeAll(libPath(QStringLiteral("other.rrc")), libraryImage(bareRecords(drivesim::DriveSim::demoRecords()))))
            return *why = QStringLiteral("cannot write the libraries"), false;
        if (!writeAll(settingsPath(),
                     toGbk(QStringLiteral("[从机]\r\n从机个数=2\r\n从机1=Demo\r\n从机2= Other \r\n当前从机=1\r\n"
                                          "[Demo]\r\n寄存器库文件=demo.rrc\r\n站号=1\r\n控制字地址=1\r\n控制字长度=2\r\n"
                                          "[Other]\r\n寄存器库文件=other.rrc\r\n站号=1\r\n控制字地址=1\r\n"))))
            return *why = QStringLiteral("cannot write the settings file"), false;
        drive.useDemoMap();
        if (!drive.start(QString(), why)) return false;
        ports.list = {drive.portName()};
        app = std::make_unique<KelApp>(Edition::current(), KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        app->FormCreate();
        app->frm->tmrHeartbeat->stop();
        port.setPort(drive.portName());
        app->RefreshPortCombos();
        return true;
    }

    ~DriveLibWorld() {
        app.reset();
        drive.stop();
        setExeDirOverride(QString());
    }

    QString libPath(const QString &name) const { return libDir() + QLatin1Char('/') + name; }
    MainWindow &frm() { return *app->frm; }
    RegLibEditor &ed() { return *app->reglib; }
    TextGrid &grid() { return *app->frm->sgRegLib->grid(); }
    void pass() { app->dispatcher.tmrHeartbeatTimer(); }
    void openLib(const QString &path) {
        dialogs.fileAnswers.push_back(path);
        ed().btnOpenRegLibFileClick();
    }

    QStringList logLines() const {
        QStringList l;
        QTreeWidget *lv = app->frm->lvOperInfo;
        for (int i = lv->topLevelItemCount() - 1; i >= 0; --i) l << lv->topLevelItem(i)->text(1);
        return l;
    }
};

}  // namespace kel::test
