// kelGUI.ini: what start-up reads and what closing the window writes.

#include "AppWorld.h"

#include <QFileInfo>

using namespace kel;
using namespace kel::test;

namespace {

// QComboBox::setCurrentIndex does not emit activated, so the signal is emitted by hand to run the
// slave handler as a user's pick would.
void choose(MainWindow &f, int index) {
    f.cbbSlave->setCurrentIndex(index);
    emit f.cbbSlave->activated(index);
}

// Four entries in every plot channel list, as the wave channels would give.
void fillPlotLists(KelApp &app) {
    // This replaces the program's channel-list filler. Four entries let stored channel indices 0
    // to 3 be restored, and each QSignalBlocker keeps clearing and refilling from firing the
    // combo's change handlers.
    app.FillWaveChannelLists = [&app] {
        for (QComboBox *cb : app.frm->cbbPlot_Ch) {
            const QSignalBlocker block(cb);
            cb->clear();
            cb->addItems({"[1]a", "[2]b", "[3]c", "[4]d"});
        }
    };
}

// Connects through the scripted port; the slave's control word is No. 5 (address 7).
void connectScripted(AppWorld &w, int station) {
    // The scripted port answers the handshake for the given station before the link button is
    // pressed.
    w.replyHandshake(station, 1);
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);
    ASSERT_EQ(w.app->link.LinkedOnce, 1);
    ASSERT_FALSE(w.port.writes.empty());
    // The expected request is station, function 3, address 7, count 1 and CRC. For station 3 that
    // is 03 03 00 07 00 01 plus CRC.
    QByteArray request(1, char(station));
    request.append("\x03\x00\x07\x00\x01", 5);
    EXPECT_EQ(w.port.writes.back(), drivesim::withCrc(request));
}

}  // namespace

TEST(SettingsFile, StartUpReadsPathsSlavesAndPlotChannels) {
    AppWorld w;
    w.useFixture();
    // The false keeps start-up from running yet, so the hooks below are installed before
    // FormCreate calls them.
    KelApp &app = w.start(Edition::current(), false);
    fillPlotLists(app);
    std::vector<std::pair<bool, int>> channelsOn;
    QStringList calls;
    app.SetPlotChannelOn = [&](bool on, int n) {
        channelsOn.push_back({on, n});
        calls << QStringLiteral("plot%1").arg(n);
    };
    app.SelectScopeChannel1 = [&] { calls << "scope1"; };
    app.SelectScopeChannel2 = [&] { calls << "scope2"; };
    app.SelectScopeChannel3 = [&] { calls << "scope3"; };
    app.SelectScopeChannel4 = [&] { calls << "scope4"; };
    // Channel 3 is unticked before start-up, and SetPlotChannelOn receives that state as (false,
    // 3).
    app.frm->chbPlot_Ch3->setChecked(false);
    app.FormCreate();
    MainWindow &f = w.frm();

    EXPECT_EQ(app.RegInfoFileIni, QStringLiteral("D:\\src\\drive\\RegTab.c"));
    EXPECT_EQ(app.RegInfoFilePath, QString());
    ASSERT_EQ(f.cbbRegInfoFileName->count(), 1);
    EXPECT_EQ(f.cbbRegInfoFileName->currentText(), app.RegInfoFileIni);
    EXPECT_EQ(app.odlgRegInfoFileHistory, QStringList{app.RegInfoFileIni});
    EXPECT_EQ(app.ParaBakFileIni, QStringLiteral("D:\\bak\\drive.pmb"));
    EXPECT_EQ(app.sdlgParaBakHistory, QStringList{app.ParaBakFileIni});
    EXPECT_EQ(app.ManualFileIni, QString());
    EXPECT_EQ(app.PanelListFileIni, QString());
    EXPECT_TRUE(app.sdlgPanelListHistory.isEmpty());

    // The four channel combos come back with indices 3, 2, 1 and 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.cbbPlot_Ch[size_t(i)]->currentIndex(), 3 - i) << i;
    // All four plot channels are switched before any scope channel is selected.
    EXPECT_EQ(calls, QStringList({"plot1", "plot2", "plot3", "plot4", "scope1", "scope2", "scope3", "scope4"}));
    EXPECT_EQ(channelsOn[2], std::make_pair(false, 3));
    EXPECT_EQ(channelsOn[0], std::make_pair(true, 1));
}

// 当前从机=3 is past the two listed slaves, so nothing is applied and no current-slave line is logged.
TEST(SettingsFile, CurrentSlavePastTheListAppliesNothing) {
    AppWorld w;
    w.writeIni(QStringLiteral("[从机]\n从机个数=2\n从机1=甲\n当前从机=3\n"));
    KelApp &app = w.start();
    MainWindow &f = w.frm();
    // Three entries: the placeholder plus the two counted slaves.
    ASSERT_EQ(f.cbbSlave->count(), 3);
    EXPECT_EQ(f.cbbSlave->itemText(2), QString());   // key of slave 2 missing
    EXPECT_EQ(f.cbbSlave->currentIndex(), 0);
    EXPECT_EQ(app.CurSlave.Name, QString());
    EXPECT_TRUE(w.logLines().filter(QStringLiteral("当前从机")).isEmpty());
}

