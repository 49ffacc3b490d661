// Special-function windows: lists and progress while shown, the windows'
// own requests on every pass, window 2's slider writes; panel bindings,
// slider moves and the digital boxes' coil writes.

#include "PanelWorld.h"

#include "BoundRegs.h"
#include "Dispatcher.h"
#include "LinkState.h"
#include "Tables.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace kel;
using namespace kel::test;

namespace {

// Fixture that links and then shows special-function page 1, which turns on that window's watch
// flag. Row 1 of the window's list is bound to No.18, which sits at address 0x42.
class SpcWindow : public PanelUnit {
protected:
    void SetUp() override {
        PanelUnit::SetUp();
        link();
        frm().pgcView->setActivePage(frm().tsSpcWindow1);
        ASSERT_EQ(app->jobs.SpcWindow1WatchOn, 1);
        ASSERT_EQ(frm().sgSpcWindow1->grid()->cell(1, 1), QString::number(NoSpc1));
    }
    // Sets progress register 0x40, moves the fake clock on 25 ms and then runs window 1's job
    // once.
    void run1(int progress) {
        port.regs[addr::Prog1] = uint16_t(progress);
        wait(25);
        panel().JobSpcWindow1();
    }
};

// QTest sends a real key event, which is the Enter that the binding and limit edits react to.
void pressEnter(QWidget *w) { QTest::keyClick(w, Qt::Key_Return); }

}  // namespace

TEST_F(SpcWindow, ProgressFollowsTheProgressRegisterOnlyWhenItChanges) {
    port.regs[addr::Spc1] = 100;
    frm().btnS1F1->click();
    // The maximum of 200 is the library's upper bound for the register at 0x40.
    ASSERT_EQ(panel().SpcProgress1Max, 200);
    StatusPane *pane = frm().rzspSpcProgBar1Val;
    QProgressBar *bar = frm().pbSpcProgBar1;
    // Each step gives a progress value, the expected pane caption and the expected bar percent,
    // where percent is value·100/200, so 50 gives 25 and 200 gives 100. A value of 0 leaves the
    // caption empty. The third step repeats 50 after the caption was overwritten with "x", and the
    // "x" must stay because an unchanged value is not shown again.
    const struct {
        int value;
        QString pane;
        int percent;
    } steps[] = {{0, QString(), 0},
                 {50, QStringLiteral("50"), 25},
                 {50, QStringLiteral("x"), 25},
                 {200, QStringLiteral("200"), 100}};
    for (const auto &s : steps) {
        if (s.pane == QLatin1String("x")) pane->setCaption(QStringLiteral("x"));  // must stay
        port.writes.clear();
        run1(s.value);
        EXPECT_EQ(pane->caption(), s.pane) << s.value;
        EXPECT_EQ(bar->value(), s.percent) << s.value;
        // Writes are cleared before each step, and the list row at 0x42 is read once per run
        // whether or not the progress changed.
        EXPECT_EQ(port.readsOf(addr::Spc1), 1) << "the list is refreshed on every run";
    }
    EXPECT_EQ(app->regs.Prog1Reg.Value, 200);
    EXPECT_EQ(app->regs.Prog1Reg.ValueHex, QStringLiteral("00C8"));
    // Column 3 of row 1 shows 100, the value preset at 0x42.
    EXPECT_EQ(frm().sgSpcWindow1->grid()->cell(1, 3), QStringLiteral("100"));

    // A value beyond the maximum, and a huge one, keep the bar within 0..100.
    run1(60000);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(pane->caption(), QStringLiteral("60000"));
    panel().SetSpcProgress1(2000000000);
    EXPECT_EQ(bar->value(), 100);
}

