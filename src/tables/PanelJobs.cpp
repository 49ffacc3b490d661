// The panel refresh jobs, the watch jobs and boxes, the current-row refresh
// and the single-coil write.

#include "PanelJobs.h"

#include "BoundRegs.h"
#include "Colors.h"
#include "Dispatcher.h"
#include "JobSlots.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "SerialPort.h"
#include "SlaveSettings.h"
#include "Tables.h"
#include "Text.h"
#include "Transport.h"
#include "ValueCodec.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kel {

namespace {

constexpr LogKind kNoKind = LogKind::None;
constexpr LogKind kErrorKind = LogKind::Error;

// A register is bound when these of its fields are set.
bool hasLengthAndMode(const RegisterRecord &r) { return r.StorageLength != 0 && !r.WatchMode.isEmpty(); }
bool hasLengthAddressAndMode(const RegisterRecord &r) {
    return r.StorageLength != 0 && r.VirtualAddress != 0 && !r.WatchMode.isEmpty();
}
bool hasLengthAndAddress(const RegisterRecord &r) { return r.StorageLength != 0 && r.VirtualAddress != 0; }

// The control's own visibility flag: false only when it was hidden itself
// (a window not yet on screen still counts its controls as shown).
bool shown(const QWidget *w) {
    return !(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden));
}

}  // namespace

// Only references are stored, so every object passed in must outlive this one. errorBlinkCount is
// a counter held elsewhere that JobOnlineCheck counts down.
PanelJobs::PanelJobs(MainWindow &frm, Transport &transport, LinkState &link, JobSlots &jobs, BoundRegs &regs,
                     const SlaveSettings &slave, LogSink &log, Dispatcher &dispatcher, Tables &tables,
                     int32_t &errorBlinkCount)
    : m_frm(frm),
      m_transport(transport),
      m_link(link),
      m_jobs(jobs),
      m_regs(regs),
      m_slave(slave),
      m_log(log),
      m_dispatcher(dispatcher),
      m_tables(tables),
      m_errorBlinkCount(errorBlinkCount) {}

