// Register import from the firmware's C source: the entry grammar (with odd
// input), merging into the open library, the source buffer and its file.

#include "RegImportIndex.h"
#include "RegLibWorld.h"
#include "RegSource.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace kel;
using namespace kel::test;

namespace {

// The fixture path is pasted together at compile time from the KEL_REGLIB_FIXTURES string. The
// dialog test copies this file into the world's folder and opens the copy, never the fixture
// itself.
const QString kFixture = QStringLiteral(KEL_REGLIB_FIXTURES "/regtab.c");

// Builds the four-field entry that ends in RDNULL, naming the variable twice, as the address and
// inside sizeof. The comment is appended only when the argument is not null, so the default {}
// adds nothing. For example, shortEntry("K", "REG_SET", "rpm") gives "{(u16 *)&K, sizeof(K),
// REG_SET, RDNULL},  // rpm", while shortEntry("K", "REG_SET") ends at the comma.
QString shortEntry(const QString &var, const QString &mode, const QString &comment = {}) {
    return QStringLiteral("{(u16 *)&%1, sizeof(%1), %2, RDNULL},").arg(var, mode) +
           (comment.isNull() ? QString() : QStringLiteral("  // ") + comment);
}
// The eight-field form with fixed trailing numbers, which the parser reports as
// RegEntryKind::Long. Its comment follows the same null rule as shortEntry.
QString longEntry(const QString &var, const QString &mode, const QString &comment = {}) {
    return QStringLiteral("{(u16 *)&%1, sizeof(%1), %2, 0, 0, 100, 3000, 0},").arg(var, mode) +
           (comment.isNull() ? QString() : QStringLiteral("  // ") + comment);
}

}  // namespace

