#pragma once
// The real program against the simulated drive and its waveform sampler: a
// settings file with one slave whose library has wave channels, a link, and
// passes of the dispatcher until something has happened.

#include "MonitorWorld.h"

#include "DeviceSerialPort.h"
#include "DriveSim.h"
#include "KelApp.h"
#include "Paths.h"
#include "PortList.h"
#include "Text.h"
#include "WaveSource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

namespace kel::test {

class DriveWorld : public ::testing::Test {
protected:
    QTemporaryDir dir;
    drivesim::DriveSim drive;
    std::unique_ptr<drivesim::WaveSource> wave;
    DeviceSerialPort port;
    FixedPortList ports;
    SystemClock clock;
    SystemSleeper sleeper;
    ScriptedDialogs dialogs;
    std::unique_ptr<KelApp> app;

    void SetUp() override {
        setExeDirOverride(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("Lib"));
        QString why;
        ASSERT_TRUE(drivesim::DriveSim::writeLibrary(libDir() + QStringLiteral("/wave.rrc"), monitorLibrary(), &why))
            << why.toStdString();
        QFile ini(settingsPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(toGbk(QStringLiteral("[从机]\r\n从机个数=1\r\n从机1=Wave\r\n当前从机=1\r\n"
                                       "[Wave]\r\n寄存器库文件=wave.rrc\r\n站号=1\r\n控制字地址=1\r\n控制字长度=2\r\n"
                                       "[实时波形]\r\nCH1=0\r\nCH2=1\r\nCH3=2\r\nCH4=3\r\n")));
        ini.close();

        drive.setRecords(monitorLibrary());
        wave = std::make_unique<drivesim::WaveSource>(drive, 0x400);
        // The sample number s of each channel: CH1 a saw from -25, CH2 a count
        // from 1000, CH3 halves, CH4 s mod 7.
        wave->setGenerator([](int ch, uint16_t, int64_t s) {
            switch (ch) {
            case 0: return double(s % 50) - 25;
            case 1: return 1000.0 + double(s);
            case 2: return 0.5 * double(s);
            default: return double(s % 7);
            }
        });
        ASSERT_TRUE(drive.start(QString(), &why)) << why.toStdString();
        ports.list = {drive.portName()};
        app = std::make_unique<KelApp>(Edition::current(), KelDeps{&port, &ports, &clock, &sleeper, &dialogs});
        app->FormCreate();
        // A loaded machine can hold the drive's thread up between two bytes of
        // a stream for longer than the usual read-interval time-out.
        SerialTimeouts t = port.timeouts();
        t.readInterval = 500;
        port.setTimeouts(t);
        port.setPort(drive.portName());
        app->RefreshPortCombos();
    }

    void TearDown() override {
        app.reset();
        wave.reset();
        drive.stop();
        setExeDirOverride(QString());
    }

    MainWindow &frm() { return *app->frm; }
    void pass() { app->dispatcher.tmrHeartbeatTimer(); }
    template <typename Done>
    bool passUntil(Done done, int ms = 4000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            pass();
        }
        return true;
    }
    QStringList logTexts() const {
        QStringList out;
        const QTreeWidget *lv = app->frm->lvOperInfo;
        for (int i = lv->topLevelItemCount() - 1; i >= 0; --i) out << lv->topLevelItem(i)->text(1);
        return out;
    }
    void link() {
        app->btnLinkClick();
        ASSERT_EQ(app->link.Linked, 1);
    }
};

}  // namespace kel::test
