/*
 * Tracks a job's steps as ranges of the gate's exchange numbers: Begin opens a range for a step,
 * After closes it and decides how the job goes on. A change in the gate's slip count sends the job
 * back to the first step whose range was voided. A sync point is taken about once per kSyncEveryMs
 * and at the last step, and after it all pending steps stand.
 */
#include "JobSteps.h"


#include <algorithm>

namespace kel {

JobSteps::JobSteps(LineGate &gate, LinkState *link, EndWith end, bool giveUp)
    : m_gate(gate), m_link(link), m_end(end), m_giveUp(giveUp), m_start(gate.Mark()), m_syncMs(gate.ClockMs()), m_slipsSeen(gate.Slips()) {}

// The range starts empty (first = Mark() + 1, last = Mark()) until After sets last, so a step that
// made no exchange can never be found voided.
void JobSteps::Begin(int step) { m_pending.push_back({step, m_gate.Mark() + 1, m_gate.Mark()}); }

bool JobSteps::firstVoided(int *step) {
    m_slipsSeen = m_gate.Slips();
    const auto voided = std::find_if(m_pending.begin(), m_pending.end(), [&](const Entry &e) {
        return e.first <= e.last && m_gate.StandingOf(e.first, e.last) == LineGate::Standing::Void;
    });
    if (voided == m_pending.end()) return false;
    *step = voided->step;
    m_pending.erase(voided, m_pending.end());
    return true;
}

JobSteps::Go JobSteps::back(int step, int *next) {
    ++m_backsTotal;
    // m_backs is reset only when pending steps come to stand; with kBacksAllowed 3, the fourth
    // going back in a row returns GaveUp.
    if (m_giveUp && ++m_backs > kBacksAllowed) return Go::GaveUp;
    *next = step;
    return Go::Back;
}

JobSteps::Go JobSteps::After(bool last, int *next) {
    if (!m_pending.empty()) m_pending.back().last = m_gate.Mark();
    int step = 0;
    // Evidence seen during the step (before a request, in or behind a reply).
    if (m_gate.Slips() != m_slipsSeen && firstVoided(&step)) return back(step, next);
    // Until a second of clock has passed since the last sync point, steps other than the last go
    // on without one.
    if (!last && m_gate.ClockMs() - m_syncMs < kSyncEveryMs) return Go::On;
    // Nothing went on the line: nothing to check.
    if (last && m_gate.Mark() == m_start) return Go::Done;
    if (!m_gate.SyncPoint(m_link, last && m_end == EndWith::Full)) return Go::Closed;
    m_syncMs = m_gate.ClockMs();
    if (m_gate.Slips() != m_slipsSeen && firstVoided(&step)) return back(step, next);
    // Silent after the last exchange: every pending step stands.
    if (!m_pending.empty()) {
        m_pending.clear();
        m_backs = 0;
    }
    return last ? Go::Done : Go::On;
}

}  // namespace kel
