// Parameter backup files: the line format, the reader's rules, the compare,
// and the import's refusals (which send nothing).

#include "JobSteps.h"
#include "Fixture.h"

#include "Paths.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kel;
using namespace kel::test;

TEST(ParaBackupFormat, LinesAreWrittenWithByteCountedFields) {
    // Ten blanks between ")" and the value.
    EXPECT_EQ(FormatParaBackupLine("12", 2, "100", "速度环增益"), "   12. (2 )          100 = 速度环增益");
    EXPECT_EQ(FormatParaBackupLine("7", 4, "-1.25", "位置环增益"), "    7. (4 )        -1.25 = 位置环增益");
    // Longer texts are never cut.
    EXPECT_EQ(FormatParaBackupLine("123456", 10, "1234567890123", "x"), "123456. (10) 1234567890123 = x");
    // One parameter, one line.
    EXPECT_EQ(FormatParaBackupLine("1", 2, "5", "a\r\n2. (2 ) 9 = b"), "    1. (2 )            5 = a  2. (2 ) 9 = b");
    EXPECT_EQ(ParaBackupTitle("Demo", "2024/5/3 9:05:07"), "------------Demo------------2024/5/3 9:05:07");
    const QString name = DefaultParaBackupName(QDate(2024, 5, 3));
    EXPECT_TRUE(name.startsWith("Bak_") && name.endsWith(".pmb"));
    EXPECT_FALSE(name.contains('/') || name.contains('\\') || name.contains(':'));
}

TEST(ParaBackupFormat, ReaderTakesFourCellsOrSkipsTheLine) {
    ParaBackupRow row;
    ASSERT_TRUE(ParseParaBackupLine(FormatParaBackupLine("7", 4, "-1.25", "位置环增益"), &row));
    EXPECT_EQ((QStringList{row.no, row.length, row.value, row.alias}), (QStringList{"7", "4", "-1.25", "位置环增益"}));
    ASSERT_TRUE(ParseParaBackupLine("  3.(2)5=x=y  ", &row));   // the character after "=" goes with it
    EXPECT_EQ((QStringList{row.no, row.length, row.value, row.alias}), (QStringList{"3", "2", "5", "=y"}));

    const char *skipped[] = {
        "",                                              // empty
        "------------Demo------------2024/5/3 9:05:07",   // title
        "    7. (4 )        -1.25   位置环增益",           // no "="
        "    7. (4          -1.25 = 位置环增益",           // no ")"
        "    7. (4 = ) -1.25",                           // ")" after "="
        "    x. (4 )            1 = a",                  // number
        "    7. (? )            1 = a",                  // length
        "    7. (4 )          abc = a",                  // value
        "    7. (4 )              = a",                  // no value
    };
    for (const char *line : skipped) EXPECT_FALSE(ParseParaBackupLine(QString::fromUtf8(line), &row)) << line;
}

namespace {

class Backup : public Tables2World {
protected:
    // The backup grid as a file opened into it.
    void openRows(std::initializer_list<QStringList> rows) {
        bak().setRows(int(rows.size()) + 1);
        int r = 1;
        for (const QStringList &c : rows) {
            bak().clearRow(r);
            bak().setCell(r, 1, c[0]);
            bak().setCell(r, 6, c[1]);
            bak().setCell(r, 3, c[2]);
            bak().setCell(r, 2, c[3]);
            ++r;
        }
        frm.edtParaBakFilePath->setText("x.pmb");
    }
    // The parameter list after a refresh: every parameter, values as given.
    void listValues(std::initializer_list<std::pair<int, const char *>> rows) {
        para().setRows(int(rows.size()) + 1);
        int r = 1;
        for (const auto &[no, value] : rows) {
            para().clearRow(r);
            para().setCell(r, 1, QString::number(no));
            para().setCell(r, 2, lib().cell(no, LibColAlias));
            para().setCell(r, 3, value);
            ++r;
        }
    }
};

}  // namespace

