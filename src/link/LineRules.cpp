#include "LineRules.h"

#include "LinkState.h"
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
    g.capMs = int(std::min<long long>(readTotal + g.afterFailureMs, INT32_MAX / 2));
    return g;
}

namespace {

// A port failure met while guarding the line: -1 when it dropped the link.
int portFailed(LinkState *link) { return link && CountCommFailure(*link) ? -1 : 0; }

}  // namespace

int DropUntilQuiet(SerialPort &port, int quietMs, int capMs, LinkState *link) {
    try {
        return port.dropUntilQuiet(quietMs, capMs);
    } catch (const SerialPortError &) {
        return portFailed(link);
    }
}

void OweGuardSilence(SerialPort &port, int expected) {
    const LineGuard g = GuardTimes(port, expected);
    port.owedSilence = {g.afterFailureMs, g.capMs, port.lineClockMs()};
}

bool SilenceOwed(const SerialPort &port) { return port.owedSilence.quietMs > 0; }

void OweQuietCheck(SerialPort &port, int expected) {
    const LineGuard g = GuardTimes(port, expected);
    port.owedQuiet = {g.afterRecoveryMs, g.capMs, port.lineClockMs(), 0};
}

bool QuietCheckOwed(const SerialPort &port) { return port.owedQuiet.quietMs > 0; }

namespace {

// Ends an owed check with what it found (-1: the link was lost).
int concludeQuietCheck(SerialPort &port, int trailing) {
    port.owedQuiet = {0, 0, 0, trailing < 0 ? 1 : trailing};
    return trailing;
}

// Bytes came behind the reply: they and whatever follows them are dropped.
int dropTrailing(SerialPort &port, int came, LinkState *link) {
    const SerialPort::OwedQuietCheck owed = port.owedQuiet;
    const int more = DropUntilQuiet(port, owed.quietMs, owed.capMs, link);
    return concludeQuietCheck(port, more < 0 ? -1 : came + more);
}

}  // namespace

int PollQuietCheck(SerialPort &port, LinkState *link) {
    const SerialPort::OwedQuietCheck owed = port.owedQuiet;
    if (owed.quietMs <= 0) return owed.trailing;
    int came = 0;
    try {
        came = port.clearInput();
    } catch (const SerialPortError &) {
        return concludeQuietCheck(port, portFailed(link) < 0 ? -1 : 1);
    }
    if (came > 0) return dropTrailing(port, came, link);
    if (port.lineClockMs() - owed.sinceMs < owed.quietMs) return kQuietCheckWaiting;
    return concludeQuietCheck(port, 0);
}

int SettleQuietCheck(SerialPort &port, LinkState *link) {
    const SerialPort::OwedQuietCheck owed = port.owedQuiet;
    if (owed.quietMs <= 0) return 0;
    const long long missing = owed.quietMs - std::max(0LL, port.lineClockMs() - owed.sinceMs);
    if (missing <= 0) {
        const int polled = PollQuietCheck(port, link);
        return polled == kQuietCheckWaiting ? concludeQuietCheck(port, 0) : polled;
    }
    const int came = DropUntilQuiet(port, int(missing), owed.capMs, link);
    if (came <= 0) return concludeQuietCheck(port, came);
    return dropTrailing(port, came, link);
}

int SettleOwedSilence(SerialPort &port, LinkState *link) {
    if (SettleQuietCheck(port, link) < 0) return -1;
    const SerialPort::OwedSilence owed = port.owedSilence;
    if (owed.quietMs <= 0) return 0;
    port.owedSilence = {};
    const long long passed = std::max(0LL, port.lineClockMs() - owed.sinceMs);
    const long long missing = owed.quietMs - passed;
    int dropped = 0;
    if (missing > 0) {
        dropped = DropUntilQuiet(port, int(missing), owed.capMs, link);
        // Silent for the whole guard, or bytes followed by the whole guard.
        if (dropped <= 0 || missing == owed.quietMs) return dropped;
    } else {
        // The silence has passed unwatched: what came meanwhile is still waiting.
        try {
            dropped = port.clearInput();
        } catch (const SerialPortError &) {
            return portFailed(link);
        }
        if (dropped <= 0) return 0;
    }
    // Bytes came during the silence: it counts again from the last of them.
    const int more = DropUntilQuiet(port, owed.quietMs, owed.capMs, link);
    return more < 0 ? -1 : dropped + more;
}

int QuietAfterRecovery(SerialPort &port, int expected, LinkState *link) {
    const LineGuard g = GuardTimes(port, expected);
    return DropUntilQuiet(port, g.afterRecoveryMs, g.capMs, link);
}

}  // namespace kel
