#pragma once
// The one gate between the jobs and the serial line. Every exchange of every
// job (register transactions, the handshake, waveform blocks, boot-loader
// frames) passes here, and only here is the port read or written. The gate
// keeps the line's state and tells whether a result may be shown, kept or
// reported.
//
// A reply taken for the wrong request (a reply sent twice, a late one, noise)
// always leaves evidence on the line, and the gate takes the evidence that
// costs nothing first:
//   - bytes waiting before a request (a reply nobody asked for);
//   - bytes behind a whole reply, looked for without waiting;
//   - a reply of the wrong length, CRC, station or echo.
// Evidence voids every exchange since the line was last known in step (they
// may all have been shifted by one reply; the exchange that found it uses no
// reply), the line is resynchronised once
// (dropped until silent) and the jobs run again or fail with a line. A
// well-formed exception reply is an answer, not evidence.
//
// The line is known in step (a sync point) when it has stayed silent for the
// settle time after its last exchange: the line time of its request (a
// shifted reply can end while the drive still receives it), twice the
// longest time the recent replies took to start, 3.5 characters and a margin, so the
// first byte of the true reply behind a shifted one has come by then. It
// does not grow with the length of a reply. On a healthy line the pauses between the dispatcher's passes are such
// silences, so nothing waits for them. Results that are kept or reported end
// with one check of that length (EndCheck); live values are held until the
// next pass has looked at the line (Look).
//
// A failed exchange owes the guard silence: the next request waits for it,
// and the next read is sent twice with its later reply used (a late reply of
// a drive that was deaf while busy can meet the first one). For ten seconds
// after the line last misbehaved (evidence or a failed exchange), a reply
// that copies the one before, to another request, is doubted the same way: a
// drive deaf while it sent a copy never heard the request it met. A reply's
// timing within the time-outs is never taken for a fault: on a healthy line
// two registers of the same value cost nothing, however the replies jitter.
//
// The guard silence belongs to the opening of the port it was owed on:
// closing the port clears it.

#include "LineRules.h"
#include "SerialPort.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace kel {

struct LinkState;

class LineGate {
public:
    explicit LineGate(SerialPort &port);
    LineGate(const LineGate &) = delete;
    LineGate &operator=(const LineGate &) = delete;

    SerialPort &port() { return m_port; }
    const SerialPort &port() const { return m_port; }

    // Exchanges are numbered from 1; Mark() is the number of the last one.
    using Seq = uint64_t;
    Seq Mark() const { return m_seq; }

    struct Io {
        Seq seq = 0;            // this exchange's number
        int got = 0;            // bytes read into the reply
        int unasked = 0;        // bytes found waiting before the request (dropped)
        int behind = 0;         // bytes found behind a whole reply (dropped with what followed)
        bool copy = false;      // after a fault: a copy of the reply before, to another request
        bool recovering = false;   // the request went out with the line in doubt
        bool writeFailed = false;
        bool readFailed = false;
        bool linkLost = false;  // a port failure dropped the link: stop at once
    };
    // One exchange: waits for what the line owes, drops bytes waiting (and
    // resynchronises when there were any), writes `request`, reads up to
    // `expected` bytes into buf (nothing when expected is 0) and looks for
    // bytes behind a whole reply. Port failures are counted on `link` when
    // given; without a link (the boot loader) they only fail the exchange.
    Io Exchange(const QByteArray &request, uint8_t *buf, int expected, LinkState *link);

    // The caller's reading of a reply: a good one, a whole refusal (an
    // exception reply: an answer, the line stays in step) or a bad one (none,
    // short, long, CRC, station, function or echo wrong).
    enum class Reply { Good, Refused, Bad };
    // A read may be sent once more when its reply is in doubt; a write never.
    enum class Kind { Read, Write };
    // What the gate makes of an exchange; every caller handles every case.
    enum class Verdict {
        Use,           // the reply answers this request: use it
        ReadAgain,     // a read in doubt: send it once more (not an attempt) and use the later reply
        Failed,        // the attempt failed; the line owes the guard silence
        Refused,       // an exception reply: the attempt failed, the line is in step
        Slipped,       // a good-looking reply of a read that replies behind it show to be another's:
                       // the attempt failed (io.behind counts them), the line is in step again
        Unconfirmed,   // a write's echo with replies behind it: carried out, never sent again,
                       // not known to be its own
        LinkLost,      // a port failure dropped the link: stop at once
    };
    // Judges exchange `io` (its counts are brought up to date) as the caller
    // read its reply. `readAgainSpent`: the read was already sent once more.
    Verdict Judge(Io &io, Reply reply, Kind kind, bool readAgainSpent, LinkState *link);
    // A failure or evidence was seen and no good reply has been used since:
    // the next read is sent twice.
    bool InDoubt() const { return m_doubt && m_lastOpening == m_port.openCount(); }

