// The waveform stream: a sample stream of any bytes for any channel set-up
// is read through the block exchange and decoded row by row as the plot and
// the oscilloscope decode it, with the plot's bit mode and filter applied.

#include "Clock.h"
#include "FakeClock.h"
#include "FakeSerialPort.h"
#include "FuzzInput.h"
#include "LinkState.h"
#include "PlotMath.h"
#include "ScopeMonitor.h"
#include "WaveBlock.h"
#include "WaveExchange.h"

#include <QStringList>

#include <cstdlib>

using namespace kel;
using kel::fuzz::FuzzInput;

namespace {

const QStringList kModes = kel::fuzz::watchModes({"ARR_2SEE", "_ARR_4SET", "ARR_1SET", "REG_NSEE", "XYZ"});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    std::array<RegisterRecord, 4> channels;
    std::array<bool, 4> on{}, sign{};
    for (size_t c = 0; c < 4; ++c) {
        channels[c].WatchMode = kModes[in.byte() % kModes.size()];
        channels[c].StorageLength = int8_t(in.byte());
        on[c] = in.flag();
        sign[c] = in.flag();
    }
    const int depth = in.word() % 513;
    const int64_t mask = int64_t(uint32_t(in.int32())) << 8 | in.byte();
    const int64_t shift = int8_t(in.byte());
    const int32_t errLen = in.int32();

    const int rowBytes = RowBytesOf(channels, on);
    if (rowBytes < 0) std::abort();

    // The stream as the exchange reads it: whatever came, never past the buffer.
    FakeSerialPort port;
    LinkState link;
    FakeClock clock;
    port.open();
    if (!port.isOpen()) return 0;
    port.reply(in.rest());
    LineGate gate(port);
    std::vector<uint8_t> recv(kWaveRecvBufferBytes);
    WaveControlBlock block;
    block.Depth = uint16_t(depth);
    const WaveExchangeResult r =
        ExchangeWaveBlock(gate, link, clock, block.toBytes(), depth, rowBytes, recv);
    if (r.got < 0 || r.got > int(recv.size())) std::abort();
    if (WaveControlBlock::fromBytes(block.toBytes()) != block) std::abort();

    (void)FrameAccepted(r.got, r.expected, EffectiveTolerance(errLen, r.expected));
    (void)ScopeAcceptedRows(r.got, r.expected, depth);

    std::vector<uint8_t> row(size_t(std::max(rowBytes, 1)));
    KalmanState kalman;
    KalmanInit(kalman);
    // Each channel decodes into its own record row after row, as the monitors keep them.
    std::array<RegisterRecord, 4> plot = channels, scope = channels;
    for (int j = 0; j < depth && rowBytes > 0; ++j) {
        const int64_t offset = int64_t(j) * rowBytes;
        for (int i = 0; i < rowBytes; ++i) {
            const int64_t at = offset + i;
            row[size_t(i)] = at < int64_t(recv.size()) ? recv[size_t(at)] : 0;
        }
        int plotPos = 0, scopePos = 0;
        for (size_t c = 0; c < 4; ++c) {
            if (!on[c]) continue;
            plotPos += DecodePlotSample(plot[c], plotPos, row.data(), rowBytes, sign[c]);
            scopePos += DecodeScopeSample(scope[c], scopePos, row.data(), rowBytes);
            (void)BitModeValue(plot[c].Value, mask, shift);
            (void)ScopeBitValue(scope[c].Value, mask, shift);
            (void)RoundTo3(KalmanStep(kalman, plot[c].Value, 0.01, 0.1));
        }
        if (plotPos > rowBytes || scopePos > rowBytes) std::abort();
    }
    return 0;
}
