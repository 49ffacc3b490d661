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
    const LineGate::Io io = gate.Exchange(request, buf.data(), readLen, &link);
    const int64_t t1 = clock.counter();
    if (io.linkLost) {
        r.linkLost = true;
        return r;
    }
    if (io.got == readLen && io.behind == 0) {
        if (gate.Good(io, &link) < 0) r.linkLost = true;
    } else {
        gate.Bad(io, readLen);
    }
    r.got = std::clamp(io.got, 0, readLen);
    r.ms = double(t1 - t0) / double(std::max<int64_t>(clock.frequency(), 1)) * 1000.0;
    return r;
}

}  // namespace kel
