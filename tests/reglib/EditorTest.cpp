// The library editor in the real window: new, open, save as, close, clear,
// add, delete, modify and batch modify, stars, hints.

#include "RegLibWorld.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>

using namespace kel;
using namespace kel::test;

namespace {

// Google Test builds a new fixture for each test, so w is a new RegLibWorld for every test and
// start() runs before each test body.
class Editor : public ::testing::Test {
protected:
    RegLibWorld w;
    void SetUp() override { w.start(); }

    // Opens Lib/five.rrc holding records A .. E.
    QString openFive() {
        // The library is written first and then opened through the window. The returned path is
        // the one the tests later read back with fileRecords. EXPECT is used rather than ASSERT
        // because a gtest ASSERT can only sit in a function that returns void.
        w.writeLib(QStringLiteral("five.rrc"), fiveRecords());
        const QString path = w.libPath(QStringLiteral("five.rrc"));
        w.openLib(path);
        EXPECT_EQ(w.ed().RegLibOpen, 1);
        return path;
    }
    // Selects the row, then runs the double-click handler. Calling it twice on the same row clears
    // the star again: star(4) after star(2), star(4) leaves only row 2 starred.
    void star(int row) {
        w.grid().setCurrentRow(row);
        w.ed().sgRegLibDblClick();
    }
    // Reads the names from the file on disk rather than from the grid, so the checks see what was
    // actually written.
    QStringList fileNames(const QString &path) {
        QStringList l;
        for (const auto &r : fileRecords(path)) l << r.Name;
        return l;
    }
};

}  // namespace