// The QCheckBox toggled signal also fires when code calls setChecked. So watchBoxClick's own
// setChecked(false) re-enters its handler on the unticked path.
void PanelJobs::wireWindow() {
    connect(m_frm.chbAssignMonitor_MultiWatch, &QCheckBox::toggled, this,
            [this] { chbAssignMonitor_MultiWatchClick(); });
    connect(m_frm.chbRTPrj_MultiWatch, &QCheckBox::toggled, this, [this] { chbRTPrj_MultiWatchClick(); });

    // Key buttons.
    MainWindow &f = m_frm;
    // Each key button is paired with a pointer to its click member. The lambda copies the pointer
    // and calls it on this object.
    const struct {
        QPushButton *button;
        void (PanelJobs::*click)();
    } keys[] = {
        {f.btnF1, &PanelJobs::btnF1Click},
        {f.btnF2, &PanelJobs::btnF2Click},
        {f.btnF3, &PanelJobs::btnF3Click},
        {f.btnF4, &PanelJobs::btnF4Click},
        {f.btnF5, &PanelJobs::btnF5Click},
        {f.btnF6, &PanelJobs::btnF6Click},
        {f.btnS1F1, &PanelJobs::btnS1F1Click},
        {f.btnS1F2, &PanelJobs::btnS1F2Click},
        {f.btnS1F3, &PanelJobs::btnS1F3Click},
        {f.btnS2F1, &PanelJobs::btnS2F1Click},
        {f.btnS2F2, &PanelJobs::btnS2F2Click},
        {f.btnS2F3, &PanelJobs::btnS2F3Click},
        {f.btnClrAlarm, &PanelJobs::btnClrAlarmClick},
        {f.btnSaveChange, &PanelJobs::btnSaveChangeClick},
        {f.btnFwdTest, &PanelJobs::btnFwdTestClick},
        {f.btnRevTest, &PanelJobs::btnRevTestClick},
    };
    for (const auto &k : keys)
        connect(k.button, &QPushButton::clicked, this, [this, click = k.click] { (this->*click)(); });
    // The hidden key edit's keys and double click are acted on in eventFilter, and only while the
    // edit has the focus.
    f.edtVKeyVal->installEventFilter(this);

    // Slave information.
    connect(f.btnSlaveInfoUpdate, &QPushButton::clicked, this, &PanelJobs::btnSlaveInfoUpdateClick);
    connect(f.sgSlaveInfo, &GridView::click, this, &PanelJobs::sgSlaveInfoClick);

    // Special-function windows.
    connect(f.sgSpcWindow1, &GridView::click, this, &PanelJobs::sgSpcWindow1Click);
    connect(f.sgSpcWindow2, &GridView::click, this, &PanelJobs::sgSpcWindow2Click);

    // Bindings: the Enter key in the edits of the option page.
    m_keyPressHandlers = {
        {f.edtBlueSegm, &PanelJobs::edtBlueSegmKeyPress},       {f.edtRedSegm, &PanelJobs::edtRedSegmKeyPress},
        {f.edtGreenSegm, &PanelJobs::edtGreenSegmKeyPress},     {f.edtAnalogOut1, &PanelJobs::edtAnalogOut1KeyPress},
        {f.edtAnalogOut2, &PanelJobs::edtAnalogOut2KeyPress},   {f.edtBSliderAddr, &PanelJobs::edtBSliderAddrKeyPress},
        {f.edtBSliderMin, &PanelJobs::edtBSliderMinKeyPress},   {f.edtBSliderMax, &PanelJobs::edtBSliderMaxKeyPress},
        {f.edtRSliderAddr, &PanelJobs::edtRSliderAddrKeyPress}, {f.edtRSliderMin, &PanelJobs::edtRSliderMinKeyPress},
        {f.edtRSliderMax, &PanelJobs::edtRSliderMaxKeyPress},   {f.edtGSliderAddr, &PanelJobs::edtGSliderAddrKeyPress},
        {f.edtGSliderMin, &PanelJobs::edtGSliderMinKeyPress},   {f.edtGSliderMax, &PanelJobs::edtGSliderMaxKeyPress},
    };
    // Every binding edit reports to eventFilter. There, Return or keypad Enter calls the paired
    // handler with 13, the code those handlers test for.
    for (const auto &h : m_keyPressHandlers) h.first->installEventFilter(this);

    // Sliders: moves by the user; their steps follow the parameter step edit
    // at once, not only from the next move.
    connect(f.edtPara_SliderStep, &QLineEdit::textChanged, this, &PanelJobs::applySliderSteps);
    // The step is applied once here as well, so the sliders start with the edit's current step
    // before it is ever changed.
    applySliderSteps();
    connect(f.isldB, &ValueSlider::positionChanged, this, &PanelJobs::isldBPositionChange);
    connect(f.isldR, &ValueSlider::positionChanged, this, &PanelJobs::isldRPositionChange);
    connect(f.isldG, &ValueSlider::positionChanged, this, &PanelJobs::isldGPositionChange);

    // Digital boxes: X boxes are kind 3, Y boxes kind 4, numbered from 1.
    for (int i = 0; i < 15; ++i) {
        QCheckBox *box = f.chbX[size_t(i)];
        connect(box, &QCheckBox::toggled, this, [this, box, i] { RequestBitWrite(box, 3, i + 1); });
    }
    for (int i = 0; i < 10; ++i) {
        QCheckBox *box = f.chbY[size_t(i)];
        connect(box, &QCheckBox::toggled, this, [this, box, i] { RequestBitWrite(box, 4, i + 1); });
    }
}

