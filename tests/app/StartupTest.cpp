// Start-up, the title and status panes, the close sequence, both editions.

#include "AppWorld.h"
#include "Tables.h"

#include <QApplication>
#include <QHelpEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace kel;
using namespace kel::test;

// Starting with no settings file, checks the defaults that the app and window take: the design
// size, the base caption, a slave list holding only its prompt item with no current slave name,
// the first pages active, red flag and LED colours, a running heartbeat timer and the
// alarm-refresh stamp at zero.
TEST(Startup, WithoutSettingsFile) {
    AppWorld w;
    KelApp &app = w.start();
    MainWindow &f = w.frm();

    EXPECT_EQ(f.windowTitle(), QStringLiteral("zembrixGUI3.50"));
    EXPECT_EQ(app.BaseCaption, QStringLiteral("zembrixGUI3.50"));
    EXPECT_EQ(f.size(), QSize(1024, 768));
    EXPECT_EQ(f.pbProgBar->width(), 250);
    ASSERT_EQ(f.cbbSlave->count(), 1);
    EXPECT_EQ(f.cbbSlave->itemText(0), QStringLiteral("请选择从机..."));
    EXPECT_EQ(app.CurSlave.Name, QString());
    EXPECT_EQ(f.pgcView->activePage(), f.tsPara);
    EXPECT_EQ(f.pgcSlave->activePage(), f.tsSlave_1);
    EXPECT_EQ(f.sgApp_RegLib->grid()->cell(0, 1), QStringLiteral("No."));
    EXPECT_EQ(f.stbFlag1->color(), clRed);
    EXPECT_EQ(f.ledGreen->backgroundColor(), clRed);
    EXPECT_TRUE(f.tmrHeartbeat->isActive());
    EXPECT_EQ(app.dispatcher.JobStamps[StampRefreshAlarm], 0);

    // Calling the heartbeat handler directly runs one pass at once; with no port open, the
    // link-time pane shows the offline caption on the button-face colour.
    app.dispatcher.tmrHeartbeatTimer();   // one pass, not linked
    EXPECT_EQ(f.stpnLinkTime->caption(), QStringLiteral("[离线] "));
    EXPECT_EQ(f.stpnLinkTime->fillColor(), clBtnFace);

    // Nothing changed: closing creates no settings file.
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(QFileInfo::exists(w.iniPath()));
}

// Fakes a live link by hand (open port, Linked = 1, filled panes) to show that
// UpdateTitleAndStatus appends the slave name to the base caption but leaves the panes as the jobs
// set them.
TEST(Startup, TitleAndPanesFollowTheLink) {
    AppWorld w;
    KelApp &app = w.start();
    MainWindow &f = w.frm();
    // The spy counts windowTitleChanged signals, so two UpdateTitleAndStatus calls giving a count
    // of 1 show that the second, identical title emits nothing.
    QSignalSpy titles(&f, &QWidget::windowTitleChanged);
    app.CurSlave.Name = QStringLiteral("驱动器A");
    w.port.open();
    app.link.Linked = 1;
    f.stpnSlaveAlarm->setCaption(QStringLiteral("E12"));
    f.stpnSlaveAlarm->setFillColor(clRed);
    f.stpnSlaveAlarm->setBlinking(true);
    f.stpnSlaveState->setCaption(QStringLiteral("运行"));
    f.stpnLinkTime->setCaption(QStringLiteral("[在线] 12"));
    f.stpnLinkTime->setFillColor(clLime);

    app.UpdateTitleAndStatus();
    app.UpdateTitleAndStatus();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("zembrixGUI3.50 -- 驱动器A"));
    EXPECT_EQ(titles.count(), 1);   // an unchanged title is not assigned again
    EXPECT_EQ(f.stpnLinkTime->caption(), QStringLiteral("[在线] 12"));   // the panes belong to the jobs

    w.port.close();   // the link drops; the next pass cleans up
    // After the port closes, two heartbeat passes run before the checks; the title returns to the
    // base caption, which is the second title change, and every pane is emptied, stops blinking
    // and takes the button-face fill.
    app.dispatcher.tmrHeartbeatTimer();
    app.dispatcher.tmrHeartbeatTimer();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("zembrixGUI3.50"));
    EXPECT_EQ(titles.count(), 2);
    EXPECT_EQ(f.stpnSlaveAlarm->caption(), QString());
    EXPECT_FALSE(f.stpnSlaveAlarm->blinking());
    EXPECT_EQ(f.stpnSlaveAlarm->fillColor(), clBtnFace);
    EXPECT_EQ(f.stpnSlaveState->caption(), QString());
    EXPECT_EQ(f.stpnLinkTime->caption(), QStringLiteral("[离线] "));
    EXPECT_EQ(f.stpnLinkTime->fillColor(), clBtnFace);
}