// Each case pairs one line with the kind and six fields it must parse to. The cases pin the
// comment grammar unit;group;alias;remark. Fields are trimmed and the remark keeps every further
// semicolon. A text with no semicolon fills no field: "rpm" leaves the unit empty while "rpm;"
// sets it. An empty alias falls back to the name. The remark's [P..], [ST..] and [F..] tags are
// put before the alias, so "[P1] [ST2] [F3] x [PRG1]" yields "[F3] [ST2] [P1] a".
TEST(RegSourceGrammar, Entries) {
    const struct {
        QString line;
        RegEntryKind kind;
        // Plain char pointers keep the table short. They are turned into QString with fromUtf8
        // below, so the Chinese expectations compare as text.
        const char *name, *mode, *unit, *group, *alias, *remark;
    } cases[] = {
        {QStringLiteral("{(u16 *)&MotorSpeed, sizeof(MotorSpeed), REG_SEE, RDNULL}, // rpm;Motor;Speed;[ST01] measured"),
         RegEntryKind::Short, "MotorSpeed", "REG_SEE", "rpm", "Motor", "[ST01] Speed", "[ST01] measured"},
        {QStringLiteral("   ") + longEntry("Gain", "REG_SET", "rpm;Motor") + QStringLiteral("\t"), RegEntryKind::Long,
         "Gain", "REG_SET", "rpm", "", "Gain", ""},
        {shortEntry("K", "REG_SET", "rpm;Motor;;[P05] gain"), RegEntryKind::Short, "K", "REG_SET", "rpm", "Motor",
         "[P05] K", "[P05] gain"},
        {shortEntry("K", "REG_SET", "rpm;"), RegEntryKind::Short, "K", "REG_SET", "rpm", "", "K", ""},
        {shortEntry("K", "REG_SET", "rpm"), RegEntryKind::Short, "K", "REG_SET", "", "", "K", ""},
        {shortEntry("K", "REG_SET"), RegEntryKind::Short, "K", "REG_SET", "", "", "K", ""},
        {shortEntry("K", "REG_SET", " u ; g ; a ; r;s ; t "), RegEntryKind::Short, "K", "REG_SET", "u", "g", "a",
         "r;s ; t"},
        {shortEntry("K", "REG_SET", "u;g;a;[P1] [ST2] [F3] x [PRG1]"), RegEntryKind::Short, "K", "REG_SET", "u", "g",
         "[F3] [ST2] [P1] a", "[P1] [ST2] [F3] x [PRG1]"},
        {shortEntry("K", "REG_SET", "u;g;a;[P05 open"), RegEntryKind::Short, "K", "REG_SET", "u", "g", "a",
         "[P05 open"},
        {QStringLiteral("{(u16 *)Plain, sizeof(Plain), ARR_SWV, 0},"), RegEntryKind::Short, "Plain", "ARR_SWV", "",
         "", "Plain", ""},
        {QStringLiteral("{(u16 *)& , sizeof(x), REG_SEE, 0},"), RegEntryKind::Short, "", "REG_SEE", "", "", "", ""},
        {QStringLiteral("{(u16 *)&a.b[2], sizeof(a), REG_SEE, 0}, // 温度;电源;母线;备注"), RegEntryKind::Short,
         "a.b[2]", "REG_SEE", "温度", "电源", "母线", "备注"},
        // Text before "{" makes the counted piece run past the "}" by as many bytes.
        {QStringLiteral("x{(u16 *)&a, sizeof(a), REG_SEE, 0}"), RegEntryKind::Short, "a", "REG_SEE", "", "", "a", ""},
        {QStringLiteral("x{(u16 *)&a, sizeof(a), REG_SEE, 0},"), RegEntryKind::None, "", "", "", "", "", ""},
        {QStringLiteral("中{(u16 *)&a,sizeof(a),REG_SEE,0}x,"), RegEntryKind::None, "", "", "", "", "", ""},
        {QStringLiteral("// ") + shortEntry("K", "REG_SET"), RegEntryKind::None, "", "", "", "", "", ""},
        {QStringLiteral("/* ") + shortEntry("K", "REG_SET"), RegEntryKind::None, "", "", "", "", "", ""},
        {QStringLiteral("{(u16 *)&a, sizeof(a), REG_SEE, 0, 1, 2},"), RegEntryKind::None, "", "", "", "", "", ""},   // 5 commas
        {QStringLiteral("{sizeof(a) (u16 *)&a, REG_SEE, 0, 1},"), RegEntryKind::None, "", "", "", "", "", ""},       // markers out of order
        {QStringLiteral("const REG_ITEM RegTab[] = {"), RegEntryKind::None, "", "", "", "", "", ""},
        {QString(), RegEntryKind::None, "", "", "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const RegSourceEntry e = ParseRegSourceLine(c.line);
        // ASSERT_EQ returns from the whole test at the first wrong kind, so later cases go
        // unchecked until that one passes. The trace above names the failing line.
        ASSERT_EQ(e.kind, c.kind);
        // Cases of kind None carry empty fields only to fill the struct; nothing beyond the kind
        // is compared for them.
        if (c.kind == RegEntryKind::None) continue;
        EXPECT_EQ(e.name, QString::fromUtf8(c.name));
        EXPECT_EQ(e.watchMode, QString::fromUtf8(c.mode));
        EXPECT_EQ(e.unit, QString::fromUtf8(c.unit));
        EXPECT_EQ(e.group, QString::fromUtf8(c.group));
        EXPECT_EQ(e.alias, QString::fromUtf8(c.alias));
        EXPECT_EQ(e.remark, QString::fromUtf8(c.remark));
    }
}

// No expected fields are checked here, only invariants. Every line that parses must give a record
// whose texts fit their caps and that comes back unchanged from its file image.
TEST(RegSourceGrammar, OddInputNeverBreaksTheParser) {
    // Lines made of the grammar's own tokens in random order, plus extremes.
    const QStringList tokens = {"{", "}", "(", "*)", "&", ",", "//", "/*", ";", "sizeof", "sizeof(", "[P", "[ST",
                                "[F", "]", "},", "{(", "中", "\xE9", " ", "\t", "x", "REG_SET", "\"", "\\"};
    // A fixed seed makes the same 20000 lines on every run, so a failure found here repeats.
    QRandomGenerator rng(20261212);
    QStringList lines;
    for (int i = 0; i < 20000; ++i) {
        QString s;
        // bounded(40) gives 0 to 39 tokens, so empty lines are among the inputs.
        const int n = int(rng.bounded(40));
        for (int k = 0; k < n; ++k) s += tokens[int(rng.bounded(int(tokens.size())))];
        lines << s;
    }
    // Extremes beyond the random lines: runs of 5000 braces and commas, markers in wrong orders,
    // and an entry behind a NUL character. The last is one entry whose name, mode, unit, group and
    // remark far exceed any cap, forcing the cutting the checks below measure.
    lines << QString(5000, QLatin1Char('{')) << QString(5000, QLatin1Char(',')) << QStringLiteral("{*)sizeof}")
          << QStringLiteral("{,,,*)sizeof}") << QStringLiteral("{(*),,,sizeof}") << QString(QChar(0)) +
                 shortEntry("Z", "REG_SET")
          << QStringLiteral("{(u16 *)&") + QString(300, QChar(0x4E2D)) + QStringLiteral(", sizeof(x), ") +
                 QString(40, QLatin1Char('M')) + QStringLiteral(", 0}, // ") + QString(30, QChar(0x6E29)) +
                 QStringLiteral(";") + QString(80, QLatin1Char('g')) + QStringLiteral(";a;") +
                 QString(400, QLatin1Char('r'));
    // Counts parsed lines only. The count is passed on as the record's index, so indexes run 1, 2,
    // 3 without gaps for skipped lines.
    int entries = 0;
    for (const QString &l : lines) {
        const RegSourceEntry e = ParseRegSourceLine(l);
        if (e.kind == RegEntryKind::None) continue;
        ++entries;
        // 0x4000 is the address the import tests below see given to the first short entry.
        const RegisterRecord r = RecordFromEntry(e, entries, 0x4000);
        // The caps are measured with gbkLength rather than QString::size, so a text's length
        // against its cap is counted in that encoding.
        EXPECT_LE(gbkLength(r.Name), RegisterRecord::kNameCap);
        EXPECT_LE(gbkLength(r.Alias), RegisterRecord::kAliasCap);
        EXPECT_LE(gbkLength(r.WatchMode), RegisterRecord::kWatchModeCap);
        EXPECT_LE(gbkLength(r.Unit), RegisterRecord::kUnitCap);
        EXPECT_LE(gbkLength(r.Group), RegisterRecord::kGroupCap);
        EXPECT_LE(gbkLength(r.Remark), RegisterRecord::kRemarkCap);
        RegisterRecord back;
        ASSERT_TRUE(RegisterRecord::fromImage(r.toImage(), &back));
        EXPECT_EQ(back, r) << "texts cut on whole characters survive the file";
    }
    // Guards the loop above. If no line parsed, none of the cap or image checks would run and the
    // test would pass on nothing.
    EXPECT_GT(entries, 0);
}

namespace {

// Every Import test gets its own started world, with the library imp.rrc opened through the
// scripted dialog.
class Import : public ::testing::Test {
protected:
    RegLibWorld w;
    QString lib;
    void SetUp() override {
        // start comes first because openLib reaches the editor through app, which launch creates.
        w.start();
        lib = w.libPath(QStringLiteral("imp.rrc"));
        w.openLib(lib);
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works on a
        // world without an open library.
        ASSERT_EQ(w.ed().RegLibOpen, 1);
    }
    // Lines are joined with '\n' only, and no newline follows the last one.
    void setBuffer(const QStringList &lines) { w.frm().redtRegLibInputBuf->setPlainText(lines.join(QLatin1Char('\n'))); }
    // Sends a lone left press at (5, 5) to the buffer's viewport, with no release. In
    // ChangedSourceIsReloadedOrMarked this press alone is what checks the source file for changes.
    void clickBuffer() {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent delivers synchronously, so whatever the press starts has finished when
        // clickBuffer returns.
        QApplication::sendEvent(w.frm().redtRegLibInputBuf->viewport(), &press);
    }
};

}  // namespace

// Five lines in: two short entries, one long entry, and two lines that are no entry ("int x;" and
// an empty one). Short entries take consecutive addresses from 0x4000 while the long one gets 0.
// Index is the record's place, so S2 gets 3 though it stands on the fifth line.
TEST_F(Import, ShortAndLongEntriesCountSeparately) {
    setBuffer({shortEntry("S1", "REG_SEE", "V;电源;电压;"), QStringLiteral("int x;"), longEntry("L1", "REG_SET"),
               QString(), shortEntry("S2", "_REG_SEE")});
    // click() goes through the button's signal connection, unlike a direct call of
    // btnRegLibInputClick.
    w.frm().btnRegLibInput->click();
    const auto recs = fileRecords(lib);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].VirtualAddress, 0x4000);
    EXPECT_EQ(recs[1].VirtualAddress, 0);
    EXPECT_EQ(recs[2].VirtualAddress, 0x4001);
    EXPECT_EQ(recs[0].Index, 1);
    EXPECT_EQ(recs[2].Index, 3);
    // The alias comes from the third field of "V;电源;电压;", and the trailing semicolon leaves the
    // remark empty.
    EXPECT_EQ(recs[0].Alias, QStringLiteral("电压"));
    EXPECT_EQ(recs[0].StorageLength, 0);
    EXPECT_EQ(w.gridNames(), (QStringList{"S1", "L1", "S2"}));
    // The last record written becomes current, so the editor shows S2 rather than the first
    // record.
    EXPECT_EQ(w.grid().currentRow(), 3);
    EXPECT_EQ(w.frm().lbledtRegName->text(), QStringLiteral("S2")) << "the moved row is shown in the editor";
    EXPECT_EQ(w.lastLog(), QStringLiteral("总共有 3 条记录入库成功！"));
}

