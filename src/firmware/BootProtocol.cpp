#include "BootProtocol.h"

#include "SerialPort.h"
#include "LineRules.h"

#include <algorithm>

namespace kel {
namespace {

const uint8_t *bytesOf(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

// Station, function, then the register and the count of function 03 and 16.
QByteArray stateRegisterHead(uint8_t st, uint8_t fn) {
    QByteArray f;
    f.append(char(st));
    f.append(char(fn));
    AppendBe16(f, iap::StateRegister);
    AppendBe16(f, 1);
    return f;
}

}  // namespace

QByteArray IapStateQueryFrame(uint8_t st) { return WithCrc(stateRegisterHead(st, 0x03)); }

QByteArray IapEnterFrame(uint8_t st) {
    QByteArray f = stateRegisterHead(st, 0x10);
    f.append(char(0x02));
    f.append(char(iap::LetterW));
    f.append(char(iap::LetterP));
    return WithCrc(f);
}

QByteArray IapCommandFrame(uint8_t st, uint8_t cmd, uint8_t p1, uint8_t p2) {
    QByteArray f;
    f.append(char(st));
    f.append(char(cmd));
    f.append(char(0x07));
    f.append(char(p1));
    f.append(char(p2));
    return WithCrc(f);
}

QByteArray IapRecordFrame(uint8_t st, const HexRecord &rec) {
    const int n = int(rec.Data.size());
    QByteArray f;
    f.reserve(n + 8);
    f.append(char(st));
    f.append(char(iap::FnProgram));
    f.append(char(uint8_t(n + 8)));
    AppendBe16(f, uint32_t(rec.Offset));
    f.append(char(rec.RecType & 0xFF));
    f.append(rec.Data);
    return WithCrc(f);
}

int32_t CheckIapStateReply(const QByteArray &r, int32_t *chipId, int32_t *chipRev) {
    if (r.size() != 7) return iap::BadLength;
    if (!CrcMatches(r, 5)) return iap::BadReply;
    const bool inBoot = uint8_t(r[3]) == iap::LetterW && uint8_t(r[4]) == iap::LetterP;
    *chipId = inBoot ? iap::LetterW : 0;
    *chipRev = inBoot ? iap::LetterP : 0;
    return iap::Ok;
}

int32_t CheckIapEnterReply(const QByteArray &r) {
    if (r.size() < 6) return iap::BadLength;
    const qsizetype k = r.lastIndexOf(char(0xF0));
    if (k <= 0) return iap::BadReply;
    if (k + 2 >= r.size() || uint8_t(r[k + 1]) != iap::LetterW || uint8_t(r[k + 2]) != iap::LetterP)
        return iap::ReplyFF;
    return iap::Ok;
}

int32_t CheckIapCommandReply(const QByteArray &r, uint8_t st, uint8_t cmd, int32_t *chipId, int32_t *chipRev) {
    if (r.size() != 6) return iap::BadLength;
    if (!CrcMatches(r, 4)) return iap::BadReply;
    if (uint8_t(r[0]) != st) return iap::BadReply;
    const uint8_t fn = uint8_t(r[1]);
    if (fn == cmd) {
        *chipId = uint8_t(r[2]);
        *chipRev = uint8_t(r[3]);
        return iap::Ok;
    }
    if (fn == uint8_t(cmd + 0x80)) return iap::Refused;
    if (fn == 0xFE) return iap::ReplyFE;
    if (fn == 0xFF) return iap::ReplyFF;
    return iap::BadReply;   // another function: the answer to another frame
}

int32_t CheckIapRecordReply(const QByteArray &r, uint8_t st) {
    if (r.size() != 6) return iap::BadLength;
    if (!CrcMatches(r, 4)) return iap::BadReply;
    if (uint8_t(r[0]) != st) return iap::BadReply;
    switch (uint8_t(r[1])) {
    case iap::FnProgram: return iap::Ok;
    case 0xE3: return iap::Refused;
    case 0xFD: return iap::RecordFD;
    case 0xFE: return iap::ReplyFE;
    case 0xFF: return iap::ReplyFF;
    default: return iap::BadReply;   // another function: the answer to another frame
    }
}

void BootLoaderLink::SetReadTimeouts(int totalMs) {
    SerialTimeouts t = m_port.timeouts();
    t.readInterval = 20;
    t.readTotalConstant = totalMs;
    t.readTotalMultiplier = 20;
    m_port.setTimeouts(t);
}

int32_t BootLoaderLink::exchange(const QByteArray &frame, int expected, QByteArray *reply) {
    int32_t code = iap::Ok;
    reply->clear();
    // The silence the line still owes after a reply in doubt; a port failure
    // meanwhile is met again by the write below.
    SettleOwedSilence(m_port, nullptr);
    try {
        // A late reply to an earlier frame must not be taken for this one's;
        // bytes waiting now are a reply nobody asked for (one sent twice, or
        // late): the reply before may not have been the answer to its frame.
        if (m_port.clearInput() > 0) {
            ++m_slips;
            m_inDoubt = true;
        }
        m_port.write(bytesOf(frame), int(frame.size()));
    } catch (const SerialPortError &) {
        code = iap::WriteFailed;
    }
    if (expected <= 0) return code;
    try {
        QByteArray buf(expected, '\0');
        const int got = m_port.read(reinterpret_cast<uint8_t *>(buf.data()), expected);
        buf.truncate(qBound(0, got, expected));
        *reply = buf;
    } catch (const SerialPortError &) {
        code = iap::ReadFailed;
    }
    return code;
}

int32_t BootLoaderLink::IapQuietCheck(int expected) {
    if (SilenceOwed(m_port)) {
        // The step's last reply was in doubt: its result is not Ok anyway.
        SettleOwedSilence(m_port, nullptr);
        return iap::Ok;
    }
    if (QuietAfterRecovery(m_port, expected, nullptr) == 0) return iap::Ok;
    ++m_slips;
    m_inDoubt = true;
    return iap::BadLength;
}

int32_t BootLoaderLink::settle(int32_t code, int expected) {
    if (code == iap::Ok && !m_inDoubt) return code;
    // A refusal of the right length, CRC and station is an answer to this
    // frame: the line is in step.
    const bool answered = code == iap::Refused || code == iap::RecordFD || code == iap::ReplyFE ||
                          code == iap::ReplyFF;
    if (answered) return code;
    if (code == iap::Ok) {
        if (QuietAfterRecovery(m_port, expected, nullptr) == 0) {
            m_inDoubt = false;
            return code;
        }
        code = iap::BadLength;   // more bytes came than one reply holds
    }
    m_inDoubt = true;
    OweGuardSilence(m_port, expected);
    return code;
}

int32_t BootLoaderLink::IapQueryState() {
    QByteArray r;
    int32_t code = exchange(IapStateQueryFrame(m_st), iap::StateReplyBytes, &r);
    if (code == iap::Ok) code = CheckIapStateReply(r, &IapChipId, &IapChipRev);
    // A drive running its application may refuse the query with a Modbus
    // exception: a whole answer, the line is in step.
    const bool exception = r.size() == 5 && uint8_t(r[0]) == m_st && uint8_t(r[1]) == 0x83 && CrcMatches(r, 3);
    return exception ? code : settle(code, iap::StateReplyBytes);
}

int32_t BootLoaderLink::IapEnter() {
    QByteArray r;
    int32_t code = exchange(IapEnterFrame(m_st), 8, &r);
    if (code == iap::Ok) code = CheckIapEnterReply(r);
    // Its reply carries no CRC: anything but the accepted form leaves the
    // line in doubt, a 6 (no "WP" after the 0xF0) included.
    const int32_t settled = settle(code == iap::ReplyFF ? iap::BadReply : code, 8);
    return code == iap::Ok ? settled : code;
}

int32_t BootLoaderLink::IapCommand(uint8_t cmd, uint8_t p1, uint8_t p2, bool wait) {
    QByteArray r;
    int32_t code = exchange(IapCommandFrame(m_st, cmd, p1, p2), wait ? 6 : 0, &r);
    if (!wait) return code;
    if (code == iap::Ok) code = CheckIapCommandReply(r, m_st, cmd, &IapChipId, &IapChipRev);
    return settle(code, 6);
}

int32_t BootLoaderLink::IapProgramRecords(const HexImage &image,
                                          const std::function<void(int pass, int32_t index)> &beforeRecord) {
    IapRecordIndex = 0;
    int errorsLeft = iap::RecordErrorBudget;
    int32_t result = iap::Ok;
    const int32_t count = std::min<int32_t>(image.HexRecordCount, int32_t(image.HexRecordTable.size()));
    for (int pass = 0; IapRecordIndex < count; ++pass) {
        if (beforeRecord) beforeRecord(pass, IapRecordIndex);
        QByteArray r;
        const uint32_t slipsBefore = m_slips;
        int32_t code = exchange(IapRecordFrame(m_st, image.HexRecordTable[size_t(IapRecordIndex)]), 6, &r);
        if (code == iap::Ok) code = CheckIapRecordReply(r, m_st);
        code = settle(code, 6);
        if (m_slips != slipsBefore) {
            // A reply came that no frame asked for: the acknowledgement taken
            // for the record before may have been a copy of an earlier one.
            // Records carry no proof of which one was acknowledged, so the
            // image is not known to be whole.
            m_inDoubt = true;
            result = iap::BadLength;
            break;
        }
        if (code == iap::Ok) {
            ++IapRecordIndex;
        } else if (--errorsLeft == 0) {
            result = code;
            break;
        }
    }
    return result;
}

}  // namespace kel