// Proves the close order through the library hook: it records "close library" only while the
// settings file still has its pre-start bytes. So the library closes before the save, and after
// the save the GBK file holds the manual path, with the port closed and Linked back at 0.
TEST(Startup, CloseClosesEditorLibrarySavesThenDisconnects) {
    AppWorld w;
    w.useFixture();
    const QByteArray before = readAll(w.iniPath());
    KelApp &app = w.start();
    QStringList order;
    app.RegLibOpen = 1;
    // The hook compares the file with its original bytes at the moment it is called; "late" would
    // mean the settings were already written.
    app.CloseRegLibFile = [&] {
        order << (readAll(w.iniPath()) == before ? QStringLiteral("close library") : QStringLiteral("late"));
    };
    app.ManualFilePath = QStringLiteral("D:\\doc\\manual.txt");
    // The handshake reply is arranged before btnLinkClick so that the click links; the ASSERT
    // stops the test early, because the close checks need a live link.
    w.replyHandshake(3, 1);
    app.btnLinkClick();
    ASSERT_EQ(app.link.Linked, 1);

    EXPECT_TRUE(w.frm().close());

    EXPECT_EQ(order, QStringList{QStringLiteral("close library")});
    EXPECT_EQ(app.RegLibOpen, 0);
    EXPECT_TRUE(fromGbk(readAll(w.iniPath())).contains(QStringLiteral("手册文件=D:\\doc\\manual.txt")));
    EXPECT_FALSE(w.port.isOpen());
    EXPECT_EQ(app.link.Linked, 0);
}

// A directory standing at the settings path makes the write fail. SaveSettings returns false, yet
// close still returns true and closes the port, the directory stays, and no regular file is left
// in the folder.
TEST(Startup, CloseIsNeverRefusedWhenTheFileCannotBeWritten) {
    AppWorld w;
    ASSERT_TRUE(QDir(w.dir.path()).mkdir(QStringLiteral("kelGUI.ini")));   // a folder where the file should be
    KelApp &app = w.start();
    app.ManualFilePath = QStringLiteral("D:\\doc\\manual.txt");
    app.link.LinkedOnce = 1;
    w.port.open();
    app.link.Linked = 1;
    EXPECT_FALSE(app.SaveSettings());
    EXPECT_TRUE(w.frm().close());
    EXPECT_FALSE(w.port.isOpen());
    EXPECT_TRUE(QFileInfo(w.iniPath()).isDir());
    EXPECT_EQ(QDir(w.dir.path()).entryList(QDir::Files), QStringList());   // no temporary file left behind
}

// With the same blocked path, closing yields exactly one message. Its fixed head holds the
// settings path and its fixed tail follows the system's reason, and the log shows the message with
// the error icon.
TEST(Startup, SettingsThatCannotBeSavedAtCloseAreReported) {
    AppWorld w;
    ASSERT_TRUE(QDir(w.dir.path()).mkdir(QStringLiteral("kelGUI.ini")));   // a folder where the file should be
    KelApp &app = w.start();
    app.ManualFilePath = QStringLiteral("D:\\doc\\manual.txt");
    EXPECT_TRUE(w.frm().close());
    ASSERT_EQ(w.dialogs.messages.size(), 1);
    const QString message = w.dialogs.messages.first();
    const QString head = QStringLiteral("设置文件保存失败：") + w.iniPath() + QStringLiteral("（");
    const QString tail = QStringLiteral("），本次运行的设置没有保存。");
    EXPECT_TRUE(message.startsWith(head) && message.endsWith(tail)) << message.toStdString();
    // Being longer than head plus tail proves the text between the parentheses is not empty.
    EXPECT_GT(message.size(), head.size() + tail.size()) << "the system's reason is given";
    EXPECT_EQ(w.logIcon(message), OperLog::kIconError);
}

