#pragma once
// The operator panel: the self-timed jobs that read the bound registers and
// paint the seven-segment displays, the gauges, the digital boxes, the state
// LEDs and the alarm, state and link panes; the continuous refresh ("watch")
// of whole lists with its two boxes; the refresh of the visible list's
// current row; the single-coil write of a digital box; the virtual keys;
// the slave-information table; the two special-function windows; and the
// run-time bindings of displays, gauges and sliders.
//
// Every job is called by the dispatcher on each linked pass; the periodic
// ones decide by their own stamps whether their period has elapsed. The
// handlers only post requests (and may connect first): nothing here talks
// to the drive outside a dispatcher pass.
//
// Bodies: PanelJobs.cpp (refresh jobs, watch lists, coil write),
// VirtualKeys.cpp, SlaveInfo.cpp, SpcWindows.cpp, PanelBindings.cpp.

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QCheckBox;
class QEvent;
class QPushButton;
class QProgressBar;
class QWidget;

namespace kel {

class MainWindow;
class Transport;
class Dispatcher;
class Tables;
class LogSink;
class TextGrid;
class Led;
class PageControl;
struct LinkState;
struct JobSlots;
struct BoundRegs;
struct SlaveSettings;
struct RegisterRecord;

class PanelJobs : public QObject {
    Q_OBJECT
public:
    PanelJobs(MainWindow &frm, Transport &transport, LinkState &link, JobSlots &jobs, BoundRegs &regs,
              const SlaveSettings &slave, LogSink &log, Dispatcher &dispatcher, Tables &tables,
              int32_t &errorBlinkCount);

    // ------------------------------------------------------------ hooks
    std::function<void()> ConnectSlave;  // blocks until the handshake succeeded or failed
    std::function<bool(int retries)> HandshakeSlave;
    std::function<void()> RequestDisconnect;
    std::function<void()> LockControlsForConnect, UnlockControlsAfterConnect;

    // Connects the panel's controls to the handlers below.
    void wireWindow();
    // Fills the dispatcher's panel jobs.
    void wireDispatcher();

    // ------------------------------------------------------ bit display
    // n <= 0 does nothing; otherwise the box is lime when bit n-1 of value is
    // set, button face when not. Its tick is not touched.
    static void ShowBitOnCheckBox(QCheckBox *box, int64_t value, int n);
    // The same test switches the LED on or off.
    static void ShowBitOnLed(Led *led, int64_t value, int n);

    // ------------------------------------------------------------- jobs
    void JobBitWrite();
    void JobRefreshDisplays();
    void JobRefreshOutputs();
    void JobRefreshAlarm();
    void JobRefreshState();
    void JobOnlineCheck();
    void JobRefreshCurrentRow();
    void JobAssignMonitorWatch();
    void JobNormalStateWatch();
    void JobRTPrjWatch();

    // ------------------------------------------------------- watch boxes
    void chbAssignMonitor_MultiWatchClick();
    void chbRTPrj_MultiWatchClick();

    // ------------------------------------------------------ virtual keys
    // Posts a key press; the job writes it to the key register at least
    // 100 ms later. A press made while one waits is dropped.
    void RequestVirtualKey(int32_t code);
    void JobVirtualKey();
    // Connects when the port is closed and no link exists, with the
    // window's buttons locked meanwhile.
    void ConnectWithUiLock();
    void btnF1Click();
    void btnF2Click();
    void btnF3Click();
    void btnF4Click();
    void btnF5Click();
    void btnF6Click();
    void btnS1F1Click();
    void btnS1F2Click();
    void btnS1F3Click();
    void btnS2F1Click();
    void btnS2F2Click();
    void btnS2F3Click();
    void btnClrAlarmClick();
    void btnSaveChangeClick();
    void btnFwdTestClick();
    void btnRevTestClick();
    // Handlers of the hidden key edit (key: a Qt key).
    void edtVKeyValKeyDown(int key);
    void edtVKeyValDblClick();
    // The Windows virtual-key code of a Qt key; 0 for a key without one.
    static int VirtualKeyCode(int qtKey);

    // Writes posted for a link that has gone are never sent on a later one.
    void DropPendingWrites();
    // Values read but not shown yet are never shown (the library or the link
    // they were read for has gone).
    void DropUnshownValues();

    // ------------------------------------------------- slave information
    // Rows of the slave-information table; the last one is the
    // power-down-save state.
    enum SlaveInfoRow { SwVersionRow = 0, HwVersionRow = 1, PowerDownSaveRow = 6 };
    void RequestSlaveInfoRefresh();  // all rows
    void btnSlaveInfoUpdateClick();
    void sgSlaveInfoClick();  // the current row
    void JobSlaveInfo();
    // Reads every bound row; false (nothing read) without a link or when the
    // hardware-version row is not bound.
    bool ReadSlaveInfo();

    // ------------------------------------------ special-function windows
    int32_t SpcProgress1Max = 0;
    int32_t SpcProgress2Max = 0;
    void BeginSpcProgress1(int32_t max);
    void BeginSpcProgress2(int32_t max);
    void SetSpcProgress1(int32_t value);
    void SetSpcProgress2(int32_t value);
    void JobSpcWindow1();
    void JobSpcWindow2();
    void sgSpcWindow1Click();
    void sgSpcWindow2Click();

