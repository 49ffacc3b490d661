#pragma once
// Frames written by hand and a scripted port whose reads take time on a
// microsecond clock.

#include "Clock.h"
#include "FakeSerialPort.h"
#include "Transport.h"

#include <QByteArray>
#include <string>

namespace kel::testkit {

inline QByteArray hexBytes(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
inline std::string hexText(const QByteArray &b) { return b.toHex(' ').toUpper().toStdString(); }
inline QByteArray withCrc(QByteArray b) {
    const uint16_t crc = ModbusCrc16(0, int(b.size()), reinterpret_cast<const uint8_t *>(b.constData()));
    return b.append(char(crc & 0xFF)).append(char(crc >> 8));
}

// Microsecond ticks; a read can take a set time.
struct MicroClock : Clock {
    int64_t now = 0;
    int64_t counter() const override { return now; }
    int64_t frequency() const override { return 1000000; }
};

class TimedPort : public FakeSerialPort {
public:
    MicroClock *clock = nullptr;
    int64_t readMicros = 0;   // each read takes this long
    int read(uint8_t *buf, int n) override {
        if (clock) clock->now += readMicros;
        return FakeSerialPort::read(buf, n);
    }
};

}  // namespace kel::testkit