// The cases share one window and one Lib folder and run in order, so later cases see files made by
// earlier ones. "pump" finds pump.rrc from the first case and opens it instead of creating it.
// That is why the end counts are three creations (pump.rrc, a.rrc.bak, " b_1 .rrc") and one open.
TEST_F(Editor, NewLibraryNames) {
    const struct {
        const char *answer;
        const char *file;    // created in Lib, or null
        const char *error;   // error line, or null (with no file: nothing happens)
    } cases[] = {
        {"pump.rrc", "pump.rrc", nullptr},
        {"pump", "pump.rrc", nullptr},   // opens the file made by the case before
        {"pump.RRC", nullptr, "无效文件名：pump.RRC"},
        {"2pump", nullptr, "无效文件名：2pump"},
        {"a.rrc.bak", "a.rrc.bak", nullptr},
        {" b_1 .rrc", " b_1 .rrc", nullptr},
        {".rrc", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"x.rrc/../../escaped", nullptr, "无效文件名：x.rrc/../../escaped"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // New is disabled while a library is open (see OpenShowsTheLibraryAndItsState), so each
        // case first closes whatever the case before it left open.
        if (w.ed().RegLibOpen) w.frm().btnClsRegLibFile->click();
        // Takes a snapshot of the log, so mid(before.size()) yields only the lines this click
        // appended.
        const QStringList before = w.logLines();
        // Queues the text the input dialog will return; the click on New consumes it.
        w.dialogs.inputAnswers.push_back(QString::fromUtf8(c.answer));
        w.frm().btnNewRegLibFile->click();
        const QStringList added = w.logLines().mid(before.size());
        if (c.file) {
            const QString path = w.libPath(QString::fromUtf8(c.file));
            EXPECT_TRUE(QFileInfo::exists(path));
            EXPECT_EQ(w.ed().RegLibOpen, 1);
            EXPECT_EQ(w.ed().RegLibPath, path);
            EXPECT_EQ(w.frm().cbbRegLibFileName->currentText(), path);
            ASSERT_FALSE(added.isEmpty());
            // Whether the file was created or an existing one was opened, the last new log line
            // ends with the full path.
            EXPECT_TRUE(added.last().endsWith(path));
        } else if (c.error) {
            EXPECT_EQ(added, QStringList{QString::fromUtf8(c.error)});
            EXPECT_EQ(w.ed().RegLibOpen, 0);
        } else {
            EXPECT_TRUE(added.isEmpty());
            EXPECT_EQ(w.ed().RegLibOpen, 0);
        }
    }
    // Checks that the ../.. answer left nothing at the spot it would reach in the test folder.
    EXPECT_FALSE(QFileInfo::exists(w.dir.filePath(QStringLiteral("escaped"))));
    EXPECT_EQ(w.logLines().filter(QStringLiteral("寄存器库创建成功：")).size(), 3);
    EXPECT_EQ(w.logLines().filter(QStringLiteral("寄存器库打开成功：")).size(), 1);
    // An empty answer stands for cancel. It runs after all checks, with no expectation on the
    // result.
    w.dialogs.inputAnswers.push_back(QString());   // cancel
    w.frm().btnNewRegLibFile->click();
}

TEST_F(Editor, NewLibraryWithoutLibFolderFails) {
    // With the Lib folder gone, creating the file must fail. The handler is called directly and
    // must not make the folder.
    QDir(libDir()).removeRecursively();
    w.dialogs.inputAnswers.push_back(QStringLiteral("pump"));
    w.ed().btnNewRegLibFileClick();
    EXPECT_EQ(w.lastLog(), QStringLiteral("新库文件建立失败：") + w.libPath(QStringLiteral("pump.rrc")));
    EXPECT_EQ(w.ed().RegLibOpen, 0);
    EXPECT_TRUE(w.ed().RegLibPath.isEmpty());
    EXPECT_FALSE(QDir(libDir()).exists()) << "the folder is not created";
}

TEST_F(Editor, OpenShowsTheLibraryAndItsState) {
    const QString path = openFive();
    MainWindow &f = w.frm();
    EXPECT_EQ(w.lastLog().isEmpty(), false);
    EXPECT_TRUE(w.logLines().contains(QStringLiteral("打开寄存器库成功:") + path));
    // Grid row 0 is the header, so record C, the third, sits in row 3, and its LibColNo cell shows
    // its 1-based position.
    EXPECT_EQ(w.ed().RegLibCount, 5);
    EXPECT_EQ(w.gridNames(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(w.grid().cell(3, LibColNo), QStringLiteral("3"));
    EXPECT_EQ(f.stpnRegLibState->caption(), QStringLiteral("库打开"));
    EXPECT_TRUE(f.stpnRegFileModiTime->caption().startsWith(QStringLiteral("修改时间：")));
    // While a library is open, New and Open are disabled and the buttons that act on it are
    // enabled; closing swaps both groups back.
    EXPECT_FALSE(f.btnNewRegLibFile->isEnabled());
    EXPECT_FALSE(f.btnOpenRegLibFile->isEnabled());
    for (QPushButton *b : {f.btnSavAsRegLibFile, f.btnClsRegLibFile, f.btnClrRegLibFile, f.btnRegLibUpdate,
                           f.btnRegLibApp})
        EXPECT_TRUE(b->isEnabled());
    // The label reads [starred/total]. It reads [2/5] once two rows carry stars.
    EXPECT_EQ(f.lblNowRegRecPos->text(), QStringLiteral("[0/5]"));
    EXPECT_EQ(f.lbledtRegName->text(), QStringLiteral("A")) << "the current row's record is in the editor";
    EXPECT_EQ(f.lblPhyAddr->text(), QStringLiteral("20000002"));

    // Closing leaves the grid as a header plus one blank row. An empty new library shows the same
    // two rows and "[0/1]".
    f.btnClsRegLibFile->click();
    EXPECT_EQ(w.lastLog(), QStringLiteral("寄存器库文件已关闭：") + path);
    EXPECT_EQ(f.stpnRegLibState->caption(), QStringLiteral("库关闭"));
    EXPECT_TRUE(f.stpnRegFileModiTime->caption().isEmpty());
    EXPECT_EQ(w.grid().rows(), 2);
    EXPECT_TRUE(w.grid().cell(1, LibColName).isEmpty());
    EXPECT_TRUE(f.btnNewRegLibFile->isEnabled());
    for (QPushButton *b : {f.btnSavAsRegLibFile, f.btnClsRegLibFile, f.btnClrRegLibFile, f.btnRegLibUpdate,
                           f.btnRegLibApp})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(f.lbledtRegName->text().isEmpty());
}

TEST_F(Editor, FileComboKeepsOneEntryPerPathNewestFirst) {
    w.writeLib(QStringLiteral("a.rrc"), fiveRecords());
    w.writeLib(QStringLiteral("b.rrc"), {libRec("B1", "b", "REG_SEE", 9)});
    const QString a = w.libPath(QStringLiteral("a.rrc")), b = w.libPath(QStringLiteral("b.rrc"));
    QComboBox *cb = w.frm().cbbRegLibFileName;
    w.openLib(a);
    w.ed().btnClsRegLibFileClick();
    w.openLib(b);
    w.ed().btnClsRegLibFileClick();
    w.openLib(a);
    // Item 0 is the prompt. Path a, opened twice, appears once, after b, and is current, so
    // reopening a path moves it to the end.
    ASSERT_EQ(cb->count(), 3);
    EXPECT_EQ(cb->itemText(0), QStringLiteral("请输入寄存器库文件路径..."));
    EXPECT_EQ(cb->itemText(1), b);
    EXPECT_EQ(cb->itemText(2), a);
    EXPECT_EQ(cb->currentIndex(), 2);
    w.ed().btnClsRegLibFileClick();

    // Choosing an entry opens it; the prompt and a missing file do nothing.
    cb->setCurrentIndex(1);
    // The index is set first and the change handler is then called directly.
    w.ed().cbbRegLibFileNameChange();
    EXPECT_EQ(w.ed().RegLibPath, b);
    EXPECT_EQ(w.lastLog(), QStringLiteral("打开寄存器库成功:") + b);
    // Opening from the combo adds no second entry for b.
    EXPECT_EQ(cb->count(), 3);
    w.ed().btnClsRegLibFileClick();
    // Unlike openLib on a missing path, which creates the file (see OpenMissingFileCreatesIt),
    // choosing a removed file from the combo logs nothing and stays closed. Choosing the prompt
    // item does the same.
    QFile::remove(a);
    const int lines = int(w.logLines().size());
    cb->setCurrentIndex(2);
    w.ed().cbbRegLibFileNameChange();
    cb->setCurrentIndex(0);
    w.ed().cbbRegLibFileNameChange();
    EXPECT_EQ(w.logLines().size(), lines);
    EXPECT_EQ(w.ed().RegLibOpen, 0);
}

TEST_F(Editor, FirmwareFileComboRunsTheLibraryComboHandler) {
    w.writeLib(QStringLiteral("a.rrc"), fiveRecords());
    const QString a = w.libPath(QStringLiteral("a.rrc"));
    w.openLib(a);
    // Closing leaves a as the library combo's current text, which the firmware combo's signal then
    // opens.
    w.ed().btnClsRegLibFileClick();
    QComboBox *lib = w.frm().cbbRegLibFileName;
    ASSERT_EQ(lib->currentText(), a);
    ASSERT_EQ(w.ed().RegLibOpen, 0);
    // A choice in the firmware-file combo opens the library the library combo shows.
    emit w.frm().cbbIAP_hexFileName->activated(0);
    EXPECT_EQ(w.ed().RegLibOpen, 1);
    EXPECT_EQ(w.lastLog(), QStringLiteral("打开寄存器库成功:") + a);
}

TEST_F(Editor, OpenMissingFileCreatesIt) {
    const QString path = w.libPath(QStringLiteral("fresh.rrc"));
    // A missing file inside an existing folder is created empty and opened. A missing folder makes
    // the creation fail and the library stays closed.
    w.openLib(path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(w.lastLog(), QStringLiteral("打开寄存器库成功:") + path);
    w.ed().btnClsRegLibFileClick();
    w.openLib(w.dir.filePath(QStringLiteral("nofolder/x.rrc")));
    EXPECT_EQ(w.lastLog(), QStringLiteral("文件打开失败，目标文件创建失败:") + w.dir.filePath(QStringLiteral("nofolder/x.rrc")));
    EXPECT_EQ(w.ed().RegLibOpen, 0);
}

TEST_F(Editor, LibraryThatCannotBeOpenedIsReportedWithTheSystemsReason) {
    // The directory exists, so no creation is tried, yet it cannot be opened as a file. The log
    // line wraps the system's reason in full-width brackets.
    const QString path = w.libPath(QStringLiteral("folder.rrc"));   // a folder: it exists but is no file
    ASSERT_TRUE(QDir().mkpath(path));
    w.openLib(path);
    EXPECT_EQ(w.ed().RegLibOpen, 0);
    const QString line = w.lastLog();
    const QString head = QStringLiteral("寄存器库文件无法打开：") + path + QStringLiteral("（");
    EXPECT_TRUE(line.startsWith(head) && line.endsWith(QStringLiteral("）"))) << line.toStdString();
    // Requiring more than head plus the closing bracket proves the brackets hold some text.
    EXPECT_GT(line.size(), head.size() + 1) << "the system's reason is given";
}

TEST_F(Editor, EmptyLibraryAddDeleteModify) {
    w.dialogs.inputAnswers.push_back(QStringLiteral("empty"));
    w.ed().btnNewRegLibFileClick();
    const QString path = w.libPath(QStringLiteral("empty.rrc"));
    MainWindow &f = w.frm();
    // A new empty library shows one blank row, so the position reads "[0/1]".
    EXPECT_EQ(w.grid().rows(), 2);
    EXPECT_EQ(f.lblNowRegRecPos->text(), QStringLiteral("[0/1]"));

    const int lines = int(w.logLines().size());
    // A yes is queued so that a delete on the blank row would go through if it were asked. The
    // empty messages list shows no confirmation was ever asked. The unused answer is cleared so a
    // later dialog cannot consume it.
    w.dialogs.yesNoAnswers.push_back(true);
    f.btnDelRegRec->click();
    f.btnModiRegRec->click();
    EXPECT_EQ(w.logLines().size(), lines);
    EXPECT_TRUE(w.dialogs.messages.isEmpty()) << "nothing to confirm";
    w.dialogs.yesNoAnswers.clear();

    // The name loses its outer spaces ("  Spd  " becomes "Spd"). In the logged comma text the
    // alias is quoted because it holds a space, and the quote in the unit is doubled: r"pm becomes
    // "r""pm".
    f.lbledtRegName->setText(QStringLiteral("  Spd  "));
    f.lbledtRegAliasName->setText(QStringLiteral("速度 给定"));
    f.edtRegSize->setValue(2);
    f.edtRegVAddr->setValue(16);
    f.edtRegAddr->setValue(-1);
    f.edtRegMaxVal->setValue(3000);
    f.cbbRegWatchMode->setCurrentIndex(f.cbbRegWatchMode->findText(QStringLiteral("REG_SET")));
    f.lbledtRegUnit->setText(QStringLiteral("r\"pm"));
    f.btnNewRegRec->click();

    const auto recs = fileRecords(path);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].Name, QStringLiteral("Spd"));
    EXPECT_EQ(recs[0].Index, 0);
    EXPECT_EQ(recs[0].Address, -1);
    EXPECT_EQ(w.grid().cell(1, LibColNo), QStringLiteral("1"));
    // The log line is the new row's comma text: empty mark column, No. 1, then the fields in grid
    // column order, with address -1 written as given.
    EXPECT_EQ(w.lastLog(), QStringLiteral("新增一条寄存器信息：,1,Spd,\"速度 给定\",2,-1,16,0,0,3000,REG_SET,\"r\"\"pm\",,"));
    EXPECT_EQ(f.lblNowRegRecPos->text(), QStringLiteral("[0/1]"));

    // A number that does not fit its field writes nothing.
    f.edtRegSize->setText(QStringLiteral("3000000000"));
    f.btnNewRegRec->click();
    EXPECT_EQ(w.lastLog(), QStringLiteral("数值超出范围：存储长度 = 3000000000"));
    EXPECT_EQ(fileRecords(path).size(), 1u);
    EXPECT_EQ(w.ed().RegLibCount, 1);
}

TEST_F(Editor, DeleteMovesTheRecordsUpAndDropsTheStars) {
    const QString path = openFive();
    // Rows 1 and 3 are starred and row 2 (B) is loaded into the editor before the delete, so the
    // test can check that the stars do not survive it.
    star(1);
    star(3);
    w.grid().setCurrentRow(2);
    w.ed().sgRegLibClick();

    // Answering No still shows the confirmation, which names the record by its 1-based number.
    w.dialogs.yesNoAnswers.push_back(false);
    w.frm().btnDelRegRec->click();
    EXPECT_EQ(w.dialogs.messages.last(), QStringLiteral("确认要删除第 2 条寄存器记录？"));
    EXPECT_EQ(fileRecords(path).size(), 5u) << "No deletes nothing";

    // The Delete key, released in the grid, deletes as the button does.
    w.dialogs.yesNoAnswers.push_back(true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(w.frm().sgRegLib, &release);

    // B is gone and the rows below it move up, renumbered 1 to 4, with every star cleared,
    // including the one on D.
    EXPECT_EQ(fileNames(path), (QStringList{"A", "C", "D", "E"}));
    EXPECT_EQ(w.gridNames(), (QStringList{"A", "C", "D", "E"}));
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(w.grid().cell(r, LibColNo), QString::number(r));
        EXPECT_TRUE(w.grid().cell(r, LibColMark).isEmpty());
    }
    // The part before ':' names the record number, and the full line adds the deleted row's comma
    // text.
    EXPECT_EQ(w.lastLog().section(QLatin1Char(':'), 0, 0), QStringLiteral("删除了第2条寄存器信息"));
    EXPECT_TRUE(w.logLines().contains(
        QStringLiteral("删除了第2条寄存器信息:,2,B,别名B,2,536870916,2,-100,5,100,REG_SET,rpm,,")));
    // The editor keeps B, the record it held before the delete reloaded the grid.
    EXPECT_EQ(w.frm().lbledtRegName->text(), QStringLiteral("B")) << "the row as it was before the reload";
    EXPECT_EQ(w.frm().lblNowRegRecPos->text(), QStringLiteral("[0/4]"));
    EXPECT_EQ(w.ed().RegLibCount, 4);

    // Deleting the last record shows the new last one.
    w.grid().setCurrentRow(4);
    w.dialogs.yesNoAnswers.push_back(true);
    w.ed().DeleteRegRecord();
    EXPECT_EQ(fileNames(path), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(w.frm().lbledtRegName->text(), QStringLiteral("D"));
}

TEST_F(Editor, BatchModifyChangesOnlyTickedFieldsOfStarredRows) {
    const QString path = openFive();
    MainWindow &f = w.frm();
    // Two stars make the position "[2/5]" and enable the batch-modify box.
    star(2);
    star(4);
    EXPECT_EQ(f.lblNowRegRecPos->text(), QStringLiteral("[2/5]"));
    EXPECT_TRUE(f.chkLib_ModiSlcts->isEnabled());
    w.grid().setCurrentRow(1);
    w.ed().sgRegLibClick();
    // The name is edited but only the unit box is ticked, so the batch writes N·m to rows 2 and 4
    // (file indices 1 and 3) and leaves every name as it was, including row 1's.
    f.lbledtRegName->setText(QStringLiteral("ZZ"));
    f.lbledtRegUnit->setText(QStringLiteral("N·m"));
    f.chbRegUnit->setChecked(true);
    f.btnModiRegRec->click();

    EXPECT_EQ(w.lastLog(), QStringLiteral("共有2个记录被同时修改。它们是：No.2,4,"));
    const auto recs = fileRecords(path);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(recs[size_t(k)].Unit, (k == 1 || k == 3) ? QStringLiteral("N·m") : QStringLiteral("rpm"));
        EXPECT_EQ(recs[size_t(k)].Name, fiveRecords()[size_t(k)].Name);
        EXPECT_EQ(w.grid().cell(k + 1, LibColUnit), recs[size_t(k)].Unit);
    }
    EXPECT_EQ(recs[1].Index, 1) << "a record rebuilt from its row";
    EXPECT_EQ(w.grid().cell(2, LibColMark), QStringLiteral("*")) << "stars stay";

    // One star left: modify writes the current row from the editor.
    star(4);
    w.grid().setCurrentRow(3);
    f.btnModiRegRec->click();
    EXPECT_TRUE(w.lastLog().startsWith(QStringLiteral("修改了第3条寄存器信息：,3,ZZ,")));
    EXPECT_EQ(fileRecords(path)[2].Name, QStringLiteral("ZZ"));
    EXPECT_EQ(fileRecords(path)[2].Index, 0);
}

// Delete and batch modify reach the open library as one change: wherever the
// writer stops, the file on disk is the library before or after it.
TEST_F(Editor, DeleteAndBatchModifyReachTheFileInOneStep) {
    const QString path = openFive();
    MainWindow &f = w.frm();
    QList<QByteArray> onDisk;
    // The hook snapshots the file at every step the writer reports. Each snapshot must equal the
    // file before or after the change, never a partial mix.
    w.ed().RegLibFile.setStepHook([&](RrcFile::Step) { onDisk << readAll(path); });
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"delete",
         [&] {
             w.grid().setCurrentRow(2);
             w.ed().sgRegLibClick();
             w.dialogs.yesNoAnswers.push_back(true);
             f.btnDelRegRec->click();
         }},
        {"batch modify",
         [&] {
             star(1);
             star(3);
             f.lbledtRegUnit->setText(QStringLiteral("N·m"));
             f.chbRegUnit->setChecked(true);
             f.btnModiRegRec->click();
         }},
    };
    // The cases run in order on one library. The delete removes B, so the batch stars A and D, and
    // D (index 2) gets N·m while C (index 1) keeps rpm.
    for (const auto &[what, act] : cases) {
        SCOPED_TRACE(what);
        const QByteArray before = readAll(path);
        onDisk.clear();
        act();
        const QByteArray after = readAll(path);
        EXPECT_NE(after, before);
        // A failed ASSERT here means the hook never fired, in which case the loop below would
        // prove nothing.
        ASSERT_FALSE(onDisk.isEmpty());
        for (qsizetype i = 0; i < onDisk.size(); ++i)
            EXPECT_TRUE(onDisk[i] == before || onDisk[i] == after) << "a mix on disk at step " << i;
    }
    EXPECT_EQ(fileNames(path), (QStringList{"A", "C", "D", "E"}));
    EXPECT_EQ(fileRecords(path)[2].Unit, QStringLiteral("N·m"));
    EXPECT_EQ(fileRecords(path)[1].Unit, QStringLiteral("rpm"));
}