TEST_F(Import, ReimportKeepsEditsAndAppendsMovedEntries) {
    // With 入库前清空库 unticked the library is not cleared before an import, so the later imports merge
    // into the records of the first.
    w.frm().chbRegLibClr->setChecked(false);
    setBuffer({shortEntry("A", "REG_SEE", "V;g;a;"), shortEntry("B", "REG_SEE")});
    w.ed().btnRegLibInputClick();
    // The user edits A (alias, unit, remark, limits) and the drive fills a length.
    w.grid().setCurrentRow(1);
    // sgRegLibClick loads row 1 (A) into the editor fields, and btnModiRegRecClick below writes
    // the edited fields back to the library.
    w.ed().sgRegLibClick();
    w.frm().lbledtRegAliasName->setText(QStringLiteral("我的别名"));
    w.frm().lbledtRegRemark->setText(QStringLiteral("[NSEE]"));
    w.frm().edtRegSize->setValue(2);
    w.frm().edtRegMaxVal->setValue(99);
    w.ed().btnModiRegRecClick();

    // The same source again adds nothing.
    w.ed().btnRegLibInputClick();
    EXPECT_EQ(fileRecords(lib).size(), 2u);
    // The summary gives the library's record count after the import, not the number of entries
    // read: 2 here, and 4 below for three entries.
    EXPECT_EQ(w.lastLog(), QStringLiteral("总共有 2 条记录入库成功！"));

    // A changed comment and mode: the edits stay, name, mode and address are
    // renewed, the limits go back to 0. B moved up one place: it is appended.
    setBuffer({shortEntry("A", "REG_SET", "rpm;新;别;x"), shortEntry("X", "REG_SEE"), shortEntry("B", "REG_SEE")});
    w.ed().btnRegLibInputClick();
    const auto recs = fileRecords(lib);
    ASSERT_EQ(recs.size(), 4u);
    // Alias, unit, group and remark keep their earlier values although the new comment gives
    // rpm;新;别;x; the watch mode follows the source.
    EXPECT_EQ(recs[0].Alias, QStringLiteral("我的别名"));
    EXPECT_EQ(recs[0].Unit, QStringLiteral("V"));
    EXPECT_EQ(recs[0].Remark, QStringLiteral("[NSEE]"));
    EXPECT_EQ(recs[0].Group, QStringLiteral("g"));
    // The length filled in the editor survives the merge, but the maximum set to 99 comes back as
    // 0.
    EXPECT_EQ(recs[0].StorageLength, 2);
    EXPECT_EQ(recs[0].WatchMode, QStringLiteral("REG_SET"));
    EXPECT_EQ(recs[0].Max, 0);
    EXPECT_EQ(recs[1].Name, QStringLiteral("B"));
    EXPECT_EQ(recs[1].VirtualAddress, 0x4001);
    EXPECT_EQ(recs[2].Name, QStringLiteral("X"));
    EXPECT_EQ(recs[3].Name, QStringLiteral("B"));
    EXPECT_EQ(recs[3].VirtualAddress, 0x4002);
    EXPECT_EQ(w.lastLog(), QStringLiteral("总共有 4 条记录入库成功！"));
}

