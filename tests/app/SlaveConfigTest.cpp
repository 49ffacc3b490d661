// Applying a slave: settings page, working library, bound registers, lists,
// button captions, alarm and state texts.

#include "AppWorld.h"
#include "LibGrids.h"
#include "Tables.h"
#include "Widgets.h"

#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace kel;
using namespace kel::test;

namespace {

// Row 0 is the header; column 1 of each later row holds the register number.
QStringList listedNos(const TextGrid &g) {
    QStringList l;
    for (int r = 1; r < g.rows(); ++r) l << g.cell(r, 1);
    return l;
}

// The same by-hand activation as in the settings tests.
void choose(MainWindow &f, int index) {
    f.cbbSlave->setCurrentIndex(index);
    emit f.cbbSlave->activated(index);
}

}  // namespace

TEST(SlaveConfig, FixtureAppliesTheSelectedSlave) {
    AppWorld w;
    w.useFixture();
    KelApp &app = w.start();
    MainWindow &f = w.frm();

    // The list shows the names as stored, blanks included; the section name is trimmed.
    ASSERT_EQ(f.cbbSlave->count(), 4);
    EXPECT_EQ(f.cbbSlave->itemText(0), QStringLiteral("请选择从机..."));
    EXPECT_EQ(f.cbbSlave->itemText(1), QStringLiteral("  驱动器A  "));
    EXPECT_EQ(f.cbbSlave->itemText(2), QStringLiteral("驱动器B"));
    EXPECT_EQ(f.cbbSlave->itemText(3), QString());
    EXPECT_EQ(f.cbbSlave->currentIndex(), 1);
    EXPECT_EQ(app.CurSlave.Index, 1);
    EXPECT_EQ(app.CurSlave.Name, QStringLiteral("驱动器A"));
    EXPECT_EQ(app.CurSlave.LibFileName, QStringLiteral("driveA.rrc"));
    EXPECT_EQ(app.CurSlave.Address, 3);
    EXPECT_EQ(app.CurSlave.Protocol, QStringLiteral("Modbus:RTU"));
    // The library has 13 records; its grid shows a header row plus 13 rows.
    EXPECT_EQ(app.WorkLibCount, 13);
    EXPECT_EQ(app.WorkLibPath, w.libPath(QStringLiteral("driveA.rrc")));
    EXPECT_EQ(f.edtApp_RegLibFileName->text(), app.WorkLibPath);
    EXPECT_FALSE(f.lblApp_RegLibFileModiTime->text().isEmpty());
    EXPECT_EQ(f.sgApp_RegLib->grid()->rows(), 14);
    EXPECT_EQ(f.sgApp_RegLib->grid()->cell(13, LibColAlias), QStringLiteral("滑块"));

    // The lists, in library order; a REG_ASET row tagged [NSET] is listed once per list.
    EXPECT_EQ(listedNos(*f.sgPara->grid()), QStringList({"1", "2", "4", "9", "13"}));
    // Row 2 is register 2, with its alias in column 2 and its unit in column 5.
    EXPECT_EQ(rowCells(*f.sgPara->grid(), 2), QStringList({"", "2", "速度给定", "", "", "rpm", "", "", ""}));
    EXPECT_EQ(listedNos(*f.sgRTPrj->grid()), QStringList({"3", "5", "8", "10", "11", "12"}));
    // The assignment monitor ends with one empty row.
    EXPECT_EQ(listedNos(*f.sgAssignMonitor->grid()), QStringList({"2", "4", ""}));   // one empty row at the end
    EXPECT_EQ(listedNos(*f.sgNormalMonitor->grid()), QStringList({"3"}));
    EXPECT_EQ(listedNos(*f.sgCmd->grid()), QStringList({"9"}));
    EXPECT_EQ(listedNos(*f.sgSpcWindow1->grid()), QStringList({"9"}));
    // Window 2's list holds no register, only one row of nine empty cells.
    EXPECT_EQ(rowCells(*f.sgSpcWindow2->grid(), 1), QStringList(9, QString()));

    // Slave information: register numbers in column 2.
    const TextGrid &info = *f.sgSlaveInfo->grid();
    EXPECT_EQ(info.cell(0, 0), QStringLiteral("软件版本"));
    // Column 2 of the slave-information grid holds the bound register number. An unbound row, such
    // as row 1, stays empty.
    EXPECT_EQ(info.cell(0, 2), QStringLiteral("7"));
    EXPECT_EQ(info.cell(6, 2), QStringLiteral("12"));
    EXPECT_EQ(info.cell(1, 2), QString());

    // Bindings: the later [SHKC] row wins and writes its address and length back.
    EXPECT_EQ(app.regs.CtrlWordReg.Alias, QStringLiteral("控制字2"));
    EXPECT_EQ(app.regs.CtrlWordReg.StorageLength, 2);
    EXPECT_EQ(f.edtSlave_setCtrlAddr->value(), 7);
    EXPECT_EQ(f.edtSlave_setCtrlLen->value(), 2);
    EXPECT_EQ(app.regs.DistReg.Alias, QStringLiteral("数字输入"));
    EXPECT_EQ(app.regs.AlarmListReg.Alias, QStringLiteral("报警码"));
    EXPECT_EQ(app.regs.AlarmListReg.WatchMode, QStringLiteral("REG_SEE"));
    // 0x0A is register number 10.
    EXPECT_EQ(f.edtSlave_setAlarmListAddr->value(), 0x0A);
    EXPECT_EQ(app.regs.PlotControlReg.Alias, QStringLiteral("波形"));
    EXPECT_EQ(app.regs.ScopeControlReg.WatchMode, QStringLiteral("ARR_WAV"));
    EXPECT_EQ(app.regs.VKeyReg.VirtualAddress, 0x06);
    EXPECT_EQ(f.edtVKeyRegAddr->value(), 6);
    EXPECT_EQ(app.regs.EepromCtrlReg.Alias, QStringLiteral("存储"));
    EXPECT_EQ(f.edtSlave_setEEPROMCtrlAddr->value(), 5);
    EXPECT_EQ(app.regs.BlueSegmReg.Alias, QStringLiteral("母线电压"));
    EXPECT_EQ(f.lblBlueSegm->text(), QStringLiteral("V"));
    EXPECT_EQ(app.regs.AnalogOut1Reg.Alias, QStringLiteral("速度给定"));
    EXPECT_EQ(f.lblAnalogOut1->text(), QStringLiteral("rpm"));
    // The green slider names No. 99, beyond the 13 records, so it binds an empty record.
    EXPECT_EQ(app.regs.GreenSliderReg.Alias, QString());   // No. 99 is past the library

    // Sliders: limits from the edits.
    EXPECT_EQ(f.edtBSliderMax->value(), 2000);
    EXPECT_EQ(f.edtBSliderMin->value(), -2000);
    EXPECT_EQ(app.regs.BlueSliderReg.Alias, QStringLiteral("滑块"));
    EXPECT_EQ(app.regs.BlueSliderReg.Min, -2000);
    EXPECT_EQ(app.regs.BlueSliderReg.Max, 2000);
    EXPECT_EQ(f.isldB->positionMin(), -2000);
    EXPECT_EQ(f.isldB->positionMax(), 2000);
    EXPECT_EQ(f.lblBSld->text(), QStringLiteral("%"));
    // The red slider takes its own maximum of 500 from its own edit.
    EXPECT_EQ(f.isldR->positionMax(), 500);

    // Buttons: an empty caption hides the button; window 2's view follows btnS2F1.
    EXPECT_EQ(f.btnF1->text(), QStringLiteral("使能"));
    EXPECT_EQ(f.btnF4->text(), QStringLiteral("点动"));
    EXPECT_EQ(f.btnF5->text(), QStringLiteral("正转"));
    EXPECT_EQ(f.btnF6->text(), QStringLiteral("反转"));
    // btnF3's caption is empty, so the button is hidden.
    EXPECT_TRUE(f.btnF3->isHidden());
    EXPECT_FALSE(f.btnF1->isHidden());
    EXPECT_EQ(f.btnS1F1->text(), QStringLiteral("辨识"));
    EXPECT_EQ(f.btnS1F3->text(), QStringLiteral("S1F3"));
    EXPECT_EQ(f.rzbtnSpcFunc1->text(), QStringLiteral("辨识"));
    EXPECT_EQ(f.miFunc_SF1->text(), QStringLiteral("辨识"));
    EXPECT_TRUE(f.btnS2F1->isHidden());
    EXPECT_TRUE(f.rzbtnSpcFunc2->isHidden());
    EXPECT_FALSE(f.miFunc_SF2->isVisible());
    EXPECT_EQ(f.pgcView->pageCaption(f.tsSpcWindow1), QString());   // caption of the hidden btnF3
    EXPECT_EQ(f.pgcView->pageCaption(f.tsSpcWindow2), QStringLiteral("点动"));

    // Alarm texts: the code between the first "[" and "]" wherever the bracket stands.
    const TextGrid &alarm = *f.sgSlaveAlarm->grid();
    EXPECT_EQ(rowCells(alarm, 0), QStringList({"ID", "代码", "报警信息", "是否报警"}));
    ASSERT_EQ(alarm.rows(), 4);
    // The bracketed code is taken out of the alarm message, leaving its leading blank, e.g. " 过流"
    // with code 12.
    EXPECT_EQ(rowCells(alarm, 1), QStringList({"1", "12", " 过流", ""}));
    EXPECT_EQ(rowCells(alarm, 2), QStringList({"2", "7", "欠压", ""}));
    // Both text grids end with one empty row.
    EXPECT_EQ(rowCells(alarm, 3), QStringList(4, QString()));
    const TextGrid &state = *f.sgSlaveState->grid();
    EXPECT_EQ(rowCells(state, 0), QStringList({"ID", "代码", "状态信息", "是否"}));
    ASSERT_EQ(state.rows(), 3);
    // The state text keeps its bracketed code, unlike the alarm message.
    EXPECT_EQ(rowCells(state, 1), QStringList({"1", "3", "[3]运行", ""}));

    // The log names the trimmed slave name with the OK icon.
    EXPECT_EQ(w.logLines().last(), QStringLiteral("当前从机：驱动器A"));
    EXPECT_EQ(w.logIcon(QStringLiteral("当前从机：驱动器A")), OperLog::kIconOk);
}

