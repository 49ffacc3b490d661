#pragma once
// A clock whose time moves only when told, and a sleeper that advances it and
// records every sleep; and the real clock that a test can also move on.

#include "Clock.h"

#include <cstdint>
#include <vector>

namespace kel {

class FakeClock : public Clock {
public:
    int64_t now = 0;
    int64_t counter() const override { return now; }
    int64_t frequency() const override { return 1000; }  // 1 tick = 1 ms
    void advanceMs(int64_t ms) { now += ms; }
};
// The steady clock of the machine, which a test can also move on at once: the
// program on a real line needs real time for the line, but a test need not
// sit out a period of the program's own (a flash, a pause) to see its end.
class SteppableClock : public SystemClock {
public:
    int64_t counter() const override { return SystemClock::counter() + m_offsetNs; }
    void advanceMs(int64_t ms) { m_offsetNs += ms * 1000000; }

private:
    int64_t m_offsetNs = 0;
};
class FakeSleeper : public Sleeper {
public:
    explicit FakeSleeper(FakeClock *clock = nullptr) : m_clock(clock) {}
    std::vector<int> calls;
    void sleep(int ms) override {
        calls.push_back(ms);
        if (m_clock) m_clock->advanceMs(ms);
    }
private:
    FakeClock *m_clock;
};

}  // namespace kel
