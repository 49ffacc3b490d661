#pragma once
// A fresh program world in a temporary folder: kelGUI.ini, Lib and Bak live
// there, the port is scripted, time moves only when told.

#include "ProgramWorld.h"
#include "Records.h"
#include "TestFiles.h"
#include "DriveSim.h"
#include "IniFile.h"
#include "Paths.h"
#include "RegisterRecord.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace kel::test {

inline RegisterRecord reg(const QString &alias, const QString &mode, int va, int len = 2,
                          const QString &unit = {}, const QString &remark = {}) {
    return testkit::record({alias, mode, len, va, -1000, 1, 1000, unit, remark, {},
                            QStringLiteral("var_") + QString::number(va, 16), 0x20000000 + va * 2});
}

// The library of slave "驱动器A" of the fixture file (register No. = row).
inline std::vector<RegisterRecord> driveALibrary() {
    return {
        reg(QStringLiteral("控制字"), QStringLiteral("REG_SET"), 0x20, 2, {}, QStringLiteral("[SHKC]")),   // 1
        reg(QStringLiteral("速度给定"), QStringLiteral("REG_SET"), 0x10, 2, QStringLiteral("rpm"),
            QStringLiteral("[NSET]")),                                                                    // 2
        reg(QStringLiteral("母线电压"), QStringLiteral("REG_SEE"), 0x100, 2, QStringLiteral("V"),
            QStringLiteral("[NSEE]")),                                                                    // 3
        reg(QStringLiteral("常用增益"), QStringLiteral("REG_ASET"), 0x11, 2, {}, QStringLiteral("[NSET]")),  // 4
        reg(QStringLiteral("控制字2"), QStringLiteral("REG_CTL"), 0x07, 0, {}, QStringLiteral("[SHKC]")),    // 5
        reg(QStringLiteral("数字输入"), QStringLiteral("REG_IST"), 0x08),                                    // 6
        reg(QStringLiteral("软件版本"), QStringLiteral("ARR_SWV"), 0x300, 4),                                // 7
        reg(QStringLiteral("报警码"), QStringLiteral("REG_ALM"), 0x0A),                                      // 8
        reg(QStringLiteral("命令"), QStringLiteral("REG_SET"), 0x12, 2, {}, QStringLiteral("[NCMD][SPC1]")),  // 9
        reg(QStringLiteral("波形"), QStringLiteral("ARR_WAV"), 0x400, 8, {}, QStringLiteral("[WCMD]")),      // 10
        reg(QStringLiteral("按键"), QStringLiteral("REG_KEY"), 0x06, 2, {}, QStringLiteral("[VKEY]")),       // 11
        reg(QStringLiteral("存储"), QStringLiteral("REG_EEC"), 0x05, 2, {}, QStringLiteral("[EECC]")),       // 12
        reg(QStringLiteral("滑块"), QStringLiteral("REG_SET"), 0x30, 2, QStringLiteral("%")),                // 13
    };
}

// The library of slave "驱动器B": no control-word tag.
inline std::vector<RegisterRecord> driveBLibrary() {
    return {
        reg(QStringLiteral("速度"), QStringLiteral("REG_SET"), 0x10, 2, QStringLiteral("rpm")),
        reg(QStringLiteral("状态字"), QStringLiteral("REG_SEE"), 0x40, 2),
        reg(QStringLiteral("温度"), QStringLiteral("FREG_SEE"), 0x104, 4, QStringLiteral("C")),
    };
}

class AppWorld : public testkit::ScriptedProgram<> {
public:
    AppWorld() { ports.list = {QStringLiteral("COM1")}; }

    QString iniPath() const { return settingsPath(); }
    QString libPath(const QString &name) const { return testkit::libPath(name); }

    // The fixture file and the two libraries it names.
    void useFixture() {
        ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_APP_FIXTURES "/kelGUI.ini"), iniPath()));
        QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        writeLib(QStringLiteral("driveA.rrc"), driveALibrary());
        writeLib(QStringLiteral("driveB.rrc"), driveBLibrary());
    }
    void writeIni(const QString &text) { ASSERT_TRUE(testkit::writeSettings(text)); }
    void writeLib(const QString &name, const std::vector<RegisterRecord> &records) {
        ASSERT_TRUE(testkit::writeLib(name, records));
    }

    // Builds the world; with create the window runs its start-up.
    KelApp &start(const Edition &edition = Edition::current(), bool create = true) {
        QString why;
        launch({.edition = edition, .create = create}, &why);
        return *app;
    }

    // Operation-log lines, oldest first: {kind icon, text}.
    QStringList logLines() const { return testkit::logTexts(*app); }
    int logIcon(const QString &text) const { return testkit::logIcon(*app, text); }

    // A reply to the control-word handshake read of n registers.
    void replyHandshake(int station, int registers) {
        QByteArray frame;
        frame.append(char(station));
        frame.append(char(0x03));
        frame.append(char(2 * registers));
        frame.append(QByteArray(2 * registers, '\0'));
        port.reply(drivesim::withCrc(frame));
    }
};

// Cells of a grid row, columns from..to.
inline QStringList rowCells(const TextGrid &g, int row, int from = 0, int to = -1) {
    if (to < 0) to = g.cols() - 1;
    QStringList l;
    for (int c = from; c <= to; ++c) l << g.cell(row, c);
    return l;
}

}  // namespace kel::test