    // The end of a job whose results are kept or reported.
    enum class JobCheck {
        InStep,    // every exchange after `from` answered its own request
        Slipped,   // evidence voided some of them
        Closed,    // the port closed (its failures have been logged)
    };
    // Waits for the settle time after the last exchange (the guard silence
    // instead when one is owed) and tells whether every exchange after `from`
    // stayed in step. With `full`, the check waits the whole check time of
    // the line's time-outs instead (a one-shot user action whose
    // acknowledgement could be a late echo of an earlier one).
    JobCheck EndCheck(Seq from, LinkState *link, bool full = false);
    // A sync point: waits for the settle time after the last exchange (the
    // guard silence instead when one is owed; the whole check time with
    // `full`). Afterwards every exchange so far is either in step or voided
    // by the evidence the silence brought. False when the port closed.
    bool SyncPoint(LinkState *link, bool full = false);
    // The line's clock, in milliseconds.
    long long ClockMs() const { return now(); }

    // Live values: looks at the line between passes without waiting. Bytes
    // waiting are evidence; a silence as long as the settle time is a sync
    // point. When no sync point has been seen for a second while live values
    // wait, the settle silence is owed before the next request.
    void Look(LinkState *link, bool valuesWaiting);
    enum class Standing { Void, Unconfirmed, Confirmed };
    // The standing of the results of exchanges first..last.
    Standing StandingOf(Seq first, Seq last) const;

    // Evidence seen so far (only counts up). Nothing in the program decides
    // on it; the fault tests use it to show that the evidence was seen
    // before they judge the outcome.
    uint32_t Slips() const { return m_slips; }
    // The settle time in force, in milliseconds.
    int SettleMs() const;
    // A guard silence is owed.
    bool SilenceOwed() const { return owedNow(); }

private:
    struct Owed {
        int quietMs = 0;
        int capMs = 0;
        long long sinceMs = 0;
        uint64_t opening = 0;   // the port's opening it was owed on
    };
    void owe(int quietMs, int capMs, long long sinceMs);
    bool owedNow() const;
    // A bad reply: the line is in doubt and owes the guard silence; bytes of
    // the wrong length, CRC, station or echo may be a shifted reply.
    void failed(const Io &io);
    // Waits for the part of an owed silence not passed yet; bytes meanwhile
    // start it again. Returns -1 when the link was lost.
    int settleOwed(LinkState *link);
    int dropUntilQuiet(int quietMs, int capMs, LinkState *link);
    int clearInput(LinkState *link);
    // Evidence: voids what followed the last sync point up to `upTo`. Found
    // at an exchange (before its request, behind or in its reply), it voids
    // the exchanges before it; that exchange's own reply is not used anyway.
    void evidence(Seq upTo);
    void evidence(Seq from, Seq upTo);
    // After a good reply that followed doubt: waits for the settle time after
    // it. Bytes then (dropped, the line resynchronised) mean a backlog of
    // replies to earlier requests was still coming. Returns the bytes found,
    // -1 when the link was lost.
    int afterRecovery(LinkState *link);
    // Drops until the line is silent for the check time: the line is in step after it.
    int resync(int expected, LinkState *link);
    void synced();
    long long now() const;
    // The line misbehaved (evidence or a failed exchange): for a while after,
    // any copy of the reply before, to another request, is doubted.
    void faultSeen();
    bool wary() const;

    SerialPort &m_port;
    Seq m_seq = 0;
    Seq m_sync = 0;              // exchanges up to this one are known in step
    long long m_syncMs = 0;
    long long m_lastIoMs = 0;    // end of the last exchange
    bool m_doubt = false;
    Seq m_doubtSince = 0;        // the first exchange of the doubt: a backlog after it voids from there
    std::vector<Seq> m_used;     // exchanges since the sync point whose replies were used
    uint32_t m_slips = 0;
    Owed m_owed;
    std::deque<std::pair<Seq, Seq>> m_voided;   // ranges voided by evidence, newest last
    std::array<int, 16> m_replyStartUs{};       // how long the last whole replies took to start, in microseconds
    QByteArray m_lastReply, m_lastRequest;      // the last whole reply and its request
    uint64_t m_lastOpening = 0;                 // the port's opening of the last exchange
    long long m_faultMs = 0;                    // when the line last misbehaved
    bool m_faultSeen = false;
    size_t m_replyNext = 0;
    int m_replyCount = 0;
    int m_lastExpected = 8;
    int m_lastRequestBytes = 8;
};

}  // namespace kel