TEST_F(SpcWindow, UnboundProgressIsNotReadAndAHiddenWindowIsNotRefreshed) {
    // With the progress register unbound, the job skips reading 0x40 but still reads the list at
    // 0x42.
    ClearRegRecord(app->regs.Prog1Reg);
    run1(10);
    EXPECT_EQ(port.readsOf(addr::Prog1), 0);
    EXPECT_EQ(port.readsOf(addr::Spc1), 1);

    // Another page shown: nothing is read, but a pending request still runs.
    frm().pgcView->setActivePage(frm().tsPara);
    // With another page shown no list read happens, but the pending jcModify still writes the
    // edit's 123 (0x7B) to the selected row at 0x42 with function 16.
    frm().sgSpcWindow1->setCurrentRow(1);
    frm().edtParaSetVal->setText(QStringLiteral("123"));
    app->jobs.SpcWindow1ReqPending = 1;
    app->jobs.SpcWindow1ReqCode = jcModify;
    port.writes.clear();
    run1(10);
    EXPECT_EQ(port.readsOf(addr::Spc1), 0);
    ASSERT_EQ(port.writeFrames().size(), 1u);
    EXPECT_EQ(hexOf(port.writeFrames()[0]), hexOf(frame("01 10 00 42 00 01 02 00 7B")));
    EXPECT_EQ(app->jobs.SpcWindow1ReqPending, 0);

    // Any other code is cleared without action.
    app->jobs.SpcWindow1ReqPending = 1;
    // Any other pending code, jcRefreshAll here, is dropped: nothing is sent, and both the pending
    // flag and the code go back to 0.
    app->jobs.SpcWindow1ReqCode = jcRefreshAll;
    port.writes.clear();
    panel().JobSpcWindow1();
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(app->jobs.SpcWindow1ReqPending, 0);
    EXPECT_EQ(app->jobs.SpcWindow1ReqCode, 0);
}

TEST_F(SpcWindow, Window2SendsTheSlidersPendingWritesAfterItsRequest) {
    // The blue slider's 1500 goes out as 0x05DC to 0x60. The green slider's 4000 is outside its
    // 0..100 range, so it sends no frame, logs the range message and still clears its flag.
    frm().edtBSld->setValue(1500);
    frm().edtGSld->setValue(4000);  // beyond the green slider's 0..100
    app->jobs.BlueSliderWritePending = 1;
    app->jobs.GreenSliderWritePending = 1;
    panel().JobSpcWindow2();
    ASSERT_EQ(port.writeFrames().size(), 1u);
    EXPECT_EQ(hexOf(port.writeFrames()[0]), hexOf(frame("01 10 00 60 00 01 02 05 DC")));
    EXPECT_EQ(app->jobs.BlueSliderWritePending, 0);
    EXPECT_EQ(app->jobs.GreenSliderWritePending, 0) << "a refused write is not retried";
    EXPECT_TRUE(log().last().endsWith(QStringLiteral("：参数值超出设置范围！")));
}

TEST_F(SpcWindow, AFailedProgressReadThatLosesTheLinkLeavesTheWritesPending) {
    frm().pgcView->setActivePage(frm().tsSpcWindow2);
    port.silent.insert(addr::Prog2);
    // The count starts at 19 and 0x41 is silent, so the job's one unanswered progress read ends
    // with LinkLost set.
    app->link.CommFailCount = 19;
    app->jobs.SpcWindow2ReqPending = 1;
    app->jobs.SpcWindow2ReqCode = jcModify;
    app->jobs.RedSliderWritePending = 1;
    wait(40);
    panel().JobSpcWindow2();
    EXPECT_EQ(app->link.LinkLost, 1);
    // The job stops after the failed read, so the request and the slider write stay pending until
    // the next pass drops them with the link.
    EXPECT_EQ(app->jobs.SpcWindow2ReqPending, 1);
    EXPECT_EQ(app->jobs.RedSliderWritePending, 1);
    EXPECT_TRUE(port.writeFrames().empty());
    // ... and the clean-up of the pass drops them with the link.
    pass();
    EXPECT_EQ(app->jobs.SpcWindow2ReqPending, 0);
    EXPECT_EQ(app->jobs.RedSliderWritePending, 0);
}

