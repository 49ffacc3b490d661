#pragma once
// The drive's waveform sampler, simulated on a DriveSim.
//
//     drivesim::DriveSim drive;
//     drivesim::WaveSource wave(drive, 0x0400);   // the wave control register
//     wave.setGenerator([](int ch, uint16_t addr, int64_t s) { return double(s); });
//     ... the program writes its control block and reads the samples ...
//     EXPECT_EQ(wave.frames(), 3);
//
// A function 16 write that starts at the control register carries the
// control block: six 16-bit words, high byte first (channel mask with bit 0 =
// CH1 .. bit 3 = CH4, the addresses of CH1..CH4, samples per channel). Bytes
// the write does not carry read as 0. The drive answers it not with a
// function 16 reply but with the samples: `depth` rows back to back, each
// holding one sample of every enabled channel in the order CH1..CH4, with no
// header and no CRC. A channel's sample size comes from the register that
// starts at its address: scalars (REG_/FREG_, plain or signed, and the forms
// the program normalises to them) take their storage length, arrays their
// element size (ARR_SEE/SET 1 byte), other kinds nothing. Samples go out as
// 1 byte; 2 bytes high first; 4 bytes as two registers, the low register
// first, each high byte first; other sizes as zeros. Singles (FREG_) are sent
// as their IEEE bit pattern, integers as two's complement.
//
// An enabled channel whose address no register starts at gets exception 02;
// a depth of 0 gets no answer. Other requests go to the register map.
// DriveSim's faults (short reply, no reply, ...) apply to the stream too.
// Thread-safe; the state lives as long as the drive may still call it.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace drivesim {

class DriveSim;

class WaveSource {
public:
    // Value of one sample: channel 0..3, the register's address, and the
    // channel's running sample number (from 0, counting across frames).
    using Generator = std::function<double(int channel, uint16_t address, int64_t sample)>;

    WaveSource(DriveSim &drive, uint16_t controlAddress);
    ~WaveSource();   // unhooks from the drive
    WaveSource(const WaveSource &) = delete;
    WaveSource &operator=(const WaveSource &) = delete;

    // Default: a triangle of period 64 samples between 0 and 32, plus 100 x channel.
    void setGenerator(Generator g);
    int frames() const;            // streams sent
    QByteArray lastBlock() const;  // data bytes of the last control write
    void resetCounters();          // sample numbers back to 0

    // Bytes of one sample as the drive sends it; sampleBytes() is 0 for kinds
    // that cannot be sampled.
    static int sampleBytes(const QString &watchMode, int storageLength);
    static QByteArray encodeSample(double value, const QString &watchMode, int storageLength);

private:
    struct State;
    DriveSim &m_drive;
    std::shared_ptr<State> m_state;
};

}  // namespace drivesim
