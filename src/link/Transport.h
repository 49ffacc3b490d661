#pragma once
// Modbus RTU master transactions: functions 03, 16, 06, 05 and the drive's
// own 0x5A (register descriptor). One transaction at a time, blocking.

#include "LinkState.h"
#include "LogSink.h"
#include "RegisterRecord.h"
#include "SlaveSettings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <type_traits>

namespace kel {

class SerialPort;

// CRC-16/MODBUS of buf[start .. start+len-1]; a length of 0 counts as 1.
uint16_t ModbusCrc16(int start, int len, const uint8_t *buf);
// Text of a 5-byte exception reply; empty when its CRC is bad or the code unknown.
QString ModbusExceptionText(const uint8_t *reply);

// How a reply is judged: Good ends the attempts; Answered is a well-formed
// refusal (an exception reply) that leaves the line in step; Bad (time-out,
// short reply, bad CRC, another station or function, a wrong echo) leaves it
// in doubt.
enum class ReplyVerdict { Good, Answered, Bad };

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

class Transport {
public:
    Transport(SerialPort &port, LinkState &link, const SlaveSettings &slave, LogSink &log);

    // Function 03 for the whole value of rec. On success returns the decoded
    // text and fills bytes with the raw value bytes; on failure returns an empty
    // text (the failure has been logged).
    QString ReadRegisterValue(const RegisterRecord &rec, QByteArray *bytes);
    // Function 16 with value bytes in wire order; the echoed quantity, 0 on failure.
    int32_t WriteRegisterValue(const RegisterRecord &rec, const QByteArray &bytes);
    // Function 06; 2 on success, 0 on failure.
    int32_t WriteSingleRegister(const RegisterRecord &rec, uint16_t value);
    // Function 05; "FF00" or "0000" echoed on success, empty on failure.
    QString WriteSingleCoil(uint16_t coil, int32_t on);
    // Function 0x5A; storage length as 4 hex digits on success (bytes gets the
    // 16 descriptor bytes), empty on failure.
    QString ReadRegisterDescriptor(const RegisterRecord &rec, uint8_t bytes[16]);
    // Function 03 of `count` registers at `address` (the handshake): a reply
    // counts when its length and CRC are right; station, function and byte
    // count are not judged, nothing is decoded and no line is logged.
    bool ProbeRead(uint8_t station, int32_t address, int count, int attempts);

    // The raw exchange used by the transactions and the handshake: for each of
    // `attempts` attempts, drop stale input, write the request, read up to
    // `expected` bytes into reply. `accept` judges a reply (and logs what it
    // must) with a bool (good or bad) or a ReplyVerdict; port errors are
    // counted with CountCommFailure. True on the first good reply; false
    // after the last attempt or when the link is lost.
    //
    // A late reply must never be taken for a later request. After a bad
    // attempt nothing is sent until the line has been silent for the guard
    // time (what arrives meanwhile is dropped). The first good reply after a
    // bad attempt must be followed by silence: bytes behind it mean the
    // exchange has slipped by one reply, so that reply is dropped, `shifted`
    // is told the bytes received (reply and trailing bytes) and the attempt
    // counts as bad.
    template <typename Accept, typename Shifted>
    bool exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept,
                  Shifted shifted);
    template <typename Accept>
    bool exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept) {
        return exchange(request, expected, attempts, reply, accept, [](int) {});
    }

    // A bad attempt was seen and no good reply has been confirmed since.
    bool lineInDoubt() const { return m_inDoubt; }

    // Evidence that replies slipped against their requests: bytes found
    // waiting when a request was about to go out (a reply nobody asked for,
    // such as a duplicated one) or found behind a reply after a job. Only
    // counts up; a job compares it before and after.
    uint32_t slipCount() const { return m_slips; }
    // The end of a job whose results are kept or reported: its last reply must
    // be followed by a silent line (the check time after a recovery). Bytes
    // then mean one of its replies came twice or late and a later request took
    // it for its own: they are dropped, the line is put in doubt, the slip is
    // counted and false is returned. False too when the link is lost meanwhile.
    bool RepliesInStep();

    // Decimal list of the last array read (emptied by every read).
    QString LastArrayDecimals;

    SerialPort &port() { return m_port; }
    LinkState &link() { return m_link; }
    const SlaveSettings &slave() const { return m_slave; }
    LogSink &log() { return m_log; }

private:
    // One attempt's I/O; returns the count received, or -1 when the link is lost.
    int attemptIo(const QByteArray &request, int expected, QByteArray *reply);
    // Drops input until the line has been quiet for quietMs (at most capMs);
    // the bytes dropped, or -1 when the link is lost.
    int dropUntilQuiet(int quietMs, int capMs);

    SerialPort &m_port;
    LinkState &m_link;
    const SlaveSettings &m_slave;
    LogSink &m_log;
    bool m_inDoubt = false;
    uint32_t m_slips = 0;
};

template <typename Accept, typename Shifted>
bool Transport::exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept,
                         Shifted shifted) {
    for (int a = 0; a < attempts; ++a) {
        const int got = attemptIo(request, expected, reply);
        if (got < 0) return false;
        ReplyVerdict verdict;
        if constexpr (std::is_same_v<decltype(accept(*reply, got)), bool>)
            verdict = accept(*reply, got) ? ReplyVerdict::Good : ReplyVerdict::Bad;
        else
            verdict = accept(*reply, got);
        if (verdict == ReplyVerdict::Answered) continue;
        if (verdict == ReplyVerdict::Good && !m_inDoubt) return true;
        const LineGuard guard = GuardTimes(m_port, expected);
        if (verdict == ReplyVerdict::Good) {
            const int trailing = dropUntilQuiet(guard.afterRecoveryMs, guard.capMs);
            if (trailing < 0) return false;
            if (trailing == 0) {
                m_inDoubt = false;
                return true;
            }
            // A reply with bytes behind it: the exchange had slipped.
            ++m_slips;
            shifted(got + trailing);
        }
        m_inDoubt = true;
        if (dropUntilQuiet(guard.afterFailureMs, guard.capMs) < 0) return false;
    }
    return false;
}

}  // namespace kel
