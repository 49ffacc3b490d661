#pragma once
// Modbus RTU master transactions: functions 03, 16, 06, 05 and the drive's
// own 0x5A (register descriptor). One transaction at a time, blocking.

#include "LineGate.h"
#include "LineRules.h"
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

// Text of a 5-byte exception reply; empty when its CRC is bad or the code unknown.
QString ModbusExceptionText(const uint8_t *reply);

// How a reply is judged: Good ends the attempts; Answered is a well-formed
// refusal (an exception reply) that leaves the line in step; Bad (time-out,
// short reply, bad CRC, another station or function, a wrong echo) leaves it
// in doubt.
enum class ReplyVerdict { Good, Answered, Bad };

// What a transaction may do with the line in doubt: a read is sent once more
// and its later reply used (a late reply can meet the first one); a write is
// never sent twice.
enum class Resend { ReadAgainAfterDoubt, Never };

class Transport {
public:
    Transport(LineGate &gate, LinkState &link, const SlaveSettings &slave, LogSink &log);

    // Function 03 for the whole value of rec. On success returns the decoded
    // text and fills bytes with the raw value bytes; on failure returns an empty
    // text (the failure has been logged).
    QString ReadRegisterValue(const RegisterRecord &rec, QByteArray *bytes);
    // Function 16 with value bytes in wire order; the echoed quantity, 0 on failure.
    // A write stands only when the line stayed in step up to a silence after
    // it (WriteCheck): the settle time, or with `full` the whole check time
    // (an acknowledgement that a late echo of an earlier write could fake).
    // An unconfirmed write logs `unconfirmed` (empty: the register prefix and
    // "：应答与请求错位，写入未得到确认！") and fails; it is never sent again.
    struct WriteCheck {
        bool full = false;
        QString unconfirmed;
    };
    int32_t WriteRegisterValue(const RegisterRecord &rec, const QByteArray &bytes, const WriteCheck &check);
    int32_t WriteRegisterValue(const RegisterRecord &rec, const QByteArray &bytes) {
        return WriteRegisterValue(rec, bytes, WriteCheck{});
    }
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

    // The exchange used by the transactions and the handshake: for each of
    // `attempts` attempts, one exchange through the line's gate (LineGate.h)
    // of `request` and up to `expected` bytes into reply. `accept` judges a
    // reply (and logs what it must) with a bool (good or bad) or a
    // ReplyVerdict; a whole reply with bytes behind it is bad whatever it
    // holds (`shifted` is told the bytes received). True on the first good
    // reply that may be used; false after the last attempt or when the link
    // is lost. With the line in doubt, or after a late reply, a read is sent
    // once more (not counted as an attempt) and its later reply used. A
    // write's good echo with bytes behind it ends the attempts (the write is
    // never sent again) and leaves the write unconfirmed.
    template <typename Accept, typename Shifted>
    bool exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept,
                  Shifted shifted, Resend resend);
    template <typename Accept>
    bool exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept) {
        return exchange(request, expected, attempts, reply, accept, [](int) {}, Resend::Never);
    }

    // The end of a job whose results are kept or reported: every exchange
    // after `mark` (LineGate::Mark before the job) stayed in step, checked
    // with one settle silence after the last. False when the link went.
    bool InStepSince(uint64_t mark) { return m_gate.EndCheck(mark, &m_link); }

    // Decimal list of the last array read (emptied by every read).
    QString LastArrayDecimals;

    SerialPort &port() { return m_gate.port(); }
    LineGate &gate() { return m_gate; }
    LinkState &link() { return m_link; }
    const SlaveSettings &slave() const { return m_slave; }
    LogSink &log() { return m_log; }

private:
    // A write's echo stands only when the line stayed in step up to the
    // silence after it; otherwise the log says so and false is returned.
    bool writeInStep(uint64_t mark, const QString &what, const WriteCheck &check);
    // Bytes that nobody's request asked for, found before a request.
    void unaskedBytes(int count);
    // The transaction that runs, as its log lines name it (empty: the handshake,
    // which logs nothing).
    void setWhat(const QString &what) { m_what = what; }

    LineGate &m_gate;
    LinkState &m_link;
    const SlaveSettings &m_slave;
    LogSink &m_log;
    QString m_what;
    bool m_shiftedEcho = false;   // the last exchange's good echo had bytes behind it
};

template <typename Accept, typename Shifted>
bool Transport::exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept,
                         Shifted shifted, Resend resend) {
    bool resent = false;
    m_shiftedEcho = false;
    for (int a = 0; a < attempts; ++a) {
        reply->fill('\0', std::max(expected, 0));
        const LineGate::Io io =
            m_gate.Exchange(request, reinterpret_cast<uint8_t *>(reply->data()), expected, &m_link);
        if (io.linkLost) return false;
        if (io.unasked > 0) unaskedBytes(io.unasked);
        ReplyVerdict verdict;
        if constexpr (std::is_same_v<decltype(accept(*reply, io.got)), bool>)
            verdict = accept(*reply, io.got) ? ReplyVerdict::Good : ReplyVerdict::Bad;
        else
            verdict = accept(*reply, io.got);
        if (verdict == ReplyVerdict::Good && io.behind > 0) {
            // A write's echo came: the write was carried out and is never
            // sent again, but it is not known to be this write's echo.
            if (resend == Resend::Never) {
                m_shiftedEcho = true;
                return true;
            }
            shifted(io.got + io.behind);
            verdict = ReplyVerdict::Bad;
        }
        if (verdict == ReplyVerdict::Answered) {
            m_gate.Answered();
            continue;
        }
        if (verdict == ReplyVerdict::Bad) {
            m_gate.Bad(io, expected);
            continue;
        }
        if ((io.recovering || io.late) && resend == Resend::ReadAgainAfterDoubt && !resent) {
            resent = true;
            --a;   // the later reply is the one used
            continue;
        }
        // Recovered from doubt: replies still coming behind this one (a
        // backlog of earlier requests) mean it may be one of them.
        const int behind = m_gate.Good(io, &m_link);
        if (behind < 0) return false;
        if (behind == 0) return true;
        if (resend == Resend::Never) {   // carried out, never sent again, not confirmed
            m_shiftedEcho = true;
            return true;
        }
        shifted(io.got + behind);
        // The line is quiet and in step again: the next attempt is taken as it comes.
        resent = true;
    }
    return false;
}

}  // namespace kel
