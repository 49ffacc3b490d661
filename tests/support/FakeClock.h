#pragma once
// A clock whose time moves only when told, and a sleeper that advances it and
// records every sleep.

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
