#pragma once
// The rules of the serial line shared by the register transactions, the boot
// loader and the waveform block exchange: CRC-16/MODBUS framing, and the
// guard times that keep a late reply from being taken for a later request.
//
// After an exchange in doubt (no reply, a wrong or short one) the line owes a
// guard silence: nothing is sent until it has been silent for the guard
// time, and what arrives meanwhile is dropped. The silence is owed, not
// waited for at once: the next request, whatever sends it, waits only for the
// part that has not passed yet, so a failure after which nothing is sent (a
// failed connect) or that is followed by a pause of its own (the baud search)
// costs no guard time. The first good reply after a reply in doubt must be
// followed by silence (the quiet check); bytes behind it mean the exchange
// slipped by one reply.

#include <QByteArray>
#include <cstdint>

namespace kel {

class SerialPort;
struct LinkState;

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
};
// afterFailure = max(2 x read interval, read total / 10) + 3.5 characters;
// afterRecovery = max(2 x read interval, read total / 20) + 3.5 characters;
// cap = read total + afterFailure.
LineGuard GuardTimes(const SerialPort &port, int expected);

// Drops input until the line has been quiet for quietMs (at most capMs) and
// returns the bytes dropped. A port failure is counted with CountCommFailure
// when a link is given: -1 when that dropped the link, else 0 bytes.
int DropUntilQuiet(SerialPort &port, int quietMs, int capMs, LinkState *link);

// An exchange whose reply was `expected` bytes long ended in doubt: the line
// owes the guard silence from now on.
void OweGuardSilence(SerialPort &port, int expected);
// Before a request: waits for the part of an owed guard silence that has not
// passed yet, dropping what arrives (bytes that came meanwhile start the
// whole silence again). Returns the bytes dropped, -1 when the link was lost.
int SettleOwedSilence(SerialPort &port, LinkState *link);
// A guard silence is still owed.
bool SilenceOwed(const SerialPort &port);

// The quiet check owed instead of waited for, for results that can wait (the
// panel's values): they are taken once the line has stayed silent for the
// check time after the last reply. Nothing is sent before that time has
// passed: SettleOwedSilence, which runs before every request, first waits for
// the part still missing (SettleQuietCheck).
void OweQuietCheck(SerialPort &port, int expected);
constexpr int kQuietCheckWaiting = -2;
// Without waiting: kQuietCheckWaiting while the check time has not passed
// and nothing came; otherwise the bytes that came behind the reply (0: the
// line stayed silent; what came is dropped with what follows it), -1 when
// the link was lost. Once concluded, the result stays until the next
// OweQuietCheck.
int PollQuietCheck(SerialPort &port, LinkState *link);
// Waits for the part of an owed check still missing: the bytes that came
// behind the reply, -1 when the link was lost; 0 when none is owed.
int SettleQuietCheck(SerialPort &port, LinkState *link);
// A quiet check is owed and not concluded yet.
bool QuietCheckOwed(const SerialPort &port);

// The quiet check after the first good reply that follows a reply in doubt:
// the bytes that came behind it (0 when the line stayed silent), -1 when the
// link was lost.
int QuietAfterRecovery(SerialPort &port, int expected, LinkState *link);

}  // namespace kel
