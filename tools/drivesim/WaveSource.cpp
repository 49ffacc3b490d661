/*
 * Simulates a drive's waveform sampler by installing a request handler on a DriveSim, so that a
 * function 16 write to the control register is answered with generated samples instead of a normal
 * reply. The handler captures only a weak pointer to the shared State, so once the WaveSource is
 * gone it returns false for every request. State's mutex guards the generator, the per-channel
 * counters, the frame count and the last control block, which the public accessors read or reset
 * from other threads. Each sample is sized and encoded by the static sampleBytes and encodeSample,
 * using the channel's register record.
 */
#include "WaveSource.h"

#include "DriveSim.h"
#include "LibGrids.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace drivesim {

struct WaveSource::State {
    std::mutex mu;
    uint16_t control = 0;
    Generator generator;
    // One running sample number per channel, advanced once per sample sent and kept across frames
    // until resetCounters().
    std::array<int64_t, 4> counter{};
    int frames = 0;
    QByteArray lastBlock;
};

namespace {

// The sample number modulo 64 rises 0..32 and falls back: s=40 gives p=40 and 64-40=24, and
// channel 2 adds 200 for 224.
double triangle(int channel, uint16_t, int64_t s) {
    const int64_t p = s % 64;
    return double(p < 32 ? p : 64 - p) + 100.0 * channel;
}

// Bytes past the end of b read as 0, so a short control block gives zero words instead of reading
// past it.
uint16_t be16(const QByteArray &b, int i) {
    const uint8_t hi = i < b.size() ? uint8_t(b[i]) : 0;
    const uint8_t lo = i + 1 < b.size() ? uint8_t(b[i + 1]) : 0;
    return uint16_t(hi << 8 | lo);
}

QByteArray exceptionReply(uint8_t station, uint8_t code) {
    QByteArray r;
    r.append(char(station));
    // 0x90 is function 0x10 with its high bit set, the Modbus exception form of a function 16
    // reply.
    r.append(char(0x90));
    r.append(char(code));
    return withCrc(r);
}

}  // namespace

// Scalar modes take their storage length, with negatives clamped to 0; other modes lose one
// leading underscore and must start with ARR_, so "_ARR_2SET" becomes "2SET" and gives 2.
int WaveSource::sampleBytes(const QString &watchMode, int storageLength) {
    const QString m = kel::NormalizeWatchMode(watchMode);
    if (m == u"REG_SEE" || m == u"_REG_SEE" || m == u"REG_SET" || m == u"_REG_SET" || m == u"FREG_SEE" ||
        m == u"FREG_SET")
        return storageLength > 0 ? storageLength : 0;
    QString a = m.startsWith(QLatin1Char('_')) ? m.mid(1) : m;
    if (!a.startsWith(QStringLiteral("ARR_"))) return 0;
    a = a.mid(4);
    if (a == u"SEE" || a == u"SET" || a == u"1SEE" || a == u"1SET") return 1;
    if (a == u"2SEE" || a == u"2SET") return 2;
    if (a == u"4SEE" || a == u"4SET") return 4;
    return 0;
}

QByteArray WaveSource::encodeSample(double value, const QString &watchMode, int storageLength) {
    const int size = sampleBytes(watchMode, storageLength);
    uint32_t w = 0;
    // FREG_ sends the float's bit pattern; other values are rounded and cut to 32 bits, so -1.0
    // gives 0xFFFFFFFF, while NaN and infinity leave 0.
    if (kel::NormalizeWatchMode(watchMode).startsWith(QStringLiteral("FREG_"))) {
        const float f = float(value);
        std::memcpy(&w, &f, sizeof w);
    } else if (std::isfinite(value)) {
        w = uint32_t(int64_t(std::llround(value)));
    }
    QByteArray b;
    switch (size) {
    case 1: b.append(char(w & 0xFF)); break;
    case 2:
        b.append(char((w >> 8) & 0xFF));
        b.append(char(w & 0xFF));
        break;
    // 0x12345678 goes out as 56 78 12 34.
    case 4:
        b.append(char((w >> 8) & 0xFF));
        b.append(char(w & 0xFF));
        b.append(char(w >> 24));
        b.append(char((w >> 16) & 0xFF));
        break;
    default: b = QByteArray(size, '\0'); break;
    }
    return b;
}