TEST(SlaveConfig, SwitchingSlavesReappliesFromScratch) {
    AppWorld w;
    w.useFixture();
    KelApp &app = w.start();
    MainWindow &f = w.frm();
    // The window is shown and activated so the focus checks below have meaning.
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.cbbSlave->setFocus();
    // The hand-set cells stand for stale content that applying the next slave must clear.
    f.sgSlaveAlarm->grid()->setCell(1, 3, QStringLiteral("是"));   // as the alarm refresh marks a row
    f.sgPlotState->grid()->setCell(0, 1, QStringLiteral("CH1"));   // as selecting plot channel 1 writes it
    f.sgPlotData->grid()->setCell(0, 1, QStringLiteral("CH1"));

    choose(f, 2);
    EXPECT_EQ(app.CurSlave.Name, QStringLiteral("驱动器B"));
    EXPECT_EQ(w.logLines().last(), QStringLiteral("当前从机：驱动器B"));
    // Applying a slave moves focus to the link button.
    EXPECT_TRUE(f.btnLink->hasFocus());
    EXPECT_EQ(app.WorkLibCount, 3);
    EXPECT_EQ(listedNos(*f.sgPara->grid()), QStringList({"1"}));
    EXPECT_EQ(listedNos(*f.sgRTPrj->grid()), QStringList({"2", "3"}));
    EXPECT_EQ(rowCells(*f.sgCmd->grid(), 1), QStringList(9, QString()));
    EXPECT_EQ(f.sgSlaveInfo->grid()->cell(0, 2), QString());
    // No control-word tag: the register named by the setting, with the set length.
    EXPECT_EQ(app.regs.CtrlWordReg.Alias, QStringLiteral("状态字"));
    // Without a tagged row, the control word is the register at the setting's number, with the
    // setting's length 1.
    EXPECT_EQ(app.regs.CtrlWordReg.StorageLength, 1);
    EXPECT_EQ(app.regs.DistReg.Alias, QString());
    // Keys missing from B's section take their defaults.
    EXPECT_EQ(f.edtBSliderMax->value(), 3000);
    EXPECT_EQ(f.edtBSliderMin->value(), -3000);
    // A's longer alarm list leaves nothing behind.
    const TextGrid &alarm = *f.sgSlaveAlarm->grid();
    ASSERT_EQ(alarm.rows(), 3);
    EXPECT_EQ(rowCells(alarm, 1), QStringList({"1", "99", "B报警", ""}));
    EXPECT_EQ(rowCells(alarm, 2), QStringList(4, QString()));
    EXPECT_EQ(f.sgSlaveState->grid()->rows(), 2);
    EXPECT_EQ(rowCells(*f.sgSlaveState->grid(), 1), QStringList(4, QString()));
    // The plot grids lose whole columns, the channel captions of row 0 included.
    EXPECT_EQ(rowCells(*f.sgPlotState->grid(), 0), QStringList(5, QString()));
    EXPECT_EQ(f.sgPlotState->grid()->cell(1, 0), QStringLiteral("平均值"));
    EXPECT_EQ(f.sgPlotData->grid()->cell(0, 1), QString());

    // The placeholder and a nameless slave change nothing.
    const int lines = int(w.logLines().size());
    for (int index : {0, 3}) {
        choose(f, index);
        EXPECT_EQ(app.CurSlave.Name, QStringLiteral("驱动器B")) << index;
        EXPECT_EQ(app.WorkLibCount, 3) << index;
    }
    EXPECT_EQ(int(w.logLines().size()), lines);

    // The record editor's watch-mode combo re-applies the current slave.
    choose(f, 1);
    f.cbbSlave->setFocus();
    // Activating the watch-mode combo re-applies the current slave and moves focus to the link
    // button.
    emit f.cbbRegWatchMode->activated(0);
    EXPECT_EQ(w.logLines().last(), QStringLiteral("当前从机：驱动器A"));
    EXPECT_TRUE(f.btnLink->hasFocus());
}

