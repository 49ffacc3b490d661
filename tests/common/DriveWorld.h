#pragma once
// The real program against the simulated drive on a pseudo-terminal: a
// settings file with one slave "Demo" whose working library is the drive's
// demo library, the real start-up, the real serial port.

#include "ProgramWorld.h"

namespace kel::test {

// The demo library's register numbers of the parameter list.
enum DemoNo { DemoSpeedRef = 3, DemoTorqueOffset = 4, DemoCommTimeout = 5, DemoPositionGain = 6, DemoLoopBw = 7 };

class DriveWorld : public testkit::DriveProgram<> {
public:
    // False (with the reason) when the world could not be built.
    bool start(QString *why, const Edition &edition = Edition::current()) {
        if (!testkit::writeLib(QStringLiteral("demo.rrc"), drivesim::DriveSim::demoRecords()) ||
            !testkit::writeSettings(testkit::oneSlaveSettings(QStringLiteral("Demo"), QStringLiteral("demo.rrc"))))
            return *why = QStringLiteral("cannot write the settings file or the library"), false;
        return launch({.edition = edition, .drive = true}, why);
    }

    TextGrid &para() { return *app->frm->sgPara->grid(); }
    QStringList logTexts() const { return testkit::logTexts(*app); }
};

}  // namespace kel::test
