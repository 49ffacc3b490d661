#include "Transport.h"

#include "SerialPort.h"
#include "ValueCodec.h"

#include <QLatin1String>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel {
namespace {

constexpr LogKind kError = LogKind::Error;
constexpr LogKind kDataNum = LogKind::ErrorRdDataNum;

constexpr int kReadReplyCap = 1024;        // reply buffer of function 03
constexpr int kMaxReadLength = kReadReplyCap - 5 - 1;   // 2n + 5 <= 1024 -> StorageLength <= 1018
constexpr int kMaxWriteRegisters = 27;     // 9 + 2n <= 64

constexpr uint8_t kFnRead = 0x03;
constexpr uint8_t kFnWriteCoil = 0x05;
constexpr uint8_t kFnWriteSingle = 0x06;
constexpr uint8_t kFnWriteMulti = 0x10;
constexpr uint8_t kFnDescriptor = 0x5A;

// Header of the requests that name a register address: station, function, address.
QByteArray requestHead(uint8_t station, uint8_t fn, int32_t address) {
    QByteArray b;
    b.append(char(station));
    b.append(char(fn));
    AppendBe16(b, uint32_t(address));
    return b;
}

uint8_t at(const QByteArray &b, int i) { return i >= 0 && i < b.size() ? uint8_t(b[i]) : 0; }

// reply[from ..] holds the bytes of `part`.
bool repeats(const QByteArray &reply, int from, const QByteArray &part) {
    return reply.size() >= from + part.size() &&
           std::memcmp(reply.constData() + from, part.constData(), size_t(part.size())) == 0;
}

constexpr int kExceptionBytes = 5;          // station, function + 0x80, code, CRC
constexpr int kWriteEchoBytes = 8;          // replies of 16, 06 and 05
constexpr int kDescriptorReplyBytes = 27;   // reply of 0x5A: 22 descriptor bytes
// Reply of 03 for n registers.
constexpr int readReplyBytes(int n) { return 2 * n + 5; }

// The judgement of 05 and 0x5A: the length and the CRC only. A whole
// exception reply is an answer (the attempt fails, the line stays in step).
ReplyVerdict lengthAndCrc(const QByteArray &r, int got, int expected) {
    if (got == expected && CrcMatches(r, expected - 2)) return ReplyVerdict::Good;
    if (got == kExceptionBytes && (at(r, 1) & 0x80) && CrcMatches(r, kExceptionBytes - 2)) return ReplyVerdict::Refused;
    return ReplyVerdict::Bad;
}

// Attempts for 03, 16 and 06: Retry + 1, none for a negative Retry.
int retryAttempts(int32_t retry) {
    if (retry < 0) return 0;
    return retry == INT32_MAX ? INT32_MAX : retry + 1;
}

}  // namespace

QString ModbusExceptionText(const uint8_t *reply) {
    const uint16_t crc = ModbusCrc16(0, 3, reply);
    if (reply[3] != (crc & 0xFF) || reply[4] != (crc >> 8)) return QString();
    switch (reply[2]) {
    case 1: return QStringLiteral("不合法功能代码");
    case 2: return QStringLiteral("不合法数据地址");
    case 3: return QStringLiteral("不合法数据");
    case 8: return QStringLiteral("从机CRC校验错误");
    default: return QString();
    }
}

Transport::Transport(LineGate &gate, LinkState &link, const SlaveSettings &slave, LogSink &log)
    : m_gate(gate), m_link(link), m_slave(slave), m_log(log) {}

bool Transport::ProbeRead(uint8_t station, int32_t address, int count, int attempts) {
    setWhat(QString());
    QByteArray request = requestHead(station, kFnRead, address);
    AppendBe16(request, uint32_t(count));
    AppendCrc(request);
    const int expected = readReplyBytes(count);
    QByteArray reply;
    return exchange(request, expected, attempts, &reply,
                    [expected](const QByteArray &r, int got) { return got == expected && CrcMatches(r, expected - 2); });
}