// Both counts, one just past the limit and one near INT32_MAX, are cut to kMaxSlaves entries plus
// the placeholder.
TEST(SettingsFile, HugeSlaveCountIsCutAndLogged) {
    for (const char *count : {"5000", "2000000000"}) {
        AppWorld w;
        w.writeIni(QStringLiteral("[从机]\n从机个数=") + QLatin1String(count) +
                   QStringLiteral("\n从机1=甲\n从机2=乙\n当前从机=0\n"));
        w.start();
        MainWindow &f = w.frm();
        ASSERT_EQ(f.cbbSlave->count(), KelApp::kMaxSlaves + 1) << count;
        EXPECT_EQ(f.cbbSlave->itemText(2), QStringLiteral("乙"));
        // Only two names exist, so entry 3 and all later ones are empty.
        EXPECT_EQ(f.cbbSlave->itemText(3), QString());
        // One line names the stored count exactly as written in the file.
        EXPECT_EQ(w.logLines().filter(QStringLiteral("从机个数")),
                  QStringList{QStringLiteral("从机个数") + QLatin1String(count) + QStringLiteral("超过256，只列出前256个从机。")});
    }
}

// An unlinked run saves only the file-path keys. The expected bytes are the fixture's bytes with
// one line rewritten and one section appended, in GBK with CRLF endings.
TEST(SettingsFile, RunWithoutLinkWritesOnlyChangedPaths) {
    AppWorld w;
    w.useFixture();
    const QByteArray before = readAll(w.iniPath());
    KelApp &app = w.start();
    // Settings of the page and the panel change, but no link was made: not saved.
    w.frm().edtBSliderMax->setValue(1234);
    choose(w.frm(), 2);
    app.RegInfoFilePath = QStringLiteral("d:\\src\\drive\\RegTab.c");   // differs in case only
    app.ParaBakFilePath = app.ParaBakFileIni;                        // unchanged
    app.ManualFilePath = QStringLiteral("D:\\doc\\手册.txt");          // new key, new section
    app.PanelListFilePath.clear();                                   // empty never overwrites

    EXPECT_TRUE(w.frm().close());

    QByteArray expected = before;
    // The path comparison is case-sensitive, so a change of case alone rewrites the line.
    expected.replace(toGbk(QStringLiteral("信息文件=D:\\src\\drive\\RegTab.c\r\n")),
                     toGbk(QStringLiteral("信息文件=d:\\src\\drive\\RegTab.c\r\n")));
    // A key in a section not yet in the file appends that section at the end.
    expected += toGbk(QStringLiteral("[生成手册]\r\n手册文件=D:\\doc\\手册.txt\r\n"));
    EXPECT_EQ(readAll(w.iniPath()), expected);
}

