// Library update from the drive's register descriptors and applying the
// library, in the real window against the simulated drive.

#include "JobSteps.h"
#include "DriveLibWorld.h"
#include "FaultSeen.h"

#include "JobSlots.h"
#include "LinkState.h"
#include "Tables.h"

#include <atomic>
#include <cstring>
#include <tuple>

using namespace kel;
using namespace kel::test;

TEST(RegisterDescriptor, LimitsAddressAndErasedValues) {
    // D0 .. D21 as the drive sends them, turned into the transport's 16 bytes.
    auto decode = [](std::initializer_list<int> d) {
        std::vector<uint8_t> D(d.begin(), d.end());
        D.resize(22, 0);
        const int order[16] = {3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 14, 15, 16, 17};
        uint8_t bytes[16];
        for (int i = 0; i < 16; ++i) bytes[i] = D[size_t(order[i])];
        return DecodeDescriptor(QStringLiteral("%1").arg(D[0] * 256 + D[1], 4, 16, QLatin1Char('0')), bytes);
    };
    // Minimum 00 00 FF FF (erased) reads 0; 00 00 BF 80 is -1; 40 49 0F DB in
    // two registers, low first: 0F DB 40 49.
    const RegisterDescriptor a = decode({0x01, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xBF, 0x80, 0x0F, 0xDB, 0x40,
                                         0x49, 0x56, 0x78, 0x12, 0x34});
    EXPECT_EQ(a.StorageLength, 0x0102);
    EXPECT_EQ(a.Min, 0);
    EXPECT_EQ(a.Default, -1.0);
    EXPECT_EQ(a.Max, double(3.14159274101257324f));
    EXPECT_EQ(uint32_t(a.Address), 0x12345678u);
    // Only the most significant byte decides "erased".
    const RegisterDescriptor b = decode({0, 4, 0xFF, 0xFF, 0xFE, 0xFF, 0x12, 0x34, 0xFF, 0x00, 0, 0, 0, 0,
                                         0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_NE(b.Min, 0);
    EXPECT_EQ(b.Default, 0);
    EXPECT_EQ(b.Address, -1);
}

namespace {

class Update : public ::testing::Test {
protected:
    DriveLibWorld w;
    QString demo;
    void start(const std::vector<RegisterRecord> &lib) {
        QString why;
        ASSERT_TRUE(w.start(lib, &why)) << why.toStdString();
        demo = w.libPath(QStringLiteral("demo.rrc"));
    }
    void showLibraryPage() { w.frm().miFunc_RegLibClick(); }
};

}  // namespace

TEST_F(Update, FromTheDriveThenAppliedToItsSlave) {
    const auto drive = drivesim::DriveSim::demoRecords();
    start(bareRecords(drive));
    EXPECT_EQ(w.app->CurSlave.Name, QStringLiteral("Demo"));
    w.openLib(demo);
    showLibraryPage();

    // Not linked: 更新库 connects for the update and disconnects after it.
    w.frm().btnRegLibUpdate->click();
    ASSERT_EQ(w.app->link.Linked, 1);
    EXPECT_EQ(w.app->jobs.RegLibUpdateReq, 1);
    EXPECT_EQ(w.app->link.LinkForLibUpdate, 0);
    w.pass();
    EXPECT_EQ(w.app->link.Linked, 0);
    EXPECT_FALSE(w.port.isOpen());
    EXPECT_EQ(w.app->jobs.RegLibUpdateReq, 0);
    EXPECT_EQ(descriptorReads(w.drive), int(drive.size()));
    EXPECT_TRUE(w.logLines().contains(QStringLiteral("寄存器库编辑：更新了%1个寄存器的长度。").arg(drive.size())));

    const auto recs = fileRecords(demo);
    ASSERT_EQ(recs.size(), drive.size());
    for (size_t k = 0; k < recs.size(); ++k) {
        SCOPED_TRACE(drive[k].Name.toStdString());
        EXPECT_EQ(recs[k].StorageLength, drive[k].StorageLength);
        EXPECT_EQ(recs[k].Address, drive[k].Address);
        EXPECT_EQ(recs[k].Min, double(float(drive[k].Min)));
        EXPECT_EQ(recs[k].Default, double(float(drive[k].Default)));
        EXPECT_EQ(recs[k].Max, double(float(drive[k].Max)));
        EXPECT_EQ(recs[k].Index, int32_t(k));
        EXPECT_EQ(recs[k].Name, drive[k].Name) << "the rest of the record stays";
        EXPECT_EQ(w.grid().cell(int(k) + 1, LibColStorageLength), QString::number(drive[k].StorageLength));
    }

    // The working library still has no lengths: a parameter cannot be read.
    EXPECT_EQ(w.frm().sgApp_RegLib->grid()->cell(3, LibColStorageLength), QStringLiteral("0"));
    w.frm().btnRegLibApp->click();
    EXPECT_EQ(w.logLines().last(), QStringLiteral("已成功应用寄存器库！"));
    EXPECT_EQ(w.frm().pgcOutput->activePage(), w.frm().tsOperInfo);
    EXPECT_EQ(w.frm().sgApp_RegLib->grid()->cell(3, LibColStorageLength), QStringLiteral("2"));

    // Now the parameter list reads the drive's values.
    w.app->tables->RequestParaRefresh();
    ASSERT_EQ(w.app->link.Linked, 1);
    w.pass();
    TextGrid &para = *w.frm().sgPara->grid();
    EXPECT_EQ(para.cell(1, 2), QStringLiteral("速度给定"));
    EXPECT_EQ(para.cell(1, 3), QStringLiteral("1000"));
    EXPECT_EQ(para.cell(2, 3), QStringLiteral("-20"));
}

TEST_F(Update, FailedReadsCostThreeAndTheLastEndsTheRun) {
    // Ten registers; 2, 4 and 7 are unknown to the drive.
    std::vector<RegisterRecord> lib;
    std::vector<RegisterRecord> map;
    for (int i = 1; i <= 10; ++i) {
        RegisterRecord r = libRec(QStringLiteral("R%1").arg(i), QStringLiteral("寄存器%1").arg(i),
                                  QStringLiteral("REG_SET"), 0x100 + i, 2);
        r.Max = 50 + i;
        if (i != 2 && i != 4 && i != 7) map.push_back(r);
        lib.push_back(r);
    }
    RegisterRecord ctl = libRec("Ctl", "控制字", "REG_CTL", 0x0000, 2);
    map.push_back(ctl);
    for (auto &r : lib) r.Max = 0;
    lib.push_back(ctl);
    start(lib);
    w.drive.setRecords(map);

    w.openLib(demo);
    showLibraryPage();
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);
    w.frm().btnRegLibUpdate->click();
    w.pass();

    const auto recs = fileRecords(demo);
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        const bool updated = i < 7 && i != 2 && i != 4;
        EXPECT_EQ(recs[size_t(i - 1)].Max, updated ? 50 + i : 0);
    }
    const QStringList log = w.logLines();
    const qsizetype broken = log.indexOf(QStringLiteral("寄存器信息更新：通信中断！"));
    ASSERT_GE(broken, 0);
    EXPECT_EQ(log.indexOf(QStringLiteral("寄存器库编辑：更新了4个寄存器的长度。")), broken + 1);
    EXPECT_EQ(w.app->link.Linked, 0);
    EXPECT_FALSE(w.port.isOpen()) << "the pass tore the link down";
    EXPECT_EQ(w.frm().btnLink->text(), QStringLiteral("连 接"));
    EXPECT_TRUE(w.frm().btnRegLibUpdate->isEnabled());
}