bool Transport::writeInStep(uint64_t mark, const QString &what, const WriteCheck &check) {
    if (!m_shiftedEcho) {
        switch (check.check) {
        case Check::ByJob:
            return true;   // the job's own end check confirms it with the rest
        case Check::Settle:
        case Check::Full:
            switch (m_gate.EndCheck(mark, &m_link, check.check == Check::Full)) {
            case LineGate::JobCheck::InStep: return true;
            case LineGate::JobCheck::Closed: return false;   // the port's failures have been logged
            case LineGate::JobCheck::Slipped: break;
            }
            break;
        }
    }
    if (port().isOpen())
        m_log.LogMessage(kError, check.unconfirmed.isEmpty()
                                     ? what + QStringLiteral("：应答与请求错位，写入未得到确认！")
                                     : check.unconfirmed);
    return false;
}

void Transport::unaskedBytes(int count) {
    if (!m_what.isEmpty())
        // The bytes were waiting before this request: they tell of the
        // replies before it, not of this register.
        m_log.LogMessage(kError, QStringLiteral("线路：发送“") + m_what + QStringLiteral("”的请求前收到") +
                                     QString::number(count) + QStringLiteral("个多余字节，此前的应答可能已错位！"));
}

namespace {

void logDataError(LogSink &log, const QString &prefix, int got, int expected) {
    log.LogMessage(kDataNum, prefix + QStringLiteral("：数据错误！收到数据") + QString::number(got) +
                                 QStringLiteral("/") + QString::number(expected) + QStringLiteral("个字节"));
}

// Judges one reply of 03, 16 or 06 and logs a failed attempt. `echo` is what
// the reply must repeat from byte 2 on: the byte count of a read, the address
// and quantity or value of a write. A reply that repeats something else
// answers another request.
ReplyVerdict checkRegisterReply(LogSink &log, const QString &prefix, uint8_t station, uint8_t fn,
                                const QByteArray &reply, int got, int expected, const QByteArray &echo) {
    if (got == kExceptionBytes && at(reply, 0) == station && at(reply, 1) == uint8_t(fn + 0x80)) {
        uint8_t ex[5];
        for (int i = 0; i < 5; ++i) ex[i] = at(reply, i);
        const bool wellFormed = CrcMatches(reply, 3);
        log.LogMessage(kError, prefix + QStringLiteral("：通信出错——") + ModbusExceptionText(ex));
        return wellFormed ? ReplyVerdict::Refused : ReplyVerdict::Bad;
    }
    if (got == expected && at(reply, 0) == station && at(reply, 1) == fn) {
        if (!CrcMatches(reply, expected - 2)) {
            log.LogMessage(kError, prefix + QStringLiteral("：CRC错误！"));
            return ReplyVerdict::Bad;
        }
        if (repeats(reply, 2, echo)) return ReplyVerdict::Good;
    }
    logDataError(log, prefix, got, expected);
    return ReplyVerdict::Bad;
}

// Writes need a known, positive storage length; logs why not.
bool writeLengthKnown(LogSink &log, const QString &prefix, const RegisterRecord &rec) {
    if (rec.StorageLength == 0) {
        log.LogMessage(kError, prefix + QStringLiteral("：无法读取数据！数据长度为0，请更新寄存器库。"));
        return false;
    }
    if (rec.StorageLength < 0) {
        log.LogMessage(kError, prefix + QStringLiteral("：无法写数据！数据长度") +
                                   QString::number(rec.StorageLength) + QStringLiteral("无效"));
        return false;
    }
    return true;
}

// One register transaction (03, 16 or 06) with the slave's retries: the reply
// is `expected` bytes from the request's station and function that repeat
// `echo` from byte 2 on.
bool registerExchange(Transport &t, const QString &prefix, const QByteArray &request, int expected,
                      const QByteArray &echo, QByteArray *reply) {
    const uint8_t st = at(request, 0), fn = at(request, 1);
    return t.exchange(
        request, expected, retryAttempts(t.slave().Retry), reply,
        [&](const QByteArray &r, int got) {
            return checkRegisterReply(t.log(), prefix, st, fn, r, got, expected, echo);
        },
        [&](int got) { logDataError(t.log(), prefix, got, expected); },
        fn == kFnRead ? LineGate::Kind::Read : LineGate::Kind::Write);
}

}  // namespace

