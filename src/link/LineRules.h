#pragma once
// The rules of the serial line shared by the register transactions, the boot
// loader and the waveform block exchange: CRC-16/MODBUS framing, and the
// guard times that keep a late reply from being taken for a later request
// (LineGate applies them).

#include <QByteArray>
#include <cstdint>

namespace kel {

class SerialPort;

// CRC-16/MODBUS of buf[start .. start+len-1]; a length of 0 counts as 1.
uint16_t ModbusCrc16(int start, int len, const uint8_t *buf);
// Appends the low 16 bits of v, high byte first.
void AppendBe16(QByteArray &frame, uint32_t v);
// Appends the CRC of every byte before it, low byte first.
void AppendCrc(QByteArray &frame);
QByteArray WithCrc(QByteArray frame);
// The CRC of frame[0 .. len-1] matches the two bytes after them (low byte first).
bool CrcMatches(const QByteArray &frame, int len);

// Guard times of the line, from its character time and the read time-outs in
// force, for an exchange whose reply is `expected` bytes long.
struct LineGuard {
    int afterFailureMs = 0;    // silence needed before sending again after a bad attempt
    int afterRecoveryMs = 0;   // silence checked after the first good reply that follows one
    int capMs = 0;             // longest wait for either (a line that never falls silent)
    int frameGapMs = 0;        // 3.5 characters: the silence that ends a frame
    int frameGapUs = 0;        // the same in microseconds
};
// afterFailure = max(2 x read interval, read total constant / 10) + 3.5 characters;
// afterRecovery = max(2 x read interval, read total constant / 20) + 3.5 characters;
// cap = read total constant + twice the line time of `expected` bytes + afterFailure.
// None grows with the length asked for but the cap: a failed long block owes
// what the line needs to fall silent, not a tenth of its read time-out.
LineGuard GuardTimes(const SerialPort &port, int expected);
// The time `bytes` characters take on the line at the port's rate and
// framing, in microseconds.
long long LineTimeUs(const SerialPort &port, int bytes);

}  // namespace kel
