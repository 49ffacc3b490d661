// The generators in the real window: a slave applied from the settings file
// with the fixture library in Lib, the menu item or button clicked, the file
// written where the save dialog says.

#include "GenFixture.h"

#include "ProgramWorld.h"

#include "Clock.h"
#include "Dialogs.h"
#include "FakeSerialPort.h"
#include "IniFile.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "Text.h"
#include "Manual.h"
#include "OperLog.h"
#include "PanelList.h"
#include "Paths.h"
#include "PortList.h"
#include "SinTab.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

using namespace kel;
using namespace kel::gentest;

namespace {

// Keeps a copy of every options value passed to saveFile, in call order, before ScriptedDialogs
// gives the scripted answer. Tests can then check what each generator offered even when no answer
// is queued and the dialog is cancelled.
class RecordingDialogs : public ScriptedDialogs {
public:
    std::vector<FileDialogOptions> saveOptions;
    bool saveFile(const FileDialogOptions &options, QString *path) override {
        saveOptions.push_back(options);
        return ScriptedDialogs::saveFile(options, path);
    }
};

// The time that start gives to all three generators, so the date line they write is fixed.
const QDateTime kWhen(QDate(2024, 5, 6), QTime(12, 34, 56));

class GenWorld : public testkit::ScriptedProgram<FakeSerialPort, RecordingDialogs> {
public:
    // Sets up one port, an out folder in the test directory, the library written to gen.rrc, and a
    // settings file with one current slave that uses gen.rrc and has three alarm lines. extraIni
    // is appended, so a test can add a section. Write failures are recorded by EXPECT_TRUE and
    // setup goes on.
    explicit GenWorld(const std::vector<RegisterRecord> &library = fixtureLibrary(), const QString &extraIni = {}) {
        ports.list = {QStringLiteral("COM1")};
        QDir(dir.path()).mkdir(QStringLiteral("out"));
        EXPECT_TRUE(testkit::writeLib(QStringLiteral("gen.rrc"), library));
        EXPECT_TRUE(testkit::writeSettings(QStringLiteral("[从机]\n从机个数=1\n从机1=驱动器A\n当前从机=1\n"
                                                          "[驱动器A]\n寄存器库文件=gen.rrc\n"
                                                          "ErrorN=3\nError1=[12]E12:过流\nError2=[7] 欠压\nError3=[9]\n") +
                                           extraIni));
    }

    // The clocks are replaced after launch because app is only set by launch; the launch failure
    // text in why is not checked here.
    KelApp &start(const Edition &edition = Edition::current()) {
        QString why;
        launch({.edition = edition}, &why);
        app->manualGen->now = [] { return kWhen; };
        app->panelListGen->now = [] { return kWhen; };
        app->sinTabGen->now = [] { return kWhen; };
        return *app;
    }
    QString out(const QString &name) const { return dir.filePath(QStringLiteral("out/") + name); }

    QStringList logLines() const { return testkit::logTexts(*app); }
    // The window closed: what the settings file then keeps under `key`.
    QString keptOnClose(const QString &section, const QString &key) {
        frm().close();
        return IniFile(settingsPath()).readString(section, key);
    }
    // Reads the top item's icon role, so the newest log entry is taken to be at index 0.
    int newestLogIcon() const { return app->frm->lvOperInfo->topLevelItem(0)->data(0, OperLog::kIconRole).toInt(); }
};

// A golden file with the date line of this machine's locale.
QByteArray goldenAt(const QString &name) {
    // The expected files hold kStamp. Replacing its GBK bytes with those of dateTimeText(kWhen)
    // makes them match output made under this machine's locale.
    return golden(name).replace(toGbk(kStamp), toGbk(dateTimeText(kWhen)));
}

// The save dialog a generator opened: title, proposed name, filter, folder.
void expectSaveDialog(const FileDialogOptions &options, const QString &title, const QString &fileName,
                      const QString &filter, const QString &initialDir) {
    EXPECT_EQ(options.title, title);
    EXPECT_EQ(options.fileName, fileName);
    EXPECT_EQ(options.filter, filter);
    EXPECT_EQ(options.initialDir, initialDir);
}

// The file at `path` holds the golden file `name` (with this machine's date
// line); returns the golden bytes.
QByteArray expectGolden(const QString &path, const QString &name) {
    const QByteArray want = goldenAt(name);
    const QByteArray got = readFile(path);
    EXPECT_EQ(got, want) << name.toStdString() << ": " << firstDifference(got, want);
    // Returns the expected bytes so a test can compare a second output with them.
    return want;
}

// The filter offered by the manual and sine table dialogs; the panel list offers a C header filter
// instead.
const QString kPmbFilter = QStringLiteral("Parameter backup file(*.pmb);;All file(*.*) (*)");

}  // namespace