// Each dispatcher job slot gets a lambda that calls the matching member. The dispatcher decides
// when they run; each job also limits itself through SelfTimed.
void PanelJobs::wireDispatcher() {
    Dispatcher &d = m_dispatcher;
    d.jobs[DispatchJob::JobRTPrjWatch] = [this] { this->JobRTPrjWatch(); };
    d.jobs[DispatchJob::JobNormalStateWatch] = [this] { this->JobNormalStateWatch(); };
    d.jobs[DispatchJob::JobAssignMonitorWatch] = [this] { this->JobAssignMonitorWatch(); };
    d.jobs[DispatchJob::JobRefreshCurrentRow] = [this] { this->JobRefreshCurrentRow(); };
    d.jobs[DispatchJob::JobOnlineCheck] = [this] { this->JobOnlineCheck(); };
    d.jobs[DispatchJob::JobRefreshAlarm] = [this] { this->JobRefreshAlarm(); };
    d.jobs[DispatchJob::JobRefreshState] = [this] { this->JobRefreshState(); };
    d.jobs[DispatchJob::JobRefreshDisplays] = [this] { this->JobRefreshDisplays(); };
    d.jobs[DispatchJob::JobRefreshOutputs] = [this] { this->JobRefreshOutputs(); };
    d.jobs[DispatchJob::JobBitWrite] = [this] { this->JobBitWrite(); };
    // Before the jobs of a linked pass: the values held from the pass before.
    d.BeforeJobs = [this] { showHeld(); };
    d.jobs[DispatchJob::JobSlaveInfo] = [this] { this->JobSlaveInfo(); };
    d.jobs[DispatchJob::JobSpcWindow1] = [this] { this->JobSpcWindow1(); };
    d.jobs[DispatchJob::JobSpcWindow2] = [this] { this->JobSpcWindow2(); };
    d.jobs[DispatchJob::JobVirtualKey] = [this] { this->JobVirtualKey(); };
    // The clean-up of a lost or closed link also drops the panel's pending
    // writes: a key, coil or slider write is never sent on a later link.
    d.SetUnlinkedUi = [this, unlinked = d.SetUnlinkedUi] {
        if (unlinked) unlinked();
        DropPendingWrites();
        DropUnshownValues();   // values read on a link that has gone are never shown
        // With the record of shown bytes emptied, the first value read on a new link is shown even
        // if its bytes equal the last ones shown.
        m_shownRaw.clear();
    };
}

// Passes held for a later check are discarded whole, so none of their values are ever painted.
void PanelJobs::DropUnshownValues() { m_held.clear(); }

// The Enter key of the binding edits, the keys and double click of the hidden
// key edit (which act only while it has the focus).
bool PanelJobs::eventFilter(QObject *watched, QEvent *event) {
    // Return and keypad Enter both count as Enter. QObject::eventFilter returns false, so the key
    // still reaches the edit after the handler runs.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        for (const auto &h : m_keyPressHandlers)
            if (h.first == watched && (key == Qt::Key_Return || key == Qt::Key_Enter)) (this->*h.second)(13);
    }
    // The key edit is checked separately from the binding edits, and key presses and double clicks
    // reach its handlers only while it holds the focus.
    if (watched == m_frm.edtVKeyVal && m_frm.edtVKeyVal->hasFocus()) {
        if (event->type() == QEvent::KeyPress)
            edtVKeyValKeyDown(static_cast<QKeyEvent *>(event)->key());
        else if (event->type() == QEvent::MouseButtonDblClick)
            edtVKeyValDblClick();
    }
    return QObject::eventFilter(watched, event);
}

// Only the pending flags, kinds and request codes are reset. BitWriteNumber and BitWriteValue keep
// their values, because JobBitWrite sends only when a flag is set.
void PanelJobs::DropPendingWrites() {
    JobSlots &j = m_jobs;
    j.VirtualKeyPending = 0;
    j.BitWritePending = 0;
    j.BitWriteKind = 0;
    j.BlueSliderWritePending = 0;
    j.RedSliderWritePending = 0;
    j.GreenSliderWritePending = 0;
    j.SpcWindow1ReqPending = 0;
    j.SpcWindow1ReqCode = 0;
    j.SpcWindow2ReqPending = 0;
    j.SpcWindow2ReqCode = 0;
}

// ------------------------------------------------------------ helpers

void PanelJobs::setFill(QWidget *w, const QColor &c) {
    // The early return leaves the palette alone when both roles already have the colour and auto
    // fill is on. Each refresh pass can then repeat an unchanged colour without setting the
    // palette again.
    QPalette p = w->palette();
    if (p.color(QPalette::Window) == c && p.color(QPalette::Button) == c && w->autoFillBackground()) return;
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Button, c);
    w->setAutoFillBackground(true);
    w->setPalette(p);
}

// The Window role is read, which setFill always sets together with Button.
QColor PanelJobs::fillOf(const QWidget *w) { return w->palette().color(QPalette::Window); }

// n is 1-based: n = 3 tests bit 2, so a value of 4 lights the box. For n above 64 the box shows
// off instead of shifting past the 64-bit width, and n of 0 or below leaves the fill untouched.
void PanelJobs::ShowBitOnCheckBox(QCheckBox *box, int64_t value, int n) {
    if (n <= 0) return;
    const bool on = n <= 64 && ((uint64_t(value) >> (n - 1)) & 1u);
    setFill(box, on ? clLime : clBtnFace);
}

void PanelJobs::ShowBitOnLed(Led *led, int64_t value, int n) {
    if (n <= 0) return;
    led->setActive(n <= 64 && ((uint64_t(value) >> (n - 1)) & 1u));
}

