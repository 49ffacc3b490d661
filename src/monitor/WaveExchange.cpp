#include "WaveExchange.h"

#include "LineRules.h"

#include <algorithm>
#include <limits>

namespace kel {

WaveExchangeResult ExchangeWaveBlock(SerialPort &port, LinkState &link, const Clock &clock,
                                     const QByteArray &request, int depth, int rowBytes,
                                     std::vector<uint8_t> &buf) {
    WaveExchangeResult r;
    // The silence the line still owes after an exchange in doubt comes first.
    if (SettleOwedSilence(port, &link) < 0) {
        r.linkLost = true;
        return r;
    }
    try {
        port.clearInput();
        port.write(reinterpret_cast<const uint8_t *>(request.constData()), int(request.size()));
    } catch (const SerialPortError &) {
        if (CountCommFailure(link)) {
            r.linkLost = true;
            return r;
        }
    }
    const int64_t expected64 = int64_t(depth) * rowBytes;
    r.expected = int(std::min<int64_t>(expected64, std::numeric_limits<int32_t>::max()));
    const int readLen = int(std::clamp<int64_t>(expected64, 0, int64_t(buf.size()) - 1));
    std::fill(buf.begin(), buf.end(), uint8_t(0));
    const int64_t t0 = clock.counter();
    int got = 0;
    try {
        got = port.read(buf.data(), readLen);
    } catch (const SerialPortError &) {
        got = 0;
        if (CountCommFailure(link)) {
            r.linkLost = true;
            return r;
        }
    }
    const int64_t t1 = clock.counter();
    r.got = std::clamp(got, 0, readLen);
    r.ms = double(t1 - t0) / double(std::max<int64_t>(clock.frequency(), 1)) * 1000.0;
    return r;
}

}  // namespace kel
