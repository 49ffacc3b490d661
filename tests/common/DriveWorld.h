#pragma once
// The real program against the simulated drive on a pseudo-terminal: a
// settings file with one slave "Demo" whose working library is the drive's
// demo library, the real start-up, the real serial port.

#include "Clock.h"
#include "DeviceSerialPort.h"
#include "Dialogs.h"
#include "DriveSim.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"
#include "PortList.h"
#include "Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

namespace kel::test {

// The demo library's register numbers of the parameter list.
enum DemoNo { DemoSpeedRef = 3, DemoTorqueOffset = 4, DemoCommTimeout = 5, DemoPositionGain = 6, DemoLoopBw = 7 };

class DriveWorld {
public:
    QTemporaryDir dir;
    drivesim::DriveSim drive;
    DeviceSerialPort port;
    FixedPortList ports;
    SystemClock clock;
    SystemSleeper sleeper;
    ScriptedDialogs dialogs;
    std::unique_ptr<KelApp> app;

    // False (with the reason) when the world could not be built.
    bool start(QString *why) {
        setExeDirOverride(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("Lib"));
        QDir(dir.path()).mkdir(QStringLiteral("Bak"));
        if (!drivesim::DriveSim::writeDemoLibrary(libDir() + QStringLiteral("/demo.rrc"), why)) return false;
        QFile ini(settingsPath());
        if (!ini.open(QIODevice::WriteOnly)) return *why = QStringLiteral("cannot write the settings file"), false;
        ini.write(toGbk(QStringLiteral("[从机]\r\n从机个数=1\r\n从机1=Demo\r\n当前从机=1\r\n"
                                       "[Demo]\r\n寄存器库文件=demo.rrc\r\n站号=1\r\n控制字地址=1\r\n控制字长度=2\r\n")));
        ini.close();
        if (!drive.start(QString(), why)) return false;
        ports.list = {drive.portName()};
        app = std::make_unique<KelApp>(Edition::current(), KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        app->FormCreate();
        port.setPort(drive.portName());
        app->RefreshPortCombos();
        return true;
    }

    ~DriveWorld() {
        app.reset();
        drive.stop();
        setExeDirOverride(QString());
    }

    MainWindow &frm() { return *app->frm; }
    TextGrid &para() { return *app->frm->sgPara->grid(); }

    // One dispatcher pass, as the heartbeat runs it.
    void pass() { app->dispatcher.tmrHeartbeatTimer(); }

    // Log texts, oldest first.
    QStringList logTexts() const {
        QStringList out;
        const QTreeWidget *lv = app->frm->lvOperInfo;
        for (int i = lv->topLevelItemCount() - 1; i >= 0; --i) out << lv->topLevelItem(i)->text(1);
        return out;
    }
};

}  // namespace kel::test