// The range is -2^63 up to but not including 2^63. NaN fails both comparisons, so it returns false
// and leaves *v unchanged.
bool PanelJobs::truncated(double x, int64_t *v) {
    const double t = std::trunc(x);
    if (!(t >= -9.223372036854775808e18 && t < 9.223372036854775808e18)) return false;
    *v = int64_t(t);
    return true;
}

namespace {
// What a value read belongs to: the bound register as it was when read. A
// binding changed before the value is shown does not get the old one's.
struct BoundAs {
    int32_t address, length;
    QString mode;
    explicit BoundAs(const RegisterRecord &r) : address(r.VirtualAddress), length(r.StorageLength), mode(r.WatchMode) {}
    bool same(const RegisterRecord &r) const {
        return address == r.VirtualAddress && length == r.StorageLength && mode == r.WatchMode;
    }
};
}  // namespace

// The gate mark taken before any request opens the span that showHeld checks, starting at after +
// 1, for whether the line stayed in step.
PanelJobs::Pass PanelJobs::beginPass() const {
    Pass p;
    p.after = m_transport.gate().Mark();
    return p;
}

// The key joins the binding and the raw reply. For example, address 100, length 2 and bytes 01 2C
// give "100/2/<mode>:012c", so the same bytes under a different binding count as a change.
QByteArray PanelJobs::rawKey(const RegisterRecord &rec, const QByteArray &bytes) {
    return QByteArray::number(rec.VirtualAddress) + '/' + QByteArray::number(rec.StorageLength) + '/' +
           rec.WatchMode.toLatin1() + ':' + bytes.toHex();
}

// Each item pairs a test and a paint. The test is true unless this record last showed exactly this
// key; the paint skips a record rebound since the read, then records the key. Records are captured
// by reference, so they must outlive any held pass.
void PanelJobs::hold(Pass &pass, RegisterRecord &rec, const QByteArray &bytes, std::function<void()> show) {
    const QByteArray key = rawKey(rec, bytes);
    pass.items.push_back({[this, &rec, key] {
                              const auto it = m_shownRaw.find(&rec);
                              return it == m_shownRaw.end() || it->second != key;
                          },
                          [this, &rec, key, was = BoundAs(rec), show = std::move(show)] {
                              if (!was.same(rec)) return;
                              show();
                              m_shownRaw[&rec] = key;
                          }});
}

// A pass that sent nothing is dropped unchecked. Outside a dispatcher run it is judged at once
// from the port being open and the transport staying in step. Inside a run it is queued for
// showHeld before the next linked pass.
void PanelJobs::endPass(Pass &&pass) {
    if (!pass.sent) return;
    pass.last = m_transport.gate().Mark();
    if (!m_link.DispatcherBusy) {
        // A job run on its own: one end check.
        showOrDrop(pass, m_transport.port().isOpen() && m_transport.InStepSince(pass.after));
        return;
    }
    m_held.push_back(std::move(pass));
}

void PanelJobs::showHeld() {
    LineGate &gate = m_transport.gate();
    gate.Look(&m_link, !m_held.empty());
    // Moving out and then clearing leaves m_held empty, so passes held again below land in a fresh
    // vector and are not walked twice.
    std::vector<Pass> held = std::move(m_held);
    m_held.clear();
    for (Pass &p : held) {
        // Void drops the pass and Confirmed shows it. Unconfirmed is shown unless the gate still
        // owes its silence, in which case the pass waits one more round.
        const LineGate::Standing s = gate.StandingOf(p.after + 1, p.last);
        // Not confirmed yet while the line owes the silence that confirms
        // it: held one more pass.
        if (s == LineGate::Standing::Unconfirmed && gate.SilenceOwed())
            m_held.push_back(std::move(p));
        else
            showOrDrop(p, s != LineGate::Standing::Void);
    }
}

// Only items whose test reports a change are painted, in the order they were read. m_dropping
// limits the error to one log line per run of dropped passes.
void PanelJobs::showOrDrop(Pass &pass, bool inStep) {
    if (inStep) {
        for (const Item &i : pass.items)
            if (i.changes()) i.show();
        m_dropping = false;
    } else if (!m_dropping) {
        m_dropping = true;   // logged once until values are shown again
        m_log.LogMessage(kErrorKind, QStringLiteral("面板刷新：应答与请求错位，读到的值已作废，未显示！"));
    }
}