TEST_F(Import, ClearFirstAndStopsOnAnInvalidEntry) {
    setBuffer({shortEntry("A", "REG_SEE")});
    w.ed().btnRegLibInputClick();
    // The middle line has an empty name, as the Entries table shows. The import reports it invalid
    // and stops, so C after it is never stored.
    setBuffer({shortEntry("B", "REG_SEE"), QStringLiteral("{(u16 *)& , sizeof(x), REG_SEE, 0},"),
               shortEntry("C", "REG_SEE")});
    // A ticked clear empties the library first, which is why only B remains.
    w.ed().btnRegLibInputClick();   // 入库前清空库 is ticked: A goes first
    EXPECT_EQ(fileRecords(lib).size(), 1u);
    EXPECT_EQ(w.gridNames(), QStringList{"B"});
    const QStringList log = w.logLines();
    ASSERT_GE(log.size(), 2);
    // The failure comes right before the summary: the import still sums up after stopping,
    // counting the one record B.
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("更新失败:寄存器信息无效"));
    EXPECT_EQ(log.last(), QStringLiteral("总共有 1 条记录入库成功！"));
    EXPECT_TRUE(log.contains(QStringLiteral("寄存器库已被清空：") + lib));
}

TEST_F(Import, WithoutALibraryNothingIsStoredOrSummedUp) {
    w.ed().btnClsRegLibFileClick();
    setBuffer({shortEntry("A", "REG_SEE"), shortEntry("B", "REG_SEE")});
    // The log length before the import, so mid(before) is exactly what this import wrote.
    const int before = int(w.logLines().size());
    w.ed().btnRegLibInputClick();
    // With no library open the import logs a single failure line and no summary.
    EXPECT_EQ(w.logLines().mid(before), QStringList{"更新失败:寄存器库尚未打开"});
    EXPECT_FALSE(w.frm().pbProgBar->isVisible());
    // An empty buffer does nothing at all.
    w.frm().redtRegLibInputBuf->clear();
    w.ed().btnRegLibInputClick();
    // Still only one line more than before: an empty buffer logs nothing, not even the failure
    // about the closed library.
    EXPECT_EQ(w.logLines().size(), before + 1);
}

