// The real window on a real serial device: the simulated drive on a
// pseudo-terminal, its library in Lib and its port in the settings file.

#include "AppWorld.h"

#include <QTest>

using namespace kel;
using namespace kel::test;

// The whole chain is real here. The simulated drive serves a pseudo-terminal, and a temporary
// directory stands in as the executable's folder, so Lib/demo.rrc and kelGUI.ini are read from and
// written back to it. FixedPortList is the only piece that narrows what the program sees.
TEST(EndToEndLink, ConnectsWithTheControlWordFoundByTheLibraryScan) {
    drivesim::DriveSim drive;
    QString error;
    // If the simulator cannot start, error holds its reason and the assertion prints it.
    ASSERT_TRUE(drive.start(QString(), &error)) << error.toStdString();
    QTemporaryDir dir;
    // Every path the program derives from its executable folder now lands in the temporary
    // directory. The last statement of the test sets the override back to an empty path.
    setExeDirOverride(dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("Lib"));
    // The library goes under Lib because the slave's section names only the file name demo.rrc.
    ASSERT_TRUE(drivesim::DriveSim::writeDemoLibrary(dir.filePath(QStringLiteral("Lib/demo.rrc")), &error))
        << error.toStdString();
    // The stored control-word number (303) is past the library; the scan finds the REG_CTL row.
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("kelGUI.ini")),
                         gbkLines(QStringLiteral("[从机]\n从机个数=1\n从机1=仿真驱动器\n当前从机=1\n"
                                                 "[仿真驱动器]\n寄存器库文件=demo.rrc\n站号=1\n控制字地址=303\n"
                                                 "[cmprtComm]\nPort=%1\nBaudRate=115200\nStopBits=1\n"
                                                 "DataBits=8\nParity=None\nFlowControl=None\n")
                                      .arg(drive.portName()))));

    // The port list offers exactly one name, the simulator's terminal.
    FixedPortList ports{QStringList{drive.portName()}};
    {
        // The inner block ends the program's life before the settings file is read back, so
        // everything written at shutdown is on disk by then.
        KelApp app(Edition::current(), KelDeps{nullptr, &ports});
        app.FormCreate();
        MainWindow &f = *app.frm;
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        EXPECT_EQ(app.cmprtComm.port(), drive.portName());
        // The stored number 303 is ignored in favour of the scanned REG_CTL row, whose address and
        // length 2 are bound instead.
        EXPECT_EQ(app.regs.CtrlWordReg.VirtualAddress, drivesim::demo::CtrlWord);
        EXPECT_EQ(app.regs.CtrlWordReg.StorageLength, 2);

        // The handshake completes inside the click: Linked is checked right after it with no
        // waiting.
        QTest::mouseClick(f.btnLink, Qt::LeftButton);

        ASSERT_EQ(app.link.Linked, 1);
        EXPECT_TRUE(app.cmprtComm.isOpen());
        EXPECT_EQ(f.btnLink->text(), QStringLiteral("断 开"));
        ASSERT_GE(drive.requestCount(), 1);
        // The first frame is a Modbus read (function 3) from station 1 of one register at address
        // 0, the scanned control word, followed by its CRC. Reading address 303 would have shown
        // the scan was not used.
        EXPECT_EQ(drive.requests().front(), drivesim::withCrc(QByteArray::fromHex("010300000001")));
        // The title changes after the link rather than during it, so it is polled for up to 20
        // seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.windowTitle() == QStringLiteral("zembrixGUI3.50 -- 仿真驱动器"); },
                                    20000));
        QStringList lines;
        // The message column of every log row is gathered so that a failure prints the whole log.
        for (int i = f.lvOperInfo->topLevelItemCount() - 1; i >= 0; --i) lines << f.lvOperInfo->topLevelItem(i)->text(1);
        EXPECT_TRUE(lines.contains(QStringLiteral("握手成功！通信开始..."))) << lines.join('\n').toStdString();

        // Closing the window also closes the serial port, as the next check shows.
        EXPECT_TRUE(f.close());
        EXPECT_FALSE(app.cmprtComm.isOpen());
    }
    const IniFile ini(dir.filePath(QStringLiteral("kelGUI.ini")));
    // Shutdown wrote the port and baud rate, and replaced the control-word address 303 with the
    // scanned 0 and length 2.
    EXPECT_EQ(ini.readString(QStringLiteral("cmprtComm"), QStringLiteral("Port")), drive.portName());
    EXPECT_EQ(ini.readString(QStringLiteral("cmprtComm"), QStringLiteral("BaudRate")), QStringLiteral("115200"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("仿真驱动器"), QStringLiteral("控制字地址"), -1), 0);
    EXPECT_EQ(ini.readInteger(QStringLiteral("仿真驱动器"), QStringLiteral("控制字长度"), -1), 2);
    setExeDirOverride(QString());
}