bool PanelJobs::readNumber(Pass &pass, const RegisterRecord &rec, double *x, QByteArray *bytes) {
    // The pass counts as sent before the read, so a failed or unparsable read still makes the pass
    // get its end check.
    pass.sent = true;
    const QString text = m_transport.ReadRegisterValue(rec, bytes);
    if (text.isEmpty()) return false;
    bool ok = false;
    const double v = toDoubleOr(text, 0, &ok);
    if (!ok || !std::isfinite(v)) return false;
    *x = v;
    return true;
}

void PanelJobs::storeValue(RegisterRecord &rec, double value, const QByteArray &bytes) {
    rec.Value = value;
    // Only the first 10 characters of the hex text are kept.
    rec.ValueHex = ValueBytesToHex(rec.StorageLength, bytes).left(10);
}

// --------------------------------------------------------------- jobs

void PanelJobs::JobBitWrite() {
    // Kind 3 is handled before kind 4, and each branch clears the pending flag, so at most one
    // coil write goes out per run.
    if (!m_dispatcher.SelfTimed(StampBitWrite, 11)) return;
    JobSlots &j = m_jobs;
    if (j.BitWritePending && j.BitWriteKind == 3) {
        j.BitWritePending = 0;
        j.BitWriteKind = 0;
        // The coil numbers are X box n to n-1 (0 to 14) and Y box n to n+31 (32 to 41).
        m_transport.WriteSingleCoil(uint16_t(j.BitWriteNumber - 1), j.BitWriteValue);
    }
    if (j.BitWritePending && j.BitWriteKind == 4) {
        j.BitWritePending = 0;
        j.BitWriteKind = 0;
        m_transport.WriteSingleCoil(uint16_t(j.BitWriteNumber + 31), j.BitWriteValue);
    }
}


// Bit registers need a length, an address and a mode. The value is cut to a whole number and
// passed to paint only when the pass is shown.
void PanelJobs::readBits(Pass &pass, RegisterRecord &rec, std::function<void(int64_t)> paint) {
    double x = 0;
    int64_t v = 0;
    QByteArray bytes;
    if (!hasLengthAddressAndMode(rec) || !readNumber(pass, rec, &x, &bytes) || !truncated(x, &v)) return;
    hold(pass, rec, bytes, [&rec, v, bytes, paint = std::move(paint)] {
        storeValue(rec, double(v), bytes);
        paint(v);
    });
}

void PanelJobs::JobRefreshDisplays() {
    if (!m_dispatcher.SelfTimed(StampRefreshDisplays, 100)) return;
    Pass pass = beginPass();
    double x = 0;
    int64_t v = 0;
    QByteArray bytes;
    const struct {
        RegisterRecord *rec;
        SegmentDisplay *display;
    } integers[] = {{&m_regs.BlueSegmReg, m_frm.ssiBlue}, {&m_regs.RedSegmReg, m_frm.ssiRed}};
    // An unbound or hidden display sends no request at all, so it adds nothing to the pass.
    for (const auto &d : integers) {
        if (!hasLengthAndMode(*d.rec) || !shown(d.display)) continue;
        if (!readNumber(pass, *d.rec, &x, &bytes) || !truncated(x, &v)) continue;
        hold(pass, *d.rec, bytes, [rec = d.rec, display = d.display, v, bytes] {
            storeValue(*rec, double(v), bytes);
            // Drawn in full, also beyond the 32-bit range (an unsigned 32-bit
            // register), never cut or held at a limit.
            display->showInteger(v);
        });
    }
    RegisterRecord &green = m_regs.GreenSegmReg;
    // The green display keeps the full double, not a truncated whole number, and is read only
    // while shown.
    if (hasLengthAndMode(green) && shown(m_frm.ssaGreen) && readNumber(pass, green, &x, &bytes)) {
        hold(pass, green, bytes, [this, &green, x, bytes] {
            storeValue(green, x, bytes);
            m_frm.ssaGreen->showNumber(x);
        });
    }
    // The bit register is read whatever the boxes' visibility. Bits 1 to 15 only colour the X
    // boxes and never change their ticks.
    readBits(pass, m_regs.DistReg, [this](int64_t bits) {
        for (int n = 1; n <= 15; ++n) ShowBitOnCheckBox(m_frm.chbX[size_t(n - 1)], bits, n);
    });
    endPass(std::move(pass));
}

