#pragma once
// Performance counter and sleep, replaceable in tests.

#include <cstdint>
#include <vector>

namespace kel {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t counter() const = 0;     // steady ticks
    virtual int64_t frequency() const = 0;   // ticks per second
    double elapsedMs(int64_t stamp) const {  // (now - stamp) / frequency * 1000
        return double(counter() - stamp) / double(frequency()) * 1000.0;
    }
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep(int ms) = 0;
};

// Steady clock in nanoseconds and a real sleep.
class SystemClock : public Clock {
public:
    int64_t counter() const override;
    int64_t frequency() const override { return 1000000000; }
};
class SystemSleeper : public Sleeper {
public:
    void sleep(int ms) override;
};

// Test doubles: time moves only when told; the sleeper advances the clock and records.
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
