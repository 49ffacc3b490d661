#include "LineGate.h"

#include "LinkState.h"
#include "SerialPort.h"

#include <algorithm>
#include <chrono>

namespace kel {
namespace {

constexpr size_t kVoidedKept = 64;          // ranges remembered; older results are long shown
constexpr long long kWaryMs = 10000;        // how long after a fault a copy of the reply before is doubted
constexpr long long kLiveSyncEveryMs = 1000;   // longest run of live values without a sync point
constexpr int kSettleMarginMs = 2;

// While it lives, the port's reads and writes are the gate's own.
struct GateScope {
    int &depth;
    explicit GateScope(int &d) : depth(d) { ++depth; }
    ~GateScope() { --depth; }
};

}  // namespace

LineGate::LineGate(SerialPort &port) : m_port(port) {}

long long LineGate::now() const { return m_port.lineClockMs(); }

int LineGate::SettleMs() const {
    const LineGuard g = GuardTimes(m_port, m_lastExpected);
    // Before any whole reply has been timed, the full check time.
    if (m_replyCount == 0) return g.afterRecoveryMs;
    // The longest time the recent sixteen replies took to start: a reply
    // still owed starts no sooner than the slowest of them did. A shifted
    // reply shows by its first byte, so the silence covers the drive's
    // start, never the line time of a long reply.
    const size_t filled = std::min<size_t>(size_t(m_replyCount), m_replyStartUs.size());
    const long long usual = *std::max_element(m_replyStartUs.begin(), m_replyStartUs.begin() + long(filled));
    // A shifted reply can end while the drive still receives the request
    // after it: that request's line time, then the drive's start.
    const long long us = 2 * usual + LineTimeUs(m_port, m_lastRequestBytes) + g.frameGapUs;
    return int(std::min<long long>((us + 999) / 1000 + kSettleMarginMs, g.afterRecoveryMs));
}

int LineGate::dropUntilQuiet(int quietMs, int capMs, LinkState *link) {
    try {
        return m_port.dropUntilQuiet(quietMs, capMs);
    } catch (const SerialPortError &) {
        return link && CountCommFailure(*link) ? -1 : 0;
    }
}

int LineGate::clearInput(LinkState *link) {
    try {
        return m_port.clearInput();
    } catch (const SerialPortError &) {
        return link && CountCommFailure(*link) ? -1 : 0;
    }
}

void LineGate::evidence(Seq upTo) { evidence(m_sync + 1, upTo); }

void LineGate::faultSeen() {
    m_faultSeen = true;
    m_faultMs = now();
}

bool LineGate::wary() const { return m_faultSeen && now() - m_faultMs < kWaryMs; }

void LineGate::owe(int quietMs, int capMs, long long sinceMs) {
    m_owed = {quietMs, capMs, sinceMs, m_port.openCount()};
}

bool LineGate::owedNow() const {
    // What was owed to an earlier opening of the port went with it.
    return m_owed.quietMs > 0 && m_owed.opening == m_port.openCount() && m_port.isOpen();
}

void LineGate::evidence(Seq from, Seq upTo) {
    ++m_slips;
    faultSeen();
    if (!m_doubt) m_doubtSince = m_seq + 1;
    m_doubt = true;
    from = std::max(from, m_sync + 1);
    // Only results that were used can be wrong: exchanges that failed gave none.
    const bool usedAny = std::any_of(m_used.begin(), m_used.end(), [&](Seq s) { return s >= from && s <= upTo; });
    if (from <= upTo && usedAny) {
        m_voided.emplace_back(from, upTo);
        if (m_voided.size() > kVoidedKept) m_voided.pop_front();
    }
}

void LineGate::synced() {
    m_sync = m_seq;
    m_syncMs = now();
    m_used.clear();   // confirmed
}

int LineGate::resync(int expected, LinkState *link) {
    const LineGuard g = GuardTimes(m_port, expected);
    const int n = dropUntilQuiet(g.afterRecoveryMs, g.capMs, link);
    if (n < 0) return -1;
    m_lastIoMs = now();
    synced();
    m_doubt = false;   // silent for the whole check time: nothing of before can still come
    return n;
}

int LineGate::settleOwed(LinkState *link) {
    if (!owedNow()) {
        m_owed = {};
        return 0;
    }
    const Owed o = m_owed;
    m_owed = {};
    const long long missing = o.quietMs - std::max(0LL, now() - o.sinceMs);
    int dropped = 0;
    if (missing > 0) {
        dropped = dropUntilQuiet(int(missing), o.capMs, link);
        if (dropped < 0) return -1;
        // Silent for the whole silence, or bytes followed by the whole of it.
        if (dropped == 0 || missing == o.quietMs) {
            m_lastIoMs = now();
            synced();
            return dropped;
        }
    } else {
        // The silence passed unwatched: what came meanwhile is still waiting.
        dropped = clearInput(link);
        if (dropped < 0) return -1;
        if (dropped == 0) {
            synced();
            return 0;
        }
    }
    // Bytes came during the silence: it counts again from the last of them.
    const int more = dropUntilQuiet(o.quietMs, o.capMs, link);
    if (more < 0) return -1;
    m_lastIoMs = now();
    synced();
    return dropped + more;
}

LineGate::Io LineGate::Exchange(const QByteArray &request, uint8_t *buf, int expected, LinkState *link) {
    GateScope scope(m_port.m_gateDepth);
    Io io;
    expected = std::max(expected, 0);
    m_lastExpected = expected > 0 ? expected : m_lastExpected;
    m_lastRequestBytes = int(request.size());
    if (m_lastOpening != m_port.openCount()) {
        // A new opening of the port: nothing of the line before it can still
        // come, and its replies are no copies of the ones before.
        m_lastOpening = m_port.openCount();
        m_lastReply.clear();
        m_lastRequest.clear();
        m_doubt = false;
    }
    if (settleOwed(link) < 0) return io.linkLost = true, io;
    // Bytes waiting now answer no request of ours: an earlier reply may have
    // been taken for the wrong request.
    const int stale = clearInput(link);
    if (stale < 0) return io.linkLost = true, io;
    if (stale > 0) {
        io.unasked = stale;
        evidence(m_seq);
        if (resync(expected, link) < 0) return io.linkLost = true, io;
    }
    // A pause before a request is not taken for a sync point: the job takes
    // its own (JobSteps.h), so evidence soon after a copy that left no trace
    // still voids it, however the machine paused in between.
    io.recovering = m_doubt;
    io.seq = ++m_seq;
    using Steady = std::chrono::steady_clock;
    const Steady::time_point start = Steady::now();
    try {
        m_port.write(reinterpret_cast<const uint8_t *>(request.constData()), int(request.size()));
    } catch (const SerialPortError &) {
        io.writeFailed = true;
        if (link && CountCommFailure(*link)) return io.linkLost = true, io;
    }
    if (expected > 0) {
        int got = 0;
        try {
            got = m_port.read(buf, expected);
        } catch (const SerialPortError &) {
            io.readFailed = true;
            got = 0;
            if (link && CountCommFailure(*link)) return io.linkLost = true, io;
        }
        io.got = std::clamp(got, 0, expected);
        if (io.got == expected) {
            // The drive's start: the exchange's time less what the request
            // and the reply take on the line.
            const long long us =
                std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - start).count() -
                LineTimeUs(m_port, int(request.size()) + expected);
            const int startUs = int(std::clamp<long long>(us, 0, 1 << 30));
            const QByteArray reply(reinterpret_cast<const char *>(buf), expected);
            // After a fault, a copy of the reply just before, to another
            // request: a drive deaf while it sent the copy never heard the
            // request it met. On a healthy line equal neighbours are just that.
            io.copy = reply == m_lastReply && request != m_lastRequest && wary();
            m_lastReply = reply;
            m_lastRequest = request;
            m_replyStartUs[m_replyNext] = startUs;
            m_replyNext = (m_replyNext + 1) % m_replyStartUs.size();
            if (m_replyCount < int(m_replyStartUs.size())) ++m_replyCount;
            // Bytes already behind a whole reply: it was not this request's.
            const int behind = clearInput(link);
            if (behind < 0) return io.linkLost = true, io;
            if (behind > 0) {
                evidence(io.seq - 1);
                const int more = resync(expected, link);
                if (more < 0) return io.linkLost = true, io;
                io.behind = behind + more;
            }
        }
    }
    m_lastIoMs = now();
    return io;
}