void PanelJobs::JobRefreshOutputs() {
    if (!m_dispatcher.SelfTimed(StampRefreshOutputs, 55)) return;
    Pass pass = beginPass();
    double x = 0;
    QByteArray bytes;
    const struct {
        RegisterRecord *rec;
        AnalogGauge *gauge;
    } gauges[] = {{&m_regs.AnalogOut1Reg, m_frm.aoAnalogOut1}, {&m_regs.AnalogOut2Reg, m_frm.aoAnalogOut2}};
    for (const auto &g : gauges) {
        if (!hasLengthAndMode(*g.rec) || !shown(g.gauge)) continue;
        if (!readNumber(pass, *g.rec, &x, &bytes)) continue;
        hold(pass, *g.rec, bytes, [rec = g.rec, gauge = g.gauge, x, bytes] {
            storeValue(*rec, x, bytes);
            // The bound register's limits are the gauge's range; without
            // limits (lower not below upper) the range follows the value.
            gauge->setRange(rec->Min, rec->Max);
            gauge->setValue(x);
        });
    }
    readBits(pass, m_regs.DostReg, [this](int64_t bits) {
        for (int n = 1; n <= 10; ++n) ShowBitOnCheckBox(m_frm.chbY[size_t(n - 1)], bits, n);
        Led *const leds[] = {m_frm.ledGreen, m_frm.ledYellow, m_frm.ledRed, m_frm.ledPink, m_frm.ledBlue};
        // LEDs take bits 21 to 25. For example, a value with bit 20 (n = 21) set lights the green
        // LED.
        for (int i = 0; i < 5; ++i) ShowBitOnLed(leds[i], bits, 21 + i);
    });
    endPass(std::move(pass));
}

void PanelJobs::JobRefreshAlarm() {
    if (!m_dispatcher.SelfTimed(StampRefreshAlarm, 400)) return;
    Pass pass = beginPass();
    double x = 0;
    int64_t v = 0;
    QByteArray bytes;

    // The power-down-save state only colours its box; the tick is the user's.
    RegisterRecord &eeprom = m_regs.EepromCtrlReg;
    // Unlike the displays, these two registers need an address and a length but no mode.
    if (hasLengthAndAddress(eeprom) && readNumber(pass, eeprom, &x, &bytes) && truncated(x, &v)) {
        hold(pass, eeprom, bytes, [this, v] { setFill(m_frm.chkPara_SaveToEEPROM, v != 0 ? clLime : clBtnFace); });
    }
    RegisterRecord &alarm = m_regs.AlarmListReg;
    if (hasLengthAndAddress(alarm) && readNumber(pass, alarm, &x, &bytes) && truncated(x, &v))
        hold(pass, alarm, bytes, [this, code = v, bytes] { showAlarm(code, bytes); });
    endPass(std::move(pass));
}

// For code 0, column 3 is cleared only if the previously stored value was non-zero, that is, once
// per return to no alarm. For a non-zero code, the first row whose column 1 equals the decimal
// code is marked and names the caption; without a match the caption stays as it was.
void PanelJobs::showAlarm(int64_t code, const QByteArray &bytes) {
    RegisterRecord &alarm = m_regs.AlarmListReg;
    StatusPane *pane = m_frm.stpnSlaveAlarm;
    TextGrid &list = *m_frm.sgSlaveAlarm->grid();
    if (code == 0) {
        if (alarm.Value != 0) {
            list.clearCol(3, 0);
            list.setCell(0, 3, QStringLiteral("是否报警"));
            pane->setFillColor(clBtnFace);
        }
        pane->setCaption(QString());
        pane->setBlinking(false);
    } else {
        pane->setFillColor(clRed);
        pane->setBlinking(true);
        const QString text = QString::number(code);
        for (int r = 1; r < list.rows(); ++r) {
            if (list.cell(r, 1) != text) continue;
            list.setCell(r, 3, QStringLiteral("报警"));
            pane->setCaption(list.cell(r, 2));
            break;
        }
    }
    // The code is stored last because the zero branch above compares against the value stored on
    // the previous call.
    storeValue(alarm, double(code), bytes);
}

