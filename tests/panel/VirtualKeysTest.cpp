// Virtual keys: one press at a time, written 100 ms after the press with the
// value bytes of the key register's length, the F-key highlight, F5's
// disconnect, the special windows' progress bars armed by S1F1 and S2F1.

#include "PanelWorld.h"

#include "BoundRegs.h"
#include "Colors.h"
#include "LinkState.h"

#include <QProgressBar>

#include <atomic>
#include <QPushButton>

using namespace kel;
using namespace kel::test;

namespace {

// The Button palette role is where the highlight shows: clHighlight on the last pressed F key,
// clBtnShadow on the others.
QColor keyColor(const QPushButton *b) { return b->palette().color(QPalette::Button); }
// The Base role of the key edit is lime while a key waits to be written and returns to clWindow
// once it has been sent.
QColor editColor(const QWidget *e) { return e->palette().color(QPalette::Base); }

}  // namespace

TEST_F(PanelUnit, KeyIsWrittenOnce100MsAfterThePressAndASecondPressIsDropped) {
    link();
    frm().btnF1->click();
    EXPECT_EQ(app->jobs.VirtualKeyPending, 1);
    EXPECT_EQ(editColor(frm().edtVKeyVal), clLime);
    wait(50);
    // This press comes 50 ms after F1, while F1 is still pending.
    frm().btnF2->click();  // dropped, but the highlight moves
    EXPECT_TRUE(frm().btnF2->font().bold());
    EXPECT_EQ(keyColor(frm().btnF2), clHighlight);
    EXPECT_FALSE(frm().btnF1->font().bold());
    EXPECT_EQ(keyColor(frm().btnF1), clBtnShadow);

    // 50 + 49 = 99 ms since F1's press, one short of the 100 ms delay, so the job must not write
    // yet.
    wait(49);
    panel().JobVirtualKey();
    EXPECT_TRUE(port.writes.empty()) << "99 ms after the press";
    // At exactly 100 ms the job writes.
    wait(1);
    panel().JobVirtualKey();
    ASSERT_EQ(port.writes.size(), 1u);
    // The value is 0F, F1's code 15 as the key table below pairs them, and not F2's code 14: the
    // dropped press changed only the highlight.
    EXPECT_EQ(hexOf(port.writes[0]), hexOf(frame("01 10 00 02 00 01 02 00 0F")));
    EXPECT_EQ(app->jobs.VirtualKeyPending, 0);
    EXPECT_EQ(editColor(frm().edtVKeyVal), clWindow);
    // Even 200 ms later the job writes nothing more, so a press is a single write with no release.
    wait(200);
    panel().JobVirtualKey();
    EXPECT_EQ(port.writes.size(), 1u) << "no second write releases the key";
}

// A 1-byte register is still written as one 16-bit register, the same frame as length 2. Length 4
// sends two registers, the code followed by zero bytes.
TEST_F(PanelUnit, KeyBytesFollowTheKeyRegistersLength) {
    link();
    const struct {
        int length;
        const char *frame;  // empty: nothing is sent
    } cases[] = {
        {2, "01 10 00 02 00 01 02 00 2E"},
        {1, "01 10 00 02 00 01 02 00 2E"},
        {4, "01 10 00 02 00 02 04 00 2E 00 00"},
        {3, ""},  // no defined layout
        {0, ""},  // not bound
    };
    for (const auto &c : cases) {
        // Each round is a fresh press, because the previous round's job has already cleared the
        // pending key.
        app->regs.VKeyReg.StorageLength = c.length;
        port.writes.clear();
        frm().btnF4->click();  // code 46
        wait(100);
        panel().JobVirtualKey();
        EXPECT_EQ(app->jobs.VirtualKeyPending, 0) << c.length;
        // For lengths 3 and 0 the job still clears the pending flag but sends nothing, and the
        // edit stays lime.
        if (*c.frame) {
            ASSERT_EQ(port.writes.size(), 1u) << c.length;
            EXPECT_EQ(hexOf(port.writes[0]), hexOf(frame(c.frame)));
            EXPECT_EQ(editColor(frm().edtVKeyVal), clWindow);
        } else {
            EXPECT_TRUE(port.writes.empty()) << c.length;
            EXPECT_EQ(editColor(frm().edtVKeyVal), clLime);
        }
    }
}

