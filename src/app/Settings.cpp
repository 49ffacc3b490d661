// The settings file kelGUI.ini beside the executable: read at start-up,
// written when the window closes.

#include "IniFile.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"
#include "Text.h"

#include <QComboBox>

#include <cmath>

namespace kel {
namespace {

// Fixed section names. Each slave's own settings are kept instead in a section named after the
// slave itself, which is what SaveSettings writes and ApplySlaveConfig reads.
const QString kSecRegLib = QStringLiteral("寄存器库编辑");
const QString kSecParaBak = QStringLiteral("备份参数");
const QString kSecManual = QStringLiteral("生成手册");
const QString kSecPanelList = QStringLiteral("生成列表");
const QString kSecSlaves = QStringLiteral("从机");
const QString kSecPlot = QStringLiteral("实时波形");

// The index is set with the combo's signals blocked, so restoring a stored choice does not run the
// combo's change handlers in the middle of loading.
void selectIndex(QComboBox *cb, int index) {
    const QSignalBlocker block(cb);
    cb->setCurrentIndex(index);
}


}  // namespace

// Stored file paths go into the *Ini fields and the *Path fields are emptied. SaveSettings
// compares the two sets, so a path chosen during this run is what differs from the stored one.
void KelApp::LoadSettings() {
    const IniFile ini(settingsPath());

    // Last files of the four file functions.
    const QString regInfo = ini.readString(kSecRegLib, QStringLiteral("信息文件"));
    // Both fields are cleared first, so an empty or missing key leaves nothing stored and no
    // history entry.
    RegInfoFilePath.clear();
    RegInfoFileIni.clear();
    if (!regInfo.isEmpty()) {
        // The combo is refilled with the single stored file while its signals are blocked.
        const QSignalBlocker block(frm->cbbRegInfoFileName);
        frm->cbbRegInfoFileName->clear();
        frm->cbbRegInfoFileName->addItem(regInfo);
        frm->cbbRegInfoFileName->setCurrentIndex(0);
        odlgRegInfoFileHistory = QStringList{regInfo};
        RegInfoFileIni = regInfo;
    }
    const QString paraBak = ini.readString(kSecParaBak, QStringLiteral("备份文件"));
    ParaBakFilePath.clear();
    ParaBakFileIni.clear();
    if (!paraBak.isEmpty()) {
        sdlgParaBakHistory = QStringList{paraBak};
        ParaBakFileIni = paraBak;
    }
    const QString manual = ini.readString(kSecManual, QStringLiteral("手册文件"));
    ManualFilePath.clear();
    ManualFileIni.clear();
    // The manual file is only remembered; unlike the other three it gets no dialog history.
    if (!manual.isEmpty()) ManualFileIni = manual;
    const QString panelList = ini.readString(kSecPanelList, QStringLiteral("列表文件"));
    PanelListFilePath.clear();
    PanelListFileIni.clear();
    if (!panelList.isEmpty()) {
        sdlgPanelListHistory = QStringList{panelList};
        PanelListFileIni = panelList;
    }

    // The slave list and the current slave. The list is written by hand: a count
    // past kMaxSlaves is cut there (a huge count would never finish starting).
    int n = ini.readInteger(kSecSlaves, QStringLiteral("从机个数"), 0);
    // The current index is read before the early return below. With a count of zero, neither the
    // slave combo nor the plot and scope channels are restored.
    const int current = ini.readInteger(kSecSlaves, QStringLiteral("当前从机"), 0);
    if (n == 0) return;
    if (n > kMaxSlaves) {
        log.LogMessage(LogKind::Tips, QStringLiteral("从机个数") + QString::number(n) + QStringLiteral("超过") +
                                                   QString::number(kMaxSlaves) + QStringLiteral("，只列出前") +
                                                   QString::number(kMaxSlaves) + QStringLiteral("个从机。"));
        n = kMaxSlaves;
    }
    // Keys 从机1 … 从机n are appended after any items the combo already holds. ApplySlaveConfig treats
    // index 0 as the placeholder.
    for (int k = 1; k <= n; ++k)
        frm->cbbSlave->addItem(ini.readString(kSecSlaves, QStringLiteral("从机") + QString::number(k)));
    // A stored index outside the combo, such as -1 or 40 with 3 items, is ignored and the combo
    // keeps its current selection.
    if (current >= 0 && current < frm->cbbSlave->count()) selectIndex(frm->cbbSlave, current);
    // This runs even when the index was not restored; at index 0 or below ApplySlaveConfig applies
    // nothing.
    ApplySlaveConfig();

    // Plot channels, then the channels of plot and scope bound to their lists.
    for (int i = 0; i < 4; ++i)
        selectIndex(frm->cbbPlot_Ch[size_t(i)],
                    ini.readInteger(kSecPlot, QStringLiteral("CH") + QString::number(i + 1), i));
    // Plot channel i defaults to item i. Callbacks that have not been set are skipped.
    for (int i = 0; i < 4; ++i)
        if (SetPlotChannelOn) SetPlotChannelOn(frm->chbPlot_Ch[size_t(i)]->isChecked(), i + 1);
    for (const auto *select : {&SelectScopeChannel1, &SelectScopeChannel2, &SelectScopeChannel3, &SelectScopeChannel4})
        if (*select) (*select)();
}

// Returns true when there is nothing to write; otherwise it returns ini.save's result, which may
// fill *error.
bool KelApp::SaveSettings(QString *error) {
    IniFile ini(settingsPath());

    // A path is written only when this run used one other than the stored one.
    const struct {
        const QString &run, &stored;
        const QString &section;
        const char16_t *key;
    } paths[] = {{RegInfoFilePath, RegInfoFileIni, kSecRegLib, u"信息文件"},
                 {ParaBakFilePath, ParaBakFileIni, kSecParaBak, u"备份文件"},
                 {ManualFilePath, ManualFileIni, kSecManual, u"手册文件"},
                 {PanelListFilePath, PanelListFileIni, kSecPanelList, u"列表文件"}};
    // For example, with stored "a.lib", a run path of "a.lib" or of "" writes nothing and the
    // stored key stays as it was.
    for (const auto &p : paths)
        if (!p.run.isEmpty() && p.run != p.stored) ini.writeString(p.section, QString::fromUtf16(p.key), p.run);

    // Port, slave and plot settings only after a run that linked (and did not fail since).
    if (link.LinkedOnce) {
        // The slave's section name is its combo text as cut by ApplySlaveConfig, the same name
        // that ApplySlaveConfig reads back.
        cmprtComm.storeSettings(ini);
        const QString &sec = CurSlave.Name;
        if (!sec.isEmpty()) {
            ini.writeString(sec, QStringLiteral("寄存器库文件"), CurSlave.LibFileName);
            ini.writeString(sec, QStringLiteral("通信协议"), CurSlave.Protocol);
            ini.writeInteger(sec, QStringLiteral("站号"), CurSlave.Address);
            ini.writeInteger(sec, QStringLiteral("控制字地址"), CurSlave.CtrlWordAddr);
            ini.writeInteger(sec, QStringLiteral("控制字长度"), CurSlave.CtrlWordLen);
            const MainWindow &f = *frm;
            const struct {
                const char16_t *key;
                const NumEdit *edit;
            } panelKeys[] = {
                {u"蓝数码管地址", f.edtBlueSegm},     {u"红数码管地址", f.edtRedSegm},
                {u"绿数码管地址", f.edtGreenSegm},    {u"模拟量1地址", f.edtAnalogOut1},
                {u"模拟量2地址", f.edtAnalogOut2},    {u"蓝滑动条地址", f.edtBSliderAddr},
                {u"蓝滑动条最大值", f.edtBSliderMax}, {u"蓝滑动条最小值", f.edtBSliderMin},
                {u"红滑动条地址", f.edtRSliderAddr},  {u"红滑动条最大值", f.edtRSliderMax},
                {u"红滑动条最小值", f.edtRSliderMin}, {u"绿滑动条地址", f.edtGSliderAddr},
                {u"绿滑动条最大值", f.edtGSliderMax}, {u"绿滑动条最小值", f.edtGSliderMin},
            };
            // Edit values are truncated and saturated to int before writing.
            for (const auto &k : panelKeys) ini.writeInteger(sec, QString::fromUtf16(k.key), truncToInt(k.edit->value()));
        }
        // The current slave and the plot channels are written even when the slave name is empty.
        ini.writeInteger(kSecSlaves, QStringLiteral("当前从机"), frm->cbbSlave->currentIndex());
        for (int i = 0; i < 4; ++i)
            ini.writeInteger(kSecPlot, QStringLiteral("CH") + QString::number(i + 1),
                             frm->cbbPlot_Ch[size_t(i)]->currentIndex());
    }

    // Nothing to write leaves the file untouched (and uncreated).
    if (!ini.modified()) return true;
    // Reached only when at least one key changed.
    return ini.save(error);
}

}  // namespace kel