QString Transport::ReadRegisterValue(const RegisterRecord &rec, QByteArray *bytes) {
    LastArrayDecimals.clear();
    if (!port().isOpen() || !m_link.Linked) return QString();
    const QString prefix = registerPrefix(rec);
    if (rec.StorageLength == 0) {
        m_log.LogMessage(kError, prefix + QStringLiteral("：无法读取数据！数据长度为0，请更新寄存器库"));
        return QString();
    }
    if (rec.StorageLength < 0) {
        m_log.LogMessage(kError, prefix + QStringLiteral("：无法读取数据！数据长度") +
                                     QString::number(rec.StorageLength) + QStringLiteral("无效"));
        return QString();
    }
    if (!isReadableKind(rec.WatchMode)) return QString();
    if (rec.StorageLength > kMaxReadLength) {
        m_log.LogMessage(kError, prefix + QStringLiteral("：无法读取数据！数据长度") +
                                     QString::number(rec.StorageLength) + QStringLiteral("超过") +
                                     QString::number(kMaxReadLength) + QStringLiteral("个字节"));
        return QString();
    }

    const uint8_t st = m_slave.Address;
    const int n = registerCount(rec);
    setWhat(prefix);
    QByteArray request = requestHead(st, kFnRead, rec.VirtualAddress);
    AppendBe16(request, uint32_t(n));
    AppendCrc(request);
    const int expected = readReplyBytes(n);

    QByteArray reply;
    const QByteArray byteCount(1, char(uint8_t(2 * n)));
    const bool ok = registerExchange(*this, prefix, request, expected, byteCount, &reply);
    if (!ok) return QString();

    const DecodedValue v =
        DecodeRegisterValue(rec, reinterpret_cast<const uint8_t *>(reply.constData()) + 3, 2 * n);
    if (v.text.isEmpty()) return QString();
    if (bytes && v.hasBytes) *bytes = v.bytes;
    if (v.isArray) LastArrayDecimals = v.decimals;
    return v.text;
}

int32_t Transport::WriteRegisterValue(const RegisterRecord &rec, const QByteArray &bytes, const WriteCheck &check) {
    if (!port().isOpen()) return 0;
    const QString prefix = registerPrefix(rec);
    if (!writeLengthKnown(m_log, prefix, rec)) return 0;
    const QString &tag = rec.WatchMode;
    if (!isBlockWritableKind(tag)) return 0;

    // A scalar is one register (1 or 2 bytes) or two (4 bytes); any other
    // length has no defined value layout and is not written.
    if (isScalarKind(tag) && rec.StorageLength != 1 && rec.StorageLength != 2 && rec.StorageLength != 4) {
        m_log.LogMessage(kError, prefix + QStringLiteral("：无法写数据！数据长度") +
                                     QString::number(rec.StorageLength) + QStringLiteral("与监控模式不符"));
        return 0;
    }
    const int n = registerCount(rec);
    if (n > kMaxWriteRegisters) {
        m_log.LogMessage(kError, prefix + QStringLiteral("：无法写数据！数据长度") +
                                     QString::number(rec.StorageLength) + QStringLiteral("超过") +
                                     QString::number(2 * kMaxWriteRegisters) + QStringLiteral("个字节"));
        return 0;
    }

    // Data field: 2n bytes. Scalars take the caller's first 2 or 4 bytes;
    // arrays their StorageLength bytes and a zero pad byte when it is odd.
    // Bytes the caller did not supply are sent as zeros.
    const int valueBytes = isScalarKind(tag) ? 2 * n : rec.StorageLength;
    QByteArray data = bytes.left(valueBytes);
    data.append(QByteArray(2 * n - int(data.size()), '\0'));

    const uint8_t st = m_slave.Address;
    setWhat(prefix);
    QByteArray request = requestHead(st, kFnWriteMulti, rec.VirtualAddress);
    AppendBe16(request, uint32_t(n));
    request.append(char(2 * n));
    request.append(data);
    AppendCrc(request);

    QByteArray reply;
    const QByteArray addressAndQuantity = request.mid(2, 4);
    const uint64_t mark = m_gate.Mark();
    const bool ok = registerExchange(*this, prefix, request, kWriteEchoBytes, addressAndQuantity, &reply);
    if (!ok || !writeInStep(mark, prefix, check)) return 0;
    return int32_t(at(reply, 4)) * 256 + at(reply, 5);
}

