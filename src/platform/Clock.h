#pragma once
// Performance counter and sleep, replaceable in tests.

#include <cstdint>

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

}  // namespace kel