TEST_F(PanelUnit, EveryKeyButtonSendsItsCode) {
    link();
    const struct {
        QPushButton *button;
        int code;
    } keys[] = {
        {frm().btnF1, 15},         {frm().btnF2, 14},      {frm().btnF3, 24},      {frm().btnF4, 46},
        {frm().btnF6, 50},         {frm().btnS1F1, 17},    {frm().btnS1F2, 18},    {frm().btnS1F3, 19},
        {frm().btnS2F1, 16},       {frm().btnS2F2, 20},    {frm().btnS2F3, 21},    {frm().btnClrAlarm, 8},
        {frm().btnSaveChange, 35}, {frm().btnFwdTest, 15}, {frm().btnRevTest, 14},
    };
    // This leaves F3's 24 in the register first, so the first check (F1, 15) sees a value written
    // by the loop itself.
    frm().btnF3->click();
    wait(100);
    panel().JobVirtualKey();
    for (const auto &k : keys) {
        // Each press is followed by 100 ms and a job run, so it is written before the next press.
        // A press made while another is pending would be dropped.
        k.button->click();
        wait(100);
        panel().JobVirtualKey();
        EXPECT_EQ(port.regs[addr::VKey], k.code) << k.button->objectName().toStdString();
    }
    // "<" and ">" leave the F-key highlight where it was (F6, the last F key).
    EXPECT_TRUE(frm().btnF6->font().bold());
    EXPECT_FALSE(frm().btnF1->font().bold());
}

TEST_F(PanelUnit, F5DisconnectsAtTheEndOfThePassThatWritesIt) {
    link();
    frm().btnF5->click();
    wait(100);
    // One pass both writes F5's frame and tears the link down: the port closes and the link button
    // shows its unlinked caption.
    pass();
    ASSERT_FALSE(port.writeFrames().empty());
    EXPECT_EQ(hexOf(port.writeFrames()[0]), hexOf(frame("01 10 00 02 00 01 02 00 31")));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(app->link.Linked, 0);
    EXPECT_EQ(frm().btnLink->text(), QStringLiteral("连 接"));
}

TEST_F(PanelUnit, S1F1ArmsTheProgressBarOnlyWithABoundProgressRegister) {
    link();
    frm().btnS1F1->click();
    // The progress register is bound here, so the press shows the bar at 0 with a maximum of 200.
    EXPECT_FALSE(frm().pbSpcProgBar1->isHidden());
    EXPECT_EQ(frm().pbSpcProgBar1->value(), 0);
    EXPECT_EQ(panel().SpcProgress1Max, 200);
    wait(100);
    // This job run writes S1F1 and clears the pending flag, so the pending count checked below
    // comes from S2F1 alone.
    panel().JobVirtualKey();

    // Unbinding the second progress register keeps S2F1's bar hidden with a maximum of 0.
    ClearRegRecord(app->regs.Prog2Reg);
    frm().btnS2F1->click();
    EXPECT_TRUE(frm().pbSpcProgBar2->isHidden());
    EXPECT_EQ(panel().SpcProgress2Max, 0);
    EXPECT_EQ(app->jobs.VirtualKeyPending, 1) << "the key is posted all the same";
}