TEST_F(Update, OneFailureAndAZeroLengthWhileLinked) {
    // Three registers: the second is unknown to the drive, the third has no length.
    RegisterRecord ctl = libRec("Ctl", "控制字", "REG_CTL", 0x0000, 2);
    RegisterRecord missing = libRec("Missing", "缺失", "REG_SET", 0x0777, 2);
    RegisterRecord zero = libRec("Zero", "零长", "REG_SET", 0x0030, 0);
    start(bareRecords({ctl, missing, zero}));
    w.drive.setRecords({ctl, zero});
    w.openLib(demo);
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);

    // The job waits while another view page is shown.
    w.frm().btnRegLibUpdate->click();
    w.pass();
    EXPECT_EQ(descriptorReads(w.drive), 0);
    EXPECT_EQ(w.app->jobs.RegLibUpdateReq, 1);
    showLibraryPage();
    w.pass();

    EXPECT_EQ(w.app->link.Linked, 1) << "linked before, linked after";
    EXPECT_TRUE(w.port.isOpen());
    EXPECT_TRUE(w.logLines().contains(QStringLiteral("寄存器库编辑：更新了2个寄存器的长度。")));
    EXPECT_TRUE(w.logLines().contains(QStringLiteral("No.3 零长：存储长度更新出错，但已强制设置为2")));
    const auto recs = fileRecords(demo);
    EXPECT_EQ(recs[0].StorageLength, 2);
    EXPECT_EQ(recs[1].StorageLength, 0) << "written back unchanged";
    EXPECT_EQ(recs[2].StorageLength, 2);
    EXPECT_EQ(w.grid().cell(3, LibColMark), QStringLiteral("*"));
    EXPECT_EQ(w.frm().lblNowRegRecPos->text(), QStringLiteral("[1/3]"));
}