// Runs both editions from one table. Each must show its own caption and first slave tab text, and
// must have the design size. The current edition clears the firmware fields seeded before
// FormCreate (hex path, IAP count, boot-loader flag); the 340 edition keeps them.
TEST(Editions, EachStartsWithItsOwnCaption) {
    struct Case {
        Edition edition;
        const char16_t *caption;
        const char16_t *slaveTab;
        bool clearsFirmwareState;
    };
    const Case cases[] = {{Edition::current(), u"zembrixGUI3.50", u"从机", true},
                          {Edition::edition340(), u"zembrixGUI3.42", u"从机一", false}};
    for (const Case &c : cases) {
        AppWorld w;
        // Start is called with false, and FormCreate runs by hand after the firmware fields are
        // seeded, so the checks see what FormCreate does with them.
        KelApp &app = w.start(c.edition, false);
        app.HexFilePath = QStringLiteral("old.hex");
        app.IapSuccessCount = 4;
        app.SlaveInBootLoader = 1;
        app.FormCreate();
        const QString caption = QString::fromUtf16(c.caption);
        EXPECT_EQ(w.frm().windowTitle(), caption);
        EXPECT_EQ(app.BaseCaption, caption);
        EXPECT_EQ(w.frm().size(), QSize(1024, 768));
        EXPECT_EQ(w.frm().pgcSlave->pageCaption(w.frm().tsSlave_1), QString::fromUtf16(c.slaveTab));
        EXPECT_EQ(app.HexFilePath.isEmpty(), c.clearsFirmwareState) << caption.toStdString();
        EXPECT_EQ(app.IapSuccessCount == 0, c.clearsFirmwareState) << caption.toStdString();
        EXPECT_EQ(app.SlaveInBootLoader == 0, c.clearsFirmwareState) << caption.toStdString();
    }
}

// Copies each built executable into a fresh folder that holds only an empty Lib, then runs it on
// the offscreen platform. It must still be running after 1.5 s, and once killed it must have
// created no settings file.
TEST(Editions, BothExecutablesStartBesideAnEmptyFolder) {
    for (const char *exe : {KELGUI_EXE, KELGUI340_EXE}) {
        QTemporaryDir dir;
        const QString source = QString::fromUtf8(exe);
        const QString copy = dir.filePath(QFileInfo(source).fileName());
        ASSERT_TRUE(QFile::copy(source, copy));
        QDir(dir.path()).mkdir(QStringLiteral("Lib"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(copy, QStringList());
        ASSERT_TRUE(p.waitForStarted(5000)) << exe;
        // If waitForFinished returns false within 1500 ms, the process did not exit early; when it
        // does exit, its stderr is printed with the failure.
        EXPECT_FALSE(p.waitForFinished(1500)) << exe << ": " << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.state(), QProcess::Running) << exe;
        // A kill runs no close handling, so the file check covers start-up alone.
        p.kill();
        p.waitForFinished(5000);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("kelGUI.ini")))) << exe;
    }
}

