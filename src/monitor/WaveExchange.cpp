#include "WaveExchange.h"

#include <algorithm>
#include <limits>

namespace kel {

WaveExchangeResult ExchangeWaveBlock(LineGate &gate, LinkState &link, const Clock &clock,
                                     const QByteArray &request, int depth, int rowBytes,
                                     std::vector<uint8_t> &buf) {
    WaveExchangeResult r;
    const int64_t expected64 = int64_t(depth) * rowBytes;
    r.expected = int(std::min<int64_t>(expected64, std::numeric_limits<int32_t>::max()));
    const int readLen = int(std::clamp<int64_t>(expected64, 0, int64_t(buf.size()) - 1));
    std::fill(buf.begin(), buf.end(), uint8_t(0));
    const int64_t t0 = clock.counter();
    LineGate::Io io = gate.Exchange(request, buf.data(), readLen, &link);
    const int64_t t1 = clock.counter();
    if (io.linkLost) {
        r.linkLost = true;
        return r;
    }
    // The stream has no frame of its own: whole is good, anything else bad.
    const LineGate::Reply read = io.got == readLen ? LineGate::Reply::Good : LineGate::Reply::Bad;
    switch (gate.Judge(io, read, LineGate::Kind::Write, false, &link)) {
    case LineGate::Verdict::Use:
    case LineGate::Verdict::Failed:
    case LineGate::Verdict::Refused:
        break;
    case LineGate::Verdict::ReadAgain:   // never for a block: each is asked for once
    case LineGate::Verdict::Slipped:
    case LineGate::Verdict::Unconfirmed:
        // Bytes behind it: the stream may be another block's, or shifted.
        r.slipped = true;
        break;
    case LineGate::Verdict::LinkLost:
        r.linkLost = true;
        return r;
    }
    r.got = std::clamp(io.got, 0, readLen);
    r.behind = io.behind;
    r.ms = double(t1 - t0) / double(std::max<int64_t>(clock.frequency(), 1)) * 1000.0;
    return r;
}

}  // namespace kel
