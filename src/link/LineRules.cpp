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

LineGuard GuardTimes(const SerialPort &port, int expected) {
    const SerialTimeouts t = port.timeouts();
    // Character time: start bit, data bits, parity bit, stop bits.
    const double stop = port.stopBits() == StopBits::One ? 1.0 : port.stopBits() == StopBits::OneAndHalf ? 1.5 : 2.0;
    const double bits = 1.0 + port.dataBits() + (port.parity() == Parity::None ? 0.0 : 1.0) + stop;
    const int bps = port.effectiveBaudRate() > 0 ? port.effectiveBaudRate() : 1200;
    // 3.5 characters of silence end an RTU frame.
    const int frameGap = int(std::ceil(3.5 * bits * 1000.0 / bps));
    const long long readTotal = std::max(0LL, t.readTotalMs(std::max(expected, 0)));
    const int interval = std::max(t.readInterval, 0);
    LineGuard g;
    g.afterFailureMs = int(std::min<long long>(std::max<long long>(2LL * interval, readTotal / 10), INT32_MAX / 4)) +
                       frameGap;
    g.afterRecoveryMs = int(std::min<long long>(std::max<long long>(2LL * interval, readTotal / 20), INT32_MAX / 4)) +
                        frameGap;
    g.frameGapMs = frameGap;
    g.frameGapUs = int(std::ceil(3.5 * bits * 1e6 / bps));
    g.capMs = int(std::min<long long>(readTotal + g.afterFailureMs, INT32_MAX / 2));
    return g;
}

}  // namespace kel
