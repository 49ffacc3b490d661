#pragma once
// Modbus RTU master transactions: functions 03, 16, 06, 05 and the drive's
// own 0x5A (register descriptor). One transaction at a time, blocking.

#include "LinkState.h"
#include "LogSink.h"
#include "RegisterRecord.h"
#include "SlaveSettings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace kel {

class SerialPort;

// CRC-16/MODBUS of buf[start .. start+len-1]; a length of 0 counts as 1.
uint16_t ModbusCrc16(int start, int len, const uint8_t *buf);
// Text of a 5-byte exception reply; empty when its CRC is bad or the code unknown.
QString ModbusExceptionText(const uint8_t *reply);

class Transport {
public:
    Transport(SerialPort &port, LinkState &link, const SlaveSettings &slave, LogSink &log);

    // Function 03 for the whole value of rec. On success returns the decoded
    // text and fills bytes with the raw value bytes; on failure returns an empty
    // text (the failure has been logged).
    QString ReadRegisterValue(const RegisterRecord &rec, QByteArray *bytes);
    // Function 16 with value bytes in wire order; the echoed quantity, 0 on failure.
    int32_t WriteRegisterValue(const RegisterRecord &rec, const QByteArray &bytes);
    // Function 06; 2 on success, 0 on failure.
    int32_t WriteSingleRegister(const RegisterRecord &rec, uint16_t value);
    // Function 05; "FF00" or "0000" echoed on success, empty on failure.
    QString WriteSingleCoil(uint16_t coil, int32_t on);
    // Function 0x5A; storage length as 4 hex digits on success (bytes gets the
    // 16 descriptor bytes), empty on failure.
    QString ReadRegisterDescriptor(const RegisterRecord &rec, uint8_t bytes[16]);
    // Function 03 of `count` registers at `address` (the handshake): a reply
    // counts when its length and CRC are right; station, function and byte
    // count are not judged, nothing is decoded and no line is logged.
    bool ProbeRead(uint8_t station, int32_t address, int count, int attempts);

    // The raw exchange used by the transactions and the handshake: for each of
    // `attempts` attempts, drop stale input, write the request, read up to
    // `expected` bytes into reply. `accept` judges a reply (and logs what it
    // must); port errors are counted with CountCommFailure. True on the first
    // accepted reply; false after the last attempt or when the link is lost.
    template <typename Accept>
    bool exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept);

    // Decimal list of the last array read (emptied by every read).
    QString LastArrayDecimals;

    SerialPort &port() { return m_port; }
    LinkState &link() { return m_link; }
    const SlaveSettings &slave() const { return m_slave; }
    LogSink &log() { return m_log; }

private:
    // One attempt's I/O; returns the count received, or -1 when the link is lost.
    int attemptIo(const QByteArray &request, int expected, QByteArray *reply);

    SerialPort &m_port;
    LinkState &m_link;
    const SlaveSettings &m_slave;
    LogSink &m_log;
};

template <typename Accept>
bool Transport::exchange(const QByteArray &request, int expected, int attempts, QByteArray *reply, Accept accept) {
    for (int a = 0; a < attempts; ++a) {
        int got = attemptIo(request, expected, reply);
        if (got < 0) return false;
        if (accept(*reply, got)) return true;
    }
    return false;
}

}  // namespace kel