// Applying a slave drops every pending write. Table jobs survive only when their code is a
// refresh: jcRefreshAll and jcRefreshRow are kept, the other four codes are cleared along with
// their flags.
TEST(SlaveConfig, ApplyDropsWritesPostedForThePreviousSlave) {
    AppWorld w;
    w.useFixture();
    KelApp &app = w.start();
    JobSlots &j = app.jobs;
    j.VirtualKeyPending = 1;
    j.BitWritePending = 1;
    j.BitWriteKind = 3;
    j.BlueSliderWritePending = j.RedSliderWritePending = j.GreenSliderWritePending = 1;
    j.ImportPending = 1;
    // Each entry pairs a pending flag with its code slot, the code posted and whether it must
    // survive.
    struct Slot { uint8_t *pending; int32_t *code; int32_t posted; bool kept; };
    const Slot jobSlots[] = {
        {&j.ParaJobPending, &j.ParaJobCode, jcModify, false},
        {&j.RTPrjJobPending, &j.RTPrjJobCode, jcRefreshAll, true},
        {&j.AssignMonitorJobPending, &j.AssignMonitorJobCode, jcRestoreDefault, false},
        {&j.CmdJobPending, &j.CmdJobCode, jcRefreshRow, true},
        {&j.SpcWindow1ReqPending, &j.SpcWindow1ReqCode, jcRestorePrevious, false},
        {&j.SpcWindow2ReqPending, &j.SpcWindow2ReqCode, jcInitDefaults, false},
    };
    // Each post must succeed, so every slot starts out pending.
    for (const Slot &s : jobSlots) ASSERT_TRUE(PostTableJob(*s.pending, *s.code, s.posted));

    // Picking the already current slave re-applies it and still drops the writes.
    choose(w.frm(), 1);   // re-applying counts too

    EXPECT_EQ(j.VirtualKeyPending, 0);
    EXPECT_EQ(j.BitWritePending, 0);
    EXPECT_EQ(j.BlueSliderWritePending + j.RedSliderWritePending + j.GreenSliderWritePending, 0);
    EXPECT_EQ(j.ImportPending, 0);
    for (const Slot &s : jobSlots) {
        EXPECT_EQ(*s.pending, s.kept ? 1 : 0) << s.posted;
        EXPECT_EQ(*s.code, s.kept ? s.posted : 0) << s.posted;
    }
}

