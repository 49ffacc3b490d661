// The slave-information table: read in full after a connect and on 刷  新,
// row by row on a click; the power-down-save row and its box.

#include "PanelWorld.h"

#include "JobSlots.h"
#include "LinkState.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <atomic>
#include <set>

using namespace kel;
using namespace kel::test;

namespace {

// Fixture that fills the map port's text registers before each test, so a full read of the
// slave-information table has known values to show. Each text is packed two characters per
// register with the first in the low byte; for example, "V1.0" over 4 bytes puts 'V' and '1' in
// 0x30 and '.' and '0' in 0x31.
class SlaveInfo : public PanelUnit {
protected:
    // In the grid, column 1 holds the value read and column 2 the register number that binds the
    // row.
    TextGrid &info() { return *frm().sgSlaveInfo->grid(); }
    void SetUp() override {
        PanelUnit::SetUp();
        port.setText(addr::Swv, "V1.0", 4);
        port.setText(addr::Hwv, "H2.1", 4);
        // An 8-byte field spans four registers; here that is 0x70 to 0x73.
        port.setText(addr::Mct, "KS220-4T", 8);
        port.setText(addr::Fun, "POSITION", 8);
        port.setText(addr::Ftd, "2024", 4);
        port.setText(addr::Ftn, "KELX", 4);
    }
    // Collects column 1 of the seven rows in table order. Rows 0 to 5 hold the software version,
    // hardware version, model, function, date and factory texts, and row 6 holds the
    // power-down-save state.
    QStringList values() {
        QStringList v;
        for (int r = 0; r < 7; ++r) v << info().cell(r, 1);
        return v;
    }
};

// Row 6 shows this text when register 0x01 reads 0.
const QString kNo = QStringLiteral("否，断电后不保存参数");
// A row shows this text after its read got an exception reply or no reply.
const QString kReadFailed = QStringLiteral("读取失败");

}  // namespace

TEST_F(SlaveInfo, ConnectReadsEveryRowInTheFirstPass) {
    // The register numbers in column 2 are filled from the settings and library before any link:
    // row 0 is bound to No.14 and row 6 to No.2.
    EXPECT_EQ(info().cell(0, 2), QString::number(NoSwv));
    EXPECT_EQ(info().cell(6, 2), QString::number(NoEeprom));
    // Each case presets the flag, links, and expects one pass to fill all seven rows and set the
    // box to match the flag. The first case shows "是" and ticks the box; the second shows kNo and
    // clears it.
    const struct {
        uint16_t eeprom;
        QString last;
        bool ticked;
    } cases[] = {{1, QStringLiteral("是"), true}, {0, kNo, false}};
    for (const auto &c : cases) {
        port.regs[addr::Eeprom] = c.eeprom;
        link();
        // The handshake inside link() queues the slave-info job but does not run it.
        EXPECT_EQ(app->jobs.SlaveInfoJobPending, 1);
        pass();
        EXPECT_EQ(values(), (QStringList{"V1.0", "H2.1", "KS220-4T", "POSITION", "2024", "KELX", c.last}));
        EXPECT_EQ(frm().chkPara_SaveToEEPROM->isChecked(), c.ticked);
        EXPECT_EQ(app->jobs.SlaveInfoJobPending, 0);
        // Disconnecting lets the next link() run a fresh handshake that queues the job again.
        app->RequestDisconnect();
        pass();
    }
}

