#pragma once
// For the fault tests against the simulated drive: before a test judges what
// the program made of a fault, it shows that the fault really happened (the
// drive carried it out) and, where the program can see it, that the line's
// gate saw the evidence. A test whose fault never happened proves nothing.

#include "DriveSim.h"
#include "KelApp.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kel::testkit {

// The drive carried `fault` out at least `n` times since it counted `before`;
// waits for it as long as a busy machine may take.
inline ::testing::AssertionResult faultDone(const drivesim::DriveSim &drive, drivesim::Fault fault, int before,
                                            int n = 1, int timeoutMs = 20000) {
    if (drive.waitForFaultsDone(fault, before + n, timeoutMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the drive carried the fault out " << drive.faultsDone(fault) - before
                                         << " times, not " << n;
}

// The gate counted at least `n` pieces of evidence since `before`. When it
// has not met them yet (a copy that came after the job, or the reply it
// pushed behind), it looks at the line, as the dispatcher does between
// passes, until they have come: the drive may be slow to send them on a
// busy machine.
inline ::testing::AssertionResult gateSaw(KelApp &app, uint32_t before, uint32_t n = 1, int timeoutMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (app.gate.Slips() < before + n) {
        app.gate.Look(&app.link, false);
        if (app.gate.Slips() >= before + n || t.elapsed() > timeoutMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (app.gate.Slips() >= before + n) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the gate saw " << app.gate.Slips() - before << " pieces of evidence, not "
                                         << n;
}

}  // namespace kel::testkit
