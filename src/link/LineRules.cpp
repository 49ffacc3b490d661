#include "LineRules.h"

#include "SerialPort.h"

#include <algorithm>
#include <cmath>

namespace kel {

uint16_t ModbusCrc16(int start, int len, const uint8_t *buf) {
    if (len < 1) len = 1;
    uint16_t crc = 0xFFFF;
    for (int i = start; i < start + len; ++i) {
        crc ^= buf[i];
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 1)
                crc = uint16_t((crc >> 1) ^ 0xA001);
            else
                crc = uint16_t(crc >> 1);
        }
    }
    return crc;
}

void AppendBe16(QByteArray &frame, uint32_t v) {
    frame.append(char((v >> 8) & 0xFF));
    frame.append(char(v & 0xFF));
}

void AppendCrc(QByteArray &frame) {
    const uint16_t crc = ModbusCrc16(0, int(frame.size()), reinterpret_cast<const uint8_t *>(frame.constData()));
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
}

QByteArray WithCrc(QByteArray frame) {
    AppendCrc(frame);
    return frame;
}

bool CrcMatches(const QByteArray &frame, int len) {
    if (len < 1 || frame.size() < len + 2) return false;
    const uint16_t crc = ModbusCrc16(0, len, reinterpret_cast<const uint8_t *>(frame.constData()));
    return uint8_t(frame[len]) == (crc & 0xFF) && uint8_t(frame[len + 1]) == (crc >> 8);
}

namespace {

// Bits of one character: start bit, data bits, parity bit, stop bits.
double charBits(const SerialPort &port) {
    const double stop = port.stopBits() == StopBits::One ? 1.0 : port.stopBits() == StopBits::OneAndHalf ? 1.5 : 2.0;
    return 1.0 + port.dataBits() + (port.parity() == Parity::None ? 0.0 : 1.0) + stop;
}

int lineRate(const SerialPort &port) { return port.effectiveBaudRate() > 0 ? port.effectiveBaudRate() : 1200; }

}  // namespace

long long LineTimeUs(const SerialPort &port, int bytes) {
    return (long long)std::ceil(double(std::max(bytes, 0)) * charBits(port) * 1e6 / lineRate(port));
}

LineGuard GuardTimes(const SerialPort &port, int expected) {
    const SerialTimeouts t = port.timeouts();
    const double bits = charBits(port);
    const int bps = lineRate(port);
    // 3.5 characters of silence end an RTU frame.
    const int frameGap = int(std::ceil(3.5 * bits * 1000.0 / bps));
    // What the line needs to fall silent after a failure: a late reply starts
    // within the read time-out's constant part, whatever the length asked.
    const long long readConst = std::max(0, t.readTotalConstant);
    const int interval = std::max(t.readInterval, 0);
    const long long carryMs = (long long)std::ceil(double(std::max(expected, 0)) * bits * 1000.0 / bps);
    LineGuard g;
    g.afterFailureMs = int(std::min<long long>(std::max<long long>(2LL * interval, readConst / 10), INT32_MAX / 4)) +
                       frameGap;
    g.afterRecoveryMs = int(std::min<long long>(std::max<long long>(2LL * interval, readConst / 20), INT32_MAX / 4)) +
                        frameGap;
    g.frameGapMs = frameGap;
    g.frameGapUs = int(std::ceil(3.5 * bits * 1e6 / bps));
    // A line that never falls silent: a late reply's start, twice the time
    // the asked length takes on the line, and the silence itself.
    g.capMs = int(std::min<long long>(readConst + 2 * carryMs + g.afterFailureMs, INT32_MAX / 2));
    return g;
}

}  // namespace kel
