// Register-source export: byte-exact golden files of a small source in the
// test tree, the edge cases of the tidied lines, the save dialog and failures.

#include "RegLibWorld.h"
#include "RegSource.h"

using namespace kel;
using namespace kel::test;

namespace {

// Fixture files are found under the folder that the KEL_REGLIB_FIXTURES macro gives at build time.
QString fixture(const char *name) { return QStringLiteral(KEL_REGLIB_FIXTURES "/") + QString::fromLatin1(name); }

// Decodes GBK, turns CR LF into LF and drops one final newline, so the split yields no trailing
// empty element.
QStringList gbkLines(const QByteArray &bytes) {
    QString t = fromGbk(bytes);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
    return t.split(QLatin1Char('\n'));
}

class Export : public ::testing::Test {
protected:
    RegLibWorld w;
    QString src;
    void SetUp() override {
        w.start();
        src = w.dir.filePath(QStringLiteral("export_src.c"));
        // The fixture is copied into the test folder so exports can overwrite the source without
        // touching the fixture. The queued answer feeds the open dialog.
        ASSERT_TRUE(QFile::copy(fixture("export_src.c"), src));
        w.dialogs.fileAnswers.push_back(src);
        w.ed().btnOpenRegInfoFileClick();
        ASSERT_EQ(w.ed().BufferLines().size(), 20);
    }
    QByteArray exportTo(bool lite, const QString &name) {
        const QString out = w.dir.filePath(name);
        w.dialogs.fileAnswers.push_back(out);
        // The lite export runs its handler directly; the full export goes through the button.
        if (lite) w.ed().btnGenLiteRegsFileClick();
        else w.frm().btnRegFileOrder->click();
        return readAll(out);
    }
};

}  // namespace

TEST_F(Export, GoldenFiles) {
    EXPECT_EQ(exportTo(false, QStringLiteral("full.c")), readAll(fixture("export_full.c")));
    EXPECT_EQ(w.dialogs.lastOptions.title, QStringLiteral("寄存器源文件另存为..."));
    // The save dialog proposes the source's own file name in the source's folder and asks before
    // overwriting.
    EXPECT_EQ(w.dialogs.lastOptions.fileName, QStringLiteral("export_src.c")) << "the source itself is proposed";
    EXPECT_EQ(w.dialogs.lastOptions.initialDir, w.dir.path());
    EXPECT_TRUE(w.dialogs.lastOptions.overwritePrompt);
    // After the full export of the fixture, the EEPROM slot counter stands at 6.
    EXPECT_EQ(w.ed().EepromSlotCounter, 6);

    EXPECT_EQ(exportTo(true, QStringLiteral("lite.rrc")), readAll(fixture("export_lite.rrc")));
    EXPECT_EQ(w.dialogs.lastOptions.title, QStringLiteral("保存简略寄存器源文件为..."));
    EXPECT_EQ(w.dialogs.lastOptions.defaultExt, QStringLiteral("rrc"));

    w.frm().chkGenEEPROMAddr->setChecked(false);
    EXPECT_EQ(exportTo(false, QStringLiteral("noeep.c")), readAll(fixture("export_noeep.c")));
    // The history holds the full-export targets newest first. The lite export is not in it.
    EXPECT_EQ(w.ed().sdlgRegFileOrderHistory,
              (QStringList{w.dir.filePath(QStringLiteral("noeep.c")), w.dir.filePath(QStringLiteral("full.c"))}));
}

TEST_F(Export, ReplacingTheSourceAndFailures) {
    // Accepting the proposal rewrites the source, whole.
    const QByteArray tidied = exportTo(false, QStringLiteral("export_src.c"));
    EXPECT_EQ(tidied, readAll(fixture("export_full.c")));

    const int lines = int(w.logLines().size());
    const QString bad = w.dir.filePath(QStringLiteral("nofolder/x.c"));
    w.dialogs.fileAnswers.push_back(bad);
    w.ed().btnRegFileOrderClick();
    EXPECT_EQ(w.lastLog(), QStringLiteral("目标文件建立失败：") + bad);
    EXPECT_FALSE(QFileInfo::exists(bad));
    // The failed target is not added, so the history still holds only the source from the first
    // export.
    EXPECT_EQ(w.ed().sdlgRegFileOrderHistory, QStringList{src}) << "only a created file enters the history";
    EXPECT_TRUE(w.frm().pbProgBar->isHidden());

    // Cancel, and a combo without a selected item, write nothing.
    w.ed().btnRegFileOrderClick();
    w.frm().cbbRegInfoFileName->setCurrentIndex(-1);
    w.dialogs.fileAnswers.push_back(w.dir.filePath(QStringLiteral("never.c")));
    w.ed().btnRegFileOrderClick();
    EXPECT_FALSE(QFileInfo::exists(w.dir.filePath(QStringLiteral("never.c"))));
    EXPECT_EQ(w.logLines().size(), lines + 1);
}