LineGate::Verdict LineGate::Judge(Io &io, Reply reply, Kind kind, bool readAgainSpent, LinkState *link) {
    if (io.linkLost) return Verdict::LinkLost;
    switch (reply) {
    case Reply::Refused:
        // A whole refusal answers this request: the line is as in step as before.
        return Verdict::Refused;
    case Reply::Bad:
        failed(io);
        return Verdict::Failed;
    case Reply::Good:
        break;
    }
    if (io.behind > 0) {
        // Replies behind it: the line has been resynchronised (evidence taken
        // in Exchange); this reply may be another request's.
        return kind == Kind::Write ? Verdict::Unconfirmed : Verdict::Slipped;
    }
    if ((io.recovering || io.copy) && kind == Kind::Read && !readAgainSpent) return Verdict::ReadAgain;
    m_doubt = false;
    if (io.recovering) {
        // Recovered from doubt: replies still coming behind this one (a
        // backlog of earlier requests) mean it may be one of them.
        const int backlog = afterRecovery(link);
        if (backlog < 0) return Verdict::LinkLost;
        if (backlog > 0) {
            io.behind = backlog;
            return kind == Kind::Write ? Verdict::Unconfirmed : Verdict::Slipped;
        }
    }
    if (io.seq > m_sync) m_used.push_back(io.seq);
    return Verdict::Use;
}