// The window keeps its design size, and its minimum size, whatever the
// texts: the longest a library can hold (a 255-byte remark, a 100-byte
// alias, a range of ±2,000,000,000) in the status line, a long alarm and
// state text, and the progress bar coming and going. A cut pane shows "…"
// and its whole text on hover.
TEST(Startup, LongestTextsLeaveTheWindowItsSize) {
    AppWorld w;
    w.useFixture();
    // The remark is "[NSET]" (6 bytes), then 124 CJK characters at 2 GBK bytes each (248), then
    // "x" (1): 255 bytes, as the ASSERT below confirms.
    RegisterRecord first = reg(QString(50, QChar(0x957F)), QStringLiteral("_REG_SET"), 0x10, 4, QStringLiteral("r/min/s"),
                               QStringLiteral("[NSET]") + QString(124, QChar(0x6CE8)) + QStringLiteral("x"));
    first.Min = -2000000000;
    first.Default = 0;
    first.Max = 2000000000;
    ASSERT_EQ(toGbk(first.Remark).size(), 255);
    // The second register has the same extreme range, so selecting it also shows a full-width
    // range summary.
    RegisterRecord second = reg(QStringLiteral("速度"), QStringLiteral("REG_SET"), 0x11);
    second.Min = -2000000000;
    second.Max = 2000000000;
    w.writeLib(QStringLiteral("driveA.rrc"), {first, second});
    KelApp &app = w.start();
    MainWindow &f = w.frm();
    // Passes run when the test says so (a pass restarts the heartbeat): none
    // may reset a text while it is checked.
    auto pass = [&] {
        w.pass();
        f.tmrHeartbeat->stop();
    };
    // The heartbeat is stopped before the window is shown, so no pass runs while the reference
    // sizes are taken.
    f.tmrHeartbeat->stop();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    testkit::pumpEvents();
    // Size, minimum size and minimum size hint are captured once, after exposure; unchanged()
    // pumps events and compares each later step with them.
    const QSize size = f.size(), minimum = f.minimumSize(), minimumHint = f.minimumSizeHint();
    EXPECT_EQ(f.frameGeometry().size(), QSize(1024, 768));
    EXPECT_LE(minimumHint.width(), size.width());
    EXPECT_LE(minimumHint.height(), size.height());
    auto unchanged = [&](const char *step) {
        testkit::pumpEvents();
        EXPECT_EQ(f.size(), size) << step;
        EXPECT_EQ(f.minimumSize(), minimum) << step;
        EXPECT_EQ(f.minimumSizeHint(), minimumHint) << step;
    };

    // Three passes must leave the first register's full-range summary in the status pane, as the
    // ASSERT requires.
    for (int i = 0; i < 3; ++i) pass();   // the first register's summary in the status line
    ASSERT_TRUE(f.rzspRegInfo->caption().contains(QStringLiteral("-2000000000 ～ 2000000000")));
    unchanged("first register at start");
    // The summary is wider than its pane, so it shows cut with a trailing ellipsis, while the
    // hover text holds the whole caption followed by the click hint.
    EXPECT_TRUE(f.rzspRegInfo->isCut());
    EXPECT_TRUE(f.rzspRegInfo->shownText().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(f.rzspRegInfo->hoverText().startsWith(f.rzspRegInfo->caption()));
    EXPECT_TRUE(f.rzspRegInfo->hoverText().endsWith(QStringLiteral("点击查看状态列表")));
    // A ToolTip help event sent at (5,5) makes the pane show its tooltip, which must equal
    // hoverText.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), f.rzspRegInfo->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(f.rzspRegInfo, &hover);
    EXPECT_EQ(QToolTip::text(), f.rzspRegInfo->hoverText());

    // Row 2 of the parameter grid is chosen, and SelectRegRow must accept it before the pass that
    // displays it.
    f.sgPara->setCurrentRow(2);
    ASSERT_TRUE(app.tables->SelectRegRow(*f.sgPara->grid()));
    pass();
    unchanged("second register selected");

    // The text is "E." plus 2147483647 and 120 CJK characters, used for both the alarm and state
    // panes; the caption stays whole while the shown text is cut.
    const QString alarm = QStringLiteral("E.%1 ").arg(2147483647) + QString(120, QChar(0x8B66));
    f.stpnSlaveAlarm->setCaption(alarm);
    f.stpnSlaveState->setCaption(alarm);
    f.stpnLinkTime->setCaption(QStringLiteral("[在线] ") + QString::number(2147483647));
    unchanged("long alarm and state texts");
    EXPECT_EQ(f.stpnSlaveAlarm->caption(), alarm);
    EXPECT_TRUE(f.stpnSlaveAlarm->shownText().endsWith(QStringLiteral("…")));

    // The bar is shown at 50 of 100 and then hidden, and neither step may change the window's
    // sizes.
    app.progress.BeginProgress(100);   // as 刷 新 shows it
    app.progress.SetProgress(50);
    unchanged("progress bar shown");
    app.progress.HideProgress();
    unchanged("progress bar hidden");
}
