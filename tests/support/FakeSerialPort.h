#pragma once
// A serial port for unit tests: records every write and answers from a script.
// Like the device, a failure throws SerialPortError and queues one error event
// per open; reads and writes on a closed port throw.

#include "SerialPort.h"

#include <QByteArray>
#include <deque>
#include <functional>
#include <vector>

namespace kel {

class FakeSerialPort : public SerialPort {
public:
    // What happens on the next read: the bytes to deliver (the read returns
    // at most the requested count; the rest stays waiting in the buffer),
    // or a device failure.
    struct Step {
        QByteArray bytes;
        bool fail = false;
    };
    std::vector<QByteArray> writes;     // every request written
    std::deque<Step> replies;            // consumed one per read
    QByteArray pending;                  // bytes waiting in the receive buffer
    bool failNextWrite = false;
    bool refuseOpen = false;
    std::function<bool(int code)> acceptBaud;   // rate check on an open port; null accepts all
    int clearInputCount = 0;

    explicit FakeSerialPort(QObject *parent = nullptr) : SerialPort(parent) {}
    void reply(const QByteArray &b) { replies.push_back({b, false}); }
    void replyFailure() { replies.push_back({{}, true}); }

    bool connected() const override { return m_open; }
    int write(const uint8_t *data, int n) override;
    int read(uint8_t *buf, int n) override;
    int clearInput() override {
        noteIo();
        ++clearInputCount;
        const int n = int(pending.size());
        pending.clear();
        return n;
    }
    // No time passes here: drops what is waiting (the scripted replies stay)
    // and records the quiet time asked for.
    std::vector<int> quietWaits;
    // Bytes that come while the line is watched for silence: each wait for
    // a quiet line takes the next entry (a reply that comes late or twice).
    std::deque<QByteArray> lateArrivals;
    int dropUntilQuiet(int quietMs, int capMs) override;
    // The line's clock stands still unless a test moves it, or moves
    // msPerWrite with every request written.
    long long clockMs = 0;
    long long msPerWrite = 0;
    long long lineClockMs() const override { return clockMs; }
    bool carriesAtLineRate() const override { return false; }   // replies come at once

protected:
    void doOpen() override;
    void doClose() override { m_open = false; }
    void applySettings() override;

private:
    [[noreturn]] void fail(const QString &what);
    bool m_open = false;
    bool m_failureReported = false;
};

}  // namespace kel