// Applying a library without a drive: the slave whose library it is.
TEST(ApplyLibrary, SelectsTheSlaveThatUsesTheLibrary) {
    RegLibWorld w;
    w.writeLib(QStringLiteral("a.rrc"), fiveRecords());
    w.writeLib(QStringLiteral("b.rrc"), {libRec("Q", "别", "REG_SEE", 7)});
    w.writeLib(QStringLiteral("c.rrc"), {libRec("C", "c", "REG_SEE", 8)});
    ASSERT_TRUE(writeAll(settingsPath(), toGbk(QStringLiteral("[从机]\r\n从机个数=2\r\n从机1=甲\r\n从机2=乙\r\n当前从机=1\r\n"
                                                             "[甲]\r\n寄存器库文件=a.rrc\r\n[乙]\r\n寄存器库文件=b.rrc\r\n"))));
    w.start();
    ASSERT_EQ(w.app->CurSlave.Name, QStringLiteral("甲"));

    w.frm().btnRegLibApp->click();
    EXPECT_EQ(w.lastLog(), QStringLiteral("请首先打开寄存器库！"));

    // A library no slave uses: nothing, not even a line.
    w.openLib(w.libPath(QStringLiteral("c.rrc")));
    int lines = int(w.logLines().size());
    w.frm().btnRegLibApp->click();
    EXPECT_EQ(w.logLines().size(), lines);
    w.ed().btnClsRegLibFileClick();

    // The library of slave 2, edited in the grid: the slave is selected and
    // applied, its working library copied from the editor.
    w.openLib(w.libPath(QStringLiteral("b.rrc")));
    w.grid().setCell(1, LibColAlias, QStringLiteral("改过的"));
    w.frm().btnRegLibApp->click();
    EXPECT_EQ(w.frm().cbbSlave->currentIndex(), 2);
    EXPECT_EQ(w.app->CurSlave.Name, QStringLiteral("乙"));
    EXPECT_EQ(w.app->WorkLibPath, w.libPath(QStringLiteral("b.rrc")));
    EXPECT_EQ(w.frm().sgApp_RegLib->grid()->cell(1, LibColAlias), QStringLiteral("改过的"));
    EXPECT_EQ(w.lastLog(), QStringLiteral("已成功应用寄存器库！"));
}

namespace {

// Edition, ms between a reply and its copy.
using DupCase = std::tuple<bool, int>;
class UpdateDuplicate : public ::testing::TestWithParam<DupCase> {};

}  // namespace

// One descriptor reply sent twice: the copy is never taken for the next
// register's descriptor. Every 0x5A reply has the same length, so a shifted
// exchange would give each record its neighbour's length, limits and address.
TEST_P(UpdateDuplicate, FileGetsTheTrueDescriptorsOrNothing) {
    const bool is340 = std::get<0>(GetParam());
    const int copyMs = std::get<1>(GetParam());
    std::vector<RegisterRecord> map{libRec("Ctl", "控制字", "REG_CTL", 0x0000, 2)};
    for (int i = 1; i <= 6; ++i) {
        RegisterRecord r = libRec(QStringLiteral("R%1").arg(i), QStringLiteral("寄存器%1").arg(i),
                                  QStringLiteral("REG_SET"), 0x100 + i, i % 2 ? 2 : 4);
        r.Min = -i;
        r.Default = 10 * i;
        r.Max = 100 * i;
        r.Address = 0x20000000 + 4 * i;
        map.push_back(r);
    }
    DriveLibWorld w;
    QString why;
    ASSERT_TRUE(w.start(bareRecords(map), &why, is340 ? Edition::edition340() : Edition::current()))
        << why.toStdString();
    w.drive.setRecords(map);
    const QString demo = w.libPath(QStringLiteral("demo.rrc"));
    w.openLib(demo);
    w.frm().miFunc_RegLibClick();
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);

    // The descriptor of R1 (record 2) is answered twice.
    std::atomic<bool> armed{false};
    w.drive.setRequestHandler([&](const QByteArray &q, QByteArray *) {
        if (q.size() > 3 && uint8_t(q[1]) == 0x5A && uint8_t(q[2]) == 0x01 && uint8_t(q[3]) == 0x01 &&
            !armed.exchange(true))
            w.drive.injectFault(drivesim::Fault::DuplicateReply, 1, copyMs);
        return false;
    });
    const int copies = w.drive.faultsDone(drivesim::Fault::DuplicateReply);
    const uint32_t slips = w.app->gate.Slips();
    w.frm().btnRegLibUpdate->click();
    w.pass();
    ASSERT_TRUE(armed);
    // The copy went out and the gate saw it (the drive hears every request:
    // the copy waits before a request, behind a reply or after the job).
    ASSERT_TRUE(kel::testkit::faultDone(w.drive, drivesim::Fault::DuplicateReply, copies));
    ASSERT_TRUE(kel::testkit::gateSaw(*w.app, slips));

    const QStringList log = w.logLines();
    const auto recs = fileRecords(demo);
    ASSERT_EQ(recs.size(), map.size());
    const bool told = log.contains(QStringLiteral("寄存器库编辑：更新了7个寄存器的长度。"));
    const bool dropped =
        log.contains(QStringLiteral("寄存器库编辑：应答与请求错位，读到的寄存器信息已作废，未写入文件！"));
    EXPECT_NE(told, dropped) << log.join('\n').toStdString();
    for (size_t k = 0; k < recs.size(); ++k) {
        SCOPED_TRACE(k);
        const RegisterRecord want = told ? map[k] : bareRecords({map[k]})[0];
        EXPECT_EQ(recs[k].StorageLength, want.StorageLength);
        EXPECT_EQ(recs[k].Address, want.Address);
        EXPECT_EQ(recs[k].Min, want.Min);
        EXPECT_EQ(recs[k].Default, want.Default);
        EXPECT_EQ(recs[k].Max, want.Max);
    }
}