TEST_F(Import, SourceFileFromTheDialogIntoTheLibrary) {
    const QString src = w.dir.filePath(QStringLiteral("regtab.c"));
    // QFile::copy does not overwrite, so a file already at the target would fail this assertion.
    ASSERT_TRUE(QFile::copy(kFixture, src));
    // Each open click takes the next pushed answer: this one makes the first click fail, and the
    // second push serves the next click.
    w.dialogs.fileAnswers.push_back(w.dir.filePath(QStringLiteral("missing.c")));
    w.frm().btnOpenRegInfoFile->click();
    EXPECT_EQ(w.lastLog(), QStringLiteral("文件打开失败，目标文件不存在:") + w.dir.filePath(QStringLiteral("missing.c")));

    w.dialogs.fileAnswers.push_back(src);
    w.frm().btnOpenRegInfoFile->click();
    EXPECT_EQ(w.app->RegInfoFilePath, src);
    QComboBox *cb = w.frm().cbbRegInfoFileName;
    // The opened file goes to the top of the combo, with the prompt text kept after it.
    EXPECT_EQ(cb->itemText(0), src);
    EXPECT_EQ(cb->currentIndex(), 0);
    EXPECT_EQ(cb->itemText(1), QStringLiteral("请输入寄存器信息源文件路径..."));
    const QStringList log = w.logLines();
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("----------"));
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("已打开源文件(regtab.c)，文件最后被修改时间：")));
    const QStringList buf = w.ed().BufferLines();
    // The fixture has CR LF line ends. The buffer holds 12 lines, with no empty line after the
    // last line end.
    ASSERT_EQ(buf.size(), 12) << "CR LF lines, no empty last line";
    EXPECT_EQ(buf[0], QStringLiteral("/* 寄存器表：驱动器参数与状态 */"));

    w.frm().btnRegLibInput->click();
    const auto recs = fileRecords(lib);
    // Five records reach the library in source order; the table below gives each one's texts and
    // address.
    ASSERT_EQ(recs.size(), 5u);
    const struct {
        const char *name, *mode, *alias, *unit, *group;
        int va;
    } want[] = {
        {"CtrlWord", "REG_CTL", "控制字", "", "系统", 0},
        {"SpeedRef", "REG_SET", "[P0101] 速度给定", "rpm", "运动", 1},
        {"BusVoltage", "REG_SEE", "[ST01] 母线电压", "V", "电源", 0x4000},
        {"MotorSpeed", "_REG_SEE", "MotorSpeed", "rpm", "", 0x4001},
        {"AlarmCode", "REG_ALM", "[F01] 报警码", "", "故障", 0x4002},
    };
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(want[k].name);
        EXPECT_EQ(recs[k].Name, QString::fromUtf8(want[k].name));
        EXPECT_EQ(recs[k].WatchMode, QString::fromUtf8(want[k].mode));
        EXPECT_EQ(recs[k].Alias, QString::fromUtf8(want[k].alias));
        EXPECT_EQ(recs[k].Unit, QString::fromUtf8(want[k].unit));
        EXPECT_EQ(recs[k].Group, QString::fromUtf8(want[k].group));
        EXPECT_EQ(recs[k].VirtualAddress, want[k].va);
    }
    EXPECT_EQ(w.lastLog(), QStringLiteral("总共有 5 条记录入库成功！"));
}

TEST_F(Import, ChangedSourceIsReloadedOrMarked) {
    const QString src = w.dir.filePath(QStringLiteral("t.c"));
    // writeAll stores the bytes as given, so the file really has the CR LF.
    ASSERT_TRUE(writeAll(src, "first\r\n"));
    w.dialogs.fileAnswers.push_back(src);
    w.ed().btnOpenRegInfoFileClick();
    EXPECT_EQ(w.ed().BufferLines(), QStringList{"first"});
    // touch rewrites the file and sets its modification time seconds ahead of now, so it differs
    // from the recorded time even if both writes fall in the same second. An ASSERT inside the
    // lambda only returns from the lambda, so the test goes on after such a failure.
    auto touch = [&](const QByteArray &text, int secondsLater) {
        ASSERT_TRUE(writeAll(src, text));
        QFile f(src);
        // setFileTime acts on an open file, hence the ReadWrite open.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(secondsLater), QFileDevice::FileModificationTime));
    };

    // Unticked: the first click marks the combo, the next one reloads.
    w.frm().chbRegInfoAutoReload->setChecked(false);
    touch("second\r\n", 10);
    // With auto reload unticked, the first press only marks the combo red and logs the change; the
    // buffer keeps "first".
    clickBuffer();
    EXPECT_TRUE(w.ed().RegInfoComboRed());
    EXPECT_EQ(w.ed().BufferLines(), QStringList{"first"});
    EXPECT_TRUE(w.lastLog().startsWith(QStringLiteral("文件(t.c)已被修改，单击可重载，文件最后被修改时间：")));
    // The second press reloads the file and clears the red mark.
    clickBuffer();
    EXPECT_FALSE(w.ed().RegInfoComboRed());
    EXPECT_EQ(w.ed().BufferLines(), QStringList{"second"});
    EXPECT_TRUE(w.lastLog().startsWith(QStringLiteral("已重新载入源文件(t.c)，文件最后被修改时间：")));
    const int lines = int(w.logLines().size());
    // The third press finds the modification time unchanged, so nothing is logged.
    clickBuffer();
    EXPECT_EQ(w.logLines().size(), lines) << "nothing changed, nothing happens";

    // Ticked: 入库 reloads before it imports.
    w.frm().chbRegInfoAutoReload->setChecked(true);
    // Twenty seconds ahead, past the earlier ten, so the file reads as changed once more.
    touch(shortEntry("Fresh", "REG_SEE").toLatin1() + "\r\n", 20);
    w.ed().btnRegLibInputClick();
    // Only Fresh is in the grid: the import worked on the reloaded buffer, not on "second".
    EXPECT_EQ(w.gridNames(), QStringList{"Fresh"});

    // A source that vanished reads as changed; the buffer keeps its text.
    QFile::remove(src);
    clickBuffer();
    EXPECT_EQ(w.dialogs.messages.last(), QStringLiteral("无法读取文件：") + src);
    EXPECT_EQ(w.ed().BufferLines().size(), 1);
}

