#pragma once
// The real program against the simulated drive and its waveform sampler: a
// settings file with one slave whose library has wave channels, a link, and
// passes of the dispatcher until something has happened.

#include "MonitorWorld.h"

#include "WaveWorld.h"

namespace kel::test {

class DriveWorld : public testkit::WaveProgram {
protected:
    // The sample number s of each channel: CH1 a saw from -25, CH2 a count
    // from 1000, CH3 halves, CH4 s mod 7.
    DriveWorld()
        : WaveProgram(monitorLibrary(), [](int ch, uint16_t, int64_t s) {
              const double v[] = {double(s % 50) - 25, 1000.0 + double(s), 0.5 * double(s), double(s % 7)};
              return v[std::min(ch, 3)];
          }) {}

    void link() {
        app->btnLinkClick();
        ASSERT_EQ(app->link.Linked, 1);
    }
};

}  // namespace kel::test