TEST(SettingsFile, UnchangedRunLeavesTheFileUntouched) {
    AppWorld w;
    w.useFixture();
    const QByteArray before = readAll(w.iniPath());
    // The file is dated an hour back, so any rewrite would show in its modification time.
    const QDateTime stamp = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile f(w.iniPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    KelApp &app = w.start();
    // With the path equal to its stored value, the save finds nothing to change and leaves the
    // file unwritten.
    app.RegInfoFilePath = app.RegInfoFileIni;
    EXPECT_TRUE(app.SaveSettings());
    EXPECT_EQ(readAll(w.iniPath()), before);
    EXPECT_EQ(QFileInfo(w.iniPath()).lastModified(), stamp);
}

// Once linked, closing rewrites the slave's section, the port section and the wave channels, key
// by key in a fixed order.
TEST(SettingsFile, LinkedRunWritesTheKeysInOrder) {
    AppWorld w;
    w.writeLib(QStringLiteral("driveA.rrc"), driveALibrary());
    w.writeIni(QStringLiteral("[从机]\n从机个数=1\n从机1=驱动器C\n[驱动器C]\n寄存器库文件=driveA.rrc\n"));
    KelApp &app = w.start(Edition::current(), false);
    fillPlotLists(app);
    app.FormCreate();
    MainWindow &f = w.frm();
    choose(f, 1);
    // Station 1; the control word sits at address 7.
    connectScripted(w, 1);
    // After the link: station changes are not saved, panel edits always are.
    f.edtSlave_setAddr->setValue(9);
    f.edtBSliderMax->setValue(2500);
    f.cbbPlot_Ch2->setCurrentIndex(3);

    EXPECT_TRUE(f.close());
    EXPECT_FALSE(w.port.isOpen());

    const QString expected = QStringLiteral(
        "[从机]\n从机个数=1\n从机1=驱动器C\n当前从机=1\n"
        "[驱动器C]\n寄存器库文件=driveA.rrc\n通信协议=Modbus:RTU\n站号=1\n控制字地址=7\n控制字长度=2\n"
        "蓝数码管地址=334\n红数码管地址=333\n绿数码管地址=337\n模拟量1地址=344\n模拟量2地址=345\n"
        "蓝滑动条地址=176\n蓝滑动条最大值=2500\n蓝滑动条最小值=-3000\n"
        "红滑动条地址=176\n红滑动条最大值=3000\n红滑动条最小值=-3000\n"
        "绿滑动条地址=176\n绿滑动条最大值=3000\n绿滑动条最小值=-3000\n"
        "[cmprtComm]\nPort=COM1\nBaudRate=115200\nStopBits=1\nDataBits=8\nParity=None\nFlowControl=None\n"
        "[实时波形]\nCH1=0\nCH2=3\nCH3=0\nCH4=0\n");
    // Both sides are decoded before comparing, so a mismatch prints as readable text.
    EXPECT_EQ(fromGbk(readAll(w.iniPath())), fromGbk(gbkLines(expected)));
}

// A linked save keeps the leading comment, the quoted name with its blanks, other slaves' keys and
// the user's own section, and writes no empty section header.
TEST(SettingsFile, LinkedRunKeepsEveryOtherLineOfTheFile) {
    AppWorld w;
    w.useFixture();
    KelApp &app = w.start();
    connectScripted(w, 3);
    w.frm().edtBSliderMin->setValue(-1500);
    // FormCloseQuery is called directly, and the file is read back right after it.
    app.FormCloseQuery();

    const QString text = fromGbk(readAll(w.iniPath()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("; kelGUI settings used by the application tests\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("从机1=\"  驱动器A  \"\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Error3=A相[ 7 ]欠压\r\nStateN=2\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[用户备注]\r\n; kept by every save\r\n作者=测试\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("[]")));
    const IniFile ini(w.iniPath());
    EXPECT_EQ(ini.readInteger(QStringLiteral("驱动器A"), QStringLiteral("蓝滑动条最小值"), 0), -1500);
    EXPECT_EQ(ini.readInteger(QStringLiteral("驱动器A"), QStringLiteral("控制字地址"), 0), 7);
    EXPECT_EQ(ini.readInteger(QStringLiteral("驱动器A"), QStringLiteral("站号"), 0), 3);
    // Slave B's section is left exactly as stored.
    EXPECT_EQ(ini.readString(QStringLiteral("驱动器B"), QStringLiteral("站号")), QStringLiteral("1"));
    EXPECT_EQ(ini.readString(QStringLiteral("cmprtComm"), QStringLiteral("Port")), QStringLiteral("COM1"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("从机"), QStringLiteral("当前从机"), 0), 1);
}

// After a failed reconnect LinkedOnce is back to 0, so the save acts as unlinked. The slider
// change is dropped, and since no path changed the bytes stay identical.
TEST(SettingsFile, FailedReconnectSavesOnlyPaths) {
    AppWorld w;
    w.useFixture();
    const QByteArray before = readAll(w.iniPath());
    KelApp &app = w.start();
    connectScripted(w, 3);
    app.btnLinkClick();   // disconnect
    ASSERT_FALSE(w.port.isOpen());
    app.btnLinkClick();   // no reply this time
    ASSERT_EQ(app.link.Linked, 0);
    ASSERT_EQ(app.link.LinkedOnce, 0);
    w.frm().edtBSliderMax->setValue(1);

    EXPECT_TRUE(app.SaveSettings());
    EXPECT_EQ(readAll(w.iniPath()), before);
}

TEST(SettingsFile, NamelessSlaveHasNoSection) {
    AppWorld w;
    // The name holds only blanks: the list shows them, but trimming leaves an empty section name.
    w.writeIni(QStringLiteral("[从机]\n从机个数=1\n从机1=\"   \"\n当前从机=1\n"));
    KelApp &app = w.start();
    EXPECT_EQ(w.frm().cbbSlave->itemText(1), QStringLiteral("   "));
    EXPECT_EQ(w.frm().cbbSlave->currentIndex(), 1);
    EXPECT_EQ(app.CurSlave.Name, QString());
    // LinkedOnce is forced to 1 so the linked branch of the save runs.
    app.link.LinkedOnce = 1;
    EXPECT_TRUE(app.SaveSettings());
    const QString text = fromGbk(readAll(w.iniPath()));
    EXPECT_FALSE(text.contains(QStringLiteral("[]")));
    EXPECT_FALSE(text.contains(QStringLiteral("站号")));
    EXPECT_TRUE(text.contains(QStringLiteral("当前从机=1\r\n")));
}
