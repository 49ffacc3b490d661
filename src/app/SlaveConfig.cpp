// Slave configuration: the current slave's settings, its working library, the
// registers bound to their roles and the lists filled from the library.

#include "IniFile.h"
#include "KelApp.h"
#include "LibGrids.h"
#include "MainWindow.h"
#include "PanelJobs.h"
#include "Paths.h"
#include "Text.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace kel {
namespace {

// The protocol combo shows the stored text even when it is not one of its items.
void setComboText(QComboBox *cb, const QString &text) {
    const QSignalBlocker block(cb);
    if (cb->isEditable()) {
        cb->setEditText(text);
        return;
    }
    int i = cb->findText(text, Qt::MatchExactly);
    if (i < 0) {
        cb->addItem(text);
        i = cb->count() - 1;
    }
    cb->setCurrentIndex(i);
}

QString normalisedPath(const QString &path) {
    QString p = trimText(path);
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(p).toUpper();
}

QString modificationTime(const QString &path) {
    const QFileInfo fi(path);
    if (!fi.exists()) return {};
    return QLocale::system().toString(fi.lastModified(), QLocale::ShortFormat);
}

// One accepted line of an alarm or state text list: "[" code "]" text.
struct TextListLine {
    QString code;
    QString rest;   // the line after its first "]"
};

bool parseTextListLine(const QString &line, TextListLine *out) {
    const qsizetype o = line.indexOf(QLatin1Char('['));
    const qsizetype c = line.indexOf(QLatin1Char(']'));
    if (o < 0 || c < 0 || c <= o) return false;
    out->code = trimText(line.mid(o + 1, c - o - 1));
    out->rest = line.mid(c + 1);
    return true;
}

// Alarm or state text list of the slave's section; every data row is emptied first.
// The count is written by hand: one past kMaxTextLines is cut there with a
// tips line (a huge count would hold the start-up for minutes, or for ever).
void fillTextList(TextGrid &g, const IniFile &ini, const QString &section, const QString &countKey,
                  const QString &lineKey, const QStringList &headers, bool wholeLine, const QString &what,
                  LogSink &log) {
    if (g.cols() < 4) g.setCols(4);
    for (int c = 0; c < headers.size(); ++c) g.setCell(0, c, headers[c]);
    for (int r = 1; r < g.rows(); ++r) g.clearRow(r);
    int n = ini.readInteger(section, countKey, 0);
    if (n > KelApp::kMaxTextLines) {
        log.LogMessage(LogKind::Tips, QStringLiteral("从机“") + section + QStringLiteral("”的") + countKey +
                                          QString::number(n) + QStringLiteral("超过") +
                                          QString::number(KelApp::kMaxTextLines) + QStringLiteral("，只读取前") +
                                          QString::number(KelApp::kMaxTextLines) + QStringLiteral("条") + what +
                                          QStringLiteral("。"));
        n = KelApp::kMaxTextLines;
    }
    if (n <= 0) {
        g.setRows(2);
        g.clearRow(1);
        return;
    }
    int r = 1;
    for (int k = 1; k <= n; ++k) {
        const QString line = ini.readString(section, lineKey + QString::number(k));
        TextListLine parsed;
        if (!parseTextListLine(line, &parsed)) continue;
        if (g.rows() < r + 1) g.setRows(r + 1);
        g.setCell(r, 0, QString::number(r));
        g.setCell(r, 1, parsed.code);
        g.setCell(r, 2, wholeLine ? line : parsed.rest);
        ++r;
    }
    g.setRows(r + 1);
    g.clearRow(r);
}

// Collects the rows of one value list while the library is scanned.
struct ListFill {
    TextGrid *grid;
    int count = 0;
    void add(const TextGrid &lib, int libRow) {
        ++count;
        if (grid->rows() < count + 1) grid->setRows(count + 1);
        grid->setCell(count, 1, lib.cell(libRow, LibColNo));
        grid->setCell(count, 2, lib.cell(libRow, LibColAlias));
        grid->setCell(count, 5, lib.cell(libRow, LibColUnit));
        for (int c : {3, 4, 6, 7, 8}) grid->setCell(count, c, QString());
    }
};

void clearMarksAndValues(TextGrid &g) {
    for (int c : {0, 3, 4}) g.clearCol(c, 1);
}

// Lists whose last row may be the only row: empty it when nothing was listed.
void finishList(TextGrid &g, int count, int extraRows) {
    if (count == 0) {
        g.setRows(2);
        g.clearRow(1);
    } else {
        g.setRows(count + 1 + extraRows);
        for (int r = count + 1; r < g.rows(); ++r) g.clearRow(r);
    }
    clearMarksAndValues(g);
}

bool isOneOf(const QString &mode, std::initializer_list<const char16_t *> modes) {
    for (const char16_t *m : modes)
        if (mode == QStringView(m)) return true;
    return false;
}

void emptyValueList(TextGrid &g) {
    g.setRows(2);
    g.clearRow(1);
}

}  // namespace

