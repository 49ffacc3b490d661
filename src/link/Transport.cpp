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

void appendU16(QByteArray &b, uint32_t v) {
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}

// Appends the CRC of everything before it, low byte first.
void appendCrc(QByteArray &b) {
    const uint16_t crc = ModbusCrc16(0, int(b.size()), reinterpret_cast<const uint8_t *>(b.constData()));
    b.append(char(crc & 0xFF));
    b.append(char(crc >> 8));
}

// Header of the requests that name a register address: station, function, address.
QByteArray requestHead(uint8_t station, uint8_t fn, int32_t address) {
    QByteArray b;
    b.append(char(station));
    b.append(char(fn));
    appendU16(b, uint32_t(address) & 0xFFFF);
    return b;
}

uint8_t at(const QByteArray &b, int i) { return i >= 0 && i < b.size() ? uint8_t(b[i]) : 0; }

// The CRC of the first len bytes matches the two bytes after them (low first).
bool crcGood(const QByteArray &reply, int len) {
    if (len < 1 || reply.size() < len + 2) return false;
    const uint16_t crc = ModbusCrc16(0, len, reinterpret_cast<const uint8_t *>(reply.constData()));
    return at(reply, len) == (crc & 0xFF) && at(reply, len + 1) == (crc >> 8);
}

// reply[from ..] holds the bytes of `part`.
bool repeats(const QByteArray &reply, int from, const QByteArray &part) {
    return reply.size() >= from + part.size() &&
           std::memcmp(reply.constData() + from, part.constData(), size_t(part.size())) == 0;
}

// Attempts for 03, 16 and 06: Retry + 1, none for a negative Retry.
int retryAttempts(int32_t retry) {
    if (retry < 0) return 0;
    return retry == INT32_MAX ? INT32_MAX : retry + 1;
}

}  // namespace

uint16_t ModbusCrc16(int start, int len, const uint8_t *buf) {
    if (len < 1) len = 1;
    uint16_t crc = 0xFFFF;
    for (int i = start; i < start + len; ++i) {
        crc ^= buf[i];
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 1)
                crc = uint16_t((crc >> 1) ^ 0xA001);
            else
                crc = uint16_t(crc >> 1);
        }
    }
    return crc;
}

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

Transport::Transport(SerialPort &port, LinkState &link, const SlaveSettings &slave, LogSink &log)
    : m_port(port), m_link(link), m_slave(slave), m_log(log) {}

bool Transport::ProbeRead(uint8_t station, int32_t address, int count, int attempts) {
    QByteArray request = requestHead(station, kFnRead, address);
    appendU16(request, uint32_t(count));
    appendCrc(request);
    const int expected = 2 * count + 5;
    QByteArray reply;
    return exchange(request, expected, attempts, &reply,
                    [expected](const QByteArray &r, int got) { return got == expected && crcGood(r, expected - 2); });
}

LineGuard GuardTimes(const SerialPort &port, int expected) {
    const SerialTimeouts t = port.timeouts();
    // Character time: start bit, data bits, parity bit, stop bits.
    const double stop = port.stopBits() == StopBits::One ? 1.0 : port.stopBits() == StopBits::OneAndHalf ? 1.5 : 2.0;
    const double bits = 1.0 + port.dataBits() + (port.parity() == Parity::None ? 0.0 : 1.0) + stop;
    const int bps = port.effectiveBaudRate() > 0 ? port.effectiveBaudRate() : 1200;
    // 3.5 characters of silence end an RTU frame.
    const int frameGap = int(std::ceil(3.5 * bits * 1000.0 / bps));
    const long long readTotal = std::max(0LL, t.readTotalMs(std::max(expected, 0)));
    const int interval = std::max(t.readInterval, 0);
    LineGuard g;
    g.afterFailureMs = int(std::min<long long>(std::max<long long>(2LL * interval, readTotal / 10), INT32_MAX / 4)) +
                       frameGap;
    g.afterRecoveryMs = int(std::min<long long>(std::max<long long>(2LL * interval, readTotal / 20), INT32_MAX / 4)) +
                        frameGap;
    g.capMs = int(std::min<long long>(readTotal + g.afterFailureMs, INT32_MAX / 2));
    return g;
}

int Transport::dropUntilQuiet(int quietMs, int capMs) {
    try {
        return m_port.dropUntilQuiet(quietMs, capMs);
    } catch (const SerialPortError &) {
        return CountCommFailure(m_link) ? -1 : 0;
    }
}

bool Transport::RepliesInStep() {
    const LineGuard guard = GuardTimes(m_port, 8);
    const int trailing = dropUntilQuiet(guard.afterRecoveryMs, guard.capMs);
    if (trailing == 0) return true;
    if (trailing > 0) {
        ++m_slips;
        m_inDoubt = true;
    }
    return false;
}