    // ------------------------------------------ bindings, sliders, boxes
    // Enter in a binding edit rebinds its display or gauge.
    void edtBlueSegmKeyPress(int ch);
    void edtRedSegmKeyPress(int ch);
    void edtGreenSegmKeyPress(int ch);
    void edtAnalogOut1KeyPress(int ch);
    void edtAnalogOut2KeyPress(int ch);
    // Enter in a slider's address, lower or upper edit rebinds the slider.
    void edtBSliderAddrKeyPress(int ch);
    void edtBSliderMinKeyPress(int ch);
    void edtBSliderMaxKeyPress(int ch);
    void edtRSliderAddrKeyPress(int ch);
    void edtRSliderMinKeyPress(int ch);
    void edtRSliderMaxKeyPress(int ch);
    void edtGSliderAddrKeyPress(int ch);
    void edtGSliderMinKeyPress(int ch);
    void edtGSliderMaxKeyPress(int ch);
    // A slider moved: its value edit follows; a move by the user posts a write.
    void isldBPositionChange();
    void isldRPositionChange();
    void isldGPositionChange();
    // A digital box clicked: kind 3 (input box X) or 4 (output box Y), n from 1.
    void RequestBitWrite(QCheckBox *box, int32_t kind, int32_t n);

    // Fill colour of a box or pane-like control (what the jobs paint).
    static void setFill(QWidget *w, const QColor &c);
    static QColor fillOf(const QWidget *w);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fKeyClick(QPushButton *key, int32_t code);
    // Reads the bound rows first..last and writes their texts only when the
    // run stayed in step (read once more, then a line in the log, when not).
    bool readSlaveInfoRows(int first, int last);
    void applyPowerDownSaveRule();
    void postSlaveInfo(int32_t code, QWidget *disableWhileConnecting);
    struct SpcWindow;
    SpcWindow spcWindow(int w);
    void spcWindowJob(int w);
    void spcWindowClick(int w);
    struct Binding;
    Binding binding(int which);
    void bindingKeyPress(int which, int ch);
    struct Slider;
    Slider slider(int which);
    void sliderLimitKeyPress(int which, bool addressEdit, int ch);
    void sliderPositionChange(int which);
    // The parameter step edit's step on the three sliders.
    void applySliderSteps();
    // What a pass of a refresh job read, and what showing it does. Values
    // read inside a dispatcher pass are held until the next pass has looked
    // at the line (LineGate::Look): they are shown unless the line's evidence
    // voided the exchanges they came from. A job run on its own ends with
    // the gate's end check instead.
    struct Item {
        std::function<bool()> changes;   // showing it would change what is shown
        std::function<void()> show;
    };
    struct Pass {
        uint64_t after = 0;      // the gate's mark before its first request
        uint64_t last = 0;       // the gate's mark after its last one
        bool sent = false;       // a request went out
        std::vector<Item> items;
    };
    // The raw value last shown for each bound register (with its binding):
    // a value that would show nothing new is not shown again.
    std::map<const RegisterRecord *, QByteArray> m_shownRaw;
    static QByteArray rawKey(const RegisterRecord &rec, const QByteArray &bytes);
    // Holds what showing a bound register's value does.
    void hold(Pass &pass, RegisterRecord &rec, const QByteArray &bytes, std::function<void()> show);
    // Reads every row of a list into the pass; showing writes the rows.
    void readRows(Pass &pass, TextGrid &list);
    std::vector<Pass> m_held;   // passes waiting for the next look at the line
    bool m_dropping = false;    // values were dropped (logged once until some are shown)
    Pass beginPass() const;
    void endPass(Pass &&pass);
    // At the start of a dispatcher pass: looks at the line, then shows or
    // drops the held passes.
    void showHeld();
    // Shows the pass's values, or drops them with one line in the log.
    void showOrDrop(Pass &pass, bool inStep);
    // Reads a bound register. True when the drive answered with a number,
    // given in x (raw value bytes in bytes); false on a failed read or a text
    // that is no number (the control and the record then stay as they were).
    bool readNumber(Pass &pass, const RegisterRecord &rec, double *x, QByteArray *bytes);
    // x truncated toward zero; false when it lies outside the 64-bit range.
    static bool truncated(double x, int64_t *v);
    // Value and its hex text (cut to 10 characters) into the record.
    static void storeValue(RegisterRecord &rec, double value, const QByteArray &bytes);
    void watchBoxClick(QCheckBox *box, PageControl *pages, QWidget *page, uint8_t &watchOn, const uint8_t &jobPending,
                       TextGrid &list, int stampSlot, int32_t watchTarget, int32_t plainTarget);
    void watchJob(uint8_t watchOn, QWidget *page, bool onOperPage, int32_t &blink, QCheckBox *box, TextGrid &list,
                  int stampSlot);
    // Reads a bound digital register (length, address and mode needed) and
    // holds what showing its bits does.
    void readBits(Pass &pass, RegisterRecord &rec, std::function<void(int64_t)> paint);
    // The alarm code read: marks its row, drives the pane, keeps the code.
    void showAlarm(int64_t code, const QByteArray &bytes);

    // Edits whose Enter key rebinds a panel register.
    std::vector<std::pair<QObject *, void (PanelJobs::*)(int)>> m_keyPressHandlers;

    MainWindow &m_frm;
    Transport &m_transport;
    LinkState &m_link;
    JobSlots &m_jobs;
    BoundRegs &m_regs;
    const SlaveSettings &m_slave;
    LogSink &m_log;
    Dispatcher &m_dispatcher;
    Tables &m_tables;
    int32_t &m_errorBlinkCount;
};

}  // namespace kel
