/*
 * Builds the program's world from an edition and optional replacements: each dependency left null
 * in deps is created and owned here, and the public references bind to whichever one is used. The
 * constructor then creates the subsystems, handing each the shared window, gate, transport, link
 * state, job slots, log and dispatcher. It fills the application's hooks with lambdas that forward
 * to those subsystems. The heartbeat timer drives one dispatcher pass per tick, and an idle watch
 * lets passes be skipped while nothing is pending. The destructor stops the heartbeat before
 * tearing the subsystems down and deleting the window.
 */
#include "KelApp.h"

#include "DeviceSerialPort.h"
#include "FirmwareUpdate.h"
#include "IdleWatch.h"
#include "MainWindow.h"
#include "PanelJobs.h"
#include "PlotCursors.h"
#include "PlotMonitor.h"
#include "ScopeMonitor.h"
#include "RegLibEditor.h"
#include "Manual.h"
#include "PanelList.h"
#include "SinTab.h"
#include "CellPaint.h"
#include "GroupTrees.h"
#include "ListSearch.h"
#include "ParaBackup.h"
#include "Tables.h"

#include <QTimer>

namespace kel {

// Members initialise in their declaration order in KelApp.h, not this list's: the m_own* owners
// precede the references that may bind to them, frm precedes log and progress, which take its
// controls, and gate, link, CurSlave and log precede transport. Reordering the header would bind a
// reference to an object not yet built.
KelApp::KelApp(const Edition &ed, KelDeps deps)
    : edition(ed),
      m_ownPort(deps.port ? nullptr : std::make_unique<DeviceSerialPort>()),
      m_ownPorts(deps.ports ? nullptr : std::make_unique<SystemPortList>()),
      m_ownClock(deps.clock ? nullptr : std::make_unique<SystemClock>()),
      m_ownSleeper(deps.sleeper ? nullptr : std::make_unique<SystemSleeper>()),
      m_ownDialogs(deps.dialogs ? nullptr : std::make_unique<QtDialogs>()),
      cmprtComm(deps.port ? *deps.port : *m_ownPort),
      ports(deps.ports ? *deps.ports : *m_ownPorts),
      clock(deps.clock ? *deps.clock : *m_ownClock),
      sleeper(deps.sleeper ? *deps.sleeper : *m_ownSleeper),
      dialogs(deps.dialogs ? *deps.dialogs : *m_ownDialogs),
      frm(new MainWindow(ed)),
      log(frm->lvOperInfo, frm->imlImageList, ed.logRepaintsAtOnce),
      progress(frm->pbProgBar, frm),
      gate(cmprtComm),
      transport(gate, link, CurSlave, log),
      dispatcher(link, cmprtComm, clock),
      reglib(std::make_unique<RegLibEditor>(*frm, transport, link, jobs, log, progress, dialogs)),
      RegLibOpen(reglib->RegLibOpen),
      RegLibPath(reglib->RegLibPath),
      RegLibCount(reglib->RegLibCount) {
    // Only dialogs created here get the window as parent; a Dialogs passed in through deps is left
    // as it was given.
    if (m_ownDialogs) static_cast<QtDialogs *>(m_ownDialogs.get())->setParent(frm);
    // The edition's time-outs go to the port before anything can open it.
    cmprtComm.setTimeouts(ed.timeouts);

    // The heartbeat: one dispatcher pass per tick; passes never overlap.
    connect(frm->tmrHeartbeat, &QTimer::timeout, this, [this] { dispatcher.tmrHeartbeatTimer(); });
    // The dispatcher starts and stops the heartbeat through this hook, so a pass can pause the
    // timer.
    dispatcher.setTimerEnabled = [this](bool on) {
        if (on) frm->tmrHeartbeat->start();
        else frm->tmrHeartbeat->stop();
    };
    dispatcher.reportUnexpected = [this](const QString &what) {
        log.LogMessage(LogKind::Error, QStringLiteral("内部错误：") + what);
    };
    dispatcher.SetUnlinkedUi = [this] { SetUnlinkedUi(); };

    wireLink();
    wireSettings();

    // Value lists, table jobs and the register selection.
    tables = std::make_unique<Tables>(*frm, transport, link, jobs, log, progress, clock, regs);
    tables->ConnectSlave = [this] { ConnectSlave(); };
    tables->WorkLibCount = [this] { return int(WorkLibCount); };
    tables->wireWindow();
    tables->wireDispatcher(dispatcher);
    // These hooks check tables first, so a call after tables has been reset in the destructor does
    // nothing.
    CountParaSelection = [this] { if (tables) tables->CountParaSelection(); };
    CountStateSelection = [this] { if (tables) tables->CountStateSelection(); };
    CountAssignMonitorSelection = [this] { if (tables) tables->CountAssignMonitorSelection(); };
    // Gives false when tables is gone or the view is null, and otherwise whatever tables reports
    // for its grid.
    SelectRegRow = [this](GridView *g) { return tables && g && tables->SelectRegRow(*g->grid()); };

    // Operator panel: refresh jobs, watch lists, virtual keys, slave information.
    panel = std::make_unique<PanelJobs>(*frm, transport, link, jobs, regs, CurSlave, log, dispatcher, *tables,
                                        log.ErrorBlinkCount);
    panel->ConnectSlave = [this] { ConnectSlave(); };
    panel->HandshakeSlave = [this](int retries) { return HandshakeSlave(retries); };
    panel->RequestDisconnect = [this] { RequestDisconnect(); };
    panel->LockControlsForConnect = [this] { LockControlsForConnect(); };
    panel->UnlockControlsAfterConnect = [this] { UnlockControlsAfterConnect(); };
    RequestSlaveInfoRefresh = [this] { if (panel) panel->RequestSlaveInfoRefresh(); };
    panel->wireWindow();
    panel->wireDispatcher();

    // The firmware page (the earlier edition has none).
    if (ed.hasFirmwareUpdate) {
        // The firmware page shares the application's hex-file and boot-loader fields through
        // FirmwareVars; without the feature, firmware stays null.
        firmware = std::make_unique<FirmwareUpdate>(
            *frm, gate, link, CurSlave, log, dialogs,
            FirmwareVars{HexFilePath, HexFileAge, HexExtAddress, IapSuccessCount, HexReloaded, SlaveInBootLoader});
        firmware->CountSerialPorts = [this] { return CountSerialPorts(); };
        firmware->RefreshPortCombos = [this] { RefreshPortCombos(true); };
        firmware->wireWindow();
    }

    // Group trees, parameter backup files, search and cell painting of the lists.
    trees = std::make_unique<GroupTrees>(*frm, *tables, progress);
    trees->wireWindow();
    BuildParaTree = [this] { trees->BuildParaTree(); };
    BuildStateTree = [this] { trees->BuildStateTree(); };
    paraBackup = std::make_unique<ParaBackup>(*frm, *tables, *trees, link, jobs, log, progress, sleeper, dialogs,
                                              CurSlave, ParaBakFilePath, sdlgParaBakHistory);
    paraBackup->ConnectSlave = [this] { ConnectSlave(); };
    paraBackup->wireWindow();
    paraBackup->wireDispatcher(dispatcher);
    search = std::make_unique<ListSearch>(*frm, *tables, log);
    search->CountRegLibSelection = [this] { if (CountRegLibSelection) CountRegLibSelection(); };
    search->wireWindow();
    InstallCellPainters(*frm);

    // Generators: the two menu items and the sine-table button.
    manualGen = std::make_unique<ManualGenerator>(*frm, log, progress, dialogs, ed.is340, ManualFilePath);
    manualGen->wire();
    panelListGen = std::make_unique<PanelListGenerator>(*frm, log, progress, dialogs, PanelListFilePath,
                                                        sdlgPanelListHistory);
    panelListGen->wire();
    sinTabGen = std::make_unique<SinTabGenerator>(*frm, log, progress, dialogs);
    sinTabGen->wire();

    // Library editor: library files, records, update from the slave, import and export.
    reglib->ConnectSlave = [this] { ConnectSlave(); };
    reglib->RequestDisconnect = [this] { RequestDisconnect(); };
    reglib->ApplySlaveConfig = [this] { ApplySlaveConfig(); };
    reglib->WorkLibPath = [this] { return WorkLibPath; };
    reglib->RegInfoFilePath = &RegInfoFilePath;
    reglib->wireWindow();
    reglib->wireDispatcher(dispatcher);
    CountRegLibSelection = [this] { reglib->CountRegLibSelection(); };
    CloseRegLibFile = [this] { reglib->CloseRegLibFile(); };
    // RegLibOpen refers into the editor's own state, so clearing it here is seen by the editor;
    // with no library open, nothing is closed.
    frm->onCloseEditorLibrary = [this] {
        if (!RegLibOpen) return;
        RegLibOpen = 0;
        reglib->CloseRegLibFile();
    };

    // The real-time plot: channel lists, runs, the frame job and its drawing.
    plot = std::make_unique<PlotMonitor>(*frm, gate, link, jobs, CurSlave, regs, log, clock);
    // Connects only when the port is closed and the link is down, with the controls locked for the
    // length of the connect and unlocked after it.
    plot->ConnectWithUiLock = [this] {
        if (cmprtComm.isOpen() || link.Linked) return;
        LockControlsForConnect();
        ConnectSlave();
        UnlockControlsAfterConnect();
    };
    plot->wireWindow();
    plot->wireDispatcher(dispatcher);
    StopPlot = [this] { plot->StopPlot(); };
    FillWaveChannelLists = [this] { plot->FillWaveChannelLists(); };
    InitPlotSettings = [this] { plot->InitPlotSettings(); };
    SetPlotChannelOn = [this](bool on, int channel) { plot->SetPlotChannelOn(on, channel); };

    // The plot's cursors and read-outs, zoom, axis edits, range resets and grid lines.
    plotCursors = std::make_unique<PlotCursors>(*frm, *plot, dialogs);
    plotCursors->wireWindow();

    // The oscilloscope: settings, channels, start and stop, the block job and its data page.
    scope = std::make_unique<ScopeMonitor>(*frm, gate, link, jobs, CurSlave, regs, log, clock, ed.is340);
    scope->ConnectSlave = [this] { ConnectSlave(); };
    scope->wireWindow();
    scope->wireDispatcher(dispatcher);
    StopScope = [this] { scope->StopScope(); };
    InitScopeSettings = [this] { scope->InitScopeSettings(); };
    SelectScopeChannel1 = [this] { scope->SelectScopeChannel(1); };
    SelectScopeChannel2 = [this] { scope->SelectScopeChannel(2); };
    SelectScopeChannel3 = [this] { scope->SelectScopeChannel(3); };
    SelectScopeChannel4 = [this] { scope->SelectScopeChannel(4); };

    // Idle passes: while nothing happens in the unlinked window, a pass after
    // one that found everything right is skipped. Work that waits for time or
    // for the next pass keeps the passes running.
    auto *idle = new IdleWatch(frm->tmrHeartbeat, this);
    // The watch is parented to this object and outlives every pass; these three hooks let it
    // decide whether the next tick's pass may be skipped.
    dispatcher.PassIsIdle = [idle] { return idle->quiet(); };
    dispatcher.PassBegins = [idle] { idle->passBegins(); };
    // Any of these flags still set marks work waiting for time or the next pass, which keeps the
    // passes from being skipped as idle.
    dispatcher.PassEnds = [this, idle] {
        idle->passEnds(tables->SetValueFlash || tables->DetailPending || jobs.BackupPending ||
                       jobs.BackupOpenPending || jobs.ImportPending);
    };
}

// The heartbeat stops first, so no dispatcher pass can run while the subsystems it calls into are
// being destroyed.
KelApp::~KelApp() {
    frm->tmrHeartbeat->stop();
    // The subsystems are reset while the window they hold references to still exists, roughly in
    // the reverse order of their creation.
    scope.reset();
    plotCursors.reset();
    plot.reset();
    paraBackup.reset();
    search.reset();
    trees.reset();
    firmware.reset();
    panel.reset();
    reglib.reset();
    tables.reset();
    // The window is deleted only after every subsystem that took *frm is gone.
    delete frm;
}

}  // namespace kel