// A read of the power-down-save state that fails, after a connect and on a
// click on its row: the row says so, the box keeps what it showed, and
// nothing is written to the drive.
TEST_F(SlaveInfo, AFailedPowerDownSaveReadKeepsTheBoxAndWritesNothing) {
    // The two failures are an exception 02 reply from the refused set and no reply from the silent
    // set. Each case refers to the port's own set, so inserting into it arms that failure.
    const struct {
        const char *what;
        std::set<uint16_t> &fault;
    } cases[] = {{"exception reply", port.refused}, {"no reply", port.silent}};
    {
        // The box is ticked with its signals blocked so that no write is queued; the test then
        // checks that the failed read leaves it ticked.
        const QSignalBlocker quiet(frm().chkPara_SaveToEEPROM);
        frm().chkPara_SaveToEEPROM->setChecked(true);
    }
    port.regs[addr::Eeprom] = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.fault.insert(addr::Eeprom);
        link();
        pass();
        ASSERT_GE(port.readsOf(addr::Eeprom), 1) << "the state was asked for";
        // The failed read must leave a log line that names register No.2.
        EXPECT_FALSE(log().filter(QStringLiteral("No.2 ")).isEmpty()) << "and the read failed";
        EXPECT_EQ(info().cell(6, 1), kReadFailed);
        EXPECT_TRUE(frm().chkPara_SaveToEEPROM->isChecked());
        EXPECT_EQ(info().cell(0, 1), QStringLiteral("V1.0")) << "the other rows are still read";

        // Clicking row 6 queues a re-read of that single row.
        frm().sgSlaveInfo->setCurrentRow(6);
        emit frm().sgSlaveInfo->click();
        const int before = port.readsOf(addr::Eeprom);
        pass();
        ASSERT_GT(port.readsOf(addr::Eeprom), before) << "the click read the state again";
        EXPECT_EQ(info().cell(6, 1), kReadFailed);
        EXPECT_TRUE(frm().chkPara_SaveToEEPROM->isChecked());

        // One fake second and two more passes give any later job the chance to send a write; none
        // may appear, and 0x01 must still hold 1.
        wait(1000);
        pass();
        pass();
        EXPECT_TRUE(port.writeFrames().empty());
        EXPECT_EQ(port.regs[addr::Eeprom], 1);
        // The failure is disarmed before the next case and before the closing success check.
        c.fault.clear();
        app->RequestDisconnect();
        pass();
    }

    // A read that succeeds shows the state again; the user's own click
    // still writes the flag.
    port.regs[addr::Eeprom] = 0;
    link();
    pass();
    EXPECT_EQ(info().cell(6, 1), kNo);
    EXPECT_FALSE(frm().chkPara_SaveToEEPROM->isChecked());
    // Without a signal blocker, setChecked emits the box's signal as a user click does. The next
    // pass then writes 01 06 00 01 00 01, which is function 06 setting address 0x01 to 1.
    frm().chkPara_SaveToEEPROM->setChecked(true);
    pass();
    ASSERT_EQ(port.writeFrames().size(), 1u);
    EXPECT_EQ(hexOf(port.writeFrames()[0]), hexOf(frame("01 06 00 01 00 01")));
}

TEST_F(SlaveInfo, WithoutAHardwareVersionOnlyClickedRowsAreRead) {
    // Clearing row 1's register number, the hardware version, stops the connect from reading the
    // table, so all seven values stay empty.
    info().setCell(1, 2, QString());
    link();
    pass();
    EXPECT_EQ(values(), QStringList(7, QString()));

    frm().sgSlaveInfo->setCurrentRow(0);
    emit frm().sgSlaveInfo->click();
    EXPECT_EQ(app->jobs.SlaveInfoJobCode, jcRefreshRow);
    port.writes.clear();
    pass();
    EXPECT_EQ(info().cell(0, 1), QStringLiteral("V1.0"));
    EXPECT_EQ(port.readsOf(addr::Swv), 1);
    // Only the clicked row is read; row 2 stays empty.
    EXPECT_EQ(info().cell(2, 1), QString());

    // A row without a register number posts nothing.
    frm().sgSlaveInfo->setCurrentRow(1);
    emit frm().sgSlaveInfo->click();
    EXPECT_EQ(app->jobs.SlaveInfoJobPending, 0);
}

TEST_F(SlaveInfo, RefreshButtonRereadsAndAClickedRowIsEmptiedFirst) {
    link();
    pass();
    port.setText(addr::Hwv, "H3.0", 4);
    frm().btnSlaveInfoUpdate->click();
    EXPECT_TRUE(frm().btnSlaveInfoUpdate->isEnabled());
    pass();
    EXPECT_EQ(info().cell(1, 1), QStringLiteral("H3.0"));

    // With 0x32 silent, the re-read gets no answer. The row was emptied before the read, so it
    // ends empty instead of keeping "H3.0".
    port.silent.insert(addr::Hwv);
    frm().sgSlaveInfo->setCurrentRow(1);
    emit frm().sgSlaveInfo->click();
    pass();
    EXPECT_EQ(info().cell(1, 1), QString()) << "a failed read leaves the row empty";
}