TEST_F(Export, LinesOtherThanEntriesKeepTheirBytes) {
    // Bytes that are no GBK text: a comment ending in E9 80 9F, a lone lead byte
    // in a plain line, and a bare 0x80 in a preprocessor line. The entry is tidied.
    const QByteArray comment = QByteArray("/* \xCB\xD9\xB6\xC8 ") + "\xE9\x80\x9F" + " */";
    const QByteArray plain = QByteArray("const char *s = \"") + "\x81" + "\";";
    const QByteArray define = QByteArray("#define X 1 // ") + "\x80\xFF";
    const QByteArray entry = "  {(u16 *)&Speed, sizeof(Speed), REG_SEE, 0}, // rpm;Motor;Speed;[ST01] x";
    const QByteArray source = comment + "\r\n" + plain + "\r\n\r\n" + entry + "\r\n" + define + "\r\n";
    const QString path = w.dir.filePath(QStringLiteral("raw.c"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(source);
    }
    w.dialogs.fileAnswers.push_back(path);
    w.ed().btnOpenRegInfoFileClick();
    ASSERT_EQ(w.ed().BufferLines().size(), 5);

    int32_t counter = 0;
    // The expected form of the entry is built with the same formatter the export uses, starting
    // from a counter of 0. The ASSERT makes sure that tidying really changes the line.
    const QByteArray tidied = toGbk(FormatRegSourceLine(w.ed().BufferLines(), 3, counter, true));
    ASSERT_NE(tidied, entry);
    const QByteArray expected = comment + "\r\n" + plain + "\r\n\r\n" + tidied + "\r\n" + define + "\r\n";
    // Full and lite export give the same bytes here, with every line, the last included, ending in
    // CR LF.
    EXPECT_EQ(exportTo(false, QStringLiteral("raw_out.c")), expected);
    EXPECT_EQ(exportTo(true, QStringLiteral("raw_out.rrc")), expected);
    EXPECT_EQ(w.dialogs.lastOptions.fileName, QStringLiteral("raw.c"));

    // Rewriting the source itself keeps them too.
    EXPECT_EQ(exportTo(false, QStringLiteral("raw.c")), expected);

    // A line changed in the buffer is written as the buffer holds it; the
    // unchanged lines after it keep their bytes.
    QStringList lines = w.ed().BufferLines();
    lines[1] = QStringLiteral("int y; // 改");
    w.frm().redtRegLibInputBuf->setPlainText(lines.join(QLatin1Char('\n')));
    EXPECT_EQ(exportTo(false, QStringLiteral("raw_edit.c")),
              comment + "\r\n" + toGbk(lines[1]) + "\r\n\r\n" + tidied + "\r\n" + define + "\r\n");
}


TEST_F(Export, LinesEndingInALoneLeadByteKeepIt) {
    // A line whose last byte opens a double-byte character that its line break
    // cuts off: after a whole character (E9 80, then 9F), or alone (81, FE);
    // the line ends in CR LF or in LF, or is the last line of the file.
    const QByteArray entry = "{(u16 *)&Speed, sizeof(Speed), REG_SEE, 0}, // rpm;Motor;Speed;[ST01] x";
    int32_t counter = 0;
    const QByteArray tidied = toGbk(FormatRegSourceLine({fromGbk(entry)}, 0, counter, true));
    // Three endings times two line breaks make six source files. The last line has no break at
    // all, yet in the output it ends in CR LF like the rest.
    const char *ends[] = {"\xE9\x80\x9F", "\x81", "\xFE"};
    const char *breaks[] = {"\r\n", "\n"};
    for (const char *end : ends) {
        for (const char *br : breaks) {
            const QByteArray comment = QByteArray("// \xCB\xD9\xB6\xC8 ") + end;
            const QString path = w.dir.filePath(QStringLiteral("lead.c"));
            {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                // The lead-byte comment appears before the entry, after it and as the file's last
                // line, so each position is checked.
                f.write(comment + br + entry + br + comment + br + "int x;" + br + comment);
            }
            w.dialogs.fileAnswers.push_back(path);
            w.ed().btnOpenRegInfoFileClick();
            ASSERT_EQ(w.ed().BufferLines().size(), 5);
            EXPECT_EQ(exportTo(false, QStringLiteral("lead_out.c")),
                      comment + "\r\n" + tidied + "\r\n" + comment + "\r\n" + "int x;\r\n" + comment + "\r\n")
                << QByteArray(end).toHex().constData() << (br[0] == '\r' ? " CR LF" : " LF");
        }
    }
}
TEST(RegSourceFormat, TidyingATidiedFileChangesNothing) {
    for (const char *name : {"export_full.c", "export_noeep.c"}) {
        SCOPED_TRACE(name);
        const QStringList lines = gbkLines(readAll(fixture(name)));
        // One counter runs across all lines, as in an export. The generate flag is on only for
        // export_full.c, which was made with the EEPROM box ticked.
        int32_t counter = 0;
        const bool gen = QByteArray(name) == "export_full.c";
        for (int i = 0; i < int(lines.size()); ++i) EXPECT_EQ(FormatRegSourceLine(lines, i, counter, gen), lines[i]);
    }
}

TEST(RegSourceFormat, Lines) {
    const QString longEntry = QStringLiteral("{(u16 *)&Spd, sizeof(Spd), REG_SET, %1, 0, 100, 3000, 0},  // rpm;Motor;速度;[P0101] 额定");
    const struct {
        QString line;
        bool gen;
        QString want;   // null: the line unchanged
    } cases[] = {
        {longEntry.arg(QStringLiteral("0")), true,
         QStringLiteral("    {") + padGbk(QStringLiteral("(u16 *)&Spd"), 50, true) + QLatin1Char(',') +
             padGbk(QStringLiteral("sizeof(Spd)"), 50, true) + QStringLiteral(",REG_SET   ,(1 *NO_EEP)    ,") +
             padGbk(QStringLiteral("0"), 40, true) + QLatin1Char(',') + padGbk(QStringLiteral("100"), 40, true) +
             QLatin1Char(',') + padGbk(QStringLiteral("3000"), 40, true) + QLatin1Char(',') +
             padGbk(QStringLiteral("WRNULL"), 30, true) + QStringLiteral("},  // rpm       ;Motor               ;") +
             padGbk(QStringLiteral("速度"), 50, true) + QStringLiteral(";[P0101] 额定")},
        {longEntry.arg(QStringLiteral("0")), false, QString()},   // checked below: NO_EEP
        {QStringLiteral("// ") + longEntry.arg(QStringLiteral("0")), true, QString()},
        {QStringLiteral("//  ]-x-["), true, QString()},
        {QStringLiteral("x // -[ y ]-"), true, QString()},
        {QStringLiteral("{(u16 *)&a, sizeof(a), REG_SEE, 0}"), true, QString()},
        {QStringLiteral("   "), true, QString()},
        {QString(), true, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Each case starts at counter 0. Lines that stay unchanged must leave the counter at 0,
        // while the long entry raises it even with generation off.
        int32_t counter = 0;
        const QStringList lines{c.line};
        const QString got = FormatRegSourceLine(lines, 0, counter, c.gen);
        if (!c.want.isNull()) {
            EXPECT_EQ(got, c.want);
        } else if (c.line == longEntry.arg(QStringLiteral("0"))) {
            EXPECT_TRUE(got.contains(QStringLiteral(",REG_SET   ,NO_EEP         ,")));
            EXPECT_EQ(counter, 1) << "long entries count with the box unticked too";
        } else {
            EXPECT_EQ(got, c.line);
            EXPECT_EQ(counter, 0);
        }
    }
    int32_t counter = 0;
    // Indexes outside the list give a null string and leave the counter alone. The three-line run
    // below, which starts from this same counter, numbers from 1.
    EXPECT_EQ(FormatRegSourceLine({QStringLiteral("x")}, 1, counter, true), QString()) << "past the end";
    EXPECT_EQ(FormatRegSourceLine({QStringLiteral("x")}, -1, counter, true), QString());
    // The factor decides the form; the number is always new.
    QStringList three;
    for (const char *f : {"(9 *4)", "0", "(8 *4)"}) three << longEntry.arg(QString::fromLatin1(f));
    QStringList forms;
    for (int i = 0; i < 3; ++i) {
        const QString t = FormatRegSourceLine(three, i, counter, true);
        // 12 is the length of ",REG_SET   ,". The next 15 characters hold the factor field,
        // trimmed. Factors 9*4, 0 and 8*4 come out as (1 *4), (2 *NO_EEP) and (3 *4).
        forms << t.mid(t.indexOf(QStringLiteral(",REG_SET   ,")) + 12, 15).trimmed();
    }
    EXPECT_EQ(forms, (QStringList{"(1 *4)", "(2 *NO_EEP)", "(3 *4)"}));
}
