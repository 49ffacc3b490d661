#pragma once
// Serial line used by the program: blocking writes and reads bounded by
// Windows-style time-outs, line settings with the component's texts, and
// events delivered to the GUI thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace kel {

class IniFile;

// A device failure (port vanished, I/O error). A time-out is never one.
class SerialPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };
enum class FlowControl { Hardware, Software, None, Custom };

struct SerialTimeouts {
    int readInterval = 20;           // ms allowed between two bytes once one has come
    int readTotalMultiplier = 20;    // ms per requested byte
    int readTotalConstant = 2000;    // ms
    int writeTotalMultiplier = 20;   // ms per byte
    int writeTotalConstant = 200;    // ms
    static SerialTimeouts current() { return {}; }
    static SerialTimeouts edition340() { return {50, 50, 50, 50, 50}; }
    // Total time allowed for a read or a write of n bytes; 0 when the total
    // time-out is not used (both of its values 0).
    long long readTotalMs(int n) const { return readTotalConstant + (long long)readTotalMultiplier * n; }
    long long writeTotalMs(int n) const { return writeTotalConstant + (long long)writeTotalMultiplier * n; }
};

// Baud-rate codes of the combo and the settings file: 0 "Custom", 1 "110" ... 13 "115200", 14 "128000", 15 "256000".
int baudRateCodeCount();
QString baudRateText(int code);           // empty for an unknown code
int baudRateCodeFromText(const QString &text);  // -1 when unknown
int baudRateValue(int code);              // bits per second; 0 for "Custom"/unknown
QString dataBitsText(int bits);           // "5" ... "8"
bool dataBitsFromText(const QString &text, int *bits);
QString parityText(Parity p);             // "None", "Odd", "Even", "Mark", "Space"
bool parityFromText(const QString &text, Parity *p);
QString stopBitsText(StopBits s);         // "1", "1.5", "2"
bool stopBitsFromText(const QString &text, StopBits *s);
QString flowControlText(FlowControl f);   // "Hardware", "Software", "None", "Custom"
bool flowControlFromText(const QString &text, FlowControl *f);

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    // --- settings (applied at once, or at endUpdate() inside a batch) ---
    QString port() const { return m_port; }
    void setPort(const QString &name);
    int baudRateCode() const { return m_baudCode; }
    void setBaudRateCode(int code);   // throws SerialPortError when an open device refuses the rate
    int customBaudRate() const { return m_customBaud; }
    void setCustomBaudRate(int bps);
    int dataBits() const { return m_dataBits; }
    void setDataBits(int bits);
    StopBits stopBits() const { return m_stopBits; }
    void setStopBits(StopBits s);
    Parity parity() const { return m_parity; }
    void setParity(Parity p);
    FlowControl flowControl() const { return m_flow; }
    void setFlowControl(FlowControl f);
    SerialTimeouts timeouts() const { return m_timeouts; }
    void setTimeouts(const SerialTimeouts &t) { m_timeouts = t; }
    // Line speed in bits per second: the table's rate, or the custom rate for code 0.
    int effectiveBaudRate() const;
    // A batch of settings is applied once, at the outermost endUpdate(). When an open
    // device refuses new settings, the previous ones are restored and kept.
    void beginUpdate();
    void endUpdate();   // throws SerialPortError when an open device refuses the new settings

    // Section "cmprtComm": "Port", "BaudRate", "CustomBaudRate", "StopBits", "DataBits",
    // "Parity", "FlowControl". A missing key keeps the current value.
    void loadSettings(const IniFile &ini, const QString &section = QStringLiteral("cmprtComm"));
    void storeSettings(IniFile &ini, const QString &section = QStringLiteral("cmprtComm")) const;

    // --- device ---
    // Opens the device; throws SerialPortError when it cannot be opened.
    // afterOpen / afterClose are emitted at once, only when the state really changes.
    // Changing the port name of an open port closes it and opens the new one.
    void open();
    void close();
    bool isOpen() const { return connected(); }
    // Counts the opens: what is owed to a line (a guard silence) belongs to
    // the opening it was owed on.
    uint64_t openCount() const { return m_openCount; }
    virtual bool connected() const = 0;

    // Blocking I/O bounded by the time-outs. Returns the bytes moved; a time-out
    // returns fewer. Throws SerialPortError on a device failure.
    virtual int write(const uint8_t *data, int n) = 0;
    virtual int read(uint8_t *buf, int n) = 0;
    // Drops every byte already waiting in the receive buffer; returns how many.
    virtual int clearInput() = 0;
    // Drops whatever arrives until no byte has come for quietMs, or until
    // capMs have passed; returns the bytes dropped. Throws SerialPortError on
    // a device failure. Built on read() with time-outs of its own; the
    // port's time-outs are left as they were.
    virtual int dropUntilQuiet(int quietMs, int capMs);

    // Milliseconds of a steady clock, on which owed silences are measured.
    virtual long long lineClockMs() const;
    // Bytes cross the line at its baud rate, so a reply cannot come sooner
    // than its request and itself take to carry (false for a scripted port).
    virtual bool carriesAtLineRate() const { return true; }

    // Reads, writes and input drops made while no exchange of the line's gate
    // (LineGate) was running: the program makes none, and the tests check it.
    uint64_t ungatedIo() const { return m_ungatedIo; }
    // The same count over every port of the process, those already gone
    // included: what the test programs check around each test.
    static uint64_t ungatedIoTotal() { return s_ungatedIoTotal.load(std::memory_order_relaxed); }

signals:
    // Emitted at once by open() and close(), on real changes of state only.
    void afterOpen();
    void afterClose();
    // Delivered through the event loop (queued), between dispatcher passes.
    void errorEvent(const QString &what);   // device failure reported by the line, never a time-out
    void breakEvent();

protected:
    virtual void doOpen() = 0;              // throws SerialPortError
    virtual void doClose() = 0;
    virtual void applySettings() = 0;       // push settings to an open device; throws SerialPortError
    void emitErrorQueued(const QString &what);
    // Called by every read, write and input drop of an implementation.
    void noteIo() {
        if (m_gateDepth == 0) {
            ++m_ungatedIo;
            s_ungatedIoTotal.fetch_add(1, std::memory_order_relaxed);
        }
    }

    QString m_port = QStringLiteral("COM1");
    int m_baudCode = 13;
    int m_customBaud = 0;
    int m_dataBits = 8;
    StopBits m_stopBits = StopBits::One;
    Parity m_parity = Parity::None;
    FlowControl m_flow = FlowControl::None;
    SerialTimeouts m_timeouts;
    int m_updateDepth = 0;

private:
    friend class LineGate;
    int m_gateDepth = 0;
    uint64_t m_ungatedIo = 0;
    uint64_t m_openCount = 0;
    static std::atomic<uint64_t> s_ungatedIoTotal;

    struct LineSettings {
        QString port;
        int baudCode, customBaud, dataBits;
        StopBits stopBits;
        Parity parity;
        FlowControl flow;
    };
    LineSettings snapshot() const;
    void restore(const LineSettings &s);
    void settingChanged(const LineSettings &before, bool portChanged);
    void applyOrRevert(const LineSettings &before);
    void reopen();

    LineSettings m_batchStart{};
    bool m_batchDirty = false;
    bool m_batchPortChanged = false;
};

}  // namespace kel