WaveSource::WaveSource(DriveSim &drive, uint16_t controlAddress)
    : m_drive(drive), m_state(std::make_shared<State>()) {
    m_state->control = controlAddress;
    m_state->generator = triangle;
    std::weak_ptr<State> weak = m_state;
    DriveSim *d = &drive;
    drive.setRequestHandler([weak, d](const QByteArray &req, QByteArray *reply) {
        const std::shared_ptr<State> s = weak.lock();
        // Only a request of at least 9 bytes (7 header bytes plus 2 CRC bytes) with function 0x10
        // that starts at the control register is claimed.
        if (!s || req.size() < 9 || uint8_t(req[1]) != 0x10) return false;
        if (be16(req, 2) != s->control) return false;
        const uint8_t station = uint8_t(req[0]);
        const int count = uint8_t(req[6]);
        // The byte count at offset 6 is capped by what the frame holds, so a count larger than the
        // data cannot reach into the CRC.
        const QByteArray block = req.mid(7, std::min<int>(count, int(req.size()) - 9));
        const uint16_t mask = be16(block, 0);
        // Mask is word 0, CH1..CH4 addresses are words 1..4 and depth is word 5.
        const uint16_t depth = be16(block, 10);

        // The registers the enabled channels sample.
        struct Channel { bool on = false; uint16_t address = 0; QString mode; int length = 0; };
        std::array<Channel, 4> ch;
        const auto records = d->records();
        // The first record whose low 16 address bits match gives the mode and length. A miss
        // answers exception 2 before the lock is taken, so lastBlock, counters and frames stay as
        // they were.
        for (int k = 0; k < 4; ++k) {
            if (!(mask & (1 << k))) continue;
            ch[size_t(k)].on = true;
            ch[size_t(k)].address = be16(block, 2 + 2 * k);
            bool found = false;
            for (const auto &r : records) {
                if ((r.VirtualAddress & 0xFFFF) != ch[size_t(k)].address) continue;
                ch[size_t(k)].mode = r.WatchMode;
                ch[size_t(k)].length = r.StorageLength;
                found = true;
                break;
            }
            if (!found) {
                *reply = exceptionReply(station, 2);
                return true;
            }
        }

        std::lock_guard<std::mutex> lock(s->mu);
        s->lastBlock = block;
        reply->clear();
        // Depth 0 still records the block but sends an empty reply and counts no frame.
        if (depth == 0) return true;
        // Channels interleave within a row: mask 0b0101 with depth 2 gives CH1 s0, CH3 s0, CH1 s1,
        // CH3 s1.
        for (int row = 0; row < depth; ++row) {
            for (int k = 0; k < 4; ++k) {
                const Channel &c = ch[size_t(k)];
                if (!c.on) continue;
                const double v = s->generator ? s->generator(k, c.address, s->counter[size_t(k)]) : 0.0;
                ++s->counter[size_t(k)];
                reply->append(encodeSample(v, c.mode, c.length));
            }
        }
        ++s->frames;
        return true;
    });
}

// A call already running holds its own shared_ptr to State, so State outlives that call.
WaveSource::~WaveSource() { m_drive.setRequestHandler(nullptr); }

void WaveSource::setGenerator(Generator g) {
    std::lock_guard<std::mutex> lock(m_state->mu);
    m_state->generator = std::move(g);
}

int WaveSource::frames() const {
    std::lock_guard<std::mutex> lock(m_state->mu);
    return m_state->frames;
}

QByteArray WaveSource::lastBlock() const {
    std::lock_guard<std::mutex> lock(m_state->mu);
    return m_state->lastBlock;
}

void WaveSource::resetCounters() {
    std::lock_guard<std::mutex> lock(m_state->mu);
    m_state->counter.fill(0);
}

}  // namespace drivesim
