#pragma once
// Modbus RTU master transactions: functions 03, 16, 06, 05 and the drive's
// own 0x5A (register descriptor). One transaction at a time, blocking.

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

// How the first good reply after a reply in doubt is trusted. Writes: when
// the line stays silent behind it (a write is never sent twice for this).
// Reads: besides, the same request sent once more must be answered with the
// same bytes, since a reply later than all the attempts of an earlier request
// can meet a request that a busy drive did not hear, with nothing behind it.
enum class Recovery { QuietLine, SameReplyTwice };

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
    // attempt the line owes the guard silence (LineRules.h): the next request
    // waits for what is missing of it. The first good reply after a bad
    // attempt must be followed by silence: bytes behind it mean the exchange
    // has slipped by one reply, so that reply is dropped, `shifted` is told
    // the bytes received (reply and trailing bytes) and the attempt counts as
    // bad. With Recovery::SameReplyTwice, when the doubt came from before this
    // exchange, that reply is confirmed by one more request (not counted as
    // an attempt); when the two replies differ,
    // `differs` is called, the attempt counts as failed and the later reply
    // waits for the next one to confirm it.
    template <typename Accept, typename Shifted, typename Differs>
    bool exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept,
                  Shifted shifted, Recovery recovery, Differs differs);
    template <typename Accept, typename Shifted>
    bool exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept,
                  Shifted shifted) {
        return exchange(request, expected, attempts, reply, accept, shifted, Recovery::QuietLine, [] {});
    }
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
    // After a failed last transaction the silence the line owes is waited for
    // instead: what comes then is that transaction's late reply (true).
    bool RepliesInStep();
    // The same check for results that can wait for it (the panel's values),
    // owed instead of waited for: the window stays free while the line is
    // watched. Nothing is sent before the check time has passed (the next
    // request waits for the part still missing). PollQuietCheck tells,
    // without waiting, kQuietCheckWaiting (LineRules.h) or how it ended: 0
    // silent; the bytes found behind the reply (dropped, counted as a slip,
    // the line put in doubt); -1 when the link was lost.
    void OweQuietCheck();
    int PollQuietCheck();
    int EndQuietCheck();   // the same, waiting for the part still missing
    // The guard silence after a failed exchange is still owed.
    bool GuardSilenceOwed() const;

    // Decimal list of the last array read (emptied by every read).
    QString LastArrayDecimals;

    SerialPort &port() { return m_port; }
    LinkState &link() { return m_link; }
    const SlaveSettings &slave() const { return m_slave; }
    LogSink &log() { return m_log; }

private:
    // One attempt's I/O; returns the count received, or -1 when the link is lost.
    int attemptIo(const QByteArray &request, int expected, QByteArray *reply);
    // Bytes that nobody's request asked for, found before a request: a slip.
    void unaskedBytes(int count);
    // The transaction that runs, as its log lines name it (empty: the handshake,
    // which logs nothing).
    void setWhat(const QString &what) { m_what = what; }

    SerialPort &m_port;
    LinkState &m_link;
    const SlaveSettings &m_slave;
    LogSink &m_log;
    bool m_inDoubt = false;
    uint32_t m_slips = 0;
    QString m_what;
};

template <typename Accept, typename Shifted, typename Differs>
bool Transport::exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept,
                         Shifted shifted, Recovery recovery, Differs differs) {
    // Replies to this transaction's own earlier attempts carry its own value;
    // only doubt from before it (a failed transaction, input nobody asked for)
    // makes a read confirm its first good reply.
    const bool doubtBefore = m_inDoubt;
    uint32_t slipsBefore = m_slips;
    QByteArray unconfirmed;        // a good reply after doubt, waiting for a second one like it
    bool haveUnconfirmed = false;
    bool confirmationFree = true;  // the first confirming request is not an attempt of its own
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
        if (verdict == ReplyVerdict::Good) {
            const int trailing = QuietAfterRecovery(m_port, expected, &m_link);
            if (trailing < 0) return false;
            if (trailing == 0) {
                const bool confirm =
                    recovery == Recovery::SameReplyTwice && (doubtBefore || m_slips != slipsBefore);
                if (!confirm || (haveUnconfirmed && *reply == unconfirmed)) {
                    m_inDoubt = false;
                    return true;
                }
                if (haveUnconfirmed) {
                    differs();
                } else if (confirmationFree) {
                    confirmationFree = false;
                    --a;
                }
                unconfirmed = *reply;
                haveUnconfirmed = true;
                continue;
            }
            // A reply with bytes behind it: the exchange had slipped. The job
            // learns it from the slip count; this exchange's own recovery
            // goes on as before.
            ++m_slips;
            ++slipsBefore;
            shifted(got + trailing);
        }
        m_inDoubt = true;
        haveUnconfirmed = false;
        OweGuardSilence(m_port, expected);
    }
    return false;
}

}  // namespace kel