TEST_F(Import, EarlierFileFromTheComboAndCommentCutting) {
    const QString a = w.dir.filePath(QStringLiteral("a.c")), b = w.dir.filePath(QStringLiteral("b.c"));
    ASSERT_TRUE(writeAll(a, "  x = 1 ; // one\r\nplain\r\n"));
    ASSERT_TRUE(writeAll(b, "b\r\n"));
    w.dialogs.fileAnswers.push_back(a);
    w.ed().btnOpenRegInfoFileClick();
    w.dialogs.fileAnswers.push_back(b);
    // b, opened last, goes to index 0 and pushes a to index 1.
    w.ed().btnOpenRegInfoFileClick();
    QComboBox *cb = w.frm().cbbRegInfoFileName;
    ASSERT_EQ(cb->itemText(1), a);
    cb->setCurrentIndex(1);
    // The change handler is called directly after the index is set. It loads a with a first line
    // holding its modification time, giving 3 lines for a's 2.
    w.ed().cbbRegInfoFileNameChange();
    const QStringList buf = w.ed().BufferLines();
    ASSERT_EQ(buf.size(), 3);
    EXPECT_TRUE(buf[0].startsWith(QStringLiteral("最后修改时间：")));
    EXPECT_EQ(w.lastLog(), QStringLiteral("打开寄存器信息源文件成功:") + a);
    // Loading from the combo leaves RegInfoFilePath on the file opened with the dialog.
    EXPECT_EQ(w.app->RegInfoFilePath, b) << "the tracked file stays the one opened with the dialog";

    // The button is still disabled, and click() does nothing on a disabled button, so the test
    // calls its handler directly.
    EXPECT_FALSE(w.frm().btnClrComment->isEnabled()) << "enabled by the first connect";
    w.ed().btnClrCommentClick();
    EXPECT_EQ(w.ed().BufferLines()[1], QStringLiteral("x = 1 "));
    EXPECT_EQ(w.ed().BufferLines()[2], QStringLiteral("plain"));
    w.frm().btnRegLibBufClr->click();
    // The clear button empties the buffer completely, the time header included.
    EXPECT_TRUE(w.ed().BufferLines().isEmpty());
}

// The row an entry merges into: the first row 1 .. count whose name is the
// entry's exactly and whose virtual-address cell, trimmed, is its number.
// The index finds the same row the row-by-row rule finds.
TEST(RegImportIndex, FindsTheRowTheRuleFinds) {
    // Rows 1 .. 9: name, virtual-address cell.
    const char *rows[][2] = {
        {"A", "16384"},  {"B", " 16385\t"}, {"A", "16384"},  // 3: a duplicate of row 1
        {"a", "16386"},  {"C", "0x4003"},   {"D", "+16388"}, {"E ", "16389"}, {"F", ""}, {"G", "16391"},
    };
    // The grid starts with one row, row 0, and SetRegLibRowCount gives it the nine data rows
    // filled below.
    TextGrid g(1, kLibGridCols);
    SetRegLibRowCount(g, 9);
    for (int r = 1; r <= 9; ++r) {
        g.setCell(r, LibColName, QString::fromUtf8(rows[r - 1][0]));
        g.setCell(r, LibColVirtualAddress, QString::fromUtf8(rows[r - 1][1]));
    }
    // Each case gives a name, an address and a record count, with the row expected, or 0 for none.
    const struct {
        const char *name;
        int va, count, row;
    } cases[] = {
        {"A", 16384, 9, 1},  // the first of two
        {"B", 16385, 9, 2},  // blanks and control characters around the number
        {"A", 16385, 9, 0},  // name and address must both match
        {"A", 16386, 9, 0},  {"a", 16386, 9, 4},  // names compare case-sensitively
        {"C", 16387, 9, 0},  {"C", 0, 9, 0},      // hexadecimal is no number here
        {"D", 16388, 9, 6},                       // a sign is
        {"E", 16389, 9, 0},  {"E ", 16389, 9, 7}, // names are not trimmed
        {"F", 0, 9, 0},                           // an empty address is no number
        {"G", 16391, 9, 9},  {"G", 16391, 8, 0},  // rows past the record count do not count
        {"A", 16384, 0, 0},  {"Z", 1, 9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.va) + " of " + std::to_string(c.count));
        const QString name = QString::fromUtf8(c.name);
        // scan is the row-by-row rule of the comment above. The index built from the same grid and
        // count must return the same row for every case.
        EXPECT_EQ(RegImportIndex::scan(g, c.count, name, c.va), c.row);
        RegImportIndex index;
        index.build(g, c.count);
        EXPECT_EQ(index.find(name, c.va), c.row);
    }

    // Rows written during an import: appended rows are found after the rows
    // before them; a row rewritten in place under another key moves its key.
    RegImportIndex index;
    // Built over rows 1 to 8 only, as if the record count had been 8 when an import began.
    index.build(g, 8);
    SetRegLibRowCount(g, 10);
    g.setCell(10, LibColName, QStringLiteral("A"));
    g.setCell(10, LibColVirtualAddress, QStringLiteral("16384"));
    // rowWritten gets the new count 10, which also brings row 9 into reach. Row 10 is a second A
    // at 16384, so finding A 16384 still gives the earlier row 1.
    index.rowWritten(g, 10, 10);
    EXPECT_EQ(index.find(QStringLiteral("A"), 16384), 1);
    EXPECT_EQ(index.find(QStringLiteral("G"), 16391), 9) << "row 9 counts once the count grows past it";
    // Rewriting row 1 under address 7 moves its key: A 16384 now finds the duplicate row 3, and A
    // 7 finds row 1.
    g.setCell(1, LibColVirtualAddress, QStringLiteral("7"));
    index.rowWritten(g, 1, 10);
    EXPECT_EQ(index.find(QStringLiteral("A"), 16384), 3);
    EXPECT_EQ(index.find(QStringLiteral("A"), 7), 1);
}