TEST_F(SpcWindow, ListClickSelectsTheRegisterAndConnectsFirst) {
    frm().sgSpcWindow1->setCurrentRow(1);
    // While linked, a click on a list row makes it the watch target.
    emit frm().sgSpcWindow1->click();
    EXPECT_EQ(app->tables->EditTarget, etSpcWindow1Watch);

    app->RequestDisconnect();
    pass();
    // After a disconnect, a click connects first; the target is etSpcWindow1 because it is chosen
    // before the link comes up.
    emit frm().sgSpcWindow1->click();
    EXPECT_EQ(app->link.Linked, 1);
    EXPECT_TRUE(frm().sgSpcWindow1->isEnabled());
    EXPECT_EQ(app->tables->EditTarget, etSpcWindow1);  // selected before the link came up
}

// ------------------------------------------------------------ bindings

TEST_F(PanelUnit, EnterInABindingEditRebindsItsDisplay) {
    link();
    port.regs[addr::Speed] = 7;
    wait(100);
    // A refresh reads the bound display registers: blue shows the 7 at 0x10 and the library unit
    // rpm.
    panel().JobRefreshDisplays();
    ASSERT_EQ(frm().ssiBlue->text(), QStringLiteral("7"));
    EXPECT_EQ(frm().lblBlueSegm->text(), QStringLiteral("rpm"));

    // Binding number 0 clears the binding, giving storage length 0 and an empty unit. The next
    // refresh then skips 0x10, so the display keeps 7.
    frm().edtBlueSegm->setText(QStringLiteral("0"));
    pressEnter(frm().edtBlueSegm);
    EXPECT_EQ(app->regs.BlueSegmReg.StorageLength, 0);
    EXPECT_EQ(frm().lblBlueSegm->text(), QString());
    port.regs[addr::Speed] = 8;
    port.writes.clear();
    wait(100);
    panel().JobRefreshDisplays();
    EXPECT_EQ(frm().ssiBlue->text(), QStringLiteral("7"));
    EXPECT_EQ(port.readsOf(addr::Speed), 0);

    // Binding gauge 1 to No.10 points it at 0x14 and shows that register's unit.
    frm().edtAnalogOut1->setText(QString::number(NoTemp));
    pressEnter(frm().edtAnalogOut1);
    EXPECT_EQ(app->regs.AnalogOut1Reg.VirtualAddress, addr::Temp);
    EXPECT_EQ(frm().lblAnalogOut1->text(), QStringLiteral("℃"));
}

TEST_F(PanelUnit, EnterInASliderLimitEditRebindsTheSlider) {
    // Enter in the min edit rebinds the red slider from all three edits, giving 0x43 and -10..20.
    // The unit label stays at the settings' rpm until Enter in the address edit shows Hz.
    frm().edtRSliderAddr->setText(QString::number(NoSpc2));  // no Enter here
    frm().edtRSliderMin->setText(QStringLiteral("-10"));
    frm().edtRSliderMax->setText(QStringLiteral("20"));
    pressEnter(frm().edtRSliderMin);
    EXPECT_EQ(app->regs.RedSliderReg.VirtualAddress, addr::Spc2);
    EXPECT_EQ(app->regs.RedSliderReg.Min, -10);
    EXPECT_EQ(app->regs.RedSliderReg.Max, 20);
    EXPECT_EQ(frm().isldR->positionMin(), -10);
    EXPECT_EQ(frm().isldR->positionMax(), 20);
    EXPECT_EQ(frm().lblRSld->text(), QStringLiteral("rpm")) << "only the address edit sets the unit";

    pressEnter(frm().edtRSliderAddr);
    EXPECT_EQ(frm().lblRSld->text(), QStringLiteral("Hz"));
}