void KelApp::SlaveSettingsToGlobals() {
    // An edit may hold any number typed or pasted into it: each is truncated
    // and saturated to the 32-bit range, never cast raw.
    CurSlave.Address = uint8_t(truncToInt(frm->edtSlave_setAddr->value()));
    CurSlave.CtrlWordAddr = truncToInt(frm->edtSlave_setCtrlAddr->value());
    CurSlave.CtrlWordLen = truncToInt(frm->edtSlave_setCtrlLen->value());
    CurSlave.Retry = truncToInt(frm->edtSlave_setRetry->value());
    CurSlave.Period = truncToInt(frm->edtSlave_setPeriod->value());
    CurSlave.Protocol = cutTo(frm->cbbSlave_setProtocol->currentText(), 50);
}

void KelApp::ClearSlaveRequests() {
    // Writes posted for one drive must never reach another, nor values read
    // with one library be shown in the lists of another.
    if (panel) panel->DropUnshownValues();
    jobs.VirtualKeyPending = 0;
    jobs.BitWritePending = 0;
    jobs.BitWriteKind = 0;
    jobs.BlueSliderWritePending = 0;
    jobs.RedSliderWritePending = 0;
    jobs.GreenSliderWritePending = 0;
    jobs.ImportPending = 0;
    auto dropWrite = [](uint8_t &pending, int32_t &code) {
        if (code >= jcRestorePrevious && code <= jcInitDefaults) {
            pending = 0;
            code = jcNone;
        }
    };
    dropWrite(jobs.ParaJobPending, jobs.ParaJobCode);
    dropWrite(jobs.RTPrjJobPending, jobs.RTPrjJobCode);
    dropWrite(jobs.AssignMonitorJobPending, jobs.AssignMonitorJobCode);
    dropWrite(jobs.CmdJobPending, jobs.CmdJobCode);
    dropWrite(jobs.SpcWindow1ReqPending, jobs.SpcWindow1ReqCode);
    dropWrite(jobs.SpcWindow2ReqPending, jobs.SpcWindow2ReqCode);
}

void KelApp::cbbSlaveChange() {
    ApplySlaveConfig();
    frm->btnLink->setFocus();
}