int Transport::attemptIo(const QByteArray &request, int expected, QByteArray *reply) {
    reply->fill('\0', std::max(expected, 0));
    // Bytes still waiting (a late answer to an earlier attempt, line noise)
    // would be taken for the start of this reply: drop them first.
    try {
        if (m_port.clearInput() > 0) {
            ++m_slips;
            m_inDoubt = true;
        }
        m_port.write(reinterpret_cast<const uint8_t *>(request.constData()), int(request.size()));
    } catch (const SerialPortError &) {
        if (CountCommFailure(m_link)) return -1;
    }
    int got = 0;
    try {
        got = m_port.read(reinterpret_cast<uint8_t *>(reply->data()), std::max(expected, 0));
    } catch (const SerialPortError &) {
        if (CountCommFailure(m_link)) return -1;
        got = 0;
    }
    return std::clamp(got, 0, std::max(expected, 0));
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
    if (got == 5 && at(reply, 0) == station && at(reply, 1) == uint8_t(fn + 0x80)) {
        uint8_t ex[5];
        for (int i = 0; i < 5; ++i) ex[i] = at(reply, i);
        const bool wellFormed = crcGood(reply, 3);
        log.LogMessage(kError, prefix + QStringLiteral("：通信出错——") + ModbusExceptionText(ex));
        return wellFormed ? ReplyVerdict::Answered : ReplyVerdict::Bad;
    }
    if (got == expected && at(reply, 0) == station && at(reply, 1) == fn) {
        if (!crcGood(reply, expected - 2)) {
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
        [&](int got) { logDataError(t.log(), prefix, got, expected); });
}

}  // namespace

QString Transport::ReadRegisterValue(const RegisterRecord &rec, QByteArray *bytes) {
    LastArrayDecimals.clear();
    if (!m_port.isOpen() || !m_link.Linked) return QString();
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
    QByteArray request = requestHead(st, kFnRead, rec.VirtualAddress);
    appendU16(request, uint32_t(n));
    appendCrc(request);
    const int expected = 2 * n + 5;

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

int32_t Transport::WriteRegisterValue(const RegisterRecord &rec, const QByteArray &bytes) {
    if (!m_port.isOpen()) return 0;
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
    QByteArray request = requestHead(st, kFnWriteMulti, rec.VirtualAddress);
    appendU16(request, uint32_t(n));
    request.append(char(2 * n));
    request.append(data);
    appendCrc(request);

    QByteArray reply;
    const QByteArray addressAndQuantity = request.mid(2, 4);
    const bool ok = registerExchange(*this, prefix, request, 8, addressAndQuantity, &reply);
    if (!ok) return 0;
    return int32_t(at(reply, 4)) * 256 + at(reply, 5);
}

int32_t Transport::WriteSingleRegister(const RegisterRecord &rec, uint16_t value) {
    if (!m_port.isOpen()) return 0;
    const QString prefix = registerPrefix(rec);
    if (!writeLengthKnown(m_log, prefix, rec)) return 0;
    if (rec.WatchMode != QLatin1String("REG_SET") && rec.WatchMode != QLatin1String("_REG_SET")) return 0;
    if (rec.StorageLength != 1 && rec.StorageLength != 2) {
        m_log.LogMessage(kError, prefix + QStringLiteral("：无法写数据！数据长度为0"));
        return 0;
    }

    const uint8_t st = m_slave.Address;
    QByteArray request = requestHead(st, kFnWriteSingle, rec.VirtualAddress);
    appendU16(request, value);
    appendCrc(request);

    QByteArray reply;
    const QByteArray addressAndValue = request.mid(2, 4);
    const bool ok = registerExchange(*this, prefix, request, 8, addressAndValue, &reply);
    return ok ? 2 : 0;
}

QString Transport::WriteSingleCoil(uint16_t coil, int32_t on) {
    if (!m_port.isOpen() || !m_link.Linked) return QString();
    QByteArray request = requestHead(m_slave.Address, kFnWriteCoil, coil);
    request.append(char(on > 0 ? 0xFF : 0x00));
    request.append('\0');
    appendCrc(request);

    QByteArray reply;
    // The echo of the whole request: station, function, coil and value.
    const bool ok = exchange(request, 8, 4, &reply, [&request](const QByteArray &r, int got) {
        return got == 8 && crcGood(r, 6) && repeats(r, 0, request.left(6));
    });
    if (!ok) return QString();
    return QStringLiteral("%1").arg(uint32_t(at(reply, 4)) * 256 + at(reply, 5), 4, 16, QLatin1Char('0')).toUpper();
}

QString Transport::ReadRegisterDescriptor(const RegisterRecord &rec, uint8_t bytes[16]) {
    if (!m_port.isOpen() || !m_link.Linked) return QString();
    QByteArray request = requestHead(m_slave.Address, kFnDescriptor, rec.VirtualAddress);
    appendU16(request, 0x000B);
    appendCrc(request);

    QByteArray reply;
    // Station, function and the byte count of 22 descriptor bytes.
    const uint8_t st = m_slave.Address;
    const bool ok = exchange(request, 27, 6, &reply, [st](const QByteArray &r, int got) {
        return got == 27 && crcGood(r, 25) && at(r, 0) == st && at(r, 1) == kFnDescriptor && at(r, 2) == 22;
    });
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