TEST(SlaveConfig, SlaveWithoutUsableLibraryIsLeftWithNone) {
    AppWorld w;
    w.useFixture();
    KelApp &app = w.start();
    MainWindow &f = w.frm();
    ASSERT_EQ(app.WorkLibCount, 13);
    ASSERT_TRUE(QFile::remove(w.libPath(QStringLiteral("driveB.rrc"))));
    // The key flag is set to show that it is dropped even when the library cannot be loaded.
    app.jobs.VirtualKeyPending = 1;
    // A register of the first slave is selected and its detail shown.
    f.sgPara->grid()->setCurrentRow(1);
    ASSERT_TRUE(app.SelectRegRow(f.sgPara));
    app.tables->ShowRegDetail();
    ASSERT_FALSE(f.sgRegInfo->grid()->cell(0, 1).isEmpty());
    ASSERT_FALSE(f.redtRegInfo->toPlainText().isEmpty());
    ASSERT_FALSE(f.rzspRegInfo->caption().isEmpty());

    choose(f, 2);

    // The missing file is logged with its full path and the error icon.
    const QString line = QStringLiteral("所选从机的寄存器库文件不存在:") + w.libPath(QStringLiteral("driveB.rrc"));
    EXPECT_EQ(w.logLines().last(), line);
    EXPECT_EQ(w.logIcon(line), OperLog::kIconError);
    EXPECT_EQ(app.CurSlave.Name, QStringLiteral("驱动器B"));
    EXPECT_EQ(app.WorkLibCount, 0);
    EXPECT_EQ(app.WorkLibPath, QString());
    // Two rows: the header and one empty row.
    EXPECT_EQ(f.sgApp_RegLib->grid()->rows(), 2);
    EXPECT_EQ(f.sgApp_RegLib->grid()->cell(1, LibColAlias), QString());
    EXPECT_EQ(app.regs.CtrlWordReg, RegisterRecord());
    EXPECT_EQ(app.regs.BlueSliderReg, RegisterRecord());
    EXPECT_EQ(app.jobs.VirtualKeyPending, 0);
    for (GridView *g : {f.sgPara, f.sgRTPrj, f.sgAssignMonitor, f.sgNormalMonitor, f.sgCmd, f.sgSpcWindow1}) {
        EXPECT_EQ(g->grid()->rows(), 2) << g->objectName().toStdString();
        EXPECT_EQ(rowCells(*g->grid(), 1), QStringList(9, QString())) << g->objectName().toStdString();
    }
    EXPECT_EQ(f.sgSlaveInfo->grid()->cell(0, 2), QString());
    // Register detail, register-info grid and status pane go with the library.
    for (int r = 0; r < f.sgRegInfo->grid()->rows(); ++r) EXPECT_EQ(f.sgRegInfo->grid()->cell(r, 1), QString()) << r;
    EXPECT_EQ(f.redtRegInfo->toPlainText(), QString());
    EXPECT_EQ(f.rzspRegInfo->caption(), QString());
    // A later detail pass finds no selected register and shows nothing.
    app.tables->ShowRegDetail();   // the next pass shows nothing of it either
    EXPECT_EQ(f.redtRegInfo->toPlainText(), QString());
    // The texts of the new slave's section are in place all the same.
    EXPECT_EQ(f.sgSlaveAlarm->grid()->cell(1, 1), QStringLiteral("99"));
}

