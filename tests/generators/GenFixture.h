/*
 * Shared fixtures for the generator tests: a 21-record register library with varied remark tags,
 * an alarm grid, a progress object that logs its calls, a fixed stamp and caption, and helpers
 * that load and compare output files. fillLibrary and fillAlarms fill TextGrid objects in the
 * shapes the generators read, so tests can call the generators without the window. golden and
 * readFile return raw bytes. textLines and firstDifference decode those bytes from GBK and split
 * them on CR LF, so a mismatch is reported at its first differing line.
 */
#pragma once
// A small tagged library and alarm list for the generators, the golden files
// made from them by hand, and helpers to fill the grids.

#include "LibGrids.h"
#include "PanelTag.h"
#include "RegisterRecord.h"
#include "Text.h"
#include "TextGrid.h"

#include "Records.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace kel::gentest {

// Derives two more fields from va: the text "var_" plus va in hex, and the number 0x20000000 + va
// * 2. For va 0x100 these are var_100 and 0x20000200. min, def and max default to 0, 0 and 100.
inline RegisterRecord reg(const QString &alias, const QString &mode, int va, int len, const QString &remark,
                          double min = 0, double def = 0, double max = 100) {
    return testkit::record({alias, mode, len, va, min, def, max, {}, remark, {},
                            QStringLiteral("var_") + QString::number(va, 16), 0x20000000 + va * 2});
}

// Register number = position + 1.
inline std::vector<RegisterRecord> fixtureLibrary() {
    // The remarks give the tag parsers varied input: role tags such as [STAL], [FRSVD] and [PRG1],
    // two alarm tags, an unclosed tag in 18, an eleven-character tag in 19, extra tags after the
    // first, and in 20 an alias longer than its column.
    return {
        reg(QStringLiteral("母线电压"), QStringLiteral("REG_NSEE"), 0x100, 2, QStringLiteral("[ST0010] 母线电压值")),  // 1
        reg(QStringLiteral("电机转速"), QStringLiteral("_REG_SEE"), 0x101, 2, QStringLiteral("[ST0002]")),            // 2
        reg(QStringLiteral("状态码"), QStringLiteral("REG_STA"), 0x102, 2, QStringLiteral("[STAL]")),                 // 3
        reg(QStringLiteral("输出电流"), QStringLiteral("FREG_SEE"), 0x104, 4, QStringLiteral("[ST0002][NSEE]")),      // 4
        reg(QStringLiteral("参数A标志"), QStringLiteral("REG_SET"), 16384, 2, QStringLiteral("[ST0005]")),            // 5
        reg(QStringLiteral("出厂日期"), QStringLiteral("ARR_FTD"), 0x300, 8, QStringLiteral("[FTYD]")),               // 6
        reg(QStringLiteral("参数保存"), QStringLiteral("REG_SET"), 0x10, 2, QStringLiteral("[F0501]")),               // 7
        reg(QStringLiteral("参数初始化"), QStringLiteral("REG_SET"), 0x11, 2, QStringLiteral("[F0502]")),             // 8
        reg(QStringLiteral("AD原始值"), QStringLiteral("REG_SEE"), 0x120, 2, QStringLiteral("[F0601]")),              // 9
        reg(QStringLiteral("保留功能"), QStringLiteral("REG_SET"), 0x12, 2, QStringLiteral("[FRSVD]")),               // 10
        reg(QStringLiteral("报警码"), QStringLiteral("REG_ALM"), 0x0A, 2, QStringLiteral("[ER0001][ALML]")),          // 11
        reg(QStringLiteral("速度增益"), QStringLiteral("REG_ASET"), 0x200, 2,
            QStringLiteral("[P0001][RP][EI][T.P] 速度环比例增益"), 0, 3.99, 3000),                                    // 12
        reg(QStringLiteral("保留参数"), QStringLiteral("REG_RSV"), 0x201, 2, QStringLiteral("[P0002]")),              // 13
        reg(QStringLiteral("加速时间"), QStringLiteral("_REG_SET"), 0x202, 2, QStringLiteral("[P0003][SYS]"), -1.7, 0,
            -0.5),                                                                                                     // 14
        reg(QStringLiteral("进度1"), QStringLiteral("REG_SET"), 0x203, 2, QStringLiteral("[PRG1]")),                  // 15
        reg(QStringLiteral("表格参数"), QStringLiteral("ARR_SET"), 0x210, 8, QStringLiteral("[P0004] 数组")),         // 16
        reg(QStringLiteral("浮点参数"), QStringLiteral("FREG_ASET"), 0xABCDE, 4,
            QStringLiteral("[P0005][EI][..P]注释]尾部"), -2.5, 1.5, 1e6),                                             // 17
        reg(QStringLiteral("无标签"), QStringLiteral("REG_SET"), 0x230, 2, QStringLiteral("[P0006")),                 // 18
        reg(QStringLiteral("长标签"), QStringLiteral("REG_SEE"), 0x131, 2, QStringLiteral("[ST000000007]")),          // 19
        reg(QStringLiteral("这是一个名称很长很长的状态量用来检查超出列宽时整行向右推移"), QStringLiteral("REG_SEE"),
            0x130, 2, QStringLiteral("[ST0003]")),                                                                     // 20
        reg(QStringLiteral("第二报警"), QStringLiteral("REG_SEE"), 0x0B, 2, QStringLiteral("[ER0000]")),              // 21
    };
}