TEST(GeneratorsApp, PanelListFromTheMenu) {
    // The remembered list path points into an old folder under the temp path, which the test never
    // creates; the first dialog still opens in that folder.
    GenWorld w(fixtureLibrary(), QStringLiteral("[生成列表]\n列表文件=%1/old/Panel_List.h\n").arg(QDir::tempPath()));
    KelApp &app = w.start();
    ASSERT_EQ(app.WorkLibCount, 21);
    // Saved so the test can show that a successful generation adds no log line.
    const int logBefore = int(w.logLines().size());

    const QString first = w.out(QStringLiteral("Panel_List.h"));
    w.dialogs.fileAnswers = {first};
    w.frm().miFile_GenPanelList->trigger();

    ASSERT_EQ(w.dialogs.saveOptions.size(), 1u);
    expectSaveDialog(w.dialogs.saveOptions[0], QStringLiteral("生成面板列表..."), QStringLiteral("Panel_List.h"),
                     QStringLiteral("C head file(*.h);;All file(*.*) (*)"),
                     QDir::tempPath() + QStringLiteral("/old"));   // the stored path's folder

    const QByteArray want = expectGolden(first, QStringLiteral("Panel_List.h"));
    EXPECT_EQ(app.PanelListFilePath, first);
    // The newest path is first in the history.
    EXPECT_EQ(app.sdlgPanelListHistory.first(), first);
    EXPECT_TRUE(w.frm().pbProgBar->isHidden());
    EXPECT_EQ(int(w.logLines().size()), logBefore);

    // The next dialog opens where the last file went.
    QDir(w.dir.path()).mkdir(QStringLiteral("out2"));
    const QString second = w.dir.filePath(QStringLiteral("out2/list.h"));
    w.dialogs.fileAnswers = {second};
    w.frm().miFile_GenPanelList->trigger();
    // The second dialog opens in out, the folder of the previous file, not in the folder from the
    // settings.
    EXPECT_EQ(w.dialogs.saveOptions[1].initialDir, w.dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(readFile(second), want);

    // The last path is remembered in the settings file.
    EXPECT_EQ(w.keptOnClose(QStringLiteral("生成列表"), QStringLiteral("列表文件")), second);
}

// A longer file already at the target is replaced. Afterwards out holds only manual.txt, so no
// extra file is left beside it. With no remembered path, the dialog starts in exeDir.
TEST(GeneratorsApp, ManualFromTheMenuReplacesAnExistingFile) {
    GenWorld w;
    KelApp &app = w.start();
    const QString path = w.out(QStringLiteral("manual.txt"));
    ASSERT_TRUE(writeFileAtomically(path, QByteArray("old text that is longer than nothing\r\n")));

    w.dialogs.fileAnswers = {path};
    w.frm().miFile_GenManaul->trigger();

    ASSERT_EQ(w.dialogs.saveOptions.size(), 1u);
    expectSaveDialog(w.dialogs.saveOptions[0], QStringLiteral("生成手册..."), QStringLiteral("manual.txt"), kPmbFilter,
                     exeDir());

    expectGolden(path, QStringLiteral("manual.txt"));
    EXPECT_EQ(app.ManualFilePath, path);
    EXPECT_EQ(app.manualGen->sdlgGenManualHistory, QStringList{path});
    EXPECT_TRUE(w.frm().pbProgBar->isHidden());
    EXPECT_EQ(QDir(w.dir.filePath(QStringLiteral("out"))).entryList(QDir::Files), QStringList{QStringLiteral("manual.txt")});

    EXPECT_EQ(w.keptOnClose(QStringLiteral("生成手册"), QStringLiteral("手册文件")), path);
}

// The first run makes good the remembered path. bad lies in a folder that does not exist, so
// creation fails: an error line with the error icon is logged, the remembered path and history are
// unchanged, and no file appears. The panel list then fails the same way, and because it never
// succeeded, its path and history stay empty.
TEST(GeneratorsApp, FileThatCannotBeCreatedIsReportedAndNotRemembered) {
    GenWorld w;
    KelApp &app = w.start();
    const QString good = w.out(QStringLiteral("manual.txt"));
    w.dialogs.fileAnswers = {good};
    w.frm().miFile_GenManaul->trigger();
    ASSERT_EQ(app.ManualFilePath, good);

    const QString bad = w.dir.filePath(QStringLiteral("missing/manual.txt"));
    w.dialogs.fileAnswers = {bad};
    w.frm().miFile_GenManaul->trigger();
    EXPECT_EQ(w.logLines().last(), QStringLiteral("目标文件建立失败：") + bad);
    EXPECT_EQ(w.newestLogIcon(), OperLog::kIconError);
    EXPECT_EQ(app.ManualFilePath, good);
    EXPECT_EQ(app.manualGen->sdlgGenManualHistory, QStringList{good});
    EXPECT_FALSE(QFile::exists(bad));

    w.dialogs.fileAnswers = {bad};
    w.frm().miFile_GenPanelList->trigger();
    EXPECT_EQ(w.logLines().last(), QStringLiteral("目标文件建立失败：") + bad);
    EXPECT_TRUE(app.PanelListFilePath.isEmpty());
    EXPECT_TRUE(app.sdlgPanelListHistory.isEmpty());
}

// No file answers are queued, so each of the three dialogs is cancelled. All three dialogs are
// still recorded, nothing is logged, and neither out nor the backup folder gets a file.
TEST(GeneratorsApp, CancelWritesNothing) {
    GenWorld w;
    KelApp &app = w.start();
    const QStringList before = w.logLines();
    w.frm().miFile_GenManaul->trigger();
    w.frm().miFile_GenPanelList->trigger();
    w.frm().btnBuildSinTab->click();
    EXPECT_EQ(w.dialogs.saveOptions.size(), 3u);
    EXPECT_EQ(w.logLines(), before);
    EXPECT_TRUE(app.ManualFilePath.isEmpty());
    EXPECT_TRUE(app.PanelListFilePath.isEmpty());
    EXPECT_TRUE(QDir(w.dir.filePath(QStringLiteral("out"))).isEmpty());
    EXPECT_TRUE(QDir(bakDir()).isEmpty());
}

// 258 identical state tags exceed the limit of 257 sortable entries, so generation stops with an
// error. The existing file is left as it was, the progress bar is hidden, and out holds no other
// file.
TEST(GeneratorsApp, SectionBeyondItsLimitKeepsTheOldFile) {
    GenWorld w(std::vector<RegisterRecord>(
        258, reg(QStringLiteral("状态"), QStringLiteral("REG_SEE"), 1, 2, QStringLiteral("[ST1]"))));
    w.start();
    const QString path = w.out(QStringLiteral("manual.txt"));
    ASSERT_TRUE(writeFileAtomically(path, QByteArray("good old manual\r\n")));
    w.dialogs.fileAnswers = {path};
    w.frm().miFile_GenManaul->trigger();
    EXPECT_EQ(w.logLines().last(), QStringLiteral("状态监视的项数超过257，无法排序，生成中止"));
    EXPECT_EQ(w.newestLogIcon(), OperLog::kIconError);
    EXPECT_EQ(readFile(path), QByteArray("good old manual\r\n"));
    EXPECT_TRUE(w.frm().pbProgBar->isHidden());
    EXPECT_EQ(QDir(w.dir.filePath(QStringLiteral("out"))).entryList(QDir::Files), QStringList{QStringLiteral("manual.txt")});
}

// In the current edition the sine table group sits hidden on the slave tab, and the button still
// works while hidden. Length 40 and Q 15 match SinTab_40_Q15.h, and the dialog opens in bakDir.
TEST(GeneratorsApp, SineTableFromTheHiddenButton) {
    GenWorld w;
    w.start();
    MainWindow &f = w.frm();
    EXPECT_TRUE(f.tsSlave_1->isAncestorOf(f.grpbx2));
    EXPECT_TRUE(f.grpbx2->isHidden());
    f.edtSinTabLen->setText(QStringLiteral("40"));
    f.edtSinTabQ->setText(QStringLiteral("15"));
    const QString path = bakDir() + QStringLiteral("/SinTab.h");
    w.dialogs.fileAnswers = {path};
    f.btnBuildSinTab->click();

    ASSERT_EQ(w.dialogs.saveOptions.size(), 1u);
    expectSaveDialog(w.dialogs.saveOptions[0], QStringLiteral("生成sin表..."), QStringLiteral("SinTab.h"), kPmbFilter,
                     bakDir());
    expectGolden(path, QStringLiteral("SinTab_40_Q15.h"));
    EXPECT_TRUE(f.pbProgBar->isHidden());
}

// In the earlier edition the group sits under the plot bit tab and the manual uses the earlier
// banners. The Q field is never set here, yet the table must still equal the Q15 file.
TEST(GeneratorsApp, EarlierEdition) {
    GenWorld w;
    w.start(Edition::edition340());
    MainWindow &f = w.frm();
    EXPECT_TRUE(f.tsPlotOpt_Bit->isAncestorOf(f.grpbx2));
    EXPECT_TRUE(f.grpbx2->isHidden());

    const QString path = w.out(QStringLiteral("manual.txt"));
    w.dialogs.fileAnswers = {path};
    f.miFile_GenManaul->trigger();
    expectGolden(path, QStringLiteral("manual_340.txt"));

    f.edtSinTabLen->setText(QStringLiteral("40"));
    w.dialogs.fileAnswers = {w.out(QStringLiteral("SinTab.h"))};
    f.btnBuildSinTab->click();
    EXPECT_EQ(readFile(w.out(QStringLiteral("SinTab.h"))), goldenAt(QStringLiteral("SinTab_40_Q15.h")));
}
