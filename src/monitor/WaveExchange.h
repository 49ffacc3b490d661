#pragma once
// One waveform block exchange on the line: the control block written, then
// the raw sample stream read at once into a receive buffer.

#include "Clock.h"
#include "LineGate.h"
#include "LinkState.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace kel {

struct WaveExchangeResult {
    bool linkLost = false;   // a port error was the one that dropped the link: stop at once
    int expected = 0;        // depth x row bytes, capped to 32 bits
    int got = 0;             // bytes received, 0 .. the buffer's size - 1
    bool slipped = false;    // bytes came behind the stream: it may be shifted, and is not to be used
    int behind = 0;          // those bytes
    double ms = 0;           // time the read took
};

// Through the line's gate: what the line owes is settled and bytes still
// waiting (a late stream of an earlier block, noise, which would shift every
// sample) are dropped, `request` is written, `buf` cleared and up to
// depth x rowBytes bytes (never past its end) read into it. A stream shorter
// than asked leaves the line in doubt; one with bytes behind it is flagged
// (slipped) and must not be drawn. Port errors count as communication
// failures.
WaveExchangeResult ExchangeWaveBlock(LineGate &gate, LinkState &link, const Clock &clock,
                                     const QByteArray &request, int depth, int rowBytes,
                                     std::vector<uint8_t> &buf);

}  // namespace kel