// Twenty seeded random grids, checking the index against scan instead of against hand-written
// answers.
TEST(RegImportIndex, AgreesWithTheRuleOnRandomGrids) {
    QRandomGenerator rng(31337);
    for (int round = 0; round < 20; ++round) {
        TextGrid g(1, kLibGridCols);
        const int n = 1 + int(rng.bounded(60));
        SetRegLibRowCount(g, n);
        for (int r = 1; r <= n; ++r) {
            g.setCell(r, LibColName, QString(QChar(u'A' + int(rng.bounded(4)))));
            const int va = int(rng.bounded(5));
            // Four spellings of an address: plain, padded with blanks, not a number, and empty.
            // The last two match no address.
            const QString texts[] = {QString::number(va), QStringLiteral(" %1 ").arg(va), QStringLiteral("x"), {}};
            g.setCell(r, LibColVirtualAddress, texts[rng.bounded(4)]);
        }
        // count runs from 0 to n + 1, so it can reach past the grid's last row.
        const int count = int(rng.bounded(n + 2));
        RegImportIndex index;
        index.build(g, count);
        // Name E and address 5 never occur, so misses are checked along with hits. ASSERT stops at
        // the first disagreement, streaming round, name and address.
        for (QChar c : {u'A', u'B', u'C', u'D', u'E'})
            for (int va = 0; va < 6; ++va)
                ASSERT_EQ(index.find(QString(c), va), RegImportIndex::scan(g, count, QString(c), va))
                    << round << " " << c.toLatin1() << va;
    }
}

TEST_F(Import, DuplicatesMergeIntoTheFirstMatchingRecord) {
    // A library holding the same name and address twice, and a third record
    // of that name at another address.
    w.ed().btnClsRegLibFileClick();
    w.writeLib(QStringLiteral("dup.rrc"), {libRec("A", {}, "REG_SEE", 0x4000, 0), libRec("A", {}, "REG_SEE", 0x4000, 0),
                                           libRec("A", {}, "REG_SEE", 0x4001, 0)});
    w.openLib(w.libPath(QStringLiteral("dup.rrc")));
    w.frm().chbRegLibClr->setChecked(false);
    // The short entries take 0x4000 to 0x4003 in order. A at 0x4000 matches the first of the
    // duplicates, and B at 0x4001 finds no B. The second A at 0x4002 misses A at 0x4001, and the
    // last B is new, so three records are appended.
    setBuffer({shortEntry("A", "REG_SET", "u;g;first;"), shortEntry("B", "REG_SEE"), shortEntry("A", "_REG_SET"),
               shortEntry("B", "REG_SEE")});
    w.ed().btnRegLibInputClick();
    const auto recs = fileRecords(w.libPath(QStringLiteral("dup.rrc")));
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[0].Alias, QStringLiteral("first")) << "the first of the two takes the entry";
    EXPECT_EQ(recs[0].WatchMode, QStringLiteral("REG_SET"));
    EXPECT_EQ(recs[1].WatchMode, QStringLiteral("REG_SEE")) << "its duplicate stays as it was";
    EXPECT_EQ(recs[1].Alias, QString());
    EXPECT_EQ(recs[2].WatchMode, QStringLiteral("REG_SEE")) << "A at 0x4001 is not the entry A at 0x4002";
    const struct {
        const char *name;
        int va;
        const char *mode;
    } appended[] = {{"B", 0x4001, "REG_SEE"}, {"A", 0x4002, "_REG_SET"}, {"B", 0x4003, "REG_SEE"}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(recs[size_t(3 + k)].Name, QString::fromLatin1(appended[k].name)) << k;
        EXPECT_EQ(recs[size_t(3 + k)].VirtualAddress, appended[k].va) << k;
        EXPECT_EQ(recs[size_t(3 + k)].WatchMode, QString::fromLatin1(appended[k].mode)) << k;
    }
    EXPECT_EQ(w.gridNames(), (QStringList{"A", "A", "A", "B", "A", "B"}));
    // The last record appended is current.
    EXPECT_EQ(w.grid().currentRow(), 6);

    // The same source again finds every record it made: nothing is added.
    w.ed().btnRegLibInputClick();
    EXPECT_EQ(fileRecords(w.libPath(QStringLiteral("dup.rrc"))).size(), 6u);
    EXPECT_EQ(w.lastLog(), QStringLiteral("总共有 6 条记录入库成功！"));
}

