#include "BootProtocol.h"

#include "JobSteps.h"
#include "LineRules.h"
#include "SerialPort.h"

#include <algorithm>
#include <vector>

namespace kel {
namespace {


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
    SerialTimeouts t = m_gate.port().timeouts();
    t.readInterval = 20;
    t.readTotalConstant = totalMs;
    t.readTotalMultiplier = 20;
    m_gate.port().setTimeouts(t);
}

int32_t BootLoaderLink::exchange(const QByteArray &frame, int expected, QByteArray *reply) {
    expected = std::max(expected, 0);
    QByteArray buf(expected, '\0');
    m_lastExpected = expected;
    m_lastIo = m_gate.Exchange(frame, reinterpret_cast<uint8_t *>(buf.data()), expected, nullptr);
    buf.truncate(m_lastIo.got);
    *reply = buf;
    if (m_lastIo.readFailed) return iap::ReadFailed;
    if (m_lastIo.writeFailed) return iap::WriteFailed;
    return iap::Ok;
}

int32_t BootLoaderLink::IapQuietCheck() {
    switch (m_gate.EndCheck(m_stepMark, nullptr, true)) {
    case LineGate::JobCheck::InStep: return iap::Ok;
    case LineGate::JobCheck::Slipped: return iap::BadLength;   // a reply came twice or late
    case LineGate::JobCheck::Closed: return iap::ReadFailed;
    }
    return iap::BadLength;
}

int32_t BootLoaderLink::settle(int32_t code) {
    // A refusal of the right length, CRC and station is an answer to this
    // frame: the line is in step.
    const bool refused = code == iap::Refused || code == iap::RecordFD || code == iap::ReplyFE ||
                         code == iap::ReplyFF;
    const LineGate::Reply read = code == iap::Ok ? LineGate::Reply::Good
                                 : refused       ? LineGate::Reply::Refused
                                                 : LineGate::Reply::Bad;
    // Boot-loader frames are never sent again by the gate: the steps decide.
    switch (m_gate.Judge(m_lastIo, read, LineGate::Kind::Write, false, nullptr)) {
    case LineGate::Verdict::Use:
        return iap::Ok;
    case LineGate::Verdict::Failed:
    case LineGate::Verdict::Refused:
        return code;
    case LineGate::Verdict::ReadAgain:
    case LineGate::Verdict::Slipped:
    case LineGate::Verdict::Unconfirmed:
        // Bytes behind the reply, or a backlog after it: it may have
        // answered another frame.
        return iap::BadLength;
    case LineGate::Verdict::LinkLost:
        return iap::ReadFailed;
    }
    return iap::BadLength;
}

int32_t BootLoaderLink::IapQueryState() {
    m_stepMark = m_gate.Mark();
    QByteArray r;
    int32_t code = exchange(IapStateQueryFrame(m_st), iap::StateReplyBytes, &r);
    if (code == iap::Ok) code = CheckIapStateReply(r, &IapChipId, &IapChipRev);
    // A drive running its application may refuse the query with a Modbus
    // exception: a whole answer, the line is in step.
    const bool exception = r.size() == 5 && uint8_t(r[0]) == m_st && uint8_t(r[1]) == 0x83 && CrcMatches(r, 3);
    if (exception) {
        m_gate.Judge(m_lastIo, LineGate::Reply::Refused, LineGate::Kind::Write, false, nullptr);
        return code;
    }
    return settle(code);
}

int32_t BootLoaderLink::IapEnter() {
    m_stepMark = m_gate.Mark();
    QByteArray r;
    int32_t code = exchange(IapEnterFrame(m_st), 8, &r);
    if (code == iap::Ok) code = CheckIapEnterReply(r);
    // Its reply carries no CRC: anything but the accepted form leaves the
    // line in doubt, a 6 (no "WP" after the 0xF0) included.
    const int32_t settled = settle(code == iap::ReplyFF ? iap::BadReply : code);
    return code == iap::Ok ? settled : code;
}

int32_t BootLoaderLink::IapCommand(uint8_t cmd, uint8_t p1, uint8_t p2, bool wait) {
    m_stepMark = m_gate.Mark();
    QByteArray r;
    int32_t code = exchange(IapCommandFrame(m_st, cmd, p1, p2), wait ? 6 : 0, &r);
    if (!wait) return code;
    if (code == iap::Ok) code = CheckIapCommandReply(r, m_st, cmd, &IapChipId, &IapChipRev);
    return settle(code);
}

namespace {

// The address records in force at record `index`: the last extended segment
// and the last extended linear address record before it, in table order.
std::vector<int32_t> addressRecordsBefore(const std::vector<HexRecord> &table, int32_t index) {
    int32_t segment = -1, linear = -1;
    for (int32_t i = 0; i < index && i < int32_t(table.size()); ++i) {
        if (table[size_t(i)].RecType == HexExtSegmentAddress) segment = i;
        if (table[size_t(i)].RecType == HexExtLinearAddress) linear = i;
    }
    std::vector<int32_t> lead;
    for (const int32_t i : {std::min(segment, linear), std::max(segment, linear)})
        if (i >= 0) lead.push_back(i);
    return lead;
}

}  // namespace

int32_t BootLoaderLink::IapProgramRecords(const HexImage &image,
                                          const std::function<void(int pass, int32_t index)> &beforeRecord) {
    IapRecordIndex = 0;
    int errorsLeft = iap::RecordErrorBudget;
    const std::vector<HexRecord> &table = image.HexRecordTable;
    const int32_t count = std::min<int32_t>(image.HexRecordCount, int32_t(table.size()));
    if (count <= 0) return iap::Ok;
    // Acknowledgements carry no proof of which record they answer. Each
    // record is a step of the job (JobSteps.h): a sync point about once a
    // second bounds what one fault voids, and whatever voids
    // acknowledgements (bytes where none belong, a malformed reply) sends
    // the records again from the first of them, after the address records
    // in force there, so every byte lands at its address. The last
    // acknowledgement stands only when the line stays silent after it for
    // the whole check time.
    JobSteps steps(m_gate, nullptr, JobSteps::EndWith::Full, false);
    std::vector<int32_t> lead;   // address records to send before record IapRecordIndex
    for (int pass = 0;; ++pass) {
        if (beforeRecord) beforeRecord(pass, IapRecordIndex);
        const int32_t sending = lead.empty() ? IapRecordIndex : lead.front();
        steps.Begin(IapRecordIndex);
        QByteArray r;
        int32_t code = exchange(IapRecordFrame(m_st, table[size_t(sending)]), 6, &r);
        if (code == iap::Ok) code = CheckIapRecordReply(r, m_st);
        code = settle(code);
        if (code == iap::Ok) {
            if (lead.empty())
                ++IapRecordIndex;
            else
                lead.erase(lead.begin());
        }
        int next = IapRecordIndex;
        switch (steps.After(code == iap::Ok && lead.empty() && IapRecordIndex == count, &next)) {
        case JobSteps::Go::On:
            break;
        case JobSteps::Go::Done:
            return iap::Ok;
        case JobSteps::Go::Closed:
            return iap::ReadFailed;
        case JobSteps::Go::Back:
        case JobSteps::Go::GaveUp:   // not asked for: the image's budget bounds the job
            IapRecordIndex = next;
            lead = addressRecordsBefore(table, next);
            // Replies where none belong cost one error; a failed reply that
            // voided acknowledgements costs only itself, and the records
            // sent again cost nothing.
            if (code == iap::Ok) code = iap::BadLength;
            break;
        }
        // A failed reply sends the same frame again, within one budget of
        // errors for the whole image.
        if (code != iap::Ok && --errorsLeft == 0) return code;
    }
}

}  // namespace kel