void LineGate::failed(const Io &io) {
    faultSeen();
    if (!m_doubt) m_doubtSince = io.seq;
    m_doubt = true;
    if (io.got > 0 && io.unasked == 0) evidence(io.seq - 1);
    const LineGuard g = GuardTimes(m_port, m_lastExpected);
    owe(g.afterFailureMs, g.capMs, now());
}

bool LineGate::SyncPoint(LinkState *link, bool full) {
    GateScope scope(m_port.m_gateDepth);
    if (!m_port.isOpen()) return false;
    if (owedNow()) {
        if (settleOwed(link) < 0) return false;
    } else if (full || m_sync != m_seq) {   // not silent since the last exchange yet
        const LineGuard g = GuardTimes(m_port, m_lastExpected);
        const int quiet = full ? g.afterRecoveryMs : SettleMs();
        const long long missing = quiet - (now() - m_lastIoMs);
        const int came = missing > 0 ? dropUntilQuiet(int(missing), g.capMs, link) : clearInput(link);
        if (came < 0) return false;
        if (came > 0) {
            evidence(m_seq);
            if (resync(m_lastExpected, link) < 0) return false;
        } else {
            synced();
        }
    }
    return m_port.isOpen();
}

LineGate::JobCheck LineGate::EndCheck(Seq from, LinkState *link, bool full) {
    if (!SyncPoint(link, full)) return JobCheck::Closed;
    return StandingOf(from + 1, m_seq) == Standing::Confirmed ? JobCheck::InStep : JobCheck::Slipped;
}

int LineGate::afterRecovery(LinkState *link) {
    GateScope scope(m_port.m_gateDepth);
    const LineGuard g = GuardTimes(m_port, m_lastExpected);
    const long long missing = SettleMs() - (now() - m_lastIoMs);
    const int came = missing > 0 ? dropUntilQuiet(int(missing), g.capMs, link) : clearInput(link);
    if (came < 0) return -1;
    if (came == 0) {
        synced();
        return 0;
    }
    // A backlog of replies to the requests sent since the doubt began.
    evidence(m_doubtSince, m_seq);
    const int more = resync(m_lastExpected, link);
    return more < 0 ? -1 : came + more;
}

void LineGate::Look(LinkState *link, bool valuesWaiting) {
    GateScope scope(m_port.m_gateDepth);
    if (!m_port.isOpen()) return;
    if (owedNow()) {
        // A silence owed that has passed by now is settled here; one still
        // running is left to the next request.
        if (now() - m_owed.sinceMs >= m_owed.quietMs) settleOwed(link);
        return;
    }
    const int came = clearInput(link);
    if (came < 0) return;
    const LineGuard g = GuardTimes(m_port, m_lastExpected);
    if (came > 0) {
        evidence(m_seq);
        owe(g.afterRecoveryMs, g.capMs, now());   // resynchronised before the next request
        return;
    }
    const int settle = SettleMs();
    if (now() - m_lastIoMs >= settle)
        synced();
    else if (valuesWaiting && now() - m_syncMs >= kLiveSyncEveryMs)
        owe(settle, g.capMs, m_lastIoMs);   // the rare silence that confirms them
}

LineGate::Standing LineGate::StandingOf(Seq first, Seq last) const {
    for (const auto &r : m_voided)
        if (r.first <= last && r.second >= first) return Standing::Void;
    return last <= m_sync ? Standing::Confirmed : Standing::Unconfirmed;
}

}  // namespace kel
