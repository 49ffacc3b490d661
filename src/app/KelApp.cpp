#include "KelApp.h"

#include "DeviceSerialPort.h"
#include "MainWindow.h"
#include "Tables.h"

#include <QTimer>

namespace kel {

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
      transport(cmprtComm, link, CurSlave, log),
      dispatcher(link, cmprtComm, clock) {
    if (m_ownDialogs) static_cast<QtDialogs *>(m_ownDialogs.get())->setParent(frm);
    cmprtComm.setTimeouts(ed.timeouts);

    // The heartbeat: one dispatcher pass per tick; passes never overlap.
    connect(frm->tmrHeartbeat, &QTimer::timeout, this, [this] { dispatcher.tmrHeartbeatTimer(); });
    dispatcher.setTimerEnabled = [this](bool on) {
        if (on) frm->tmrHeartbeat->start();
        else frm->tmrHeartbeat->stop();
    };
    dispatcher.reportUnexpected = [this](const QString &what) {
        log.LogMessage(QStringLiteral("Error"), QStringLiteral("内部错误：") + what);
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
    CountParaSelection = [this] { if (tables) tables->CountParaSelection(); };
    CountStateSelection = [this] { if (tables) tables->CountStateSelection(); };
    CountAssignMonitorSelection = [this] { if (tables) tables->CountAssignMonitorSelection(); };
    SelectRegRow = [this](GridView *g) { return tables && g && tables->SelectRegRow(*g->grid()); };
}

KelApp::~KelApp() {
    frm->tmrHeartbeat->stop();
    tables.reset();
    delete frm;
}

}  // namespace kel