int32_t Transport::WriteSingleRegister(const RegisterRecord &rec, uint16_t value, const WriteCheck &check) {
    if (!port().isOpen()) return 0;
    const QString prefix = registerPrefix(rec);
    if (!writeLengthKnown(m_log, prefix, rec)) return 0;
    if (rec.WatchMode != QLatin1String("REG_SET") && rec.WatchMode != QLatin1String("_REG_SET")) return 0;
    if (rec.StorageLength != 1 && rec.StorageLength != 2) {
        m_log.LogMessage(kError, prefix + QStringLiteral("：无法写数据！数据长度为0"));
        return 0;
    }

    const uint8_t st = m_slave.Address;
    setWhat(prefix);
    QByteArray request = requestHead(st, kFnWriteSingle, rec.VirtualAddress);
    AppendBe16(request, value);
    AppendCrc(request);

    QByteArray reply;
    const QByteArray addressAndValue = request.mid(2, 4);
    const uint64_t mark = m_gate.Mark();
    const bool ok = registerExchange(*this, prefix, request, kWriteEchoBytes, addressAndValue, &reply);
    return ok && writeInStep(mark, prefix, check) ? 2 : 0;
}

QString Transport::WriteSingleCoil(uint16_t coil, int32_t on, const WriteCheck &check) {
    if (!port().isOpen() || !m_link.Linked) return QString();
    const QString what = QStringLiteral("线圈") + QString::number(coil);
    setWhat(what);
    QByteArray request = requestHead(m_slave.Address, kFnWriteCoil, coil);
    request.append(char(on > 0 ? 0xFF : 0x00));
    request.append('\0');
    AppendCrc(request);

    QByteArray reply;
    // Length and CRC only; the gate's evidence guards it against shifts.
    const uint64_t mark = m_gate.Mark();
    const bool ok = exchange(request, kWriteEchoBytes, 4, &reply, [](const QByteArray &r, int got) {
        return lengthAndCrc(r, got, kWriteEchoBytes);
    });
    if (!ok || !writeInStep(mark, what, check)) return QString();
    return QStringLiteral("%1").arg(uint32_t(at(reply, 4)) * 256 + at(reply, 5), 4, 16, QLatin1Char('0')).toUpper();
}

QString Transport::ReadRegisterDescriptor(const RegisterRecord &rec, uint8_t bytes[16]) {
    if (!port().isOpen() || !m_link.Linked) return QString();
    setWhat(registerPrefix(rec));
    QByteArray request = requestHead(m_slave.Address, kFnDescriptor, rec.VirtualAddress);
    AppendBe16(request, 0x000B);
    AppendCrc(request);

    QByteArray reply;
    // Length and CRC only: a drive may answer with another station byte. The
    // gate's evidence guards it against shifts.
    const bool ok = exchange(
        request, kDescriptorReplyBytes, 6, &reply,
        [](const QByteArray &r, int got) { return lengthAndCrc(r, got, kDescriptorReplyBytes); }, [](int) {},
        LineGate::Kind::Read);
    if (!ok) return QString();

    auto D = [&](int i) { return at(reply, 3 + i); };
    if (bytes) {
        // Minimum, default and maximum: each single's bytes least significant
        // first; the address as received.
        static constexpr int order[16] = {3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 14, 15, 16, 17};
        for (int i = 0; i < 16; ++i) bytes[i] = D(order[i]);
    }
    return QStringLiteral("%1").arg(uint32_t(D(0)) * 256 + D(1), 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace kel