// A library without a key register (the demo library before it had one): the
// panel's keys are refused with a log line and no parameter is written.
namespace {

// The demo library without its registers of one watch mode, the program
// started on it against the simulated drive (not linked yet).
::testing::AssertionResult launchDemoWithout(testkit::DriveProgram<> &w, const QString &mode) {
    // Every record of the given watch mode is dropped; all other demo records are kept in order.
    std::vector<RegisterRecord> lib;
    for (const RegisterRecord &r : drivesim::DriveSim::demoRecords())
        if (r.WatchMode != mode) lib.push_back(r);
    // Each failing step names itself in the AssertionResult, so the caller's ASSERT_TRUE says
    // which step broke.
    if (!testkit::writeLib(QStringLiteral("demo.rrc"), lib)) return ::testing::AssertionFailure() << "library";
    if (!testkit::writeSettings(testkit::oneSlaveSettings(QStringLiteral("Demo"), QStringLiteral("demo.rrc"))))
        return ::testing::AssertionFailure() << "settings";
    QString why;
    // The program starts against the drive with heartbeat off and is left unlinked.
    if (!w.launch({.drive = true, .heartbeat = false}, &why)) return ::testing::AssertionFailure() << why.toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace

// Without a REG_KEY row VKeyReg stays empty. Each key still posts a virtual-key job, but handling
// it logs an error instead of writing.
TEST(EndToEndLink, KeysWithoutAKeyRegisterWriteNothing) {
    testkit::DriveProgram<> w;
    ASSERT_TRUE(launchDemoWithout(w, QStringLiteral("REG_KEY")));
    KelApp &app = *w.app;
    MainWindow &f = w.frm();
    EXPECT_EQ(app.regs.VKeyReg, RegisterRecord());
    f.btnLink->click();
    ASSERT_EQ(app.link.Linked, 1);
    // Clearing after the link leaves only the requests caused by the key presses.
    w.drive.clearRequests();

    for (QPushButton *key : {f.btnF1, f.btnSaveChange}) {
        key->click();
        ASSERT_EQ(app.jobs.VirtualKeyPending, 1) << key->objectName().toStdString();
        // passUntil keeps the program running until the flag drops, so the job was handled, not
        // merely posted.
        ASSERT_TRUE(w.passUntil([&] { return app.jobs.VirtualKeyPending == 0; }));
    }
    for (const QByteArray &request : w.drive.requests())
        EXPECT_TRUE(request[1] != 0x06 && request[1] != 0x10) << request.toHex(' ').toStdString();
    // The position gain still holds the demo value 100000, a second proof that nothing was
    // written.
    EXPECT_EQ(w.drive.reg32(drivesim::demo::PositionGain), 100000u);
    const QStringList log = testkit::logTexts(app);
    // The two keys yield one error line each, for key codes 15 and 35.
    for (int code : {15, 35}) {
        const QString line = QStringLiteral("没有虚拟按键寄存器（寄存器库中没有REG_KEY或[VKEY]寄存器），按键码") +
                             QString::number(code) + QStringLiteral("未发送。");
        EXPECT_EQ(log.count(line), 1) << log.join('\n').toStdString();
        EXPECT_EQ(testkit::logIcon(app, line), OperLog::kIconError);
    }
    // The key-value edit keeps its clLime background after the refused sends.
    EXPECT_EQ(f.edtVKeyVal->palette().color(QPalette::Base), clLime);
}

// Without a REG_EEC or [EECC] row the hidden EEPROM-control edit's number (5)
// falls on the position gain: 掉电保存 writes nothing there.
TEST(EndToEndLink, PowerDownSaveWithoutItsRegisterWritesNothing) {
    testkit::DriveProgram<> w;
    ASSERT_TRUE(launchDemoWithout(w, QStringLiteral("REG_EEC")));
    KelApp &app = *w.app;
    MainWindow &f = w.frm();
    // Row 5 of the library is the position gain, the same number the EEPROM-control edit holds.
    // Binding by number alone would have aimed the save flag at it.
    ASSERT_EQ(f.sgApp_RegLib->grid()->cell(5, LibColAlias), QStringLiteral("位置增益"));
    EXPECT_EQ(f.edtSlave_setEEPROMCtrlAddr->value(), 5);
    // With no REG_EEC or [EECC] row, the control register stays an empty record.
    EXPECT_EQ(app.regs.EepromCtrlReg, RegisterRecord());
    f.btnLink->click();
    ASSERT_EQ(app.link.Linked, 1);
    w.drive.clearRequests();

    // Ticking the box posts a parameter job; the wait ends once ParaJobPending is cleared.
    f.chkPara_SaveToEEPROM->click();
    ASSERT_TRUE(w.passUntil([&] { return app.jobs.ParaJobPending == 0; }));
    for (const QByteArray &request : w.drive.requests())
        EXPECT_TRUE(request[1] != 0x06 && request[1] != 0x10) << request.toHex(' ').toStdString();
    EXPECT_EQ(w.drive.reg32(drivesim::demo::PositionGain), 100000u);
    // The refused write unticks the box again.
    EXPECT_FALSE(f.chkPara_SaveToEEPROM->isChecked());
    const QString line = QStringLiteral("没有掉电保存控制寄存器（寄存器库中没有REG_EEC或[EECC]寄存器），掉电保存标志未写入。");
    const QStringList log = testkit::logTexts(app);
    EXPECT_EQ(log.count(line), 1) << log.join('\n').toStdString();
    EXPECT_EQ(testkit::logIcon(app, line), OperLog::kIconError);
}
