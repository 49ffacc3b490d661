#pragma once
// One waveform block exchange on the line: the control block written, then
// the raw sample stream read at once into a receive buffer.

#include "Clock.h"
#include "LinkState.h"
#include "SerialPort.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace kel {

struct WaveExchangeResult {
    bool linkLost = false;   // a port error was the one that dropped the link: stop at once
    int expected = 0;        // depth x row bytes, capped to 32 bits
    int got = 0;             // bytes received, 0 .. the buffer's size - 1
    double ms = 0;           // time the read took
};

// Waits for the silence the line still owes after an exchange in doubt,
// drops bytes still waiting (a late stream of an earlier block, noise, which
// would shift every sample), writes `request`, clears `buf` and reads up to
// depth x rowBytes bytes into it (never past its end). Port errors count as
// communication failures.
WaveExchangeResult ExchangeWaveBlock(SerialPort &port, LinkState &link, const Clock &clock,
                                     const QByteArray &request, int depth, int rowBytes,
                                     std::vector<uint8_t> &buf);

}  // namespace kel
