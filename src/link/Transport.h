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

// How a reply is read: Good ends the attempts; Refused is a well-formed
// refusal (an exception reply) that leaves the line in step; Bad (time-out,
// short reply, bad CRC, another station or function, a wrong echo) leaves it
// in doubt.
using ReplyVerdict = LineGate::Reply;

class Transport {
public:
    Transport(LineGate &gate, LinkState &link, const SlaveSettings &slave, LogSink &log);

    // Function 03 for the whole value of rec. On success returns the decoded
    // text and fills bytes with the raw value bytes; on failure returns an empty
    // text (the failure has been logged).
    QString ReadRegisterValue(const RegisterRecord &rec, QByteArray *bytes);
    // Function 16 with value bytes in wire order; the echoed quantity, 0 on failure.
    // A write stands only when the line stayed in step up to a silence after
    // it (WriteCheck): the settle time (a write of its own, as one click
    // makes it), the whole check time (an acknowledgement that a late echo of
    // an earlier write could fake), or the end check of the job that makes
    // many writes (it then calls InStepSince once, after its last write; the
    // pauses between its writes are the line's own). An echo with replies
    // behind it logs `unconfirmed` (empty: the register prefix and
    // "：应答与请求错位，写入未得到确认！") and fails; it is never sent again.
    enum class Check { Settle, Full, ByJob };
    struct WriteCheck {
        Check check = Check::Settle;
        QString unconfirmed;
    };
    int32_t WriteRegisterValue(const RegisterRecord &rec, const QByteArray &bytes, const WriteCheck &check);
    int32_t WriteRegisterValue(const RegisterRecord &rec, const QByteArray &bytes) {
        return WriteRegisterValue(rec, bytes, WriteCheck{});
    }
    // Function 06; 2 on success, 0 on failure.
    int32_t WriteSingleRegister(const RegisterRecord &rec, uint16_t value, const WriteCheck &check);
    int32_t WriteSingleRegister(const RegisterRecord &rec, uint16_t value) {
        return WriteSingleRegister(rec, value, WriteCheck{});
    }
    // Function 05; "FF00" or "0000" echoed on success, empty on failure.
    QString WriteSingleCoil(uint16_t coil, int32_t on, const WriteCheck &check);
    QString WriteSingleCoil(uint16_t coil, int32_t on) { return WriteSingleCoil(coil, on, WriteCheck{}); }
    // Function 0x5A; storage length as 4 hex digits on success (bytes gets the
    // 16 descriptor bytes), empty on failure.
    QString ReadRegisterDescriptor(const RegisterRecord &rec, uint8_t bytes[16]);
    // Function 03 of `count` registers at `address` (the handshake): a reply
    // counts when its length and CRC are right; station, function and byte
    // count are not judged, nothing is decoded and no line is logged.
    bool ProbeRead(uint8_t station, int32_t address, int count, int attempts);

    // The exchange used by the transactions and the handshake: for each of
    // `attempts` attempts, one exchange through the line's gate (LineGate.h)
    // of `request` and up to `expected` bytes into reply. `accept` reads a
    // reply (and logs what it must) as a bool (good or bad) or a
    // ReplyVerdict; the gate judges the exchange. True on the first reply
    // that may be used; false after the last attempt or when the link is
    // lost. A read in doubt is sent once more (not counted as an attempt) and
    // its later reply used; a read that slipped (`slipped` is told the bytes
    // received) fails its attempt. A write is never sent twice: its echo with
    // replies behind it ends the attempts and leaves it unconfirmed.
    template <typename Accept, typename Slipped>
    bool exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept,
                  Slipped slipped, LineGate::Kind kind);
    template <typename Accept>
    bool exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept) {
        return exchange(request, expected, attempts, reply, accept, [](int) {}, LineGate::Kind::Write);
    }

    // The end of a job whose results are kept or reported: every exchange
    // after `mark` (LineGate::Mark before the job) stayed in step, checked
    // with one settle silence after the last. False when evidence voided
    // any of them or the port closed (whose failures have been logged).
    bool InStepSince(uint64_t mark) { return m_gate.EndCheck(mark, &m_link) == LineGate::JobCheck::InStep; }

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

template <typename Accept, typename Slipped>
bool Transport::exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept,
                         Slipped slipped, LineGate::Kind kind) {
    bool readAgainSpent = false;
    m_shiftedEcho = false;
    for (int a = 0; a < attempts; ++a) {
        reply->fill('\0', std::max(expected, 0));
        LineGate::Io io = m_gate.Exchange(request, reinterpret_cast<uint8_t *>(reply->data()), expected, &m_link);
        if (io.linkLost) return false;
        if (io.unasked > 0) unaskedBytes(io.unasked);
        LineGate::Reply read;
        if constexpr (std::is_same_v<decltype(accept(*reply, io.got)), bool>)
            read = accept(*reply, io.got) ? LineGate::Reply::Good : LineGate::Reply::Bad;
        else
            read = accept(*reply, io.got);
        switch (m_gate.Judge(io, read, kind, readAgainSpent, &m_link)) {
        case LineGate::Verdict::Use:
            return true;
        case LineGate::Verdict::ReadAgain:
            readAgainSpent = true;
            --a;   // the later reply is the one used
            break;
        case LineGate::Verdict::Failed:
        case LineGate::Verdict::Refused:
            break;
        case LineGate::Verdict::Slipped:
            slipped(io.got + io.behind);
            // The line is quiet and in step again: the next attempt is taken as it comes.
            readAgainSpent = true;
            break;
        case LineGate::Verdict::Unconfirmed:
            m_shiftedEcho = true;   // carried out, never sent again, not confirmed
            return true;
        case LineGate::Verdict::LinkLost:
            return false;
        }
    }
    return false;
}

}  // namespace kel