void KelApp::ApplySlaveConfig() {
    MainWindow &f = *frm;
    // The selected slave; the placeholder and a nameless item apply nothing.
    const int index = f.cbbSlave->currentIndex();
    if (index <= 0) return;
    const QString name = trimText(f.cbbSlave->itemText(index));
    if (name.isEmpty()) return;
    ClearSlaveRequests();
    CurSlave.Index = index;
    CurSlave.Name = cutTo(name, 255);

    // The slave's section: library file, station, control word and panel addresses.
    const IniFile ini(settingsPath());
    const QString sec = CurSlave.Name;
    auto readInt = [&](const char16_t *key, int def) { return ini.readInteger(sec, QString::fromUtf16(key), def); };
    CurSlave.LibFileName = cutTo(ini.readString(sec, QStringLiteral("寄存器库文件")), 255);
    f.edtSlave_setAddr->setValue(readInt(u"站号", 1));
    f.edtSlave_setCtrlAddr->setValue(readInt(u"控制字地址", 303));
    f.edtSlave_setCtrlLen->setValue(readInt(u"控制字长度", 2));
    setComboText(f.cbbSlave_setProtocol, ini.readString(sec, QStringLiteral("通信协议"), QStringLiteral("Modbus:RTU")));
    const struct {
        const char16_t *key;
        int def;
        NumEdit *edit;
    } panelKeys[] = {
        {u"蓝数码管地址", 334, f.edtBlueSegm},       {u"红数码管地址", 333, f.edtRedSegm},
        {u"绿数码管地址", 337, f.edtGreenSegm},      {u"模拟量1地址", 344, f.edtAnalogOut1},
        {u"模拟量2地址", 345, f.edtAnalogOut2},      {u"蓝滑动条地址", 176, f.edtBSliderAddr},
        {u"蓝滑动条最大值", 3000, f.edtBSliderMax},  {u"蓝滑动条最小值", -3000, f.edtBSliderMin},
        {u"红滑动条地址", 176, f.edtRSliderAddr},    {u"红滑动条最大值", 3000, f.edtRSliderMax},
        {u"红滑动条最小值", -3000, f.edtRSliderMin}, {u"绿滑动条地址", 176, f.edtGSliderAddr},
        {u"绿滑动条最大值", 3000, f.edtGSliderMax},  {u"绿滑动条最小值", -3000, f.edtGSliderMin},
    };
    for (const auto &k : panelKeys) k.edit->setValue(readInt(k.key, k.def));

    // Function-button captions; an emptied button is hidden (and stays so).
    if (readInt(u"ButtonN", 0) != 0) {
        auto caption = [&](QPushButton *b, int n, const QString &def) {
            b->setText(ini.readString(sec, QStringLiteral("Button") + QString::number(n), def));
            if (b->text().isEmpty()) b->hide();
        };
        caption(f.btnF1, 1, QStringLiteral("F1"));
        caption(f.btnF2, 2, QStringLiteral("F2"));
        caption(f.btnF3, 3, QStringLiteral("F3"));
        caption(f.btnF4, 4, QStringLiteral("F4"));
        caption(f.btnF5, 11, QStringLiteral("F5"));
        caption(f.btnF6, 12, QStringLiteral("F6"));
        caption(f.btnS1F1, 5, QStringLiteral("S1F1"));
        caption(f.btnS1F2, 6, QStringLiteral("S1F2"));
        caption(f.btnS1F3, 7, QStringLiteral("S1F3"));
        caption(f.btnS2F1, 8, QStringLiteral("S2F1"));
        caption(f.btnS2F2, 9, QStringLiteral("S2F2"));
        caption(f.btnS2F3, 10, QStringLiteral("S2F3"));
        auto viewTwin = [](QPushButton *view, QAction *menu, const QString &text) {
            view->setText(text);
            menu->setText(text);
            if (text.isEmpty()) {
                view->hide();
                menu->setVisible(false);
            }
        };
        viewTwin(f.rzbtnSpcFunc1, f.miFunc_SF1, f.btnS1F1->text());
        viewTwin(f.rzbtnSpcFunc2, f.miFunc_SF2, f.btnS2F1->text());
    }

    // Alarm and state text lists.
    fillTextList(*f.sgSlaveAlarm->grid(), ini, sec, QStringLiteral("ErrorN"), QStringLiteral("Error"),
                 {QStringLiteral("ID"), QStringLiteral("代码"), QStringLiteral("报警信息"), QStringLiteral("是否报警")},
                 false, QStringLiteral("报警信息"), log);
    fillTextList(*f.sgSlaveState->grid(), ini, sec, QStringLiteral("StateN"), QStringLiteral("State"),
                 {QStringLiteral("ID"), QStringLiteral("代码"), QStringLiteral("状态信息"), QStringLiteral("是否")},
                 true, QStringLiteral("状态信息"), log);

    // The settings edits just filled become the slave's link settings.
    SlaveSettingsToGlobals();

    TextGrid &lib = *f.sgApp_RegLib->grid();
    TextGrid &info = *f.sgSlaveInfo->grid();
    TextGrid *const valueLists[] = {f.sgPara->grid(),         f.sgRTPrj->grid(),       f.sgAssignMonitor->grid(),
                                    f.sgNormalMonitor->grid(), f.sgCmd->grid(),         f.sgSpcWindow1->grid(),
                                    f.sgSpcWindow2->grid()};

    // The working library. A slave without a usable library is left with none:
    // it must not be driven with the register map of the slave applied before.
    if (!OpenWorkLib()) {
        SetWorkLibRowCount(lib, 0);
        WorkLibPath.clear();
        f.edtApp_RegLibFileName->clear();
        f.lblApp_RegLibFileModiTime->clear();
        regs.clearAll();
        info.clearCol(1, 0);
        info.clearCol(2, 0);
        for (TextGrid *g : valueLists) emptyValueList(*g);
        // Nothing of the previous slave's selected register stays on show.
        f.sgRegInfo->grid()->clearCol(1, 0);
        f.redtRegInfo->clear();
        f.rzspRegInfo->setCaption(QString());
        f.chbParaSlctAll->setChecked(false);
        f.chbRTPrjSlctAll->setChecked(false);
        if (CountParaSelection) CountParaSelection();
        if (SelectRegRow) SelectRegRow(f.sgPara);
        if (BuildParaTree) BuildParaTree();
        if (CountStateSelection) CountStateSelection();
        if (BuildStateTree) BuildStateTree();
        if (CountAssignMonitorSelection) CountAssignMonitorSelection();
        if (FillWaveChannelLists) FillWaveChannelLists();
        return;
    }

    // The new library: slave information and register bindings start empty.
    info.clearCol(1, 0);
    info.clearCol(2, 0);
    regs.clearAll();

    // Registers named by the settings edits.
    auto byNo = [&](int no, RegisterRecord &rec) { GetRegByNo(lib, no, &rec); };
    byNo(truncToInt(f.edtSlave_setCtrlAddr->value()), regs.CtrlWordReg);
    regs.CtrlWordReg.StorageLength = truncToInt(f.edtSlave_setCtrlLen->value());
    if (regs.CtrlWordReg.StorageLength == 0) regs.CtrlWordReg.StorageLength = 2;
    byNo(truncToInt(f.edtSlave_setEEPROMCtrlAddr->value()), regs.EepromCtrlReg);
    byNo(truncToInt(f.edtVKeyRegAddr->value()), regs.VKeyReg);
    byNo(truncToInt(f.edtSlave_setAlarmListAddr->value()), regs.AlarmListReg);
    byNo(truncToInt(f.edtSlave_setStateListAddr->value()), regs.StateListReg);
    const struct {
        NumEdit *edit;
        RegisterRecord *rec;
        QLabel *unit;
    } shown[] = {{f.edtAnalogOut1, &regs.AnalogOut1Reg, f.lblAnalogOut1},
                 {f.edtAnalogOut2, &regs.AnalogOut2Reg, f.lblAnalogOut2},
                 {f.edtBlueSegm, &regs.BlueSegmReg, f.lblBlueSegm},
                 {f.edtRedSegm, &regs.RedSegmReg, f.lblRedSegm},
                 {f.edtGreenSegm, &regs.GreenSegmReg, f.lblGreenSegm}};
    for (const auto &s : shown) {
        byNo(truncToInt(s.edit->value()), *s.rec);
        s.unit->setText(s.rec->Unit);
    }
    const struct {
        NumEdit *addr, *min, *max;
        RegisterRecord *rec;
        ValueSlider *slider;
        QLabel *unit;
    } sliders[] = {
        {f.edtRSliderAddr, f.edtRSliderMin, f.edtRSliderMax, &regs.RedSliderReg, f.isldR, f.lblRSld},
        {f.edtBSliderAddr, f.edtBSliderMin, f.edtBSliderMax, &regs.BlueSliderReg, f.isldB, f.lblBSld},
        {f.edtGSliderAddr, f.edtGSliderMin, f.edtGSliderMax, &regs.GreenSliderReg, f.isldG, f.lblGSLd},
    };
    for (const auto &s : sliders) {
        byNo(truncToInt(s.addr->value()), *s.rec);
        s.rec->Min = s.min->value();
        s.rec->Max = s.max->value();
        s.slider->setPositionMin(s.rec->Min);
        s.slider->setPositionMax(s.rec->Max);
        s.unit->setText(s.rec->Unit);
    }

    // Scan of the library: lists, slave-information rows and role bindings.
    ListFill para{f.sgPara->grid()}, state{f.sgRTPrj->grid()}, assign{f.sgAssignMonitor->grid()},
        normal{f.sgNormalMonitor->grid()}, cmd{f.sgCmd->grid()}, spc1{f.sgSpcWindow1->grid()},
        spc2{f.sgSpcWindow2->grid()};
    enum InfoRow { SoftwareVersion, HardwareVersion, MachineType, Description, FactoryDate, Copyright, EepromSave };
    bool keyRegisterFound = false, eepromRegisterFound = false;
    for (int row = 1; row < lib.rows(); ++row) {
        const QString mode = lib.cell(row, LibColWatchMode);
        RegisterRecord rec;
        GetRegByNo(lib, row, &rec);
        const QString noText = lib.cell(row, LibColNo);
        const int no = toIntOr(noText, 0);
        const QString &remark = rec.Remark;
        auto tagged = [&remark](const char16_t *tag) { return remark.contains(QStringView(tag)); };

        if (isOneOf(mode, {u"REG_SET", u"_REG_SET", u"REG_ASET", u"_REG_ASET", u"FREG_SET", u"FREG_ASET"}))
            para.add(lib, row);
        if (isOneOf(mode, {u"REG_SEE",   u"_REG_SEE",  u"REG_NSEE",  u"_REG_NSEE", u"FREG_SEE",  u"FREG_NSEE",
                           u"ARR_SET",   u"_ARR_SET",  u"ARR_1SET",  u"ARR_2SET",  u"ARR_4SET",  u"_ARR_1SET",
                           u"_ARR_2SET", u"_ARR_4SET", u"ARR_SEE",   u"_ARR_SEE",  u"ARR_1SEE",  u"ARR_2SEE",
                           u"ARR_4SEE",  u"_ARR_1SEE", u"_ARR_2SEE", u"_ARR_4SEE", u"ARR_WAV",   u"REG_CTL",
                           u"REG_EEC",   u"REG_KEY",   u"REG_ALM",   u"REG_STA"}))
            state.add(lib, row);
        if (isOneOf(mode, {u"REG_ASET", u"_REG_ASET", u"FREG_ASET"}) || tagged(u"NSET")) assign.add(lib, row);
        if (isOneOf(mode, {u"REG_NSEE", u"_REG_NSEE", u"FREG_NSEE"}) || tagged(u"NSEE")) normal.add(lib, row);
        if (tagged(u"NCMD")) cmd.add(lib, row);
        if (tagged(u"SPC1")) spc1.add(lib, row);
        if (tagged(u"SPC2")) spc2.add(lib, row);

        const struct {
            const char16_t *mode, *tag;
            InfoRow row;
        } infoRows[] = {{u"ARR_SWV", u"[SWVS]", SoftwareVersion}, {u"ARR_HWV", u"[HWVS]", HardwareVersion},
                        {u"ARR_MCT", u"[MCTP]", MachineType},     {u"ARR_FUN", u"[DSCR]", Description},
                        {u"ARR_FTD", u"[FTYD]", FactoryDate},     {u"ARR_FTN", u"[FTYN]", Copyright},
                        {u"REG_EEC", u"[EECC]", EepromSave}};
        for (const auto &i : infoRows)
            if (mode == QStringView(i.mode) || tagged(i.tag)) info.setCell(i.row, 2, noText);

        auto bind = [&](RegisterRecord &target) { byNo(no, target); };
        if (tagged(u"[PRG1]")) bind(regs.Prog1Reg);
        if (tagged(u"[PRG2]")) bind(regs.Prog2Reg);
        if (mode == u"REG_ALM" || tagged(u"[ALML]")) {
            bind(regs.AlarmListReg);
            f.edtSlave_setAlarmListAddr->setValue(regs.AlarmListReg.VirtualAddress);
        }
        if (mode == u"REG_STA" || tagged(u"[STAL]")) {
            bind(regs.StateListReg);
            f.edtSlave_setStateListAddr->setValue(regs.StateListReg.VirtualAddress);
        }
        if (mode == u"ARR_WAV" || tagged(u"[WCMD]")) {
            bind(regs.PlotControlReg);
            bind(regs.ScopeControlReg);
            regs.PlotControlReg.WatchMode = QStringLiteral("ARR_WAV");
            regs.ScopeControlReg.WatchMode = QStringLiteral("ARR_WAV");
        }
        if (mode == u"REG_CTL" || tagged(u"[SHKC]")) {
            bind(regs.CtrlWordReg);
            f.edtSlave_setCtrlAddr->setValue(regs.CtrlWordReg.VirtualAddress);
            if (regs.CtrlWordReg.StorageLength == 0) regs.CtrlWordReg.StorageLength = 2;
            f.edtSlave_setCtrlLen->setValue(regs.CtrlWordReg.StorageLength);
        }
        if (mode == u"REG_EEC" || tagged(u"[EECC]")) {
            bind(regs.EepromCtrlReg);
            f.edtSlave_setEEPROMCtrlAddr->setValue(regs.EepromCtrlReg.VirtualAddress);
            eepromRegisterFound = true;
        }
        if (mode == u"REG_KEY" || tagged(u"[VKEY]")) {
            bind(regs.VKeyReg);
            f.edtVKeyRegAddr->setValue(regs.VKeyReg.VirtualAddress);
            keyRegisterFound = true;
        }
        if (mode == u"REG_IST" || tagged(u"[DIST]")) bind(regs.DistReg);
        if (mode == u"REG_OST" || tagged(u"[DOST]")) bind(regs.DostReg);
    }
    // Key codes go only into a key register. The key register's edit is hidden
    // and not kept in the settings file, so without a REG_KEY or [VKEY] row
    // its number is the form's default or one an earlier library wrote back,
    // and would point at whatever register that library has there (a
    // parameter, say). The key register stays unbound then: a key press is
    // refused and logged.
    if (!keyRegisterFound) ClearRegRecord(regs.VKeyReg);
    // The same holds for the power-down-save flag, which 掉电保存 and every
    // backup import write: without a REG_EEC or [EECC] row it is written nowhere.
    if (!eepromRegisterFound) ClearRegRecord(regs.EepromCtrlReg);

    // Parameter list.
    finishList(*para.grid, para.count, 0);
    f.chbParaSlctAll->setChecked(false);
    if (CountParaSelection) CountParaSelection();
    if (SelectRegRow) SelectRegRow(f.sgPara);
    if (BuildParaTree) BuildParaTree();
    // State list.
    finishList(*state.grid, state.count, 0);
    f.chbRTPrjSlctAll->setChecked(false);
    if (CountStateSelection) CountStateSelection();
    if (BuildStateTree) BuildStateTree();
    // Common parameters, with one empty row at the end.
    finishList(*assign.grid, assign.count, 1);
    if (CountAssignMonitorSelection) CountAssignMonitorSelection();
    // Common states, commands and the special-function windows.
    finishList(*normal.grid, normal.count, 0);
    finishList(*cmd.grid, cmd.count, 0);
    f.pgcView->setPageCaption(f.tsSpcWindow1, f.btnF3->text());
    finishList(*spc1.grid, spc1.count, 0);
    f.pgcView->setPageCaption(f.tsSpcWindow2, f.btnF4->text());
    finishList(*spc2.grid, spc2.count, 0);

    // Plot.
    if (StopPlot) StopPlot();
    // Whole columns, channel captions in row 0 included: a channel writes its
    // caption back when it is selected again.
    for (int c = 1; c <= 4; ++c) f.sgPlotState->grid()->clearCol(c, 0);
    for (int c = 1; c <= 5; ++c) f.sgPlotData->grid()->clearCol(c, 0);
    // Oscilloscope.
    if (StopScope) StopScope();
    f.chbScope_Ch1->setChecked(true);
    f.chbScope_Ch2->setChecked(false);
    f.chbScope_Ch3->setChecked(false);
    f.chbScope_Ch4->setChecked(false);
    TextGrid &scope = *f.sgScopeData->grid();
    for (int r = 1; r <= 4 && r < scope.rows(); ++r) scope.clearRow(r);
    // The plot's and the scope's channel lists from the new library.
    if (FillWaveChannelLists) FillWaveChannelLists();
    log.LogMessage(LogKind::Ok, QStringLiteral("当前从机：") + CurSlave.Name);
}