void PanelJobs::JobRefreshState() {
    if (!m_dispatcher.SelfTimed(StampRefreshState, 200)) return;
    RegisterRecord &state = m_regs.StateListReg;
    if (!hasLengthAndAddress(state)) return;
    Pass pass = beginPass();
    // The pass counts as sent before the read, so even an empty reply gets the end check.
    pass.sent = true;
    QByteArray bytes;
    const QString text = m_transport.ReadRegisterValue(state, &bytes);
    if (!text.isEmpty())
        hold(pass, state, bytes, [this, &state, text, bytes] {
            bool ok = false;
            int64_t v = 0;
            const double x = toDoubleOr(text, 0, &ok);
            // The number is stored only if it parses, but the caption is still matched on the raw
            // text.
            if (ok && std::isfinite(x) && truncated(x, &v)) storeValue(state, double(v), bytes);
            // The code is matched as the drive's text, not re-formatted.
            const TextGrid &list = *m_frm.sgSlaveState->grid();
            for (int r = 1; r < list.rows(); ++r) {
                if (list.cell(r, 1) != text) continue;
                m_frm.stpnSlaveState->setCaption(list.cell(r, 2));
                break;
            }
        });
    endPass(std::move(pass));
}

void PanelJobs::JobOnlineCheck() {
    if (!m_dispatcher.SelfTimed(StampOnlineCheck, 500)) return;
    // A missing or failing handshake counts as one communication failure, and the online counter
    // does not advance.
    if (!(HandshakeSlave && HandshakeSlave(3))) {
        CountCommFailure(m_link);
        return;
    }
    ++m_link.OnlineTicks;
    StatusPane *pane = m_frm.stpnLinkTime;
    // Two ticks make one displayed count, so 7 ticks shows 3. Even ticks paint face. Odd ticks
    // paint red while the blink count lasts, each red using one, and lime otherwise.
    const uint32_t seconds = uint32_t(m_link.OnlineTicks) >> 1;
    pane->setCaption(QStringLiteral("[在线] ") + padGbk(QString::number(seconds), 6));
    if (m_link.OnlineTicks % 2 == 0) {
        pane->setFillColor(clBtnFace);
    } else if (m_errorBlinkCount != 0) {
        --m_errorBlinkCount;
        pane->setFillColor(clRed);
    } else {
        pane->setFillColor(clLime);
    }
}

void PanelJobs::JobRefreshCurrentRow() {
    // The interval is the absolute value of the slave's period, so a negative setting works like a
    // positive one.
    if (!m_dispatcher.SelfTimed(StampRefreshCurrentRow, double(std::llabs(int64_t(m_slave.Period))))) return;
    MainWindow &f = m_frm;
    QWidget *view = f.pgcView->activePage();
    QWidget *oper = f.pgcOper->activePage();
    Pass pass = beginPass();
    // Any non-zero result from ReadGridRow counts as a request on the line. Only a positive result
    // queues the row for its change test and update.
    auto refresh = [this, &pass](GridView *g) {
        TextGrid &grid = *g->grid();
        Tables::RowRead r;
        const int got = m_tables.ReadGridRow(grid, grid.currentRow(), &r);
        if (got != 0) pass.sent = true;
        if (got > 0)
            pass.items.push_back({[this, &grid, r] { return m_tables.RowReadChanges(grid, r); },
                                  [this, &grid, r] { m_tables.ApplyGridRow(grid, r); }});
    };
    if (view == f.tsPara) refresh(f.sgPara);
    // These two lists are skipped while their watch is on, because the watch job already reads
    // every row.
    if (view == f.tsRTPrj && !m_jobs.RTPrjWatchOn) refresh(f.sgRTPrj);
    if (oper == f.tsAssignMonitor && !m_jobs.AssignMonitorWatchOn) refresh(f.sgAssignMonitor);
    if (oper == f.tsCmd) refresh(f.sgCmd);
    endPass(std::move(pass));
}

void PanelJobs::watchJob(uint8_t watchOn, QWidget *page, bool onOperPage, int32_t &blink, QCheckBox *box,
                         TextGrid &list, int stampSlot) {
    // The job runs only when watchOn is exactly 1 and its list's page is the one on screen.
    if (!m_dispatcher.SelfTimed(stampSlot, 5)) return;
    QWidget *shownPage = onOperPage ? m_frm.pgcOper->activePage() : m_frm.pgcView->activePage();
    if (watchOn != 1 || shownPage != page) return;
    if (box) {
        // Four runs lime, seven runs face, over and over.
        ++blink;
        // The counter goes 1 to 4 for lime and 5 to 11 for face, and is reset to 0 at 11.
        if (blink < 5) {
            setFill(box, clLime);
        } else {
            setFill(box, clBtnFace);
            if (blink > 10) blink = 0;
        }
    }
    Pass pass = beginPass();
    readRows(pass, list);
    endPass(std::move(pass));
}

