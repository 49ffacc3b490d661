#pragma once
// The real program against the simulated drive on a pseudo-terminal, for the
// library update: two slaves in the settings file, "Demo" (Lib/demo.rrc) and
// "Other" (Lib/other.rrc), the real serial port, scripted dialogs.

#include "RegLibWorld.h"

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

class DriveLibWorld : public LibEditorViews<testkit::DriveProgram<>> {
public:
    // The working library of "Demo" is `demoLib`; the drive answers from its own map.
    bool start(const std::vector<RegisterRecord> &demoLib, QString *why, const Edition &edition = Edition::current()) {
        if (!testkit::writeLib(QStringLiteral("demo.rrc"), demoLib) ||
            !testkit::writeLib(QStringLiteral("other.rrc"), bareRecords(drivesim::DriveSim::demoRecords())))
            return *why = QStringLiteral("cannot write the libraries"), false;
        if (!testkit::writeSettings(QStringLiteral("[从机]\n从机个数=2\n从机1=Demo\n从机2= Other \n当前从机=1\n"
                                                   "[Demo]\n寄存器库文件=demo.rrc\n站号=1\n控制字地址=1\n控制字长度=2\n"
                                                   "[Other]\n寄存器库文件=other.rrc\n站号=1\n控制字地址=1\n")))
            return *why = QStringLiteral("cannot write the settings file"), false;
        drive.useDemoMap();
        return launch({.edition = edition, .drive = true, .heartbeat = false}, why);
    }
};

}  // namespace kel::test
