/*
 * Builds the plain-text operator's manual in four chapters: state monitoring, diagnostic
 * functions, alarms followed by the slave's alarm texts, and parameters, then the legends and a
 * closing banner. Each chapter first fills the single shared `list` through `CollectPanelTags`
 * with `GetManualTag`. `title()` and that chapter's table writer then read the list, so a
 * chapter's collect must run before its title and table. `Table` lays every table out in fixed
 * columns measured in GBK bytes. `ManualGenerator` asks for a path, gathers the slave text, time
 * stamp and edition, and passes `WriteManual` to `WriteGeneratedFile` together with a callback
 * that records the path in the history.
 */
#include "Manual.h"

#include "Dialogs.h"
#include "LibGrids.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "RegisterRecord.h"
#include "Text.h"
#include "TextGrid.h"

#include <cmath>
#include <vector>

namespace kel {

namespace {

// Type-letter note written under the state, diagnostic and alarm register tables; the parameter
// table instead gets the full legends at the end of the manual.
const QString kNote = QStringLiteral("   注：U- 无符号定点数，S- 有符号定点数，F- 单精度浮点数");

// A table of fixed columns: the first (No.) plain, every other one opened by
// a bar that counts in its width; each padded on the right in GBK bytes.
class Table {
public:
    // Keeps a reference to the writer, so a Table must not outlive `out`; every row of one table
    // shares the same widths.
    Table(GenWriter &out, std::vector<int> widths) : m_out(out), m_widths(std::move(widths)) {}

