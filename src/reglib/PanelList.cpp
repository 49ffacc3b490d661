/*
 * Writes the panel-list C header: a comment banner, an include guard, an extern "C" wrapper and
 * one enum. The enum's members come from four groups, each collected from the working library with
 * `GetPanelTag`. The first three groups are sorted by key and the parameters keep library order.
 * `NUM_PANEL_LIST` adds up the collected entries of all groups. `PanelListGenerator` asks for a
 * path, takes the time stamp and the window caption, and runs `WritePanelList` through
 * `WriteGeneratedFile`.
 */
#include "PanelList.h"

#include "Dialogs.h"
#include "LibGrids.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "RegisterRecord.h"
#include "Text.h"

namespace kel {

namespace {

const QString kDashComment = QStringLiteral("//") + QString(50, QLatin1Char('-'));

// `prefix` refers to one of the inline section constants, which exist for the whole run.
struct Group {
    const QString &prefix;
    const char16_t *comment;
    const char16_t *name;
    bool sorted;
};

}  // namespace

// Example: tag "ST0101", address 10, position 3 gives "    PL_ST0101 = 11," padded to 36 bytes,
// then "// 3 " and the alias. The qint64 keeps the +1 from overflowing at the int32 maximum.
QString PanelListMemberLine(const PanelTag &entry, int position, const RegisterRecord &rec) {
    const QString member = QStringLiteral("    PL_") + entry.Tag + QStringLiteral(" = ") +
                           QString::number(qint64(rec.VirtualAddress) + 1) + QLatin1Char(',');
    return padGbk(member, 36, true) + QStringLiteral("// ") + QString::number(position) + QLatin1Char(' ') + rec.Alias;
}

bool WritePanelList(GenWriter &out, const TextGrid &sgApp_RegLib, const QString &stamp, const QString &caption,
                    Progress *progress, QString *error) {
    out.line(QStringLiteral("/*"));
    out.line(GenStars(18) + kGenNotice32 + GenStars(51));
    out.line(QStringLiteral("*/"));
    out.line();
    out.line(kDashComment);
    out.line(QStringLiteral("// 面板列表"));
    out.line(QStringLiteral("// ") + stamp + QStringLiteral("，由 ") + caption + QStringLiteral(" 生成"));
    out.line(kDashComment);
    out.line();
    out.line(QStringLiteral("#ifndef __PANEL_LIST_H"));
    out.line(QStringLiteral("#define __PANEL_LIST_H"));
    out.line();
    out.line(QStringLiteral("#ifdef __cplusplus"));
    out.line(QStringLiteral("extern \"C\" {"));
    out.line(QStringLiteral("#endif"));
    out.line();
    out.line(QStringLiteral("typedef enum"));
    out.line(QStringLiteral("{"));

    // Only the parameter group is left unsorted.
    const Group groups[] = {{kTagState, u"    // 状态监视", u"状态监视", true},
                            {kTagFunction, u"    // 诊断功能", u"诊断功能", true},
                            {kTagAlarm, u"    // 报警信息", u"报警信息", true},
                            {kTagParameter, u"    // 所有参数", u"所有参数", false}};
    qint64 total = 0;
    for (const Group &g : groups) {
        out.line();
        out.line(QString::fromUtf16(g.comment));
        std::vector<PanelTag> list;
        if (!CollectPanelTags(sgApp_RegLib, g.prefix, &GetPanelTag, g.sorted, QString::fromUtf16(g.name), progress,
                              &list, error))
            return false;
        // Counts every collected entry, whether or not its member line is written below.
        total += qint64(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            RegisterRecord rec;
            if (!GetRegByNo(sgApp_RegLib, list[i].Row, &rec)) continue;
            // The position restarts at 0 in each group.
            out.line(PanelListMemberLine(list[i], int(i), rec));
        }
    }

    out.line();
    // The count member is the last one and has no trailing comma.
    out.line(QStringLiteral("    NUM_PANEL_LIST = ") + QString::number(total));
    out.line();
    out.line(QStringLiteral("} PNL_List_e;"));
    out.line();
    out.line(QStringLiteral("#ifdef __cplusplus"));
    out.line(QStringLiteral("}"));
    out.line(QStringLiteral("#endif"));
    out.line();
    out.line(QStringLiteral("#endif // #ifndef __PANEL_LIST_H"));
    out.line();
    out.line(QStringLiteral("/*"));
    // The closing banner is wrapped in a block comment, so the header still compiles.
    out.line(GenStars(18) + kGenNotice32 + GenStars(5) + QStringLiteral("END OF FILE") + GenStars(34));
    out.line(QStringLiteral("*/"));
    return true;
}

PanelListGenerator::PanelListGenerator(MainWindow &frm, LogSink &log, Progress &progress, Dialogs &dialogs,
                                       QString &panelListFilePath, QStringList &panelListHistory)
    : m_frm(frm),
      m_log(log),
      m_progress(progress),
      m_dialogs(dialogs),
      PanelListFilePath(panelListFilePath),
      sdlgPanelListHistory(panelListHistory) {}

void PanelListGenerator::wire() {
    connect(m_frm.miFile_GenPanelList, &QAction::triggered, this, [this] { miFile_GenPanelListClick(); });
}

void PanelListGenerator::GeneratePanelList() {
    FileDialogOptions options;
    options.title = QStringLiteral("生成面板列表...");
    options.fileName = QStringLiteral("Panel_List.h");
    options.initialDir = HistoryFolder(sdlgPanelListHistory, exeDir());
    options.filter = DialogFilter(QStringLiteral("C head file(*.h)|*.h|All file(*.*)|*.*"));
    QString path;
    // A cancelled dialog writes nothing and leaves the path and the history unchanged.
    if (!m_dialogs.saveFile(options, &path)) return;

    // `now` lets tests fix the stamp; when it is unset, the current time is used.
    const QString stamp = dateTimeText(now ? now() : QDateTime::currentDateTime());
    const TextGrid &lib = *m_frm.sgApp_RegLib->grid();
    WriteGeneratedFile(
        path, m_log, m_progress,
        [&] {
            // Records the chosen path in the caller's string and in the shared history list.
            PanelListFilePath = path;
            PushHistory(sdlgPanelListHistory, path);
        },
        [&](GenWriter &out, QString *error) {
            return WritePanelList(out, lib, stamp, m_frm.windowTitle(), &m_progress, error);
        });
}

}  // namespace kel
