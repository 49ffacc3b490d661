#pragma once
// The program's world: the main window, the serial port, the link state, the
// operation log, the transport, the dispatcher and the state of every
// subsystem, created once and wired together. Tests build a fresh one.

#include "BoundRegs.h"
#include "Clock.h"
#include "Dialogs.h"
#include "Dispatcher.h"
#include "Edition.h"
#include "JobSlots.h"
#include "LinkState.h"
#include "OperLog.h"
#include "PortList.h"
#include "SerialPort.h"
#include "SlaveSettings.h"
#include "Transport.h"

#include <QObject>
#include <functional>
#include <memory>

namespace kel {

class MainWindow;
class GridView;

// What tests replace; anything left null gets the real thing.
struct KelDeps {
    SerialPort *port = nullptr;
    PortList *ports = nullptr;
    Clock *clock = nullptr;
    Sleeper *sleeper = nullptr;
    Dialogs *dialogs = nullptr;
};

class KelApp : public QObject {
    Q_OBJECT
public:
    explicit KelApp(const Edition &edition, KelDeps deps = {});
    ~KelApp() override;

    const Edition edition;

private:
    std::unique_ptr<SerialPort> m_ownPort;
    std::unique_ptr<PortList> m_ownPorts;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<Sleeper> m_ownSleeper;
    std::unique_ptr<Dialogs> m_ownDialogs;

public:
    SerialPort &cmprtComm;
    PortList &ports;
    Clock &clock;
    Sleeper &sleeper;
    Dialogs &dialogs;

    MainWindow *frm;   // the main window, owned

    LinkState link;
    JobSlots jobs;
    SlaveSettings CurSlave;
    BoundRegs regs;
    OperLog log;
    ProgressBar progress;
    Transport transport;
    Dispatcher dispatcher;

    // --- serial port and slave link ---
    int CountSerialPorts();
    int ScanSerialPorts();
    void InitSerialPort();
    void btnLinkClick();
    void ConnectSlave();
    bool TryHandshake();
    bool HandshakeSlave(int retries);
    void SetLinkedUi();
    void SetUnlinkedUi();
    void RequestDisconnect();
    void LockControlsForConnect();
    void UnlockControlsAfterConnect();
    void cmprtCommAfterOpen();
    void cmprtCommAfterClose();
    void cmprtCommError();
    void cmprtCommBreak();
    void logHandshakeAttempt();
    QString PortSummary(bool opened) const;   // "COM1(115200,None,8,1) Closed"
    QString PortParamText() const;            // "COM1, 115200, 8, 1, None"
    void RefreshPortCombos(bool withPort = true);

    // Copies the settings page into CurSlave.
    void SlaveSettingsToGlobals();

    // Calls into later subsystems; empty hooks do nothing.
    std::function<void()> RequestSlaveInfoRefresh;
    std::function<void()> StopPlot;
    std::function<void()> StopScope;

    // Value lists (filled by the tables subsystem).
    std::function<void()> CountParaSelection, CountStateSelection, CountAssignMonitorSelection;
    std::function<bool(GridView *)> SelectRegRow;

    // --- slave configuration and working library ---
    int32_t WorkLibCount = 0;   // records in the working library

private:
    void wirePortCombos();
    void wireLink();
};

}  // namespace kel