void PanelJobs::readRows(Pass &pass, TextGrid &list) {
    std::vector<Tables::RowRead> reads;
    // The OR keeps an earlier true: ReadGridRows covers rows 1 to rows-1.
    pass.sent = m_tables.ReadGridRows(list, 1, list.rows() - 1, false, &reads) > 0 || pass.sent;
    for (const Tables::RowRead &r : reads)
        pass.items.push_back({[this, &list, r] { return m_tables.RowReadChanges(list, r); },
                              [this, &list, r] { m_tables.ApplyGridRow(list, r); }});
}

void PanelJobs::JobAssignMonitorWatch() {
    watchJob(m_jobs.AssignMonitorWatchOn, m_frm.tsAssignMonitor, true, m_link.AssignMonitorBlink,
             m_frm.chbAssignMonitor_MultiWatch, *m_frm.sgAssignMonitor->grid(), StampAssignMonitorWatch);
}

void PanelJobs::JobRTPrjWatch() {
    watchJob(m_jobs.RTPrjWatchOn, m_frm.tsRTPrj, false, m_link.RTPrjBlink, m_frm.chbRTPrj_MultiWatch,
             *m_frm.sgRTPrj->grid(), StampRTPrjWatch);
}

void PanelJobs::JobNormalStateWatch() {
    // This watch has no box, so a local blink counter is used and thrown away.
    int32_t unused = 0;
    watchJob(m_jobs.NormalStateWatchOn, m_frm.tsNormalState, false, unused, nullptr, *m_frm.sgNormalMonitor->grid(),
             StampNormalStateWatch);
}

// -------------------------------------------------------- watch boxes

void PanelJobs::watchBoxClick(QCheckBox *box, PageControl *pages, QWidget *page, uint8_t &watchOn,
                              const uint8_t &jobPending, TextGrid &list, int stampSlot, int32_t watchTarget,
                              int32_t plainTarget) {
    const QString pageCaption = pages->pageCaption(page);

    // Unticking stops the watch. If the edit target was this list's watch target, it falls back to
    // the plain target.
    if (!box->isChecked()) {
        watchOn = 0;
        setFill(box, clBtnFace);
        m_log.LogMessage(kNoKind, QStringLiteral("停止[") + pageCaption + QStringLiteral("]的") + box->text());
        if (m_tables.EditTarget == watchTarget) m_tables.EditTarget = plainTarget;
        return;
    }
    // A connection is tried only when not linked and no earlier handshake has failed.
    if (!m_link.Linked && !m_link.HandshakeFailed && ConnectSlave) ConnectSlave();
    if (m_link.Linked && !jobPending) {
        // An empty first name cell means an empty list: the error is logged and watching does not
        // start.
        if (list.cell(1, 1).isEmpty()) {
            m_log.LogMessage(kErrorKind, QStringLiteral("没有项目可以") + box->text());
            return;
        }
        m_log.LogMessage(kNoKind, QStringLiteral("开始[") + pageCaption + QStringLiteral("]的") + box->text());
        // The list's watch stamp is restarted at the moment watching begins.
        m_dispatcher.JobStamps[size_t(stampSlot)] = m_dispatcher.Now();
        watchOn = 1;
        return;
    }
    // Not linked, or the list's own job is pending: the box goes back.
    setFill(box, clBtnFace);
    // setChecked(false) emits toggled, which re-enters this handler on the unticked path. That run
    // clears watchOn and logs a stop line.
    box->setChecked(false);
}

void PanelJobs::chbAssignMonitor_MultiWatchClick() {
    watchBoxClick(m_frm.chbAssignMonitor_MultiWatch, m_frm.pgcOper, m_frm.tsAssignMonitor, m_jobs.AssignMonitorWatchOn,
                  m_jobs.AssignMonitorJobPending, *m_frm.sgAssignMonitor->grid(), StampAssignMonitorWatch,
                  etAssignMonitorWatch, etAssignMonitor);
}

void PanelJobs::chbRTPrj_MultiWatchClick() {
    watchBoxClick(m_frm.chbRTPrj_MultiWatch, m_frm.pgcView, m_frm.tsRTPrj, m_jobs.RTPrjWatchOn, m_jobs.RTPrjJobPending,
                  *m_frm.sgRTPrj->grid(), StampRTPrjWatch, etRTPrjWatch, etRTPrj);
}

}  // namespace kel
