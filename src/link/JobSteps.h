#pragma once
// A long job's steps through the line's gate: a refresh of every row, the
// writes of an import or a batch, the library update, the firmware records.
//
// Each step's result stands or falls with the exchanges it made. The job
// takes a sync point about once a second of work (kSyncEveryMs), so
// evidence voids at most what came since the last one; the job then goes on
// from the first step whose result was voided, never from its start, and
// drops what that step and the later ones gave. After the last step the line
// is checked once more: the job's results stand together only then.
//
// The job numbers its steps in the order it runs them (a row, a record);
// several exchanges may carry one number (the address records sent again
// before the record they lead to). A job whose results keep being voided
// without any standing gives up after kBacksAllowed goings back in a row;
// a job with a budget of its own (the firmware records) counts them itself.
//
//     JobSteps steps(gate, &link);
//     for (int i = first; i <= last;) {
//         steps.Begin(i);
//         ... the step's exchanges; keep its result as pending ...
//         int next = i + 1;
//         switch (steps.After(i == last, &next)) { ... }
//         i = next;   // Back: drop the results of next and after
//     }

#include "LineGate.h"

#include <vector>

namespace kel {

struct LinkState;

class JobSteps {
public:
    static constexpr int kBacksAllowed = 3;
    static constexpr long long kSyncEveryMs = 1000;   // the job's work between two sync points
    enum class EndWith { Settle, Full };
    JobSteps(LineGate &gate, LinkState *link, EndWith end = EndWith::Settle, bool giveUp = true);

    // Before the exchanges of step `step`.
    void Begin(int step);

    enum class Go {
        On,       // go on with the next step
        Back,     // evidence voided results: go on from *next, dropping its results and the later ones'
        Done,     // the last step was run and every step's result stands
        Closed,   // the port closed (its failures have been logged)
        GaveUp,   // results kept being voided with none standing
    };
    // After the step's exchanges. `last`: the job has no step after this
    // one, so the line is checked to its end. *next is set only for Back.
    Go After(bool last, int *next);

    // Goings back so far in this job.
    int Backs() const { return m_backsTotal; }

private:
    struct Entry {
        int step;
        LineGate::Seq first;   // the step's exchanges: first .. last (none when first > last)
        LineGate::Seq last;
    };
    // The first pending step whose exchanges were voided; erases it and the
    // entries after it.
    bool firstVoided(int *step);
    Go back(int step, int *next);

    LineGate &m_gate;
    LinkState *m_link;
    EndWith m_end;
    bool m_giveUp;
    LineGate::Seq m_start;
    long long m_syncMs;             // the line's clock at the job's start or its last sync point
    uint32_t m_slipsSeen;
    std::vector<Entry> m_pending;   // steps not yet known to stand, in the order run
    int m_backs = 0;                // goings back since a step last came to stand
    int m_backsTotal = 0;
};

}  // namespace kel