// When the new library cannot be put in place, the old one stays, open and
// shown as it is, and the error line says why.
TEST_F(Editor, ChangeThatCannotReachTheFileChangesNothing) {
    const QString path = openFive();
    MainWindow &f = w.frm();
    const QByteArray before = readAll(path);
    // The disk fills up while the new library is written.
    std::optional<FileSizeLimit> full;
    // Once the copy is opened, a FileSizeLimit of 1000 is put in place, so the write of the new
    // library fails partway through.
    w.ed().RegLibFile.setStepHook([&](RrcFile::Step s) {
        if (s == RrcFile::Step::CopyOpened) full.emplace(1000);
    });

    w.grid().setCurrentRow(2);
    w.ed().sgRegLibClick();
    w.dialogs.yesNoAnswers.push_back(true);
    f.btnDelRegRec->click();
    // The limit is lifted right after the action, so it does not outlast it.
    full.reset();
    EXPECT_TRUE(w.lastLog().startsWith(QStringLiteral("寄存器库文件写入失败：") + path + QStringLiteral("（")));
    // A failed write leaves the file bytes, the grid, the count and the open state exactly as they
    // were.
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(w.gridNames(), (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(w.ed().RegLibCount, 5);
    EXPECT_EQ(w.ed().RegLibOpen, 1);

    star(2);
    star(4);
    f.lbledtRegUnit->setText(QStringLiteral("N·m"));
    f.chbRegUnit->setChecked(true);
    f.btnModiRegRec->click();
    full.reset();
    EXPECT_TRUE(w.lastLog().startsWith(QStringLiteral("寄存器库文件写入失败：") + path));
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(w.grid().cell(2, LibColUnit), QStringLiteral("rpm"));

    // Once the disk takes the new library, the same change goes through.
    w.ed().RegLibFile.setStepHook({});
    star(2);
    star(4);
    // The unit text and tick from before are still set, and the log shows rows 2 and 4 as starred
    // when modify runs.
    f.btnModiRegRec->click();
    EXPECT_EQ(w.lastLog(), QStringLiteral("共有2个记录被同时修改。它们是：No.2,4,"));
    EXPECT_EQ(fileRecords(path)[3].Unit, QStringLiteral("N·m"));
}

TEST_F(Editor, RecordsPassThroughTheEditorAsShown) {
    RegisterRecord frac = libRec("F", "frac", "REG_SET", 1);
    frac.Min = 0.5;
    frac.Default = -0.5;
    frac.Max = 2.4;
    // _ARR_SET is a watch mode that the editor's mode list does not offer.
    RegisterRecord odd = libRec("G", "odd", "_ARR_SET", 2);
    w.writeLib(QStringLiteral("x.rrc"), {frac, odd, libRec("H", "h", "REG_SEE", 3)});
    const QString path = w.libPath(QStringLiteral("x.rrc"));
    w.openLib(path);
    MainWindow &f = w.frm();

    w.grid().setCurrentRow(1);
    w.ed().sgRegLibClick();
    f.btnModiRegRec->click();
    auto recs = fileRecords(path);
    // Passing through the editor, 0.5, -0.5 and 2.4 come back as 1, -1 and 2.
    EXPECT_EQ(recs[0].Min, 1);
    EXPECT_EQ(recs[0].Default, -1);
    EXPECT_EQ(recs[0].Max, 2);

    // A mode the list does not offer is lost by a single modify ...
    w.grid().setCurrentRow(2);
    w.ed().sgRegLibClick();
    EXPECT_EQ(f.cbbRegWatchMode->currentIndex(), -1);
    // ... and kept by a batch modify that leaves the mode unticked.
    star(2);
    star(3);
    f.chbRegUnit->setChecked(true);
    f.btnModiRegRec->click();
    EXPECT_EQ(fileRecords(path)[1].WatchMode, QStringLiteral("_ARR_SET"));
    star(3);
    w.grid().setCurrentRow(2);
    w.ed().sgRegLibClick();
    f.btnModiRegRec->click();
    EXPECT_EQ(fileRecords(path)[1].WatchMode, QString());
}

// A record's long texts are shown from their start, not scrolled to their end.
TEST_F(Editor, LongTextsShowFromTheirStart) {
    RegisterRecord r = libRec("A", "a", "REG_SET", 1);
    r.Alias = QStringLiteral("电机额定转速设定值（启动前请先确认负载与电源电压）");
    r.Remark = QStringLiteral("[SWVS] ") + QString(60, QLatin1Char('x'));
    w.writeLib(QStringLiteral("long.rrc"), {r});
    w.openLib(w.libPath(QStringLiteral("long.rrc")));
    MainWindow &f = w.frm();
    // The window is shown so the line edits get real widths. The ASSERT makes sure each text is
    // wider than its field; otherwise a cursor at 0 would prove nothing.
    f.show();
    w.grid().setCurrentRow(1);
    w.ed().sgRegLibClick();
    for (QLineEdit *e : {f.lbledtRegAliasName, f.lbledtRegRemark}) {
        ASSERT_GT(e->fontMetrics().horizontalAdvance(e->text()), e->width()) << e->objectName().toStdString();
        EXPECT_EQ(e->cursorPosition(), 0) << e->objectName().toStdString();
    }
    EXPECT_EQ(f.lbledtRegAliasName->text(), r.Alias);
}

TEST_F(Editor, SaveAsCopiesAndStaysOnTheOpenLibrary) {
    const QString path = openFive();
    const QByteArray before = readAll(path);

    // The library cannot be saved over itself, even when the target is written with a "/./" in its
    // path.
    for (const QString &self : {path, libDir() + QStringLiteral("/./five.rrc")}) {
        w.dialogs.fileAnswers.push_back(self);
        w.frm().btnSavAsRegLibFile->click();
        EXPECT_EQ(w.lastLog(), QStringLiteral("不能覆盖当前打开的寄存器库！请用其它文件名。"));
        EXPECT_EQ(readAll(path), before);
    }

    const QString copy = w.libPath(QStringLiteral("copy.rrc"));
    // Save As replaces the existing contents of the target with the library's bytes and keeps the
    // original library open.
    ASSERT_TRUE(writeAll(copy, "old contents"));
    w.dialogs.fileAnswers.push_back(copy);
    w.frm().btnSavAsRegLibFile->click();
    EXPECT_EQ(w.lastLog(), QStringLiteral("另存寄存器库成功：") + copy);
    EXPECT_EQ(readAll(copy), before);
    EXPECT_EQ(w.ed().RegLibPath, path);
    EXPECT_EQ(w.ed().RegLibOpen, 1);

    // The editor still writes to the library it had open.
    w.frm().btnNewRegRec->click();
    EXPECT_EQ(fileRecords(path).size(), 6u);
    EXPECT_EQ(fileRecords(copy).size(), 5u);

    // A target that cannot be written leaves it as it was.
    const QString bad = w.dir.filePath(QStringLiteral("nofolder/c.rrc"));
    w.dialogs.fileAnswers.push_back(bad);
    w.frm().btnSavAsRegLibFile->click();
    EXPECT_EQ(w.lastLog(), QStringLiteral("目标文件建立失败：") + bad);
}

TEST_F(Editor, ClearAsksFirst) {
    const QString path = openFive();
    // Answering No keeps all five records. Answering yes truncates the file to 0 bytes and leaves
    // the grid with a header and one blank row.
    w.dialogs.yesNoAnswers.push_back(false);
    w.frm().btnClrRegLibFile->click();
    EXPECT_EQ(w.dialogs.messages.last(), QStringLiteral("确认要清空寄存器库：") + path + QStringLiteral("？"));
    EXPECT_EQ(fileRecords(path).size(), 5u);

    w.dialogs.yesNoAnswers.push_back(true);
    w.frm().btnClrRegLibFile->click();
    EXPECT_EQ(readAll(path).size(), 0);
    EXPECT_EQ(w.ed().RegLibCount, 0);
    EXPECT_EQ(w.grid().rows(), 2);
    EXPECT_TRUE(w.grid().cell(1, LibColName).isEmpty());
    EXPECT_EQ(w.lastLog(), QStringLiteral("寄存器库已被清空：") + path);
}

TEST_F(Editor, SelectAllWorksWithoutALibraryAndHintsFollowTheMouse) {
    // With no library open, Select All stars the single blank row ("[1/1]"), and unticking it
    // clears the star ("[0/1]").
    w.frm().chbRegLibSlctAll->setChecked(true);
    EXPECT_EQ(w.grid().cell(1, LibColMark), QStringLiteral("*"));
    EXPECT_EQ(w.frm().lblNowRegRecPos->text(), QStringLiteral("[1/1]"));
    w.frm().chbRegLibSlctAll->setChecked(false);
    EXPECT_EQ(w.frm().lblNowRegRecPos->text(), QStringLiteral("[0/1]"));
    // Without a library a double click stars nothing.
    w.ed().sgRegLibDblClick();
    EXPECT_TRUE(w.grid().cell(1, LibColMark).isEmpty());

    // A mouse move over a button shows that button's hint in the status panel.
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.frm().btnRegLibApp, &move);
    EXPECT_EQ(w.frm().stpnOperInfo->caption(), QStringLiteral("将打开的寄存器库应用为工作库"));
    QApplication::sendEvent(w.frm().btnClrComment, &move);
    EXPECT_EQ(w.frm().stpnOperInfo->caption(), QStringLiteral("清除缓冲区的注释部分"));
}

TEST_F(Editor, QuitAndCloseQueryCloseTheFile) {
    openFive();
    ASSERT_TRUE(w.ed().RegLibFile.isOpen());
    // Closing the window's editor library clears the application's open flag and closes the file
    // handle.
    w.frm().onCloseEditorLibrary();
    EXPECT_EQ(w.app->RegLibOpen, 0);
    EXPECT_FALSE(w.ed().RegLibFile.isOpen());
}

TEST(RegLibEditorText, CommaTextAndIdentifiers) {
    // Columns 0 to 13 are joined by commas. Cells that hold a comma, a tab or a quote are quoted,
    // with inner quotes doubled. Empty column 0 gives the leading comma and empty column 13 the
    // trailing one.
    TextGrid g(2, 14);
    g.setCell(1, 1, QStringLiteral("1"));
    g.setCell(1, 2, QStringLiteral("a,b"));
    g.setCell(1, 3, QStringLiteral("x\ty"));
    g.setCell(1, 12, QStringLiteral("say \"hi\""));
    EXPECT_EQ(RegLibEditor::RowCommaText(g, 1), QStringLiteral(",1,\"a,b\",\"x\ty\",,,,,,,,,\"say \"\"hi\"\"\","));
    // An identifier starts with an ASCII letter or underscore and goes on with letters, digits or
    // underscores. Empty, leading digit, '-', space, '.' and non-ASCII names are rejected.
    for (const char *ok : {"a", "_", "pump_2", "Z9"}) EXPECT_TRUE(RegLibEditor::IsIdentifier(QString::fromLatin1(ok)));
    for (const char *bad : {"", "2a", "a-b", "a b", "泵", "a.b"})
        EXPECT_FALSE(RegLibEditor::IsIdentifier(QString::fromUtf8(bad))) << bad;
}