TEST_F(SlaveInfo, NoRequestIsStoredWithoutALink) {
    // With the handshake marked failed there is no link, so neither the button nor a direct
    // ReadSlaveInfo call may queue or send anything.
    app->link.HandshakeFailed = 1;
    frm().btnSlaveInfoUpdate->click();
    EXPECT_EQ(app->jobs.SlaveInfoJobPending, 0);
    EXPECT_FALSE(panel().ReadSlaveInfo());
    EXPECT_TRUE(port.writes.empty());
}

// ------------------------------------------------------------ end to end

TEST_F(PanelDrive, SlaveInformationIsReadAfterConnecting) {
    drive.setText(addr::Swv, "V1.0", 4);
    drive.setText(addr::Hwv, "H2.1", 4);
    drive.setText(addr::Mct, "KS220-4T", 8);
    drive.setReg(addr::Eeprom, 1);
    app->btnLinkClick();
    ASSERT_EQ(app->link.Linked, 1);
    pass();
    const TextGrid &info = *frm().sgSlaveInfo->grid();
    EXPECT_EQ(info.cell(0, 1), QStringLiteral("V1.0"));
    EXPECT_EQ(info.cell(1, 1), QStringLiteral("H2.1"));
    EXPECT_EQ(info.cell(2, 1), QStringLiteral("KS220-4T"));
    EXPECT_EQ(info.cell(6, 0), QStringLiteral("掉电保存"));
    EXPECT_EQ(info.cell(6, 1), QStringLiteral("是"));
    EXPECT_TRUE(frm().chkPara_SaveToEEPROM->isChecked());
}

// The drive refuses the read of its power-down-save state with an exception:
// the box stays ticked and no write goes to the drive.
TEST_F(PanelDrive, AnExceptionToThePowerDownSaveReadWritesNothing) {
    drive.setText(addr::Hwv, "H2.1", 4);
    drive.setReg(addr::Eeprom, 1);
    // This is the exact request for one register at 0x01, with its CRC; the handler matches it
    // byte for byte.
    const QByteArray readEeprom = drivesim::withCrc(QByteArray::fromHex("010300010001"));
    std::atomic<int> refused{0};
    // Returning true replaces the simulated drive's answer with exception 02 for that request
    // only; for every other request the handler returns false.
    drive.setRequestHandler([&](const QByteArray &request, QByteArray *reply) {
        if (request != readEeprom) return false;
        *reply = drivesim::withCrc(QByteArray::fromHex("018302"));
        ++refused;
        return true;
    });
    {
        const QSignalBlocker quiet(frm().chkPara_SaveToEEPROM);
        frm().chkPara_SaveToEEPROM->setChecked(true);
    }
    app->btnLinkClick();
    ASSERT_EQ(app->link.Linked, 1);
    pass();
    // run(300) repeats a pass every 5 ms for about 300 ms of real time, so the pseudo-terminal
    // round trips can finish.
    run(300);
    ASSERT_GE(refused.load(), 1) << "the drive refused the read";
    const TextGrid &info = *frm().sgSlaveInfo->grid();
    EXPECT_EQ(info.cell(1, 1), QStringLiteral("H2.1"));
    EXPECT_EQ(info.cell(6, 1), QStringLiteral("读取失败"));
    EXPECT_TRUE(frm().chkPara_SaveToEEPROM->isChecked());
    // Every request the drive saw must be function 03 or 0x5A; a single 05, 06 or 16 frame fails
    // the test.
    for (const QByteArray &q : drive.requests())
        EXPECT_TRUE(q.size() > 1 && (q[1] == 0x03 || q[1] == 0x5A)) << "only reads: " << hexOf(q);
    EXPECT_EQ(drive.reg(addr::Eeprom), 1);
    // The handler captures locals by reference, so it is removed before they go out of scope.
    drive.setRequestHandler(nullptr);
}
