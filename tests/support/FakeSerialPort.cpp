/*
 * Plays a serial line from a script. Writes are recorded and move the line clock by msPerWrite.
 * Each read moves at most one scripted reply into the pending buffer and hands out up to the
 * requested count. Each wait for a quiet line adds one late arrival and drops everything pending.
 * A failure throws SerialPortError but queues its error event once per open, because doOpen clears
 * the flag.
 */
#include "FakeSerialPort.h"

#include <algorithm>
#include <cstring>

namespace kel {

void FakeSerialPort::fail(const QString &what) {
    // Later failures in the same open still throw but queue no further event.
    if (!m_failureReported) {
        m_failureReported = true;
        emitErrorQueued(what);
    }
    throw SerialPortError(what.toStdString());
}

int FakeSerialPort::write(const uint8_t *data, int n) {
    noteIo();
    if (!m_open) throw SerialPortError("serial port is not open");
    if (failNextWrite) {
        // Only one write fails, and the failed write is not recorded.
        failNextWrite = false;
        fail(QStringLiteral("write failed"));
    }
    n = std::max(n, 0);
    clockMs += msPerWrite;
    writes.emplace_back(reinterpret_cast<const char *>(data), n);
    return n;
}

int FakeSerialPort::read(uint8_t *buf, int n) {
    noteIo();
    if (!m_open) throw SerialPortError("serial port is not open");
    if (!replies.empty()) {
        Step step = replies.front();
        replies.pop_front();
        if (step.fail) fail(QStringLiteral("read failed"));
        pending.append(step.bytes);
    }
    // A negative n gives 0. With 10 bytes pending and n = 4, the read returns 4 and leaves 6
    // waiting.
    int count = std::clamp(int(pending.size()), 0, std::max(n, 0));
    if (count > 0) {
        std::memcpy(buf, pending.constData(), size_t(count));
        pending.remove(0, count);
    }
    return count;
}

int FakeSerialPort::dropUntilQuiet(int quietMs, int /*capMs*/) {
    noteIo();
    if (!m_open) throw SerialPortError("serial port is not open");
    quietWaits.push_back(quietMs);
    // The late arrival is appended and then dropped with the rest, so the returned count includes
    // it.
    if (!lateArrivals.empty()) {
        pending.append(lateArrivals.front());
        lateArrivals.pop_front();
    }
    const int n = int(pending.size());
    pending.clear();
    return n;
}

void FakeSerialPort::doOpen() {
    if (refuseOpen) throw SerialPortError("cannot open " + m_port.toStdString());
    if (acceptBaud && !acceptBaud(m_baudCode))
        throw SerialPortError("baud rate refused by " + m_port.toStdString());
    m_open = true;
    m_failureReported = false;
}

void FakeSerialPort::applySettings() {
    if (acceptBaud && !acceptBaud(m_baudCode))
        throw SerialPortError("baud rate refused by " + m_port.toStdString());
}

}  // namespace kel