// The working-library grid of records, filled as the program fills it.
inline void fillLibrary(TextGrid &g, const std::vector<RegisterRecord> &records) {
    // Columns are set before showLibrary so the grid has the library layout; each record goes in
    // with its index from testkit::indexed.
    g.setCols(kLibGridCols);
    testkit::showLibrary(g, testkit::indexed(records));
}

// The alarm text list of the settings lines
//   Error1=[12]E12:过流  Error2=[7] 欠压  Error3=[9]
// as the slave configuration fills it: ID, code, text, state; one empty row more.
inline void fillAlarms(TextGrid &g) {
    // Data starts at row 1 and fills only the first three columns, so row 0, row 4 and the state
    // column stay as setRows and setCols leave them.
    g.setCols(4);
    g.setRows(5);
    const QStringList rows[] = {{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("E12:过流")},
                                {QStringLiteral("2"), QStringLiteral("7"), QStringLiteral(" 欠压")},
                                {QStringLiteral("3"), QStringLiteral("9"), QString()}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) g.setCell(r + 1, c, rows[r][c]);
}

// A progress that records its calls.
struct RecordingProgress : Progress {
    // One entry per call, in call order, so a test can compare the whole sequence, e.g. "begin 21"
    // followed by "set 1" to "set 21".
    QStringList calls;
    void BeginProgress(int32_t max) override { calls << QStringLiteral("begin %1").arg(max); }
    void SetProgress(int32_t pos) override { calls << QStringLiteral("set %1").arg(pos); }
    void HideProgress() override { calls << QStringLiteral("hide"); }
};

// The generators are given this fixed stamp and caption, so their output can equal the expected
// files byte for byte.
inline const QString kStamp = QStringLiteral("2024/5/6 12:34:56");
inline const QString kCaption = QStringLiteral("zembrixGUI3.50");

inline QByteArray golden(const QString &name) {
    QFile f(QStringLiteral(KEL_GEN_GOLDEN "/") + name);
    // A file that cannot be opened counts as a test failure naming it; readAll then gives empty
    // bytes, so the later comparison fails too.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

inline QByteArray readFile(const QString &path) {
    QFile f(path);
    // Unlike golden, an absent or unreadable file is not a failure here; it just gives empty
    // bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a generated file (GBK, CR LF), decoded.
inline QStringList textLines(const QByteArray &bytes) {
    QStringList l = fromGbk(bytes).split(QStringLiteral("\r\n"));
    // Text ending in CR LF splits with an empty last element; dropping it makes "a\r\nb\r\n" give
    // two lines. Only that one empty element is removed.
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

// Points at the first differing line, for readable failures.
inline std::string firstDifference(const QByteArray &got, const QByteArray &want) {
    const QStringList g = textLines(got), w = textLines(want);
    for (qsizetype i = 0; i < std::max(g.size(), w.size()); ++i) {
        const QString a = i < g.size() ? g[i] : QStringLiteral("<none>");
        const QString b = i < w.size() ? w[i] : QStringLiteral("<none>");
        if (a != b)
            return ("line " + QString::number(i + 1) + "\n got: [" + a + "]\nwant: [" + b + "]").toStdString();
    }
    // Equal lines with different bytes can happen: "a\r\n" and "a" both decode to the single line
    // "a", giving "line ends differ". Equal bytes give an empty string.
    return got == want ? std::string() : std::string("line ends differ");
}

}  // namespace kel::gentest