TEST_F(Backup, CompareStarsTheDifferingRows) {
    // The list holds the role registers too; a backup never does.
    listValues({{NoSpeed, "10"}, {NoOffset, "-2"}, {NoGain, "5"}, {NoBand, "1.5"}, {NoCtrl, "0"}, {NoSave, "0"}});
    openRows({{"1", "2", "10", "速度"}, {"2", "2", "-3", "偏置"}, {"3", "4", "6", "增益"}, {"4", "4", "2.5", "带宽"}});
    backup.CompareParaBackup();
    // 增益 is masked: not compared.
    EXPECT_EQ(column(bak(), 0), (QStringList{"", "*", "", "*"}));
    EXPECT_EQ(column(para(), 0), (QStringList{"", "*", "", "*", "", ""}));
    EXPECT_EQ(frm.lblPara_SlctCnt->text(), "[2/6]");
    EXPECT_EQ(lines(), (QStringList{"比对开始......", "比对结束，有 2 个参数值不同。3"}));
    EXPECT_EQ(backup.BackupRejected, 0);
    EXPECT_EQ(frm.pgcOutput->activePage(), frm.tsOperInfo);

    // Equal values: no stars. A row whose length differs matches nothing.
    log.clear();
    openRows({{"1", "2", "10", "速度"}, {"2", "2", "-2", "偏置"}, {"3", "4", "5", "增益"}, {"4", "2", "9", "带宽"}});
    backup.CompareParaBackup();
    EXPECT_EQ(column(bak(), 0), (QStringList{"", "", "", ""}));
    EXPECT_EQ(lines(), (QStringList{"比对开始......", "比对结束，所有参数值完全一样！"}));
}

