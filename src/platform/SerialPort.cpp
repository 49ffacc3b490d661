/*
 * Converts line settings between their enums and the texts used by the combo and the settings
 * file, and implements the device-independent part of SerialPort. Each setter takes a snapshot,
 * stores the new value and calls settingChanged(). That defers the change inside a
 * beginUpdate()/endUpdate() batch, reopens the device for a new port name, or pushes the settings
 * through applyOrRevert(), which rolls them back when the device refuses. loadSettings() and
 * storeSettings() use the same key names of one IniFile section. open() and close() wrap the
 * subclass's doOpen() and doClose() and emit the state events.
 */
#include "SerialPort.h"

#include "IniFile.h"
#include "Text.h"

#include <QMetaObject>
#include <algorithm>
#include <array>
#include <chrono>

namespace kel {

namespace {

// bps is 0 only for "Custom", whose rate comes from m_customBaud instead.
struct BaudEntry {
    const char *text;
    int bps;
};

// Index = baud-rate code, as in the combo and the settings file.
constexpr std::array<BaudEntry, 16> kBaudTable{{
    {"Custom", 0},   {"110", 110},       {"300", 300},       {"600", 600},
    {"1200", 1200},  {"2400", 2400},     {"4800", 4800},     {"9600", 9600},
    {"14400", 14400}, {"19200", 19200},  {"38400", 38400},   {"56000", 56000},
    {"57600", 57600}, {"115200", 115200}, {"128000", 128000}, {"256000", 256000},
}};

// Only the first argument is trimmed, and case is ignored, so " custom " matches the table's
// "Custom".
bool sameText(const QString &a, const QString &b) {
    return trimText(a).compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---------------------------------------------------------------- texts

int baudRateCodeCount() { return int(kBaudTable.size()); }

QString baudRateText(int code) {
    if (code < 0 || code >= baudRateCodeCount()) return {};
    return QString::fromLatin1(kBaudTable[size_t(code)].text);
}

// A linear search of the table; the index found is the code, so "9600" gives 7.
int baudRateCodeFromText(const QString &text) {
    for (int i = 0; i < baudRateCodeCount(); ++i)
        if (sameText(text, QString::fromLatin1(kBaudTable[size_t(i)].text))) return i;
    return -1;
}

int baudRateValue(int code) {
    if (code < 0 || code >= baudRateCodeCount()) return 0;
    return kBaudTable[size_t(code)].bps;
}

QString dataBitsText(int bits) {
    if (bits < 5 || bits > 8) return {};
    return QString::number(bits);
}

// *bits is written only on success, so a caller's value survives bad text.
bool dataBitsFromText(const QString &text, int *bits) {
    bool ok = false;
    int v = toIntOr(text, 0, &ok);
    if (!ok || v < 5 || v > 8) return false;
    *bits = v;
    return true;
}

// The switch names every enumerator; the final return is reached only by a value outside the enum.
QString parityText(Parity p) {
    switch (p) {
    case Parity::None: return QStringLiteral("None");
    case Parity::Odd: return QStringLiteral("Odd");
    case Parity::Even: return QStringLiteral("Even");
    case Parity::Mark: return QStringLiteral("Mark");
    case Parity::Space: return QStringLiteral("Space");
    }
    return {};
}

// Matching goes through parityText(), so reading accepts exactly the texts that writing produces;
// *p is untouched on failure.
bool parityFromText(const QString &text, Parity *p) {
    for (Parity v : {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space})
        if (sameText(text, parityText(v))) {
            *p = v;
            return true;
        }
    return false;
}

QString stopBitsText(StopBits s) {
    switch (s) {
    case StopBits::One: return QStringLiteral("1");
    case StopBits::OneAndHalf: return QStringLiteral("1.5");
    case StopBits::Two: return QStringLiteral("2");
    }
    return {};
}

bool stopBitsFromText(const QString &text, StopBits *s) {
    for (StopBits v : {StopBits::One, StopBits::OneAndHalf, StopBits::Two})
        if (sameText(text, stopBitsText(v))) {
            *s = v;
            return true;
        }
    return false;
}

QString flowControlText(FlowControl f) {
    switch (f) {
    case FlowControl::Hardware: return QStringLiteral("Hardware");
    case FlowControl::Software: return QStringLiteral("Software");
    case FlowControl::None: return QStringLiteral("None");
    case FlowControl::Custom: return QStringLiteral("Custom");
    }
    return {};
}

bool flowControlFromText(const QString &text, FlowControl *f) {
    for (FlowControl v : {FlowControl::Hardware, FlowControl::Software, FlowControl::None, FlowControl::Custom})
        if (sameText(text, flowControlText(v))) {
            *f = v;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- settings

std::atomic<uint64_t> SerialPort::s_ungatedIoTotal{0};

SerialPort::SerialPort(QObject *parent) : QObject(parent) {}

SerialPort::~SerialPort() = default;

// Code 7 gives 9600 from the table; code 0 gives whatever custom rate is stored, 0 included.
int SerialPort::effectiveBaudRate() const {
    return m_baudCode == 0 ? m_customBaud : baudRateValue(m_baudCode);
}

SerialPort::LineSettings SerialPort::snapshot() const {
    return {m_port, m_baudCode, m_customBaud, m_dataBits, m_stopBits, m_parity, m_flow};
}

// Copies every field, the port too; applyOrRevert() sets the port back afterwards.
void SerialPort::restore(const LineSettings &s) {
    m_port = s.port;
    m_baudCode = s.baudCode;
    m_customBaud = s.customBaud;
    m_dataBits = s.dataBits;
    m_stopBits = s.stopBits;
    m_parity = s.parity;
    m_flow = s.flow;
}

// Pushes the current settings to an open device; when the device refuses
// them, the settings before the change come back (on the device too).
void SerialPort::applyOrRevert(const LineSettings &before) {
    // When the device refuses, the earlier values come back but the current port name is kept,
    // because a name change goes through reopen() and never reaches here. A failure of the second
    // apply is swallowed so that the first error is the one rethrown.
    try {
        applySettings();
    } catch (const SerialPortError &) {
        const QString port = m_port;
        restore(before);
        m_port = port;   // the device stays the same one
        try {
            applySettings();
        } catch (const SerialPortError &) {
        }
        throw;
    }
}

void SerialPort::reopen() {
    close();
    open();
}

// Inside a batch the change is only recorded for endUpdate(). With no open device the new value is
// just stored.
void SerialPort::settingChanged(const LineSettings &before, bool portChanged) {
    if (m_updateDepth > 0) {
        m_batchDirty = true;
        m_batchPortChanged = m_batchPortChanged || portChanged;
        return;
    }
    if (!connected()) return;
    if (portChanged)
        reopen();
    else
        applyOrRevert(before);
}

void SerialPort::setPort(const QString &name) {
    if (name == m_port) return;
    LineSettings before = snapshot();
    m_port = name;
    settingChanged(before, true);
}

// A code outside the table is ignored without an error.
void SerialPort::setBaudRateCode(int code) {
    if (code < 0 || code >= baudRateCodeCount() || code == m_baudCode) return;
    LineSettings before = snapshot();
    m_baudCode = code;
    settingChanged(before, false);
}

// The rate is always stored, but it reaches the device only while code 0, "Custom", is selected.
void SerialPort::setCustomBaudRate(int bps) {
    if (bps == m_customBaud) return;
    LineSettings before = snapshot();
    m_customBaud = bps;
    if (m_baudCode == 0)
        settingChanged(before, false);
}

void SerialPort::setDataBits(int bits) {
    if (bits < 5 || bits > 8 || bits == m_dataBits) return;
    LineSettings before = snapshot();
    m_dataBits = bits;
    settingChanged(before, false);
}

void SerialPort::setStopBits(StopBits s) {
    if (s == m_stopBits) return;
    LineSettings before = snapshot();
    m_stopBits = s;
    settingChanged(before, false);
}

void SerialPort::setParity(Parity p) {
    if (p == m_parity) return;
    LineSettings before = snapshot();
    m_parity = p;
    settingChanged(before, false);
}

void SerialPort::setFlowControl(FlowControl f) {
    if (f == m_flow) return;
    LineSettings before = snapshot();
    m_flow = f;
    settingChanged(before, false);
}

// Only the outermost call takes the snapshot, so nested batches share one starting point and one
// final apply.
void SerialPort::beginUpdate() {
    if (m_updateDepth++ == 0) {
        m_batchStart = snapshot();
        m_batchDirty = false;
        m_batchPortChanged = false;
    }
}

// An unmatched call is ignored. Setting the port to X and back within a batch counts as no port
// change, so the other settings go through applyOrRevert() against the batch's starting values.
void SerialPort::endUpdate() {
    if (m_updateDepth == 0) return;
    if (--m_updateDepth > 0) return;
    if (!m_batchDirty) return;
    m_batchDirty = false;
    bool portChanged = m_batchPortChanged && m_port != m_batchStart.port;
    m_batchPortChanged = false;
    if (!connected()) return;
    if (portChanged)
        reopen();
    else
        applyOrRevert(m_batchStart);
}

// All setters run inside one batch, so an open device gets a single apply at the end. The catch
// closes the batch so m_updateDepth returns to zero even when a setter throws.
void SerialPort::loadSettings(const IniFile &ini, const QString &section) {
    beginUpdate();
    try {
        if (ini.valueExists(section, QStringLiteral("Port")))
            setPort(ini.readString(section, QStringLiteral("Port")));
        if (ini.valueExists(section, QStringLiteral("BaudRate"))) {
            // Unknown text gives -1 and leaves the rate alone; for "Custom" the stored custom rate
            // is read, with the current one as default.
            int code = baudRateCodeFromText(ini.readString(section, QStringLiteral("BaudRate")));
            if (code >= 0) setBaudRateCode(code);
            if (code == 0)
                setCustomBaudRate(ini.readInteger(section, QStringLiteral("CustomBaudRate"), m_customBaud));
        }
        // A missing key reads as an empty string, which matches no stop-bit, parity or
        // flow-control text, so the current value is kept.
        StopBits sb;
        if (stopBitsFromText(ini.readString(section, QStringLiteral("StopBits")), &sb)) setStopBits(sb);
        int bits;
        if (dataBitsFromText(ini.readString(section, QStringLiteral("DataBits")), &bits)) setDataBits(bits);
        Parity par;
        if (parityFromText(ini.readString(section, QStringLiteral("Parity")), &par)) setParity(par);
        FlowControl fc;
        if (flowControlFromText(ini.readString(section, QStringLiteral("FlowControl")), &fc)) setFlowControl(fc);
    } catch (...) {
        endUpdate();
        throw;
    }
    endUpdate();
}

// Writes the key names that loadSettings() reads; for a new section the keys appear in the order
// written here.
void SerialPort::storeSettings(IniFile &ini, const QString &section) const {
    ini.writeString(section, QStringLiteral("Port"), m_port);
    ini.writeString(section, QStringLiteral("BaudRate"), baudRateText(m_baudCode));
    // "CustomBaudRate" is there only with the rate "Custom".
    if (m_baudCode == 0) ini.writeInteger(section, QStringLiteral("CustomBaudRate"), m_customBaud);
    else ini.deleteKey(section, QStringLiteral("CustomBaudRate"));
    ini.writeString(section, QStringLiteral("StopBits"), stopBitsText(m_stopBits));
    ini.writeString(section, QStringLiteral("DataBits"), dataBitsText(m_dataBits));
    ini.writeString(section, QStringLiteral("Parity"), parityText(m_parity));
    ini.writeString(section, QStringLiteral("FlowControl"), flowControlText(m_flow));
}

// ---------------------------------------------------------------- device state

void SerialPort::open() {
    // doOpen() may throw; then the count is not raised and no event is emitted, and the same holds
    // when it returns without connecting.
    if (connected()) return;
    doOpen();
    if (!connected()) return;
    ++m_openCount;
    // The open and close events run at once, as the line's state changes:
    // their log lines then stand where the port opened and closed.
    emit afterOpen();
}

void SerialPort::close() {
    if (!connected()) return;
    doClose();
    emit afterClose();
}

// The Restore guard puts the caller's time-outs back both on return and when read() throws.
// Example: with quietMs 50 and capMs 200, once 180 ms have passed each read waits at most 20 ms,
// and a read that returns nothing ends the loop.
int SerialPort::dropUntilQuiet(int quietMs, int capMs) {
    using SteadyClock = std::chrono::steady_clock;
    const SerialTimeouts saved = m_timeouts;
    struct Restore {
        SerialPort *p;
        SerialTimeouts t;
        ~Restore() { p->m_timeouts = t; }
    } restore{this, saved};
    const auto start = SteadyClock::now();
    int dropped = 0;
    uint8_t scratch[256];
    for (;;) {
        const long long spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
        const long long left = (long long)capMs - spent;
        if (left <= 0) break;
        // Wait up to the quiet time for a first byte; a burst ends at a 1 ms gap.
        m_timeouts = saved;
        m_timeouts.readInterval = 1;
        m_timeouts.readTotalMultiplier = 0;
        m_timeouts.readTotalConstant = int(std::max<long long>(1, std::min<long long>(quietMs, left)));
        const int n = read(scratch, int(sizeof scratch));
        if (n <= 0) break;   // quiet (or the cap reached)
        dropped += n;
    }
    return dropped;
}

// The steady clock's epoch is unspecified, so only differences between two readings mean anything.
long long SerialPort::lineClockMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The signal is emitted later, from the event loop of the thread this object lives in, so slots
// never run inside the read or write that detected the failure.
void SerialPort::emitErrorQueued(const QString &what) {
    QMetaObject::invokeMethod(this, [this, what] { emit errorEvent(what); }, Qt::QueuedConnection);
}

}  // namespace kel