TEST(SlaveConfig, ReadOnlyLibraryCannotBeOpened) {
    AppWorld w;
    w.useFixture();
    const QString path = w.libPath(QStringLiteral("driveA.rrc"));
    // Under root, owner permissions deny nothing, so the library is swapped for a link to a kernel
    // file that refuses writes. The test is skipped when no such file exists or it opens for
    // writing.
    if (geteuid() == 0) {
        // Permissions do not bind root; a read-only kernel attribute refuses writing to everyone.
        const QString readOnly = QStringLiteral("/sys/devices/system/cpu/online");
        QFile probe(readOnly);
        if (!QFileInfo(readOnly).isFile() || probe.open(QIODevice::ReadWrite))
            GTEST_SKIP() << "no file that refuses writing to root";
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::link(readOnly, path));
    } else {
        // Otherwise the owner may only read, so the program cannot open the library for writing.
        QFile::setPermissions(path, QFileDevice::ReadOwner);
    }
    KelApp &app = w.start();
    // The line ends with the system's reason in brackets.
    const QString line = w.logLines().last();
    // The log line is the prefix and path, then the system's reason inside full-width brackets;
    // the size check requires that reason to be non-empty.
    const QString head = QStringLiteral("所选从机的寄存器库文件打开失败:") + path + QStringLiteral("（");
    EXPECT_TRUE(line.startsWith(head) && line.endsWith(QStringLiteral("）")) && line.size() > head.size() + 1)
        << line.toStdString();
    EXPECT_EQ(app.WorkLibCount, 0);
}