TEST_F(Backup, CompareRejectsAMissingFileOrOtherCountAndImportIsRefused) {
    listValues({{NoSpeed, "10"}, {NoOffset, "-2"}});
    backup.CompareParaBackup();
    EXPECT_EQ(lines(), QStringList{"未打开参数备份文件!"});
    EXPECT_EQ(backup.BackupRejected, 1);

    log.clear();
    openRows({{"1", "2", "11", "速度"}});
    backup.CompareParaBackup();
    EXPECT_EQ(log.lines.front().message, "参数总数不同，请确认！");
    EXPECT_EQ(log.lines.front().kind, LogKind::Error);
    EXPECT_EQ(column(para(), 0), (QStringList{"*", ""}));   // the compare goes on
    EXPECT_EQ(backup.BackupRejected, 1);

    log.clear();
    link.Linked = 1;
    jobs.ImportPending = 1;
    EXPECT_EQ(backup.ImportParaBackup(bak()), 0);
    EXPECT_EQ(lines(), QStringList{"参数备份文件未打开或版本不对应，导入失败！"});
    EXPECT_EQ(jobs.ImportPending, 0);
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(Backup, ImportStopsAtTheThirdFailureInARow) {
    link.Linked = 1;
    // Out of range, masked (skipped), length other than the library's, and
    // a register that is no parameter: three failures, none of them sent.
    openRows({{"1", "2", "500", "速度"}, {"3", "4", "1", "增益"}, {"2", "4", "1", "偏置"},
              {"5", "2", "1", "电压"}, {"1", "2", "5", "速度"}});
    jobs.ImportPending = 1;
    EXPECT_EQ(backup.ImportParaBackup(bak()), 0);
    // This world binds no power-down-save register: the flag is not written, and said so.
    EXPECT_EQ(lines(), (QStringList{"没有掉电保存控制寄存器（寄存器库中没有REG_EEC或[EECC]寄存器），掉电保存标志未写入。",
                                    "参数导入开始......", "No.1 速度：参数值超出设置范围！",
                                    "No.2 偏置：与当前寄存器库不符，未导入！",
                                    "No.5 电压：与当前寄存器库不符，未导入！"}));
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(jobs.ComparePending, 1);
    EXPECT_EQ(sleeper.calls, (std::vector<int>{300, 10}));
    EXPECT_EQ(progress.hides, 1);
}

// The import's writes stand as the job confirms them. A reply found where
// none belongs means an echo may have been another write's: the writes it
// voided go again, and success is reported only when every write stands; a
// line that keeps voiding them gets no success.
TEST_F(Backup, AnImportIsASuccessOnlyWhenEveryWriteStands) {
    link.Linked = 1;
    port.open();
    const QByteArray speedEcho = WithCrc(QByteArray::fromHex("011000100001"));
    const QByteArray offsetEcho = WithCrc(QByteArray::fromHex("011000110001"));
    const int giveUp = JobSteps::kBacksAllowed + 1;
    struct Case {
        const char *name;
        int copies;   // echoes that come again during the check after the last write
        QStringList last;
        int count;
    };
    const Case cases[] = {
        {"in step", 0, {QStringLiteral("参数导入成功！")}, 2},
        {"an echo twice", 1, {QStringLiteral("参数导入：应答与请求错位，从第1行起重新写入。"), QStringLiteral("参数导入成功！")}, 2},
        {"echoes twice, again and again", giveUp, {QStringLiteral("参数导入：应答与请求错位，写入未得到确认！")}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        port.clockMs += 20000;   // far from any fault before
        log.clear();
        port.writes.clear();
        openRows({{"1", "2", "5", "速度"}, {"2", "2", "-3", "偏置"}});
        for (int run = 0; run <= std::min(c.copies, giveUp - 1); ++run) {
            port.reply(speedEcho);
            port.reply(offsetEcho);
        }
        for (int k = 0; k < c.copies; ++k) port.lateArrivals.insert(port.lateArrivals.end(), {offsetEcho, {}});
        const uint32_t slips = gate.Slips();
        jobs.ImportPending = 1;
        const int count = backup.ImportParaBackup(bak());
        EXPECT_EQ(gate.Slips(), slips + uint32_t(c.copies));   // every copy was seen
        // Every write went out at once after its pause; the voided ones again.
        EXPECT_EQ(port.writes.size(), size_t(2 * (std::min(c.copies, giveUp - 1) + 1)));
        EXPECT_EQ(sleeper.calls.back(), 10);
        ASSERT_GE(log.lines.size(), size_t(c.last.size()));
        EXPECT_EQ(lines().mid(lines().size() - c.last.size()), c.last);
        EXPECT_EQ(log.lines.back().kind, c.count > 0 ? LogKind::Ok : LogKind::Error);
        EXPECT_EQ(count, c.count);
    }
}

TEST_F(Backup, ButtonsOnlySetFlagsAndShowTheBackupPage) {
    frm.pgcOper->setActivePage(frm.tsRegInfo);
    frm.btnParaBakOpen->click();
    EXPECT_EQ(jobs.BackupOpenPending, 1);
    EXPECT_EQ(frm.pgcOper->activePage(), frm.tsParaBak);

    frm.btnParaComparison->click();
    EXPECT_EQ(jobs.ComparePending, 1);
    EXPECT_EQ(lines().last(), "建议在进行“比对”之前执行一次“刷新”。");

    // Import without an open file.
    frm.btnParaImport->click();
    EXPECT_EQ(lines().last(), "未打开参数备份文件!");
    EXPECT_EQ(jobs.ImportPending, 0);
    EXPECT_TRUE(frm.btnParaImport->isEnabled());

    // Backup: every group ticked again, the list refilled.
    QTreeWidgetItem *root = frm.trPara->topLevelItem(0);
    root->child(0)->setCheckState(0, Qt::Unchecked);
    frm.btnParaBackup->click();
    EXPECT_EQ(jobs.BackupPending, 1);
    EXPECT_EQ(root->checkState(0), Qt::Checked);
    EXPECT_EQ(column(para(), 1), (QStringList{"1", "2", "3", "4", "6", "8"}));
}

TEST_F(Backup, FilesAreWrittenAndReadBack) {
    QTemporaryDir dir;
    setExeDirOverride(dir.path());
    listValues({{NoSpeed, "10"}, {NoOffset, ""}, {NoBand, "1.5"}, {NoCtrl, "0"}});
    slave.Name = "Demo";
    const QString path = dir.path() + "/b.pmb";
    dialogs.fileAnswers = {path};
    jobs.BackupPending = 1;
    backup.WriteParaBackup();
    EXPECT_EQ(jobs.BackupPending, 0);
    EXPECT_TRUE(QDir(bakDir()).exists());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList fileLines = fromGbk(f.readAll()).split("\r\n");
    ASSERT_EQ(fileLines.size(), 5);
    EXPECT_TRUE(fileLines[0].startsWith("------------Demo------------")) << fileLines[0].toStdString();
    // No value: no line; the control word: no line.
    EXPECT_EQ(fileLines.mid(1), (QStringList{"", "    1. (2 )           10 = 速度", "    4. (4 )          1.5 = 带宽", ""}));
    EXPECT_EQ(bakPath, path);
    EXPECT_EQ(bakHistory, QStringList{path});
    // A parameter left out is no success: the line says how many.
    EXPECT_EQ(lines(), QStringList{"参数备份不完整：有 1 个参数未能读取，未存入备份文件！"});
    EXPECT_EQ(log.lines.back().kind, LogKind::Error);

    // Every parameter read: success.
    log.clear();
    const QString full = dir.path() + "/full.pmb";
    listValues({{NoSpeed, "10"}, {NoOffset, "-2"}, {NoCtrl, "0"}});
    dialogs.fileAnswers = {full};
    jobs.BackupPending = 1;
    backup.WriteParaBackup();
    QFile ff(full);
    ASSERT_TRUE(ff.open(QIODevice::ReadOnly));
    EXPECT_EQ(fromGbk(ff.readAll()).split("\r\n").mid(1),
              (QStringList{"", "    1. (2 )           10 = 速度", "    2. (2 )           -2 = 偏置", ""}));
    EXPECT_EQ(lines(), QStringList{"参数备份成功！"});
    EXPECT_EQ(log.lines.back().kind, LogKind::Ok);
    EXPECT_EQ(bakHistory, (QStringList{full, path}));

    // A file that cannot be created leaves the path as it was.
    log.clear();
    dialogs.fileAnswers = {dir.path() + "/missing/c.pmb"};
    jobs.BackupPending = 1;
    backup.WriteParaBackup();
    EXPECT_EQ(lines(), QStringList{"目标文件建立失败：" + dir.path() + "/missing/c.pmb"});
    EXPECT_EQ(bakPath, full);

    // Reading: valid lines become rows; a file without one leaves the header.
    bak().setCell(1, 0, "*");
    dialogs.fileAnswers = {path};
    jobs.BackupOpenPending = 1;
    backup.ReadParaBackup();
    EXPECT_EQ(frm.edtParaBakFilePath->text(), path);
    EXPECT_FALSE(frm.lblParaBakFileMidiTime->text().isEmpty());
    EXPECT_EQ(bak().rows(), 3);
    EXPECT_EQ(column(bak(), 0), (QStringList{"", ""}));
    EXPECT_EQ(column(bak(), 1), (QStringList{"1", "4"}));
    EXPECT_EQ(column(bak(), 6), (QStringList{"2", "4"}));
    EXPECT_EQ(column(bak(), 3), (QStringList{"10", "1.5"}));
    EXPECT_EQ(column(bak(), 2), (QStringList{"速度", "带宽"}));

    QFile junk(dir.path() + "/junk.pmb");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no rows here\n1. (2 ) x = y\n");
    junk.close();
    dialogs.fileAnswers = {junk.fileName()};
    jobs.BackupOpenPending = 1;
    backup.ReadParaBackup();
    EXPECT_EQ(bak().rows(), 1);
    setExeDirOverride(QString());
}

// A long backup opened with the backup page in front: the rows the reader
// takes, line by line, in order; the grid on screen learns of them once.
TEST_F(Backup, LargeFileOpensIntoTheSameRowsToldToTheViewOnce) {
    QTemporaryDir dir;
    setExeDirOverride(dir.path());
    frm.show();
    frm.btnParaBakOpen->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    ASSERT_TRUE(frm.sgParaBak->isVisible());
    // Rows of an earlier file, more than the new one gives, one starred.
    bak().setRows(6000);
    bak().setCell(5, 0, "*");
    bak().setCell(5999, 1, "9");

    QStringList fileLines{ParaBackupTitle("Demo", "2024/5/3 9:05:07"), QString()};
    for (int i = 1; i <= 4000; ++i) {
        fileLines << FormatParaBackupLine(QString::number(i), 2 + i % 3, QString::number(i * 0.5), QStringLiteral("参数%1").arg(i));
        if (i % 500 == 0) fileLines << "    7. (4 )        -1.25   no equals sign" << "   ";
    }
    const QString path = dir.path() + "/large.pmb";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(toGbk(fileLines.join("\r\n")));
    f.close();

    QSignalSpy resets(&bak(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&bak(), &QAbstractItemModel::dataChanged);
    dialogs.fileAnswers = {path};
    jobs.BackupOpenPending = 1;
    backup.ReadParaBackup();
    EXPECT_LE(resets.count() + changes.count(), 3) << "cut to two rows, then the rows read";

    std::vector<ParaBackupRow> expected;
    for (const QString &line : fileLines) {
        ParaBackupRow row;
        if (ParseParaBackupLine(line, &row)) expected.push_back(row);
    }
    ASSERT_EQ(expected.size(), 4000u);
    ASSERT_EQ(bak().rows(), 4001);
    ASSERT_EQ(frm.sgParaBak->model()->rowCount(), 4000);
    ASSERT_EQ(frm.sgParaBak->verticalHeader()->count(), 4000);
    const QAbstractItemModel &shown = *frm.sgParaBak->model();
    for (int r = 1; r <= 4000; ++r) {
        const ParaBackupRow &e = expected[size_t(r - 1)];
        const QStringList want{QString(), e.no, e.alias, e.value, QString(), QString(), e.length, QString(), QString()};
        for (int c = 0; c < 9; ++c) {
            ASSERT_EQ(bak().cell(r, c), want[c]) << r << " " << c;
            ASSERT_EQ(shown.index(r - 1, c).data().toString(), want[c]) << r << " " << c;
        }
    }
    setExeDirOverride(QString());
}

TEST_F(Backup, StarredBackupRowSelectsItsParameter) {
    listValues({{NoSpeed, "10"}, {NoOffset, "-2"}, {NoBand, "1.5"}});
    para().setCurrentRow(1);
    openRows({{"4", "4", "2.5", "带宽"}});
    bak().setCurrentRow(1);
    backup.sgParaBakClick();   // no star: nothing
    EXPECT_EQ(para().currentRow(), 1);
    bak().setCell(1, 0, "*");
    backup.sgParaBakClick();
    EXPECT_EQ(para().currentRow(), 3);
    EXPECT_EQ(t.EditTarget, etPara);   // the move ran the list's click
    EXPECT_EQ(frm.edtSearch->text(), "带宽");
}

namespace {
// A one-register read's reply from station 1.
QByteArray oneRegister(uint16_t v) {
    QByteArray b;
    b.append(char(1)).append(char(3)).append(char(2)).append(char(v >> 8)).append(char(v & 0xFF));
    return testkit::withCrc(b);
}
QByteArray twoRegisters(uint16_t lo, uint16_t hi) {
    QByteArray b;
    b.append(char(1)).append(char(3)).append(char(4));
    b.append(char(lo >> 8)).append(char(lo & 0xFF)).append(char(hi >> 8)).append(char(hi & 0xFF));
    return testkit::withCrc(b);
}
}  // namespace

// The refresh before a backup keeps finding a reply nobody asked for, with
// nothing standing between: the list does not hold the drive's values, so no
// file is written and no success is reported.
TEST_F(Backup, NoFileWhenTheRefreshBeforeItSlipped) {
    QTemporaryDir dir;
    setExeDirOverride(dir.path());
    port.open();
    link.HandshakeFailed = 0;
    link.Linked = 1;
    const QString path = dir.path() + "/b.pmb";
    dialogs.fileAnswers = {path};
    backup.btnParaBackupClick();
    ASSERT_EQ(jobs.BackupPending, 1);
    ASSERT_EQ(jobs.ParaJobCode, jcRefreshAll);
    ASSERT_GT(para().rows(), 2);
    // Every listed parameter answers, each with its own value; after every
    // run a reply comes late, behind the last one, while the line is watched.
    const int runs = JobSteps::kBacksAllowed + 1;
    for (int run = 0; run < runs; ++run) {
        for (int r = 1; r < para().rows(); ++r) {
            RegisterRecord rec;
            GetRegByNo(lib(), toIntOr(para().cell(r, 1), 0), &rec);
            port.reply(rec.StorageLength == 4 ? twoRegisters(3, r) : oneRegister(5 + r));
        }
        // The end of the run, then the silence that resynchronises the line.
        port.lateArrivals.insert(port.lateArrivals.end(), {oneRegister(5), QByteArray()});
    }
    t.JobParaTable();
    backup.WriteParaBackup();
    EXPECT_EQ(jobs.BackupPending, 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(lines().contains("参数备份成功！"));
    EXPECT_EQ(lines().last(), "参数备份失败：应答与请求错位，参数值未能读取，未写入文件！");
    EXPECT_EQ(log.lines.back().kind, LogKind::Error);
    setExeDirOverride(QString());
}