    // Example: widths {4, 50} and texts {"0", "x"} give "   " + "0" padded to 4 bytes + "|x"
    // padded to 50 bytes.
    void row(const QStringList &texts) const {
        QString s = QStringLiteral("   ");
        for (size_t c = 0; c < m_widths.size(); ++c) {
            // Missing texts become empty cells that are still padded, so short or empty lists keep
            // the bars aligned; texts beyond the widths are ignored.
            const QString text = c < size_t(texts.size()) ? texts[qsizetype(c)] : QString();
            s += padGbk(c == 0 ? text : QStringLiteral("|") + text, m_widths[c], true);
        }
        m_out.line(s);
    }
    // A bar column gets one dash fewer because row() adds "|" in front: width 8 gives "|" plus 7
    // dashes, which is 8 bytes like every data cell.
    void dashes() const {
        QStringList t;
        for (size_t c = 0; c < m_widths.size(); ++c) t << QString(m_widths[c] - (c == 0 ? 0 : 1), QLatin1Char('-'));
        row(t);
    }
    // A row of bars and spaces only, used to separate data rows.
    void blank() const { row({}); }

private:
    GenWriter &m_out;
    std::vector<int> m_widths;
};

// Example: 255 gives "0x00FF"; the value is read as unsigned, so -1 gives "0xFFFFFFFF". At least
// four digits are shown and longer values are not cut.
QString hexAddress(int32_t va) {
    return QStringLiteral("0x") + QString::number(quint32(va), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// The type letter of a normalised watch mode: states or parameters.
QString typeLetter(const QString &mode, bool parameter) {
    // Parameters use the SET tags and states use the SEE tags; only an exact match gives a letter,
    // and any other mode leaves the type cell empty.
    const QString signedTag = parameter ? QStringLiteral("_REG_SET") : QStringLiteral("_REG_SEE");
    const QString unsignedTag = parameter ? QStringLiteral("REG_SET") : QStringLiteral("REG_SEE");
    const QString floatTag = parameter ? QStringLiteral("FREG_SET") : QStringLiteral("FREG_SEE");
    if (mode == signedTag) return QStringLiteral("S");
    if (mode == unsignedTag) return QStringLiteral("U");
    if (mode == floatTag) return QStringLiteral("F");
    return {};
}

// A limit truncated toward zero, as a whole number.
QString wholeText(double v) {
    // Example: 12.9 gives "12" and -3.7 gives "-3". NaN gives "0", and so does -0.0 because t == 0
    // also catches negative zero. Magnitudes below 9e18 fit qint64; larger ones are printed in
    // fixed notation with no decimals.
    const double t = std::trunc(v);
    if (t == 0 || std::isnan(t)) return QStringLiteral("0");
    if (std::fabs(t) < 9.0e18) return QString::number(qint64(t));
    return QString::number(t, 'f', 0);
}

// State and alarm registers: No., name, length, type, address (dec, hex).
void writeTableA(GenWriter &out, const TextGrid &lib, const std::vector<PanelTag> &list) {
    // Column widths in GBK bytes: No., name, length, type, decimal address, hex address.
    const Table t(out, {4, 50, 8, 8, 8, 8});
    t.dashes();
    t.row({QStringLiteral("No."), QStringLiteral("名称"), QStringLiteral("长度"), QStringLiteral("类型"),
           QStringLiteral("地址"), QStringLiteral("地址")});
    t.row({QString(), QString(), QStringLiteral("(byte)"), QString(), QStringLiteral("(dec)"), QStringLiteral("(hex)")});
    t.dashes();
    // The No. column is the position in the list, so an entry skipped below still uses up its
    // number.
    for (size_t i = 0; i < list.size(); ++i) {
        RegisterRecord rec;
        // A register that cannot be built gives no row and no separator after it.
        if (!GetRegByNo(lib, list[i].Row, &rec)) continue;
        t.row({QString::number(i), rec.Alias, QString::number(rec.StorageLength), typeLetter(rec.WatchMode, false),
               QString::number(rec.VirtualAddress), hexAddress(rec.VirtualAddress)});
        // The last entry closes the table with a dash line; the others are followed by a blank
        // row.
        if (i + 1 == list.size()) t.dashes();
        else t.blank();
    }
}

// Diagnostic functions: layout A with the identifier after No.; a dash line
// only between function groups, nothing after the last row.
void writeTableB(GenWriter &out, const TextGrid &lib, const std::vector<PanelTag> &list) {
    // Layout A with an added 10-byte identifier column after No.
    const Table t(out, {4, 10, 50, 8, 8, 8, 8});
    t.dashes();
    t.row({QStringLiteral("No."), QStringLiteral("标识"), QStringLiteral("名称"), QStringLiteral("长度"),
           QStringLiteral("类型"), QStringLiteral("地址"), QStringLiteral("地址")});
    t.row({QString(), QString(), QString(), QStringLiteral("(byte)"), QString(), QStringLiteral("(dec)"),
           QStringLiteral("(hex)")});
    t.dashes();
    for (size_t i = 0; i < list.size(); ++i) {
        RegisterRecord rec;
        if (!GetRegByNo(lib, list[i].Row, &rec)) continue;
        const QString &tag = list[i].Tag;
        // Example: tag "F0012" gives "F00-12"; at most five characters after the first three are
        // shown.
        t.row({QString::number(i), tag.left(3) + QLatin1Char('-') + tag.mid(3, 5), rec.Alias,
               QString::number(rec.StorageLength), typeLetter(rec.WatchMode, false),
               QString::number(rec.VirtualAddress), hexAddress(rec.VirtualAddress)});
        // Stops after the last entry, so this table has no closing dash line.
        if (i + 1 == list.size()) break;
        // Groups are compared by their first three characters, so "F00…" followed by "F01…" gets a
        // dash line and two "F00…" entries get a blank row.
        if (tag.left(3) != list[i + 1].Tag.left(3)) t.dashes();
        else t.blank();
    }
}

// The alarm texts of the slave: every grid row gives a separator, a row with
// a text also its data row (the text after its first ':').
void writeTableC(GenWriter &out, const TextGrid &alarms) {
    // The fourth column has only an empty heading and is padded blank in every row.
    const Table t(out, {4, 10, 50, 50});
    t.dashes();
    t.row({QStringLiteral("No."), QStringLiteral("标识"), QStringLiteral("报警内容"), QString()});
    t.dashes();
    // Row 0 is the grid's heading. A grid with no data rows makes `last` ≤ 0, so the loop does not
    // run and no closing dash line is written.
    const int last = alarms.rows() - 1;
    for (int r = 1; r <= last; ++r) {
        // Column 2 holds the alarm text and column 1 the code shown after "Err ".
        QString text = alarms.cell(r, 2);
        if (!text.isEmpty()) {
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            // Example: "E01:过流" becomes "过流"; a text with no colon is kept whole.
            if (colon >= 0) text = text.mid(colon + 1);
            t.row({QString::number(r), QStringLiteral("Err ") + alarms.cell(r, 1), text, QString()});
        }
        // A separator follows every grid row, even one with no text, so empty rows still take up
        // space.
        if (r == last) t.dashes();
        else t.blank();
    }
}

// Parameters in library order; reserved ones keep their number but give no row.
void writeTableD(GenWriter &out, const TextGrid &lib, const std::vector<PanelTag> &list) {
    // Twelve columns; the remark column is 100 bytes wide.
    const Table t(out, {4, 60, 9, 9, 10, 10, 10, 6, 6, 6, 7, 100});
    t.dashes();
    t.row({QStringLiteral("No."), QStringLiteral("名称"), QStringLiteral("生效时机"), QStringLiteral("生效范围"),
           QStringLiteral("最小值"), QStringLiteral("出厂值"), QStringLiteral("最大值"), QStringLiteral("类型"),
           QStringLiteral("长度"), QStringLiteral("地址"), QStringLiteral("地址"), QStringLiteral("备注")});
    t.row({QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
           QStringLiteral("byte"), QStringLiteral("dec"), QStringLiteral("hex"), QString()});
    t.dashes();
    for (size_t i = 0; i < list.size(); ++i) {
        RegisterRecord rec;
        if (!GetRegByNo(lib, list[i].Row, &rec)) continue;
        // A reserved parameter keeps its number i but gives neither a row nor the separator after
        // it.
        if (rec.WatchMode == QLatin1String("REG_RSV")) continue;
        // Timing and scope codes come from the bracket tags of the remark, the limits are
        // truncated toward zero, and the remark column gets the text after the second "]" with a
        // leading space.
        t.row({QString::number(i), rec.Alias, ManualTimingCode(rec.Remark), ManualScopeCode(rec.Remark),
               wholeText(rec.Min), wholeText(rec.Default), wholeText(rec.Max), typeLetter(rec.WatchMode, true),
               QString::number(rec.StorageLength), QString::number(rec.VirtualAddress),
               hexAddress(rec.VirtualAddress), QStringLiteral(" ") + ManualRemarkTail(rec.Remark)});
        if (i + 1 == list.size()) t.dashes();
        else t.blank();
    }
}

// The explanation of the diagnostic functions: {indent, text}; an indent
// of -1 is an empty line.
const std::vector<std::pair<int, QString>> &functionBlock() {
    // Built once, on the first call; each pair is an indent and a text, and an indent below zero
    // means an empty line.
    static const std::vector<std::pair<int, QString>> lines = {
        {4, QStringLiteral("F00- 保存被修改的参数到EEPROM")},
        {9, QStringLiteral("显示被修改的参数的个数，长按SET键或向下键执行保存")},
        {-1, {}},
        {4, QStringLiteral("F01- 数字输入端状态")},
        {9, QStringLiteral("0- 低电平，1- 高电平，按向上向下键切换页面")},
        {-1, {}},
        {4, QStringLiteral("F02- 数字输出端状态")},
        {9, QStringLiteral("0- 低电平，1- 高电平，按向上向下键切换页面")},
        {-1, {}},
        {4, QStringLiteral("F03- 驱动器信息")},
        {-1, {}},
        {4, QStringLiteral("F04- (保留功能)")},
        {-1, {}},
        {4, QStringLiteral("F05- 参数操作命令，长按SET键执行命令")},
        {9, QStringLiteral("1- 参数初始化，")},
        {9, QStringLiteral("2- 备份参数，")},
        {9, QStringLiteral("3- 导出备份参数，")},
        {9, QStringLiteral("4- 使用备份参数")},
        {-1, {}},
        {4, QStringLiteral("F06- 模拟量原始AD值")},
        {-1, {}},
        {4, QStringLiteral("F07- (保留功能)")},
        {-1, {}},
        {4, QStringLiteral("F08- (保留功能)")},
        {-1, {}},
        {4, QStringLiteral("F09- 点动，试运行")},
        {9, QStringLiteral("按住向上键或向下键可实现正或反点动")},
        {-1, {}},
        {4, QStringLiteral("F10- 获得零漂")},
        {9, QStringLiteral("长按SET键开始获得零漂，运行灯停止闪烁表示本过程结束，")},
        {9, QStringLiteral("长按向上键应用本次校零结果，")},
        {9, QStringLiteral("长按向下键保存本次校零结果到EEPROM")},
        {9, QStringLiteral("按向左键急停")},
        {-1, {}},
        {4, QStringLiteral("F11- (保留功能)")},
        {-1, {}},
        {4, QStringLiteral("F12- 电磁制动器开关(若有)")},
        {9, QStringLiteral("长按SET键电磁制动器锁定，")},
        {9, QStringLiteral("再次长按SET键电磁制动器松开")},
        {-1, {}},
        {4, QStringLiteral("F13- 对电机进行数字调速")},
        {9, QStringLiteral("电机静止时，长按SET键开始运转，电机运转时，长按SET键则停止，")},
        {9, QStringLiteral("按向上键加速，")},
        {9, QStringLiteral("按向下键减速")},
        {9, QStringLiteral("按向左键急停")},
        {-1, {}},
        {4, QStringLiteral("F14- 辨识电机参数")},
        {9, QStringLiteral("长按SET键开始辨识电机参数，运行灯停止闪烁表示本过程结束，")},
        {9, QStringLiteral("长按向上键应用本次辨识结果，")},
        {9, QStringLiteral("长按向下键保存本次辨识结果到EEPROM")},
        {9, QStringLiteral("按向左键急停")},
        {-1, {}},
        {4, QStringLiteral("以下是个功能菜单的子菜单代表的意义")},
    };
    return lines;
}

// n spaces, used for indents and for centring the heading lines.
QString blanks(int n) { return QString(n, QLatin1Char(' ')); }

}  // namespace

// Every tag is checked in order and a later hit overwrites an earlier one: a remark holding both
// "[RP]" and "[EI]" gives "EI". With no tag the result is empty.
QString ManualTimingCode(const QString &remark) {
    QString code;
    for (const char *tag : {"RP", "RE", "EI"})
        if (remark.contains(QLatin1Char('[') + QLatin1String(tag) + QLatin1Char(']'))) code = QLatin1String(tag);
    return code;
}

QString ManualScopeCode(const QString &remark) {
    QString code;
    // Same scheme as the timing code: a remark holding "[TVP]" and "[SYS]" gives "SYS".
    for (const char *tag : {"TVP", "TV.", "T.P", ".VP", "..P", ".V.", "T..", "SYS"})
        if (remark.contains(QLatin1Char('[') + QLatin1String(tag) + QLatin1Char(']'))) code = QLatin1String(tag);
    return code;
}

// Example: "[RP][TVP] 说明" gives " 说明". A remark with one "]" gives the text after it, and one with
// none is returned unchanged.
QString ManualRemarkTail(const QString &remark) {
    QString tail = remark;
    for (int step = 0; step < 2; ++step) {
        const qsizetype close = tail.indexOf(QLatin1Char(']'));
        if (close >= 0) tail = tail.mid(close + 1);
    }
    return tail;
}

bool WriteManual(GenWriter &out, const TextGrid &lib, const TextGrid &sgSlaveAlarm, const ManualInput &in,
                 Progress *progress, QString *error) {
    // The edition chooses both the notice text and the number of stars between it and the
    // BEGIN/END words.
    const QString notice = in.edition340 ? kGenNotice32 : kGenNotice25;
    const int starsBeforeWords = in.edition340 ? 5 : 11;
    std::vector<PanelTag> list;
    // Each call clears `list` before refilling it. On failure it returns false with *error set,
    // and the chapters already written stay in `out`.
    auto collect = [&](const QString &prefix, bool sort, const QString &name) {
        return CollectPanelTags(lib, prefix, &GetManualTag, sort, name, progress, &list, error);
    };
    // The count is the collected list size, e.g. 12 entries give "…共12项", and it includes entries
    // that a table later skips.
    auto title = [&](const char16_t *head) {
        out.line(QString::fromUtf16(head) + QString::number(list.size()) + QStringLiteral("项"));
        out.line();
    };

    // Heading.
    if (!collect(kTagState, true, QStringLiteral("状态监视"))) return false;
    // The state tags are collected before any output, so a failure there writes nothing at all.
    out.line(blanks(25) + in.slaveText + QStringLiteral("  【简明手册】"));
    out.line(blanks(29) + in.stamp);
    out.line(GenStars(18) + notice + GenStars(starsBeforeWords) + QStringLiteral("BEGIN OF FILE") + GenStars(34));
    out.line();

    // First chapter: state monitoring.
    title(u"一、状态监视：共");
    // Uses the state list just collected.
    writeTableA(out, lib, list);
    out.line(kNote);

    // Second chapter: diagnostic functions.
    if (!collect(kTagFunction, true, QStringLiteral("诊断功能"))) return false;
    // The function list replaces `list`, so the state table has to be written before this point.
    out.line();
    title(u"二、诊断功能：共");
    // The fixed explanation block sits between the title and the table.
    for (const auto &[indent, text] : functionBlock()) out.line(indent < 0 ? QString() : blanks(indent) + text);
    writeTableB(out, lib, list);
    out.line(kNote);

    // Third chapter: alarms, then the slave's alarm texts.
    if (!collect(kTagAlarm, true, QStringLiteral("报警信息"))) return false;
    // Alarms reuse table layout A.
    out.line();
    title(u"三、报警信息：共");
    writeTableA(out, lib, list);
    out.line(kNote);
    out.line();
    // The slave's alarm texts come from their own grid, not from the tag list.
    writeTableC(out, sgSlaveAlarm);

    // Fourth chapter: parameters, in library order.
    if (!collect(kTagParameter, false, QStringLiteral("所有参数"))) return false;
    // Parameters are collected with sort off, so they keep library order and the 257-entry sort
    // limit does not apply to them.
    out.line();
    title(u"四、所有参数：共");
    out.line(QStringLiteral("    按向上键、向下键、向左键修改参数，"));
    out.line(QStringLiteral("    按SET键应用修改结果，"));
    out.line(QStringLiteral("    长按SET键或向下键则保存参数到EEPROM"));
    writeTableD(out, lib, list);

    // Legends.
    const QString indent = blanks(13);
    out.line();
    out.line(QStringLiteral("   数据类型：U- 无符号定点数"));
    out.line(indent + QStringLiteral("S- 有符号定点数"));
    out.line(indent + QStringLiteral("F- 单精度浮点数"));
    out.line();
    out.line(QStringLiteral("   生效时机：RP- 重新上电有效"));
    out.line(indent + QStringLiteral("RE- 重新使能有效"));
    out.line(indent + QStringLiteral("EI- 即时生效"));
    out.line();
    out.line(QStringLiteral("   生效范围：TVP- 转矩、速度、位置"));
    for (const char16_t *l : {u"TV.- 转矩、速度", u"T.P- 转矩、位置", u".VP- 速度、位置", u"..P- 位置", u".V.- 速度",
                              u"T..- 转矩", u"SYS- 系统"})
        out.line(indent + QString::fromUtf16(l));

    out.line();
    out.line();
    out.line();
    // Mirrors the opening banner, with END in place of BEGIN.
    out.line(GenStars(18) + notice + GenStars(starsBeforeWords) + QStringLiteral("END OF FILE") + GenStars(34));
    return true;
}

// Holds references only; the window, log, progress, dialogs and the caller's path string must
// outlive the generator.
ManualGenerator::ManualGenerator(MainWindow &frm, LogSink &log, Progress &progress, Dialogs &dialogs,
                                 bool edition340, QString &manualFilePath)
    : m_frm(frm),
      m_log(log),
      m_progress(progress),
      m_dialogs(dialogs),
      m_edition340(edition340),
      ManualFilePath(manualFilePath) {}

void ManualGenerator::wire() {
    // Each call adds another connection, so calling it twice would run the generation twice per
    // click.
    connect(m_frm.miFile_GenManaul, &QAction::triggered, this, [this] { miFile_GenManaulClick(); });
}

void ManualGenerator::GenerateManual() {
    FileDialogOptions options;
    options.title = QStringLiteral("生成手册...");
    options.fileName = QStringLiteral("manual.txt");
    options.initialDir = HistoryFolder(sdlgGenManualHistory, exeDir());
    options.filter = DialogFilter(QStringLiteral("Parameter backup file(*.pmb)|*.pmb|All file(*.*)|*.*"));
    QString path;
    // A cancelled dialog leaves no file and no change to the path or the history.
    if (!m_dialogs.saveFile(options, &path)) return;

    ManualInput in;
    in.slaveText = m_frm.cbbSlave->currentText();
    // Tests can set `now` to fix the stamp; when it is unset, the current time is used.
    in.stamp = dateTimeText(now ? now() : QDateTime::currentDateTime());
    in.edition340 = m_edition340;
    // The grids are read by reference inside the writer lambda.
    const TextGrid &lib = *m_frm.sgApp_RegLib->grid();
    const TextGrid &alarms = *m_frm.sgSlaveAlarm->grid();
    WriteGeneratedFile(
        path, m_log, m_progress,
        [&] {
            // Stores the chosen path in the caller's string and adds it to this generator's
            // history.
            ManualFilePath = path;
            PushHistory(sdlgGenManualHistory, path);
        },
        [&](GenWriter &out, QString *error) { return WriteManual(out, lib, alarms, in, &m_progress, error); });
}

}  // namespace kel
