#include "LineGate.h"

#include "LinkState.h"
#include "SerialPort.h"

#include <algorithm>
#include <chrono>

namespace kel {
namespace {

constexpr size_t kVoidedKept = 64;          // ranges remembered; older results are long shown
constexpr long long kWaryMs = 10000;        // copies doubted whatever their timing after a fault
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
    // The reply time most replies keep to (the fourth-longest of the recent
    // sixteen): a stray slow one, the machine's jitter, does not stretch it.
    std::array<int, 16> sorted = m_replyUs;
    const size_t filled = std::min<size_t>(size_t(m_replyCount), sorted.size());
    std::sort(sorted.begin(), sorted.begin() + long(filled));
    const int usual = sorted[filled - 1 - std::min<size_t>(3, filled - 1)];
    return std::min(2 * ((usual + 999) / 1000) + g.frameGapMs + kSettleMarginMs, g.afterRecoveryMs);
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
    if (m_owed.quietMs <= 0) return 0;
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
    if (settleOwed(link) < 0) return io.linkLost = true, io;
    // Bytes waiting now answer no request of ours: an earlier reply may have
    // been taken for the wrong request.
    const int stale = clearInput(link);
    if (stale < 0) return io.linkLost = true, io;
    if (stale > 0) {
        io.unasked = stale;
        evidence(m_seq);
        if (resync(expected, link) < 0) return io.linkLost = true, io;
    } else if (now() - m_lastIoMs >= SettleMs()) {
        synced();   // silent for the settle time: in step up to here
    }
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
            const long long us =
                std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - start).count();
            const int took = int(std::min<long long>(us, 1 << 30));
            const QByteArray reply(reinterpret_cast<const char *>(buf), expected);
            // A copy of the reply just before, to another request: a drive
            // deaf while it sent the copy never heard the request it met.
            if (reply == m_lastReply && request != m_lastRequest) {
                const int gapUs = GuardTimes(m_port, expected).frameGapUs;
                // Sooner than the line can carry the request and the reply:
                // it was on its way before the request went out.
                const int carryUs = int((long long)(request.size() + expected) * gapUs * 8 / 35);
                const bool early = m_port.carriesAtLineRate() && took < carryUs;
                bool slow = false;
                if (m_replyCount >= int(m_replyUs.size())) {
                    // Later than replies take: the quarter of the recent
                    // replies that came fastest tells (slow ones, deaf spells
                    // among them, do not raise it).
                    std::array<int, 16> sorted = m_replyUs;
                    std::nth_element(sorted.begin(), sorted.begin() + 3, sorted.end());
                    slow = took > sorted[3] + gapUs;
                }
                // Only a copy told by its timing is a fault of its own: equal
                // neighbours doubted while wary must not keep the doubt alive.
                if (early || slow) faultSeen();
                io.late = early || slow || wary();
            }
            m_lastReply = reply;
            m_lastRequest = request;
            m_replyUs[m_replyNext] = took;
            m_replyNext = (m_replyNext + 1) % m_replyUs.size();
            if (m_replyCount < int(m_replyUs.size())) ++m_replyCount;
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

int LineGate::Good(const Io &io, LinkState *link) {
    m_doubt = false;
    const int behind = io.recovering ? afterRecovery(link) : 0;
    if (behind == 0 && io.seq > m_sync) m_used.push_back(io.seq);
    return behind;
}

void LineGate::Answered() {}

void LineGate::Bad(const Io &io, int expected) {
    faultSeen();
    if (!m_doubt) m_doubtSince = io.seq;
    m_doubt = true;
    // Bytes of the wrong length, CRC, station or echo may be a shifted reply.
    if (io.got > 0 && io.behind == 0 && io.unasked == 0) evidence(io.seq - 1);
    const LineGuard g = GuardTimes(m_port, expected);
    m_owed = {g.afterFailureMs, g.capMs, now()};
}

bool LineGate::EndCheck(Seq from, LinkState *link, bool full) {
    GateScope scope(m_port.m_gateDepth);
    if (!m_port.isOpen()) return false;
    if (m_owed.quietMs > 0) {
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
    return m_port.isOpen() && StandingOf(from + 1, m_seq) == Standing::Confirmed;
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
    if (m_owed.quietMs > 0) {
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
        m_owed = {g.afterRecoveryMs, g.capMs, now()};   // resynchronised before the next request
        return;
    }
    const int settle = SettleMs();
    if (now() - m_lastIoMs >= settle)
        synced();
    else if (valuesWaiting && now() - m_syncMs >= kLiveSyncEveryMs)
        m_owed = {settle, g.capMs, m_lastIoMs};   // the rare silence that confirms them
}

LineGate::Standing LineGate::StandingOf(Seq first, Seq last) const {
    for (const auto &r : m_voided)
        if (r.first <= last && r.second >= first) return Standing::Void;
    return last <= m_sync ? Standing::Confirmed : Standing::Unconfirmed;
}

}  // namespace kel
