#pragma once
// Wave channels and the waveform block exchange shared by the real-time plot
// and the oscilloscope: which registers can be sampled, the size of one
// sample, the 12-byte control block and the function 16 frame that carries
// it, and the decoding of one plot sample out of a raw sample row.
//
// Reply stream: the slave answers the control-block write with Depth rows of
// row-bytes each, back to back, with no header and no CRC. A row holds one
// sample of every enabled channel in the order CH1..CH4. Sample layouts:
//   1 byte : d0
//   2 bytes: d0 d1                 -> d0 * 256 + d1
//   4 bytes: d0 d1 d2 d3           -> W = d2 d3 d0 d1 (low register first,
//                                     each register high byte first)

#include "RegisterRecord.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace kel {

// Bytes of the control block on the wire.
constexpr int kWaveControlBlockBytes = 12;
// Receive and row buffers of the plot: the largest stream is 20,000 bytes.
constexpr int kWaveRecvBufferBytes = 20481;

// Sample size of a channel by its watch mode (as GetRegByNo normalises it):
// the scalar kinds REG_SEE, _REG_SEE, REG_SET, _REG_SET, FREG_SET, FREG_SEE
// take StorageLength bytes (a negative length counts as 0); ARR_SEE/SET and
// the 1-byte forms 1; the 2-byte forms 2; the 4-byte forms 4; others 0.
int SampleBytesForMode(const QString &watchMode, int32_t storageLength);
int ChannelSampleBytes(const RegisterRecord &rec);
// Bytes of one sample row: the sample sizes of the channels that are on.
int RowBytesOf(const std::array<RegisterRecord, 4> &channels, const std::array<bool, 4> &on);

// Normalised watch modes that the channel lists offer (the register's remark
// must also hold "[WAVE]").
bool IsWaveChannelMode(const QString &watchMode);
// Watch modes for which choosing the channel ticks its sign box.
bool IsSignedChannelMode(const QString &watchMode);

// Text of a channel list item: "[" + number + "] " + alias.
QString ChannelItemText(int registerNo, const QString &alias);
// The register number named by a list item: the trimmed text between the
// first "[" and the first "]". 0 when a bracket is missing, they are in the
// wrong order, or the text between them is not a number.
int ChannelItemRegisterNo(const QString &itemText);

// The control block, six 16-bit words each sent high byte first: channel
// mask (bit 0 = CH1 .. bit 3 = CH4), the low 16 bits of the four channels'
// addresses, and the samples per channel the slave is to return.
struct WaveControlBlock {
    uint16_t ChannelMask = 0;
    std::array<uint16_t, 4> ChannelAddress{};
    uint16_t Depth = 0;

    QByteArray toBytes() const;                             // 12 bytes
    static WaveControlBlock fromBytes(const QByteArray &b); // missing bytes read 0
    bool operator==(const WaveControlBlock &) const = default;
};

// How the write counts its bytes: the plot writes whole registers (byte
// count 2n), the oscilloscope the register's StorageLength (odd when odd).
enum class WaveWriteStyle { Plot, Scope };

// The function 16 frame that writes `block` to the wave control register:
// station, 0x10, address, register count n = ceil(StorageLength / 2), byte
// count, the first bytes of the block, CRC low byte first. A StorageLength
// above 12 is served with the 12 bytes the block has (n = 6); a length of 0
// or below writes no data bytes.
QByteArray BuildWaveControlWrite(uint8_t station, const RegisterRecord &controlReg, const QByteArray &block,
                                 WaveWriteStyle style);

// The 32-bit word of a 4-byte sample at row[pos] (d2 d3 d0 d1, most
// significant first). Bytes past rowLen read as 0.
uint32_t SampleWord32(const uint8_t *row, int rowLen, int pos);

// Decodes the sample of one plot channel that starts at row[pos] into the
// record's Value and ValueHex (upper-case hex digits, at most 10 characters)
// and returns the bytes the sample takes. With signedFlag, 1-, 2- and 4-byte
// integer samples are read as two's complement; singles ignore it. Sizes 0, 3
// and above 4 decode nothing (Value and ValueHex keep their contents). Bytes
// past rowLen read as 0.
int DecodePlotSample(RegisterRecord &rec, int pos, const uint8_t *row, int rowLen, bool signedFlag);

}  // namespace kel
