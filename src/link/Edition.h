#pragma once
// What differs between the current edition and the earlier 3.40 edition.

#include "SerialPort.h"

#include <QString>

namespace kel {

struct Edition {
    bool is340 = false;
    QString appTitle;          // application title
    QString caption;           // main window caption set at start-up
    SerialTimeouts timeouts;   // serial time-outs
    bool hasFirmwareUpdate = true;
    bool logRepaintsAtOnce = true;
    QString slavePageCaption;  // first inner tab of the settings page

    static Edition current() {
        return {false, QStringLiteral("zembrixGUI 3.50"), QStringLiteral("zembrixGUI3.50"),
                SerialTimeouts::current(), true, true, QStringLiteral("从机")};
    }
    static Edition edition340() {
        return {true, QStringLiteral("zembrixGUI 3.41"), QStringLiteral("zembrixGUI3.42"),
                SerialTimeouts::edition340(), false, false, QStringLiteral("从机一")};
    }
};

}  // namespace kel