TEST_F(PanelUnit, SliderMovesByTheUserBecomeOneWriteOfTheLatestValue) {
    link();
    // The window is shown and activated so that the slider can take focus; only moves made with
    // focus count as the user's.
    frm().show();
    frm().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frm()));
    frm().pgcOper->setActivePage(frm().tsCmd);
    ValueSlider *g = frm().isldG;  // 0 .. 100
    g->setFocus();
    ASSERT_TRUE(g->hasFocus());
    // Three moves leave one pending flag, and the job sends a single write of the last value, 40
    // (0x28), to 0x60.
    for (int v : {10, 20, 40}) g->setValue(v);  // a drag from 10 to 40 in three steps
    EXPECT_EQ(frm().edtGSld->value(), 40);
    EXPECT_EQ(frm().edtParaSetVal->value(), 40);
    EXPECT_EQ(app->jobs.GreenSliderWritePending, 1);
    panel().JobSpcWindow2();
    ASSERT_EQ(port.writeFrames().size(), 1u);
    EXPECT_EQ(hexOf(port.writeFrames()[0]), hexOf(frame("01 10 00 60 00 01 02 00 28")));

    // A move without the focus only updates the value edit.
    frm().btnLink->setFocus();
    // Without focus, the move updates the edit but queues nothing.
    g->setValue(50);
    EXPECT_EQ(frm().edtGSld->value(), 50);
    EXPECT_EQ(app->jobs.GreenSliderWritePending, 0);
}

TEST_F(PanelUnit, DigitalBoxClicksBecomeCoilWrites) {
    link();
    // A first tick and job run set coil 0; clearing the writes afterwards leaves only the next two
    // to count.
    frm().chbX01->setChecked(true);
    wait(11);
    panel().JobBitWrite();
    port.writes.clear();
    const struct {
        QCheckBox *box;
        bool tick;
        const char *frame;
    } clicks[] = {{frm().chbY03, true, "01 05 00 22 FF 00"}, {frm().chbX01, false, "01 05 00 00 00 00"}};
    for (const auto &c : clicks) {
        c.box->setChecked(c.tick);
        wait(11);
        panel().JobBitWrite();
    }
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(hexOf(port.writes[0]), hexOf(frame(clicks[0].frame)));
    EXPECT_EQ(hexOf(port.writes[1]), hexOf(frame(clicks[1].frame)));

    // A second click before the job has run is dropped.
    frm().chbY01->setChecked(true);
    // Y01's click is queued as number 1. Y02's click comes before any job run, so it is dropped:
    // the number stays 1 and the box stays ticked.
    frm().chbY02->setChecked(true);
    EXPECT_EQ(app->jobs.BitWriteNumber, 1);
    EXPECT_TRUE(frm().chbY02->isChecked()) << "the box keeps its tick";
}

// ------------------------------------------------------------ end to end

TEST_F(PanelDrive, SpecialWindowBoxAndSliderReachTheDrive) {
    drive.setReg(addr::Prog1, 50);
    app->btnLinkClick();
    ASSERT_EQ(app->link.Linked, 1);
    frm().rzbtnSpcFunc1->click();
    ASSERT_EQ(frm().pgcView->activePage(), frm().tsSpcWindow1);
    frm().btnS1F1->click();
    // The button ends as virtual key 17 in 0x02. Each wait lasts at most 20 s of real passes, and
    // the bar's 25 comes from 50 of 200.
    ASSERT_TRUE(runUntil([&] { return drive.reg(addr::VKey) == 17; }, 20000));
    ASSERT_TRUE(runUntil([&] { return frm().pbSpcProgBar1->value() == 25; }, 20000));
    EXPECT_EQ(frm().rzspSpcProgBar1Val->caption(), QStringLiteral("50"));
    EXPECT_EQ(frm().sgSpcWindow1->grid()->cell(1, 3), QStringLiteral("100"));

    frm().chbY03->setChecked(true);
    // Ticking Y03 must set coil 34 on the drive.
    ASSERT_TRUE(runUntil([&] { return drive.coil(34); }, 20000));

    frm().edtBSld->setValue(-1200);
    app->jobs.BlueSliderWritePending = 1;
    // -1200 reaches 0x60 as its 16-bit two's complement, 65536 - 1200 = 64336 (0xFB50).
    ASSERT_TRUE(runUntil([&] { return drive.reg(addr::Slider) == uint16_t(-1200); }, 20000));
}
