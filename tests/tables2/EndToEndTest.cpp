// The parameter view of the real program against the simulated drive: a
// backup written, the drive changed, the backup opened, compared and
// imported; the group tree filtering the list; the search selecting a row.

#include "DriveWorld.h"

#include "JobSlots.h"
#include "ParaBackup.h"
#include "Tables.h"

#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

#include <atomic>
#include <set>

using namespace kel;
using namespace kel::test;

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BackupView : public ::testing::Test {
protected:
    DriveWorld w;

    void SetUp() override {
        QString why;
        ASSERT_TRUE(w.start(&why)) << why.toStdString();
        w.app->btnLinkClick();
        ASSERT_EQ(w.app->link.Linked, 1);
    }
    QStringList column(int col) {
        QStringList out;
        for (int r = 1; r < w.para().rows(); ++r) out << w.para().cell(r, col);
        return out;
    }
    TextGrid &bak() { return *w.frm().sgParaBak->grid(); }
};

}  // namespace

TEST_F(BackupView, BackupCompareAndImportAgainstTheDrive) {
    const QString path = bakDir() + "/demo.pmb";

    // Backup: every group ticked, every parameter read, the file written.
    w.dialogs.fileAnswers = {path};
    w.frm().btnParaBackup->click();
    w.pass();
    const QByteArray file = readAll(path);
    const qsizetype eol = file.indexOf("\r\n");
    ASSERT_GT(eol, 0);
    EXPECT_TRUE(fromGbk(file.left(eol)).startsWith("------------Demo------------"));
    EXPECT_EQ(file.mid(eol + 2), readAll(QStringLiteral(GOLDEN_DIR "/demo_backup_body.pmb")));
    EXPECT_EQ(w.app->ParaBakFilePath, path);
    EXPECT_TRUE(w.logTexts().contains("参数备份成功！"));
    // The list shows the control word and the EEPROM-save register too.
    EXPECT_EQ(column(1), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));

    // The drive's values change; the backup is opened and compared.
    w.drive.setReg(drivesim::demo::SpeedRef, 1234);
    w.drive.setRegFloat(drivesim::demo::CurrentLoopBw, 2.5f);
    w.dialogs.fileAnswers = {path};
    w.frm().btnParaBakOpen->click();
    w.pass();
    EXPECT_EQ(bak().rows(), 6);
    EXPECT_EQ(w.frm().edtParaBakFilePath->text(), path);
    w.frm().btnParaComparison->click();
    w.pass();
    EXPECT_EQ(column(3)[2], "1234");
    EXPECT_EQ(column(0), (QStringList{"", "", "*", "", "", "", "*"}));
    EXPECT_EQ(bak().cell(1, 0), "*");
    EXPECT_EQ(bak().cell(5, 0), "*");
    EXPECT_EQ(w.logTexts().last(), "比对结束，有 2 个参数值不同。5");

    // Import: the EEPROM-save flag, then the five backed-up values; nothing
    // else is written.
    w.drive.clearRequests();
    w.frm().btnParaImport->click();
    ASSERT_EQ(w.app->jobs.ImportPending, 1);
    w.pass();
    EXPECT_EQ(w.drive.reg(drivesim::demo::SpeedRef), 1000);
    EXPECT_EQ(w.drive.regFloat(drivesim::demo::CurrentLoopBw), 1.5f);
    EXPECT_EQ(w.drive.reg(drivesim::demo::EepromCtrl), 1);
    std::set<int> written;
    for (const QByteArray &f : w.drive.requests())
        if (f.size() > 4 && (uint8_t(f[1]) == 0x10 || uint8_t(f[1]) == 0x06))
            written.insert((uint8_t(f[2]) << 8) | uint8_t(f[3]));
    EXPECT_EQ(written, (std::set<int>{0x01, 0x10, 0x11, 0x12, 0x14, 0x16}));
    const QStringList log = w.logTexts();
    EXPECT_TRUE(log.contains("参数导入成功！"));
    EXPECT_EQ(log.last(), "备份参数：总共5个参数被导入。");
    EXPECT_EQ(w.frm().pgcOutput->activePage(), w.frm().tsOperInfo);

    // The compare follows the next full refresh.
    EXPECT_EQ(w.app->jobs.ComparePending, 1);
    w.frm().btnParaUpdate->click();
    w.pass();
    EXPECT_EQ(w.logTexts().last(), "比对结束，所有参数值完全一样！");
    EXPECT_EQ(w.app->paraBackup->BackupRejected, 0);
}

// The drive does not hear the read of No.3 (speed reference) during the
// refresh before a backup: the file holds the other parameters, and the log
// says how many were left out instead of reporting success.
class DeafBackup : public ::testing::TestWithParam<bool> {};

TEST_P(DeafBackup, ABackupThatLeftAParameterOutSaysSo) {
    DriveWorld w;
    QString why;
    ASSERT_TRUE(w.start(&why, GetParam() ? Edition::edition340() : Edition::current())) << why.toStdString();
    w.app->btnLinkClick();
    ASSERT_EQ(w.app->link.Linked, 1);
    const QByteArray readNo3 = drivesim::withCrc(QByteArray::fromHex("010300100001"));
    std::atomic<int> unheard{0};
    w.drive.setRequestHandler([&](const QByteArray &request, QByteArray *reply) {
        if (request != readNo3) return false;
        reply->clear();   // no answer
        ++unheard;
        return true;
    });
    const QString path = bakDir() + "/deaf.pmb";
    w.dialogs.fileAnswers = {path};
    w.frm().btnParaBackup->click();
    w.pass();
    w.drive.setRequestHandler(nullptr);
    ASSERT_GE(unheard.load(), 1) << "the read of No.3 went unheard";

    const QStringList log = w.logTexts();
    EXPECT_FALSE(log.contains("参数备份成功！")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("参数备份不完整：有 1 个参数未能读取，未存入备份文件！")) << log.join('\n').toStdString();
    QStringList numbers;
    for (const QString &line : fromGbk(readAll(path)).split("\r\n")) {
        ParaBackupRow row;
        if (ParseParaBackupLine(line, &row)) numbers << row.no;
    }
    EXPECT_EQ(numbers, (QStringList{"4", "5", "6", "7"})) << "the file keeps what was read";
}

INSTANTIATE_TEST_SUITE_P(BothEditions, DeafBackup, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Edition340" : "Current"; });

TEST_F(BackupView, TreeFilterAndSearchChangeTheList) {
    QTreeWidgetItem *root = w.frm().trPara->topLevelItem(0);
    ASSERT_EQ(root->text(0), "全部参数");
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), "参数");

    root->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(column(1), QStringList{""});
    root->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(column(1), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(w.app->jobs.ParaJobCode, jcRefreshAll);
    w.pass();
    EXPECT_EQ(column(3), (QStringList{"0", "0", "1000", "-20", "10", "100000", "1.5"}));

    // Search: the first hit becomes the current row and is read as a click.
    w.drive.setReg32(drivesim::demo::PositionGain, 5000);
    w.frm().pgcView->setActivePage(w.frm().tsPara);
    w.frm().edtSearch->setText("位置");
    w.frm().btnSearch->click();
    EXPECT_EQ(w.para().currentRow(), 6);
    EXPECT_EQ(w.app->jobs.ParaJobCode, jcRefreshRow);
    w.pass();
    EXPECT_EQ(w.para().cell(6, 3), "5000");
    EXPECT_TRUE(w.logTexts().contains("搜索结果：共有 1 项在[名称]上与“位置”匹配。"));
}
