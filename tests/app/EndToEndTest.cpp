// The real window on a real serial device: the simulated drive on a
// pseudo-terminal, its library in Lib and its port in the settings file.

#include "AppWorld.h"

#include <QTest>

using namespace kel;
using namespace kel::test;

TEST(EndToEndLink, ConnectsWithTheControlWordFoundByTheLibraryScan) {
    drivesim::DriveSim drive;
    QString error;
    ASSERT_TRUE(drive.start(QString(), &error)) << error.toStdString();
    QTemporaryDir dir;
    setExeDirOverride(dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("Lib"));
    ASSERT_TRUE(drivesim::DriveSim::writeDemoLibrary(dir.filePath(QStringLiteral("Lib/demo.rrc")), &error))
        << error.toStdString();
    // The stored control-word number (303) is past the library; the scan finds the REG_CTL row.
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("kelGUI.ini")),
                         gbkLines(QStringLiteral("[从机]\n从机个数=1\n从机1=仿真驱动器\n当前从机=1\n"
                                                 "[仿真驱动器]\n寄存器库文件=demo.rrc\n站号=1\n控制字地址=303\n"
                                                 "[cmprtComm]\nPort=%1\nBaudRate=115200\nStopBits=1\n"
                                                 "DataBits=8\nParity=None\nFlowControl=None\n")
                                      .arg(drive.portName()))));

    FixedPortList ports{QStringList{drive.portName()}};
    {
        KelApp app(Edition::current(), KelDeps{nullptr, &ports});
        app.FormCreate();
        MainWindow &f = *app.frm;
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        EXPECT_EQ(app.cmprtComm.port(), drive.portName());
        EXPECT_EQ(app.regs.CtrlWordReg.VirtualAddress, drivesim::demo::CtrlWord);
        EXPECT_EQ(app.regs.CtrlWordReg.StorageLength, 2);

        QTest::mouseClick(f.btnLink, Qt::LeftButton);

        ASSERT_EQ(app.link.Linked, 1);
        EXPECT_TRUE(app.cmprtComm.isOpen());
        EXPECT_EQ(f.btnLink->text(), QStringLiteral("断 开"));
        ASSERT_GE(drive.requestCount(), 1);
        EXPECT_EQ(drive.requests().front(), drivesim::withCrc(QByteArray::fromHex("010300000001")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.windowTitle() == QStringLiteral("zembrixGUI3.50 -- 仿真驱动器"); },
                                    2000));
        QStringList lines;
        for (int i = f.lvOperInfo->topLevelItemCount() - 1; i >= 0; --i) lines << f.lvOperInfo->topLevelItem(i)->text(1);
        EXPECT_TRUE(lines.contains(QStringLiteral("握手成功！通信开始..."))) << lines.join('\n').toStdString();

        EXPECT_TRUE(f.close());
        EXPECT_FALSE(app.cmprtComm.isOpen());
    }
    const IniFile ini(dir.filePath(QStringLiteral("kelGUI.ini")));
    EXPECT_EQ(ini.readString(QStringLiteral("cmprtComm"), QStringLiteral("Port")), drive.portName());
    EXPECT_EQ(ini.readString(QStringLiteral("cmprtComm"), QStringLiteral("BaudRate")), QStringLiteral("115200"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("仿真驱动器"), QStringLiteral("控制字地址"), -1), 0);
    EXPECT_EQ(ini.readInteger(QStringLiteral("仿真驱动器"), QStringLiteral("控制字长度"), -1), 2);
    setExeDirOverride(QString());
}