TEST_F(PanelUnit, PressWithoutLinkConnectsFirstUnlessTheLastConnectFailed) {
    // No link exists yet, so the press connects first and then posts the key.
    frm().btnF1->click();
    EXPECT_EQ(app->link.Linked, 1);
    EXPECT_EQ(app->jobs.VirtualKeyPending, 1);

    wait(100);
    panel().JobVirtualKey();
    app->RequestDisconnect();
    // The last connect is marked as failed, so the next press must not try to connect.
    app->link.HandshakeFailed = 1;
    // The writes are cleared so the check below sees only what the F2 press caused.
    port.writes.clear();
    frm().btnF2->click();
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(app->jobs.VirtualKeyPending, 0);
    // Nothing is posted or sent, yet the highlight still moves to F2.
    EXPECT_TRUE(frm().btnF2->font().bold());
}

TEST_F(PanelUnit, PendingPanelWritesAreNotCarriedOverToALaterLink) {
    link();
    frm().btnF1->click();
    app->jobs.BitWritePending = 1;
    app->jobs.BitWriteKind = 3;
    app->jobs.BitWriteNumber = 1;
    app->jobs.BitWriteValue = 255;
    app->link.LinkLost = 1;  // e.g. the 20th failure in this pass
    // A lost link makes the pass close the port and drop both the pending key and the pending bit
    // write.
    pass();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(app->jobs.VirtualKeyPending, 0);
    EXPECT_EQ(app->jobs.BitWritePending, 0);

    // On a new link, a full second and a pass later nothing is written, so neither pending write
    // survived the lost link.
    link();
    wait(1000);
    pass();
    EXPECT_TRUE(port.writeFrames().empty());
}

TEST_F(PanelUnit, HiddenKeyEditSendsTheWindowsKeyCode) {
    const struct {
        int qtKey;
        int code;
    } keys[] = {{Qt::Key_A, 65},    {Qt::Key_7, 55},      {Qt::Key_F1, 112},   {Qt::Key_Return, 13},
                {Qt::Key_Left, 37}, {Qt::Key_Delete, 46}, {Qt::Key_Launch0, 0}};
    // Keys with no code here, such as Key_Launch0, map to 0.
    for (const auto &k : keys) EXPECT_EQ(PanelJobs::VirtualKeyCode(k.qtKey), k.code) << k.qtKey;

    panel().edtVKeyValKeyDown(Qt::Key_A);  // connects first, with the window locked
    EXPECT_EQ(app->link.Linked, 1);
    // After connecting, the link button is enabled again.
    EXPECT_TRUE(frm().btnLink->isEnabled());
    wait(100);
    panel().JobVirtualKey();
    EXPECT_EQ(port.regs[addr::VKey], 65);
}

// ------------------------------------------------------------ end to end

TEST_F(PanelDrive, KeyPressReachesTheDrive100MsLater) {
    app->btnLinkClick();
    ASSERT_EQ(app->link.Linked, 1);
    run(50);
    // The counter is atomic because it is written inside the drive's monitor callback and read by
    // the test.
    std::atomic<int64_t> writtenAt{0};
    // This is the same F1 frame as in the unit test, with the CRC appended by the simulator.
    const QByteArray want = drivesim::withCrc(QByteArray::fromHex("01100002000102000F"));
    drive.setMonitor([&](const QByteArray &request, const QByteArray &) {
        if (request == want) writtenAt = SystemClock().counter();
    });
    const int64_t pressedAt = clock.counter();
    frm().btnF1->click();
    // The drive reports the frame after it has answered it: wait for both.
    ASSERT_TRUE(runUntil([&] { return drive.reg(addr::VKey) == 15 && writtenAt != 0; }, 20000));
    // The monitor is removed before the lambda's captured locals go out of scope.
    drive.setMonitor(nullptr);
    ASSERT_NE(writtenAt, 0);
    // The counters are compared in units where 100 ms is 100 000 000, that is, nanoseconds.
    EXPECT_GE(writtenAt.load() - pressedAt, int64_t(100) * 1000000);
    EXPECT_EQ(frm().edtVKeyVal->palette().color(QPalette::Base), clWindow);
}
