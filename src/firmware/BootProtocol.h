#pragma once
// The drive's boot loader over the serial line: a function 03 state query
// and a function 16 enter frame (both Modbus-framed), then seven-byte
// commands (station, command, length 7, two letters, CRC) and program-record
// frames (station, 0x63, frame length, offset, type, data, CRC). Every frame
// ends with the CRC-16/MODBUS of its bytes, low byte first.
//
// Each exchange drops stale input, writes the frame once and reads the reply
// once, with the time-outs set before the step. A late reply is never taken
// for a later frame: after a reply in doubt (no reply, a short or long one,
// bad CRC, another station or an unknown function) the line owes the guard
// silence before the next frame (LineRules.h), and the first good reply after
// it must be followed by silence; bytes behind it mean the exchange slipped by
// one reply, and that reply counts as one of the wrong length. In the record
// loop each failed reply costs one error of the image's budget and the
// record goes again. Whatever voids acknowledgements (bytes where none
// belong, a malformed reply) sends the records again from the first voided
// one, after the address records in force there; the last acknowledgement
// stands only when silence follows it.
// Result codes:
//   0 accepted, 1 the port failed while writing, 2 the port failed while
//   reading, 3 the command refused (function + 0x80; 0xE3 for a record),
//   4 record reply 0xFD, 5 reply 0xFE, 6 reply 0xFF (enter: 0xF0 not followed
//   by "WP"), 7 bad CRC or station (enter: no 0xF0), 8 wrong reply length.

#include "HexReader.h"
#include "LineGate.h"

#include <QByteArray>
#include <cstdint>
#include <functional>

namespace kel {



namespace iap {
constexpr uint8_t CmdChipInfo = 0x66;   // "f", letters "CI"
constexpr uint8_t CmdUnlock = 0x61;     // "a", letters "UL"
constexpr uint8_t CmdErase = 0x62;      // "b", letters "ER"
constexpr uint8_t CmdReset = 0x69;      // "i", letters "SR"
constexpr uint8_t FnProgram = 0x63;     // program-record frame
constexpr uint8_t StateRegister = 10;   // register of the state query and the enter frame
constexpr uint8_t LetterW = 0x57, LetterP = 0x50;
constexpr int StateReplyBytes = 7;              // reply to the state query
constexpr int MaxFrame = 64;                    // bytes of a record frame at most
constexpr int MaxRecordData = MaxFrame - 8;     // 56 data bytes
constexpr int RecordErrorBudget = 10;           // failed record replies allowed for a whole image

enum Code : int32_t {
    Ok = 0,
    WriteFailed = 1,
    ReadFailed = 2,
    Refused = 3,
    RecordFD = 4,
    ReplyFE = 5,
    ReplyFF = 6,
    BadReply = 7,
    BadLength = 8,
};
}  // namespace iap

QByteArray IapStateQueryFrame(uint8_t st);
QByteArray IapEnterFrame(uint8_t st);
QByteArray IapCommandFrame(uint8_t st, uint8_t cmd, uint8_t p1, uint8_t p2);
QByteArray IapRecordFrame(uint8_t st, const HexRecord &rec);

// Reply checks. chipId/chipRev are written only where the code says so.
int32_t CheckIapStateReply(const QByteArray &reply, int32_t *chipId, int32_t *chipRev);
int32_t CheckIapEnterReply(const QByteArray &reply);
int32_t CheckIapCommandReply(const QByteArray &reply, uint8_t st, uint8_t cmd, int32_t *chipId, int32_t *chipRev);
int32_t CheckIapRecordReply(const QByteArray &reply, uint8_t st);

// The boot-loader exchanges on an open port.
class BootLoaderLink {
public:
    BootLoaderLink(LineGate &gate, uint8_t station) : m_gate(gate), m_st(station) {}
    void setStation(uint8_t station) { m_st = station; }
    uint8_t station() const { return m_st; }

    int32_t IapChipId = 0;        // bytes 2 and 3 of the last accepted command reply
    int32_t IapChipRev = 0;
    int32_t IapRecordIndex = 0;   // record being programmed

    // Read interval 20 ms, read total totalMs + 20 ms per byte; the write
    // time-outs stay as they are.
    void SetReadTimeouts(int totalMs);

    int32_t IapQueryState();
    int32_t IapEnter();
    // Without wait nothing is read and the result is 0 or 1.
    int32_t IapCommand(uint8_t cmd, uint8_t p1, uint8_t p2, bool wait);
    // Sends every record of the image in order; a failed reply sends the same
    // record again, until the error budget of the whole image is spent.
    // Acknowledgements that the line voids are earned again from the first
    // of them (the address records in force there go first). 0 only when
    // every record's acknowledgement stands and the line stayed silent after
    // the last one (the whole check time).
    // beforeRecord(pass, index) runs before each frame (progress, counters).
    int32_t IapProgramRecords(const HexImage &image, const std::function<void(int pass, int32_t index)> &beforeRecord);

    // The end of a step: every frame of the step, and its last reply, stayed
    // in step up to the whole check time after it (LineGate::EndCheck; a
    // step is a one-shot action, and the update reports its success).
    // Otherwise a reply came twice or late and may have been taken for a
    // later frame: 8 is returned.
    int32_t IapQuietCheck();

private:
    // Through the line's gate: writes the frame, reads up to `expected`
    // bytes. Returns 0, 1 (write failed) or 2 (read failed).
    int32_t exchange(const QByteArray &frame, int expected, QByteArray *reply);
    // Tells the gate how the last reply was judged and returns the code: a
    // whole reply with bytes behind it becomes 8.
    int32_t settle(int32_t code);

    LineGate &m_gate;
    uint8_t m_st;
    LineGate::Io m_lastIo;
    int m_lastExpected = 0;
    LineGate::Seq m_stepMark = 0;   // the gate's mark when the step began
};

}  // namespace kel