TEST(SlaveConfig, LibraryOpenInTheEditorIsCopiedFromItsGrid) {
    AppWorld w;
    w.useFixture();
    KelApp &app = w.start();
    MainWindow &f = w.frm();
    // The editor shows a changed copy of driveA.rrc; the file itself is not read.
    std::vector<RegisterRecord> edited = driveALibrary();
    edited[1].Alias = QStringLiteral("编辑中的速度");
    edited.push_back(reg(QStringLiteral("新增"), QStringLiteral("REG_SET"), 0x50));
    TextGrid &editor = *f.sgRegLib->grid();
    SetRegLibRowCount(editor, int(edited.size()));
    for (size_t i = 0; i < edited.size(); ++i) {
        // Index is set 0-based while grid rows start at 1, below the header.
        edited[i].Index = int32_t(i);
        ShowRegLibRow(editor, int(i) + 1, edited[i]);
    }
    app.RegLibOpen = 1;
    // The editor path differs from the slave's file by case and surrounding blanks, and still
    // counts as the same library.
    app.RegLibPath = QStringLiteral(" ") + w.libPath(QStringLiteral("DRIVEA.rrc")) + QStringLiteral(" ");
    app.RegLibCount = int32_t(edited.size());

    choose(f, 1);

    // 13 records plus the added one; WorkLibPath keeps the file's own spelling.
    EXPECT_EQ(app.WorkLibCount, 14);
    EXPECT_EQ(app.WorkLibPath, w.libPath(QStringLiteral("driveA.rrc")));
    const TextGrid &lib = *f.sgApp_RegLib->grid();
    EXPECT_EQ(lib.rows(), 15);
    EXPECT_EQ(lib.cell(2, LibColAlias), QStringLiteral("编辑中的速度"));
    EXPECT_EQ(lib.cell(14, LibColAlias), QStringLiteral("新增"));
    // The added REG_SET record 14 appears in the parameter list.
    EXPECT_EQ(listedNos(*f.sgPara->grid()), QStringList({"1", "2", "4", "9", "13", "14"}));
}

