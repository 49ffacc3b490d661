#pragma once
// The serial line on a real device (a COM port, a USB adapter, a pseudo-terminal
// or a link to one). QSerialPort opens the device and sets the line; reads and
// writes block on the descriptor with the Windows time-out rules and never run
// an event loop.

#include "SerialPort.h"

class QSerialPort;

namespace kel {

class DeviceSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit DeviceSerialPort(QObject *parent = nullptr);
    ~DeviceSerialPort() override;

    bool connected() const override;
    // write(n): returns when all n bytes are accepted by the device, or with
    // fewer when the write total (constant + multiplier * n) has passed.
    int write(const uint8_t *data, int n) override;
    // read(n): returns when n bytes have come; once one byte has come, when no
    // further byte comes within the read interval; or when the read total
    // (constant + multiplier * n) has passed since the call.
    int read(uint8_t *buf, int n) override;
    int clearInput() override;

protected:
    void doOpen() override;
    void doClose() override;
    void applySettings() override;

private:
    [[noreturn]] void deviceFailure(const QString &what);
    void requireOpen() const;
    int descriptor() const;

    QSerialPort *m_sp;
    bool m_failureReported = false;   // one error event per open device
};

}  // namespace kel
