// The panel refresh jobs: periods, displays, gauges, digital boxes and LEDs,
// the alarm, state and link panes, the current-row refresh, the watch lists
// and their boxes, the single-coil write; and the same panel against the
// simulated drive.

#include "PanelWorld.h"

#include "BoundRegs.h"
#include "Colors.h"
#include "Dispatcher.h"
#include "LinkState.h"
#include "Tables.h"

#include <QCheckBox>

#include <cstring>

using namespace kel;
using namespace kel::test;

namespace {

QColor fill(const QWidget *w) { return PanelJobs::fillOf(w); }

}  // namespace

TEST_F(PanelUnit, EachJobWorksOnceItsPeriodHasElapsedAndRenewsItsStampFirst) {
    link();
    app->CurSlave.Period = -200;  // the current-row refresh takes its absolute value
    const struct {
        void (PanelJobs::*job)();
        int slot;
        int period;
    } jobs[] = {
        {&PanelJobs::JobOnlineCheck, StampOnlineCheck, 500},
        {&PanelJobs::JobRefreshAlarm, StampRefreshAlarm, 400},
        {&PanelJobs::JobRefreshState, StampRefreshState, 200},
        {&PanelJobs::JobRefreshDisplays, StampRefreshDisplays, 100},
        {&PanelJobs::JobRefreshOutputs, StampRefreshOutputs, 55},
        {&PanelJobs::JobBitWrite, StampBitWrite, 11},
        {&PanelJobs::JobRefreshCurrentRow, StampRefreshCurrentRow, 200},
        {&PanelJobs::JobAssignMonitorWatch, StampAssignMonitorWatch, 5},
        {&PanelJobs::JobNormalStateWatch, StampNormalStateWatch, 5},
        {&PanelJobs::JobRTPrjWatch, StampRTPrjWatch, 5},
    };
    auto &stamps = app->dispatcher.JobStamps;
    for (const auto &j : jobs) {
        const int64_t start = clock.now;
        stamps[size_t(j.slot)] = start;
        wait(j.period - 1);
        (panel().*j.job)();
        EXPECT_EQ(stamps[size_t(j.slot)], start) << "slot " << j.slot;
        wait(1);
        (panel().*j.job)();
        EXPECT_EQ(stamps[size_t(j.slot)], clock.now) << "slot " << j.slot;
    }
    // A lost link: the stamp is renewed, nothing is read.
    app->link.LinkLost = 1;
    port.writes.clear();
    wait(100);
    panel().JobRefreshDisplays();
    EXPECT_EQ(stamps[StampRefreshDisplays], clock.now);
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(PanelUnit, DisplaysAndGaugesShowTheirBoundRegisters) {
    link();
    port.regs[addr::Speed] = 0xFFF4;       // -12, signed
    port.set32(addr::Count, 3000000000u);  // an unsigned 32-bit count
    port.setFloat(addr::Temp, 36.5f);
    port.regs[addr::Out1] = 40;
    port.regs[addr::Out2] = 0xFFF9;  // -7
    wait(1000);
    panel().JobRefreshDisplays();
    panel().JobRefreshOutputs();

    EXPECT_EQ(frm().ssiBlue->text(), QStringLiteral("-12"));
    EXPECT_EQ(frm().ssiBlue->digitCount(), 6);
    EXPECT_EQ(app->regs.BlueSegmReg.Value, -12);
    EXPECT_EQ(app->regs.BlueSegmReg.ValueHex, QStringLiteral("FFF4"));
    EXPECT_EQ(frm().ssiRed->text(), QStringLiteral("3000000000")) << "drawn in full, not held at a limit";
    EXPECT_EQ(frm().ssiRed->digitCount(), 10);
    EXPECT_EQ(app->regs.RedSegmReg.Value, 3000000000.0);
    EXPECT_EQ(frm().ssaGreen->text(), QStringLiteral("36.5"));
    EXPECT_EQ(app->regs.GreenSegmReg.Value, 36.5);

    // Each gauge spans its register's limits and shows the value as text.
    const struct {
        AnalogGauge *gauge;
        double min, max;
        QString text;
        QStringList scale;
    } gauges[] = {{frm().aoAnalogOut1, 0, 100, "40", {"100", "50", "0"}},
                  {frm().aoAnalogOut2, -100, 100, "-7", {"100", "0", "-100"}}};
    for (const auto &g : gauges) {
        EXPECT_EQ(g.gauge->minimum(), g.min);
        EXPECT_EQ(g.gauge->maximum(), g.max);
        EXPECT_EQ(g.gauge->valueText(), g.text);
        EXPECT_EQ(g.gauge->scaleLabels(), g.scale);
    }
    // A register without limits: the range follows the value.
    app->regs.AnalogOut1Reg.Min = app->regs.AnalogOut1Reg.Max = 0;
    port.regs[addr::Out1] = 1234;
    wait(55);
    panel().JobRefreshOutputs();
    EXPECT_TRUE(frm().aoAnalogOut1->followsValue());
    EXPECT_EQ(frm().aoAnalogOut1->maximum(), 2000);
    EXPECT_EQ(frm().aoAnalogOut1->valueText(), QStringLiteral("1234"));

    // A hidden display and an unbound one are not read and keep their value.
    frm().ssiRed->hide();
    ClearRegRecord(app->regs.BlueSegmReg);
    port.regs[addr::Speed] = 5;
    port.writes.clear();
    wait(100);
    panel().JobRefreshDisplays();
    EXPECT_EQ(port.readsOf(addr::Count), 0);
    EXPECT_EQ(port.readsOf(addr::Speed), 0);
    EXPECT_EQ(frm().ssiBlue->text(), QStringLiteral("-12"));
    EXPECT_EQ(frm().ssiRed->text(), QStringLiteral("3000000000"));
}

// Inside the heartbeat a changed value waits for the quiet check after the
// pass's last reply without holding the window: the pass asks the line for no
// wait, the panel sends nothing until the check time has passed, and the value
// is shown by the first pass after it; bytes behind that reply drop it.
// A pass's values wait for the next pass, which looks at the line first:
// nothing waits on a healthy line, and bytes found behind the pass void its
// values before they are shown.
TEST_F(PanelUnit, ValuesAreShownByTheNextPassUnlessTheLineGaveEvidence) {
    link();
    auto pass = [this] {
        wait(100);   // every display is due
        app->dispatcher.tmrHeartbeatTimer();
        app->frm->tmrHeartbeat->stop();
    };
    pass();
    port.quietWaits.clear();
    const QString dropped = QStringLiteral("面板刷新：应答与请求错位，读到的值已作废，未显示！");
    struct Case {
        const char *what;
        uint16_t speed;
        QByteArray behind;   // bytes that come behind the pass's last reply
        const char *shown;
        bool healthy;
    } cases[] = {
        {"a silent line", 37, {}, "37", true},
        {"a reply sent twice", 38, QByteArray::fromHex("0103020026f9"), "37", false},
        {"a silent line again", 39, {}, "39", false},
    };
    for (const Case &c : cases) {
        port.regs[addr::Speed] = c.speed;
        port.clockMs += 1000;
        pass();
        EXPECT_NE(frm().ssiBlue->text(), QString::number(c.speed)) << c.what << ": shown before the line was looked at";
        if (c.healthy) {
            EXPECT_TRUE(port.quietWaits.empty()) << c.what << ": the pass waited for the line";
        }
        port.pending = c.behind;
        port.clockMs += 1000;
        const qsizetype lines = log().size();
        pass();
        EXPECT_EQ(frm().ssiBlue->text(), QString::fromLatin1(c.shown)) << c.what;
        EXPECT_EQ(log().mid(lines).contains(dropped), !c.behind.isEmpty()) << c.what;
        if (c.healthy) {
            EXPECT_TRUE(port.quietWaits.empty()) << c.what << ": the pass waited for the line";
        }
        port.quietWaits.clear();
    }
}

// Every 32-bit value with its sign and every float text reaches the display
// whole; a short value after a long one is not padded with the old digits.
TEST_F(PanelUnit, DisplaysDrawEveryValueTheDriveGives) {
    link();
    app->regs.RedSegmReg.WatchMode = QStringLiteral("_REG_SEE");   // a signed 32-bit register
    const struct {
        uint32_t raw;
        const char *text;
    } ints[] = {{0x7FFFFFFFu, "2147483647"}, {0x80000000u, "-2147483648"}, {0xFFFFFFFFu, "-1"},
                {0xFFF0BDC0u, "-1000000"},   {1234567u, "1234567"},         {7u, "7"}};
    for (const auto &c : ints) {
        port.set32(addr::Count, c.raw);
        wait(100);
        panel().JobRefreshDisplays();
        EXPECT_EQ(frm().ssiRed->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(frm().ssiRed->digitCount(), std::max(6, int(std::strlen(c.text))));
        EXPECT_EQ(frm().ssiRed->value(), QString::fromLatin1(c.text).toDouble());
    }
    const struct {
        float f;
        const char *text;
    } floats[] = {{-273.15f, "-273.149993896484"}, {1.5e20f, "1.50000003006132E20"}, {0.25f, "0.25"}, {-1e-6f, "-9.99999997475243E-7"}};
    for (const auto &c : floats) {
        port.setFloat(addr::Temp, c.f);
        wait(100);
        panel().JobRefreshDisplays();
        EXPECT_EQ(frm().ssaGreen->text(), QString::fromLatin1(c.text));
        EXPECT_FALSE(frm().ssaGreen->checkOverflow(frm().ssaGreen->value()));
    }
}

TEST_F(PanelUnit, DigitalBitsColourTheBoxesAndSwitchTheLeds) {
    link();
    const struct {
        uint32_t outputs;
        uint16_t inputs;
        std::vector<int> limeY;  // box numbers
        std::vector<int> limeX;
        std::vector<bool> leds;  // green, yellow, red, pink, blue
    } cases[] = {
        {(1u << 0) | (1u << 9) | (0x1Fu << 20), 1u << 14, {1, 10}, {15}, {true, true, true, true, true}},
        {(1u << 20) | (1u << 23), 0x0003, {}, {1, 2}, {true, false, false, true, false}},
    };
    frm().chbY[0]->setChecked(true);
    for (const auto &c : cases) {
        port.set32(addr::Dost, c.outputs);
        port.regs[addr::Dist] = c.inputs;
        wait(1000);
        panel().JobRefreshDisplays();
        panel().JobRefreshOutputs();
        for (int n = 1; n <= 10; ++n) {
            const bool lime = std::count(c.limeY.begin(), c.limeY.end(), n) > 0;
            EXPECT_EQ(fill(frm().chbY[size_t(n - 1)]), lime ? clLime : clBtnFace) << "Y box " << n;
        }
        for (int n = 1; n <= 15; ++n) {
            const bool lime = std::count(c.limeX.begin(), c.limeX.end(), n) > 0;
            EXPECT_EQ(fill(frm().chbX[size_t(n - 1)]), lime ? clLime : clBtnFace) << "X box " << n;
        }
        const Led *leds[] = {frm().ledGreen, frm().ledYellow, frm().ledRed, frm().ledPink, frm().ledBlue};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(leds[i]->isActive(), c.leds[size_t(i)]) << "LED " << i;
        EXPECT_EQ(app->regs.DostReg.Value, double(c.outputs));
    }
    EXPECT_TRUE(frm().chbY[0]->isChecked()) << "the tick is the user's";
}

TEST_F(PanelUnit, AlarmCodesMarkTheirRowsAndDriveThePane) {
    link();
    TextGrid &alarms = *frm().sgSlaveAlarm->grid();
    ASSERT_EQ(alarms.cell(1, 1), QStringLiteral("5"));
    ASSERT_EQ(alarms.cell(2, 1), QStringLiteral("7"));
    const struct {
        uint16_t code;
        bool blinking;
        QString caption;
        QStringList marks;  // column 3 of rows 1..3
    } steps[] = {
        {0, false, QString(), {"", "", ""}},
        {5, true, QStringLiteral("过流"), {"报警", "", ""}},
        {7, true, QStringLiteral("过压"), {"报警", "报警", ""}},
        {9, true, QStringLiteral("过压"), {"报警", "报警", ""}},  // no row: the caption stays
        {0, false, QString(), {"", "", ""}},
    };
    StatusPane *pane = frm().stpnSlaveAlarm;
    for (const auto &s : steps) {
        port.regs[addr::Alarm] = s.code;
        wait(400);
        panel().JobRefreshAlarm();
        EXPECT_EQ(pane->blinking(), s.blinking) << "code " << s.code;
        EXPECT_EQ(pane->caption(), s.caption) << "code " << s.code;
        if (s.code != 0) {
            EXPECT_EQ(pane->fillColor(), clRed);
        }
        for (int r = 1; r <= 3; ++r) EXPECT_EQ(alarms.cell(r, 3), s.marks[r - 1]) << "code " << s.code << " row " << r;
        EXPECT_EQ(app->regs.AlarmListReg.Value, s.code);
    }
    EXPECT_EQ(pane->fillColor(), clBtnFace);
    EXPECT_EQ(alarms.cell(0, 3), QStringLiteral("是否报警"));

    // A failed read changes nothing.
    port.regs[addr::Alarm] = 5;
    wait(400);
    panel().JobRefreshAlarm();
    port.silent.insert(addr::Alarm);
    wait(400);
    panel().JobRefreshAlarm();
    EXPECT_EQ(pane->caption(), QStringLiteral("过流"));
    EXPECT_EQ(app->regs.AlarmListReg.Value, 5);
}

TEST_F(PanelUnit, StateCodesMatchAsTheDriveWritesThem) {
    link();
    StatusPane *pane = frm().stpnSlaveState;
    const struct {
        uint16_t code;
        QString caption;
    } steps[] = {
        {3, QString()},  // the list's row reads 03
        {1, QStringLiteral("[1]运行")},
        {3, QStringLiteral("[1]运行")},  // no match: the pane keeps its text
    };
    for (const auto &s : steps) {
        port.regs[addr::State] = s.code;
        wait(200);
        panel().JobRefreshState();
        EXPECT_EQ(pane->caption(), s.caption) << "code " << s.code;
        EXPECT_EQ(app->regs.StateListReg.Value, s.code);
    }
}

TEST_F(PanelUnit, PowerDownSaveStateColoursItsBoxOnly) {
    link();
    QCheckBox *box = frm().chkPara_SaveToEEPROM;
    for (uint16_t v : {1, 0, 2}) {
        port.regs[addr::Eeprom] = v;
        wait(400);
        panel().JobRefreshAlarm();
        EXPECT_EQ(fill(box), v ? clLime : clBtnFace) << v;
        EXPECT_FALSE(box->isChecked());
    }
    EXPECT_TRUE(port.writeFrames().empty());
}

TEST_F(PanelUnit, OnlineCheckCountsSecondsAndBlinksRedAfterAnError) {
    link();
    app->log.ErrorBlinkCount = 3;
    const QColor want[] = {clRed, clBtnFace, clRed, clBtnFace, clRed, clBtnFace, clLime, clBtnFace, clLime};
    StatusPane *pane = frm().stpnLinkTime;
    for (int tick = 1; tick <= 9; ++tick) {
        wait(500);
        panel().JobOnlineCheck();
        EXPECT_EQ(app->link.OnlineTicks, tick);
        EXPECT_EQ(pane->fillColor(), want[tick - 1]) << "tick " << tick;
        const QString seconds = QString::number(tick >> 1);
        EXPECT_EQ(pane->caption(), QStringLiteral("[在线] ") + QString(6 - seconds.size(), QLatin1Char(' ')) + seconds);
    }
    EXPECT_EQ(app->log.ErrorBlinkCount, 0);
    EXPECT_EQ(port.readsOf(addr::Ctrl), 9);

    // A drive that does not answer: one failure per check, no tick.
    port.silent.insert(addr::Ctrl);
    port.writes.clear();
    const int before = app->link.CommFailCount;
    wait(500);
    panel().JobOnlineCheck();
    EXPECT_EQ(app->link.CommFailCount, before + 1);
    EXPECT_EQ(app->link.OnlineTicks, 9);
    EXPECT_EQ(port.readsOf(addr::Ctrl), 4) << "three retries";
}

TEST_F(PanelUnit, CurrentRowOfTheShownListsIsRefreshed) {
    link();
    app->CurSlave.Period = -200;
    frm().sgPara->setCurrentRow(1);   // 增益 @0x20
    frm().sgRTPrj->setCurrentRow(1);  // the control word @0x00
    frm().pgcOper->setActivePage(frm().tsRegInfo);
    const struct {
        QWidget *view;
        uint8_t stateWatch;
        int paramReads;
        int ctrlReads;
    } cases[] = {
        {frm().tsPara, 0, 1, 0},
        {frm().tsRTPrj, 0, 0, 1},
        {frm().tsRTPrj, 1, 0, 0},  // the watch keeps that list current
    };
    port.regs[addr::Param] = 33;
    for (const auto &c : cases) {
        frm().pgcView->setActivePage(c.view);
        app->jobs.RTPrjWatchOn = c.stateWatch;
        port.writes.clear();
        wait(200);
        panel().JobRefreshCurrentRow();
        EXPECT_EQ(port.readsOf(addr::Param), c.paramReads);
        EXPECT_EQ(port.readsOf(addr::Ctrl), c.ctrlReads);
    }
    EXPECT_EQ(frm().sgPara->grid()->cell(1, 3), QStringLiteral("33"));
}

TEST_F(PanelUnit, WatchBoxStartsAndStopsTheWatchAndTheJobBlinks) {
    link();
    QCheckBox *box = frm().chbAssignMonitor_MultiWatch;
    frm().pgcOper->setActivePage(frm().tsAssignMonitor);
    box->setChecked(true);
    EXPECT_EQ(app->jobs.AssignMonitorWatchOn, 1);
    EXPECT_EQ(log().last(), QStringLiteral("开始[常用参数]的监听"));

    // Four runs lime, seven face, again and again; every run reads the list.
    std::vector<bool> lime;
    port.writes.clear();
    for (int i = 0; i < 12; ++i) {
        wait(5);
        panel().JobAssignMonitorWatch();
        lime.push_back(fill(box) == clLime);
    }
    EXPECT_EQ(lime, (std::vector<bool>{true, true, true, true, false, false, false, false, false, false, false, true}));
    EXPECT_EQ(port.readsOf(addr::Param), 12);

    // Another page shown: nothing is read.
    frm().pgcOper->setActivePage(frm().tsCmd);
    port.writes.clear();
    wait(5);
    panel().JobAssignMonitorWatch();
    EXPECT_EQ(port.readsOf(addr::Param), 0);

    app->tables->EditTarget = etAssignMonitorWatch;
    box->setChecked(false);
    EXPECT_EQ(app->jobs.AssignMonitorWatchOn, 0);
    EXPECT_EQ(fill(box), clBtnFace);
    EXPECT_EQ(log().last(), QStringLiteral("停止[常用参数]的监听"));
    EXPECT_EQ(app->tables->EditTarget, etAssignMonitor);

    // The state list's box names its page and caption.
    frm().chbRTPrj_MultiWatch->setChecked(true);
    EXPECT_EQ(app->jobs.RTPrjWatchOn, 1);
    EXPECT_EQ(log().last(), QStringLiteral("开始[状 态]的全部监听"));
}

TEST_F(PanelUnit, WatchBoxRefusesAnEmptyListABusySlotAndAFailedLink) {
    link();
    QCheckBox *box = frm().chbAssignMonitor_MultiWatch;
    TextGrid &list = *frm().sgAssignMonitor->grid();
    const QString no = list.cell(1, 1);
    list.setCell(1, 1, QString());
    box->setChecked(true);
    EXPECT_EQ(app->jobs.AssignMonitorWatchOn, 0);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(log().last(), QStringLiteral("没有项目可以监听"));
    box->setChecked(false);
    list.setCell(1, 1, no);

    app->jobs.AssignMonitorJobPending = 1;
    box->setChecked(true);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(app->jobs.AssignMonitorWatchOn, 0);
    app->jobs.AssignMonitorJobPending = 0;

    // Not linked and the last connect failed: no connect is tried.
    app->RequestDisconnect();
    app->link.HandshakeFailed = 1;
    port.writes.clear();
    box->setChecked(true);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(PanelUnit, CoilWriteOfADigitalBox) {
    link();
    const struct {
        int kind, number, value;
        const char *frame;
    } cases[] = {
        {3, 1, 0, "01 05 00 00 00 00"},     // X00 off: coil 0
        {4, 3, 255, "01 05 00 22 FF 00"},   // Y02 on: coil 34
        {3, 15, 255, "01 05 00 0E FF 00"},  // X14 on: coil 14
    };
    for (const auto &c : cases) {
        app->jobs.BitWritePending = 1;
        app->jobs.BitWriteKind = c.kind;
        app->jobs.BitWriteNumber = c.number;
        app->jobs.BitWriteValue = c.value;
        port.writes.clear();
        wait(11);
        panel().JobBitWrite();
        ASSERT_EQ(port.writes.size(), 1u);
        EXPECT_EQ(hexOf(port.writes[0]), hexOf(frame(c.frame)));
        EXPECT_EQ(app->jobs.BitWritePending, 0);
        EXPECT_EQ(app->jobs.BitWriteKind, 0);
    }
    wait(11);
    port.writes.clear();
    panel().JobBitWrite();
    EXPECT_TRUE(port.writes.empty()) << "nothing pending, nothing written";
}

// ------------------------------------------------------------ end to end

TEST_F(PanelDrive, PanelFollowsTheDrive) {
    drive.setReg(addr::Speed, 0xFFF4);
    drive.setReg(addr::Alarm, 7);
    drive.setReg(addr::State, 1);
    drive.setReg32(addr::Dost, (1u << 0) | (1u << 22));
    app->btnLinkClick();
    ASSERT_EQ(app->link.Linked, 1);
    const int before = drive.requestCount();
    // Passes until the panel shows the drive and has been online two ticks.
    ASSERT_TRUE(runUntil(
        [&] {
            return app->link.OnlineTicks >= 2 && frm().ssiBlue->text() == QStringLiteral("-12") &&
                   frm().stpnSlaveAlarm->blinking() && frm().stpnSlaveState->caption() == QStringLiteral("[1]运行") &&
                   PanelJobs::fillOf(frm().chbY01) == clLime && frm().ledRed->isActive();
        },
        20000));
    EXPECT_EQ(frm().ssiBlue->text(), QStringLiteral("-12"));
    EXPECT_EQ(frm().stpnSlaveAlarm->caption(), QStringLiteral("过压"));
    EXPECT_TRUE(frm().stpnSlaveAlarm->blinking());
    EXPECT_EQ(frm().sgSlaveAlarm->grid()->cell(2, 3), QStringLiteral("报警"));
    EXPECT_EQ(frm().stpnSlaveState->caption(), QStringLiteral("[1]运行"));
    EXPECT_EQ(PanelJobs::fillOf(frm().chbY01), clLime);
    EXPECT_TRUE(frm().ledRed->isActive());
    EXPECT_GE(app->link.OnlineTicks, 2);
    EXPECT_TRUE(frm().stpnLinkTime->caption().startsWith(QStringLiteral("[在线] ")));
    EXPECT_GT(drive.requestCount(), before);

    // The alarm clears.
    drive.setReg(addr::Alarm, 0);
    ASSERT_TRUE(runUntil([&] { return !frm().stpnSlaveAlarm->blinking(); }, 20000));
    EXPECT_EQ(frm().stpnSlaveAlarm->caption(), QString());
    EXPECT_EQ(frm().sgSlaveAlarm->grid()->cell(2, 3), QString());
}
