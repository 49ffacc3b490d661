/*
 * The counter reads the steady clock in nanoseconds, matching the fixed frequency of 1e9; sleep
 * ignores zero and negative waits.
 */
#include "Clock.h"

#include <chrono>
#include <thread>

namespace kel {

int64_t SystemClock::counter() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SystemSleeper::sleep(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace kel