INSTANTIATE_TEST_SUITE_P(BothEditions, UpdateDuplicate,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(0, 3, 50)),
                         [](const ::testing::TestParamInfo<DupCase> &i) {
                             return std::string(std::get<0>(i.param) ? "Edition340" : "Current") + "_Copy" +
                                    std::to_string(std::get<1>(i.param)) + "ms";
                         });

// The same over a scripted line: a copy of a descriptor comes behind the
// last one, while the line is watched after the run. The rows since the last
// sync point (here: all of them) are read again and only then written; a
// line that keeps voiding them gets nothing into the file.
TEST(UpdateScripted, AReplyForNobodyMakesTheRowsItVoidedReadAgain) {
    auto descriptor = [](int length) {
        QByteArray b;
        b.append(char(1)).append(char(0x5A)).append(char(22)).append(char(length >> 8)).append(char(length & 0xFF));
        b.append(QByteArray(20, '\0'));
        return drivesim::withCrc(b);
    };
    for (const int voids : {1, JobSteps::kBacksAllowed + 1}) {
        SCOPED_TRACE(voids);
        RegLibWorld w;
        w.start();
        const std::vector<RegisterRecord> bare = bareRecords(fiveRecords());
        w.writeLib(QStringLiteral("five.rrc"), bare);
        const QString path = w.libPath(QStringLiteral("five.rrc"));
        w.openLib(path);
        ASSERT_EQ(w.ed().RegLibCount, 5);
        w.port.open();
        w.app->link.Linked = 1;
        w.app->jobs.RegLibUpdateWasLinked = 1;
        // Every register of its own length: no reply copies the one before.
        for (int run = 0; run <= voids; ++run)
            for (int k = 0; k < 5; ++k) w.port.reply(descriptor(2 + 2 * k));
        // After the run, and after the silence that puts the line in step again.
        for (int k = 0; k < voids; ++k) w.port.lateArrivals.insert(w.port.lateArrivals.end(), {descriptor(4), {}});
        const uint32_t slips = w.app->gate.Slips();
        const bool gaveUp = voids > JobSteps::kBacksAllowed;
        EXPECT_EQ(w.ed().UpdateRegLibFromSlave(), gaveUp ? 0 : 5);
        EXPECT_EQ(w.app->gate.Slips(), slips + uint32_t(voids));   // every copy was seen
        EXPECT_EQ(w.port.writes.size(), size_t(5 * (voids + (gaveUp ? 0 : 1))));
        if (gaveUp) {
            EXPECT_EQ(w.lastLog(), QStringLiteral("寄存器库编辑：应答与请求错位，读到的寄存器信息已作废，未写入文件！"));
            for (const RegisterRecord &r : fileRecords(path)) EXPECT_EQ(r.StorageLength, 0);
        } else {
            const std::vector<RegisterRecord> written = fileRecords(path);
            ASSERT_EQ(written.size(), 5u);
            for (size_t k = 0; k < written.size(); ++k) EXPECT_EQ(written[k].StorageLength, int(2 + 2 * k));
        }
    }
}
