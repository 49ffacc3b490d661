#pragma once
// The real program in a temporary folder that stands for the executable's:
// kelGUI.ini, Lib and Bak live there. The port, the port list, the clock, the
// sleeper and the dialogs are the test's: the real serial port against the
// simulated drive on a pseudo-terminal with the real clock, or a scripted
// port with a clock that moves only when told.

#include "Clock.h"
#include "DeviceSerialPort.h"
#include "Dialogs.h"
#include "DriveSim.h"
#include "Edition.h"
#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "Files.h"
#include "FixedPortList.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "OperLog.h"
#include "Paths.h"
#include "PortList.h"
#include "ScriptedDialogs.h"
#include "WaveSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <type_traits>

namespace kel::testkit {

// Log texts, oldest first.
inline QStringList logTexts(const KelApp &app) {
    QStringList out;
    const QTreeWidget *lv = app.frm->lvOperInfo;
    for (int i = lv->topLevelItemCount() - 1; i >= 0; --i) out << lv->topLevelItem(i)->text(1);
    return out;
}

// The newest log text; empty when there is none.
inline QString lastLog(const KelApp &app) {
    const QTreeWidget *lv = app.frm->lvOperInfo;
    return lv->topLevelItemCount() ? lv->topLevelItem(0)->text(1) : QString();
}

// The icon kept on the log line `text`; -100 when there is no such line.
inline int logIcon(const KelApp &app, const QString &text) {
    const QTreeWidget *lv = app.frm->lvOperInfo;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (lv->topLevelItem(i)->text(1) == text) return lv->topLevelItem(i)->data(0, OperLog::kIconRole).toInt();
    return -100;
}

inline int countStartingWith(const QStringList &l, const QString &prefix) {
    int n = 0;
    for (const QString &s : l)
        if (s.startsWith(prefix)) ++n;
    return n;
}

inline void pumpEvents(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

// Dispatcher passes, as the heartbeat runs them, until `done` holds; false
// when ms went by first.
template <typename Done>
bool passUntil(KelApp &app, Done done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        app.dispatcher.tmrHeartbeatTimer();
    }
    return true;
}

// How the program is started.
struct Launch {
    Edition edition = Edition::current();
    bool drive = false;       // start the simulated drive; the program's port and list name its terminal
    bool create = true;       // run the window's start-up
    bool heartbeat = true;    // false: the heartbeat timer stopped, passes run when a test says so
    QString portName = {};    // the port the program opens (without the drive); empty: none chosen
    int baudRateCode = -1;    // >= 0: the port's and the slave's rate before the port lists are filled
    int readInterval = 0;     // > 0: the port's read-interval time-out, ms
};

template <typename S, typename C>
S sleeperOn(C *clock) {
    if constexpr (std::is_constructible_v<S, C *>)
        return S(clock);
    else
        return S();
}

template <typename Port, typename ClockT, typename SleeperT, typename DialogsT>
class ProgramWorld {
public:
    QTemporaryDir dir;
    drivesim::DriveSim drive;                       // runs only when launched with it
    std::unique_ptr<drivesim::WaveSource> wave;     // the drive's waveform sampler, when a test adds one
    Port port;
    FixedPortList ports;
    ClockT clock;
    SleeperT sleeper = sleeperOn<SleeperT>(&clock);
    DialogsT dialogs;
    std::unique_ptr<KelApp> app;

    ProgramWorld() {
        setExeDirOverride(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("Lib"));
        QDir(dir.path()).mkdir(QStringLiteral("Bak"));
    }
    ~ProgramWorld() { finish(); }
    ProgramWorld(const ProgramWorld &) = delete;
    ProgramWorld &operator=(const ProgramWorld &) = delete;

    // Builds the program; false (with the reason) when the drive cannot start.
    bool launch(const Launch &how, QString *why) {
        QString name = how.portName;
        if (how.drive) {
            if (!drive.start(QString(), why)) return false;
            name = drive.portName();
            ports.list = {name};
        }
        app = std::make_unique<KelApp>(how.edition, KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        if (how.create) app->FormCreate();
        if (!how.heartbeat) app->frm->tmrHeartbeat->stop();
        if (how.readInterval > 0) {
            SerialTimeouts t = port.timeouts();
            t.readInterval = how.readInterval;
            port.setTimeouts(t);
        }
        if (!name.isEmpty()) {
            port.setPort(name);
            if (how.baudRateCode >= 0) {
                port.setBaudRateCode(how.baudRateCode);
                app->CurSlave.BaudRate = how.baudRateCode;
            }
            app->RefreshPortCombos();
        }
        return true;
    }

    // The program, then the drive, then the folder override go; again is harmless.
    void finish() {
        app.reset();
        wave.reset();
        drive.stop();
        setExeDirOverride(QString());
    }

    MainWindow &frm() const { return *app->frm; }
    // One dispatcher pass, as the heartbeat runs it.
    void pass() { app->dispatcher.tmrHeartbeatTimer(); }
    // Passes until `done` holds; false when ms went by first (by default
    // as long as a busy machine may take: it returns once `done` holds).
    template <typename Done>
    bool passUntil(Done done, int ms = 20000) {
        return testkit::passUntil(*app, done, ms);
    }
};

// The program against the simulated drive: the real port and sleeper, and the
// real clock, which the test may move on.
template <typename DialogsT = ScriptedDialogs>
using DriveProgram = ProgramWorld<DeviceSerialPort, SteppableClock, SystemSleeper, DialogsT>;

// The program over a scripted port, with time that moves only when told.
template <typename Port = FakeSerialPort, typename DialogsT = ScriptedDialogs>
using ScriptedProgram = ProgramWorld<Port, FakeClock, FakeSleeper, DialogsT>;

}  // namespace kel::testkit
