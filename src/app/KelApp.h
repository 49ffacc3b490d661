#pragma once
// The program's world: the main window, the serial port, the link state, the
// operation log, the transport, the dispatcher and the state of every
// subsystem, created once and wired together. Tests build a fresh one.

#include "BoundRegs.h"
#include "ChangeWatch.h"
#include "Clock.h"
#include "Dialogs.h"
#include "Dispatcher.h"
#include "Edition.h"
#include "InputLock.h"
#include "JobSlots.h"
#include "LinkState.h"
#include "OperLog.h"
#include "PortList.h"
#include "SerialPort.h"
#include "SlaveSettings.h"
#include "Transport.h"

#include <QObject>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class QFile;

namespace kel {

class MainWindow;
class GridView;
class Tables;
class PanelJobs;
class FirmwareUpdate;
class GroupTrees;
class ParaBackup;
class ListSearch;
class ManualGenerator;
class PanelListGenerator;
class SinTabGenerator;
class RegLibEditor;
class PlotMonitor;
class PlotCursors;
class ScopeMonitor;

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
    InputLock inputLock;   // discards input that reaches the window while a connect has it locked

    LinkState link;
    JobSlots jobs;
    SlaveSettings CurSlave;
    BoundRegs regs;
    OperLog log;
    ProgressBar progress;
    LineGate gate;   // the one way to the line: every exchange of every job
    Transport transport;
    Dispatcher dispatcher;
    std::unique_ptr<Tables> tables;   // value lists, table jobs, selection
    std::unique_ptr<PanelJobs> panel;   // operator panel: refresh jobs, keys, slave information
    std::unique_ptr<FirmwareUpdate> firmware;   // the firmware page (current edition only)
    std::unique_ptr<GroupTrees> trees;       // group trees and class filters
    std::unique_ptr<ParaBackup> paraBackup;  // parameter backup files
    std::unique_ptr<ListSearch> search;      // search in the lists
    // Generators of manual.txt, Panel_List.h and SinTab.h.
    std::unique_ptr<ManualGenerator> manualGen;
    std::unique_ptr<PanelListGenerator> panelListGen;
    std::unique_ptr<SinTabGenerator> sinTabGen;
    std::unique_ptr<RegLibEditor> reglib;   // the library editor, its import and export
    std::unique_ptr<PlotMonitor> plot;      // the real-time plot
    std::unique_ptr<PlotCursors> plotCursors;   // the plot's cursors, zoom and axis controls
    std::unique_ptr<ScopeMonitor> scope;        // the oscilloscope

    // --- serial port and slave link ---
    int CountSerialPorts();
    int ScanSerialPorts();
    void InitSerialPort();
    void btnLinkClick();
    void ConnectSlave();
    // refusedCode: the baud-rate code of a search try that the device refused;
    // the try logs that rate and fails without sending.
    bool TryHandshake(int refusedCode = -1);
    bool HandshakeSlave(int retries);
    void SetLinkedUi();
    void SetUnlinkedUi();
    void RequestDisconnect();
    void LockControlsForConnect();
    void UnlockControlsAfterConnect();
    void cmprtCommAfterOpen();
    void cmprtCommAfterClose();
    void cmprtCommError(const QString &what);   // what: the line's own account of the failure
    void cmprtCommBreak();
    void logHandshakeAttempt(int baudCode = -1);
    QString PortSummary(bool opened) const;   // "COM1(115200,None,8,1) Closed"
    // "COM1, 115200, 8, 1, None"; baudCode >= 0 names that rate instead of the port's.
    QString PortParamText(int baudCode = -1) const;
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
    std::function<void()> CountRegLibSelection;   // stars of the library editor (library subsystem)

    // --- slave configuration and working library ---
    int32_t WorkLibCount = 0;   // records in the working library
    QString WorkLibPath;        // file of the working library
    void ApplySlaveConfig();
    bool OpenWorkLib();
    void LoadWorkLibGrid(QFile &file);
    void cbbSlaveChange();
    void ClearSlaveRequests();  // drops write requests posted for the slave applied before
    // The library open in the editor (state of the library subsystem).
    // (references into the editor's own state)
    uint8_t &RegLibOpen;
    QString &RegLibPath;
    int32_t &RegLibCount;
    std::function<void()> CloseRegLibFile;   // closes the editor's library file
    std::function<void()> BuildParaTree, BuildStateTree, FillWaveChannelLists;

    // --- settings file ---
    // Most slaves the slave list takes from the settings file.
    static constexpr int kMaxSlaves = 256;
    // Most lines an alarm or state text list takes from a slave's section ("ErrorN", "StateN").
    static constexpr int kMaxTextLines = 1000;
    void LoadSettings();
    // False when the file could not be written, with the system's reason in *error when given.
    bool SaveSettings(QString *error = nullptr);
    QString RegInfoFilePath, RegInfoFileIni;     // run's path / value read at start-up
    QString ParaBakFilePath, ParaBakFileIni;
    QString ManualFilePath, ManualFileIni;
    QString PanelListFilePath, PanelListFileIni;
    QStringList odlgRegInfoFileHistory, sdlgParaBakHistory, sdlgPanelListHistory;
    std::function<void(bool on, int channel)> SetPlotChannelOn;
    std::function<void()> SelectScopeChannel1, SelectScopeChannel2, SelectScopeChannel3, SelectScopeChannel4;

    // --- start-up, status line, close ---
    void FormCreate();
    void UpdateTitleAndStatus();
    void FormCloseQuery();
    QString BaseCaption;
    std::function<void()> InitPlotSettings, InitScopeSettings;
    // Firmware-update state (current edition).
    QString HexFilePath;
    int32_t HexFileAge = 0;
    int32_t HexExtAddress = 0;
    int32_t IapSuccessCount = 0;
    uint8_t HexReloaded = 0;
    uint8_t SlaveInBootLoader = 0;

private:
    // The controls the not-linked state enables, and the watch that tells the
    // clean-up whether any control it puts right has changed since it last did.
    std::array<QWidget *, 5> unlinkedEnables() const;
    ChangeWatch m_unlinkedWatch;
    // The window reports a change of its title; the title set while not linked.
    ChangeWatch m_titleWatch;
    QString m_unlinkedTitle;
    void wirePortCombos();
    void wireLink();
    void wireSettings();
};

}  // namespace kel