TEST(SlaveConfig, KeyRegisterIsBoundOnlyToARegisterMadeForKeys) {
    // No REG_KEY or [VKEY] row: the hidden key-register edit's number (6) falls
    // on a parameter, which must not receive key codes.
    AppWorld w;
    std::vector<RegisterRecord> lib;
    for (int i = 1; i <= 7; ++i)
        lib.push_back(reg(QStringLiteral("参数") + QString::number(i), QStringLiteral("REG_SET"), 0x10 + i, 4));
    w.writeLib(QStringLiteral("plain.rrc"), lib);
    w.writeIni(testkit::oneSlaveSettings(QStringLiteral("无按键"), QStringLiteral("plain.rrc")));
    KelApp &app = w.start();
    ASSERT_EQ(app.WorkLibCount, 7);
    EXPECT_EQ(w.frm().edtVKeyRegAddr->value(), 6);
    EXPECT_EQ(app.regs.VKeyReg, RegisterRecord()) << app.regs.VKeyReg.Alias.toStdString();
    // The other bindings by number are unchanged.
    EXPECT_EQ(app.regs.CtrlWordReg.Alias, QStringLiteral("参数1"));
}

TEST(SlaveConfig, HandWrittenTextListCountsAreCutAndLoggedOnEveryApply) {
    AppWorld w;
    // With kMaxTextLines = 1000, the alarm section is written with 1001 numbered entries.
    const int over = KelApp::kMaxTextLines + 1;
    QString section = QStringLiteral("[甲]\nErrorN=%1\n").arg(over);
    for (int k = 1; k <= over; ++k) section += QStringLiteral("Error%1=[%1]报警%1\n").arg(k);
    section += QStringLiteral("StateN=2147483647\nState1=[1]运行\n");
    w.writeIni(QStringLiteral("[从机]\n从机个数=1\n从机1=甲\n当前从机=1\n") + section);
    KelApp &app = w.start();
    MainWindow &f = w.frm();
    const QString alarmTips = QStringLiteral("从机“甲”的ErrorN%1超过1000，只读取前1000条报警信息。").arg(over);
    const QString stateTips = QStringLiteral("从机“甲”的StateN2147483647超过1000，只读取前1000条状态信息。");
    const TextGrid &alarm = *f.sgSlaveAlarm->grid();
    // 1000 kept rows plus the header and the trailing empty row give 1002.
    ASSERT_EQ(alarm.rows(), KelApp::kMaxTextLines + 2);
    EXPECT_EQ(rowCells(alarm, KelApp::kMaxTextLines), QStringList({"1000", "1000", "报警1000", ""}));
    // StateN is cut as well, but only State1 exists: header, one row and an empty row.
    EXPECT_EQ(f.sgSlaveState->grid()->rows(), 3);
    // Each cut count gets one line, alarms first, with the count as written in the file.
    EXPECT_EQ(w.logLines().filter(QStringLiteral("超过1000")), (QStringList{alarmTips, stateTips}));
    EXPECT_EQ(w.logIcon(alarmTips), OperLog::kIconTips);

    // Re-applying reads the section again and logs both lines a second time.
    app.cbbSlaveChange();
    EXPECT_EQ(w.logLines().filter(QStringLiteral("超过1000")), (QStringList{alarmTips, stateTips, alarmTips, stateTips}));
}

// The conversion saturates at the int32 range and drops fractions toward zero, e.g. "3.9" becomes
// 3 and "-3.9" becomes -3.
TEST(SlaveConfig, SettingsEditsHoldingAnyNumberAreTruncatedIntoRange) {
    AppWorld w;
    KelApp &app = w.start();
    MainWindow &f = w.frm();
    const struct {
        const char *text;
        int32_t expected;
    } cases[] = {
        {"99999999999999999999", INT32_MAX}, {"-99999999999999999999", INT32_MIN}, {"3.9", 3}, {"-3.9", -3}};
    for (const auto &c : cases) {
        for (NumEdit *e : {f.edtSlave_setRetry, f.edtSlave_setPeriod, f.edtSlave_setCtrlAddr, f.edtSlave_setCtrlLen})
            e->setText(QLatin1String(c.text));
        app.SlaveSettingsToGlobals();
        EXPECT_EQ(app.CurSlave.Retry, c.expected) << c.text;
        EXPECT_EQ(app.CurSlave.Period, c.expected) << c.text;
        EXPECT_EQ(app.CurSlave.CtrlWordAddr, c.expected) << c.text;
        EXPECT_EQ(app.CurSlave.CtrlWordLen, c.expected) << c.text;
    }
}