// 入库 with the library view in front: the grid on screen and the record page
// learn of the import once, at its end, instead of scrolling and laying out
// again for every record; they then show what the import wrote, the last
// record stored current and in view.
TEST_F(Import, WithTheLibraryViewInFrontTheWindowFollowsOnceAtTheEnd) {
    MainWindow &f = w.frm();
    // Not cleared, so the second import writes over the records of the first instead of refilling
    // an empty library.
    f.chbRegLibClr->setChecked(false);
    f.show();
    // miFunc_RegLibClick brings the library view in front. The wait lets the window really appear,
    // so layout and scrolling happen as on screen.
    f.miFunc_RegLibClick();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(f.sgRegLib->isVisible());
    GridView &view = *f.sgRegLib;

    // 150 short entries V0 to V149, each with alias 别名i from its third comment field, plus the
    // long entry L after V70. That makes 151 records, V149 last.
    const auto source = [](const QString &mode, const QString &unit) {
        QStringList lines;
        for (int i = 0; i < 150; ++i) {
            lines << shortEntry(QStringLiteral("V%1").arg(i), mode, unit + QStringLiteral(";组;别名%1;").arg(i));
            if (i == 70) lines << longEntry(QStringLiteral("L"), mode);
        }
        return lines;
    };
    // Into an empty library (rows added), then over the same records (rows
    // written in place, the current row moving through them).
    const struct {
        QStringList lines;
        int current;   // the grid row current afterwards
    } imports[] = {{source("REG_SEE", "V"), 151}, {source("REG_SET", "A"), 151}};
    for (const auto &imp : imports) {
        // Row 1 is made current and loaded, and pending events are run, before the spies attach.
        // The spies then count only what the import emits.
        w.grid().setCurrentRow(1);
        w.ed().sgRegLibClick();
        QCoreApplication::processEvents();
        setBuffer(imp.lines);
        QSignalSpy resets(&w.grid(), &QAbstractItemModel::modelReset);
        QSignalSpy moves(&w.grid(), &TextGrid::currentRowChanged);
        QSignalSpy scrolls(view.verticalScrollBar(), &QScrollBar::valueChanged);
        QSignalSpy names(f.lbledtRegName, &QLineEdit::textChanged);
        f.btnRegLibInput->click();
        // For 151 records: at most one model reset and one scroll, and exactly one current-row
        // change and one name change.
        EXPECT_LE(resets.count(), 1);
        EXPECT_EQ(moves.count(), 1);
        EXPECT_LE(scrolls.count(), 1);
        EXPECT_EQ(names.count(), 1) << "the record page shows one record, the last";
        QCoreApplication::processEvents();

        // What the window shows is what the import wrote.
        const auto recs = fileRecords(lib);
        ASSERT_EQ(recs.size(), 151u);
        // ShowRegLibRow fills a separate grid from the records read back from the file. The view
        // must show exactly these texts.
        TextGrid expected(2, 1);
        SetRegLibRowCount(expected, int(recs.size()));
        for (size_t k = 0; k < recs.size(); ++k) ShowRegLibRow(expected, int(k) + 1, recs[k]);
        ASSERT_EQ(view.model()->rowCount(), 151);
        ASSERT_EQ(view.verticalHeader()->count(), 151);
        // Column 0 is not compared; view.modelRow maps a grid row to the view's model row.
        for (int r = 1; r <= 151; ++r)
            for (int c = 1; c < kLibGridCols; ++c)
                ASSERT_EQ(view.model()->index(view.modelRow(r), c).data().toString(), expected.cell(r, c))
                    << r << " " << c;
        EXPECT_EQ(w.grid().currentRow(), imp.current);
        EXPECT_EQ(view.currentIndex().row(), view.modelRow(imp.current));
        // The current row's rectangle lies inside the viewport, so it was scrolled into view.
        EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(view.currentIndex())));
        RegisterRecord shown;
        // The editor's current record must equal the record decoded from the current grid row.
        RegFromRegLibRow(w.grid(), imp.current, &shown);
        EXPECT_EQ(w.ed().RegLibCurRec, shown);
        EXPECT_EQ(f.lbledtRegName->text(), QStringLiteral("V149"));
        EXPECT_EQ(f.lbledtRegAliasName->text(), QStringLiteral("别名149"));
        EXPECT_EQ(f.cbbRegWatchMode->currentText(), recs.back().WatchMode);
        EXPECT_EQ(w.lastLog(), QStringLiteral("总共有 151 条记录入库成功！"));
    }
}