bool KelApp::OpenWorkLib() {
    WorkLibCount = 0;
    const QString path = libDir() + QLatin1Char('/') + CurSlave.LibFileName;
    TextGrid &lib = *frm->sgApp_RegLib->grid();

    auto showFile = [&] {
        WorkLibPath = path;
        setTextFromStart(frm->edtApp_RegLibFileName, path);
        frm->lblApp_RegLibFileModiTime->setText(modificationTime(path));
    };

    // The library open in the editor is taken as the editor shows it.
    if (RegLibOpen && normalisedPath(RegLibPath) == normalisedPath(path)) {
        const TextGrid &editor = *frm->sgRegLib->grid();
        lib.setRows(editor.rows());
        for (int r = 1; r < editor.rows(); ++r) {
            RegisterRecord rec;
            RegFromRegLibRow(editor, r, &rec);
            ShowWorkLibRow(lib, r, rec);
        }
        showFile();
        WorkLibCount = RegLibCount;
        return true;
    }

    // Opened for reading and writing, so a read-only file counts as not openable.
    const bool exists = QFileInfo(path).isFile();
    QFile file(path);
    if (!exists) {
        log.LogMessage(LogKind::Error, QStringLiteral("所选从机的寄存器库文件不存在:") + path);
        return false;
    }
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        log.LogMessage(LogKind::Error, QStringLiteral("所选从机的寄存器库文件打开失败:") + path +
                                           QStringLiteral("（") + file.errorString() + QStringLiteral("）"));
        return false;
    }
    showFile();
    WorkLibCount = int32_t(file.size() / RegisterRecord::kImageSize);
    SetWorkLibRowCount(lib, WorkLibCount);
    LoadWorkLibGrid(file);
    file.close();
    return true;
}

void KelApp::LoadWorkLibGrid(QFile &file) {
    TextGrid &lib = *frm->sgApp_RegLib->grid();
    file.seek(0);
    const int n = int(file.size() / RegisterRecord::kImageSize);
    SetWorkLibRowCount(lib, n);
    if (n <= 0) return;
    progress.BeginProgress(n);
    for (int i = 1; i <= n; ++i) {
        const QByteArray image = file.read(RegisterRecord::kImageSize);
        RegisterRecord rec;
        if (!RegisterRecord::fromImage(image, &rec)) {
            // A read error, or the file shrank while loading: the rows from here on stay empty.
            const QString why = file.error() != QFileDevice::NoError ? file.errorString()
                                                                      : QStringLiteral("文件在读取中变短");
            log.LogMessage(LogKind::Error, QStringLiteral("所选从机的寄存器库文件读取失败:") + file.fileName() +
                                               QStringLiteral("，第") + QString::number(i) +
                                               QStringLiteral("条记录（") + why + QStringLiteral("）"));
            break;
        }
        ShowWorkLibRow(lib, i, rec);
        progress.SetProgress(i);
    }
    progress.HideProgress();
}

}  // namespace kel
