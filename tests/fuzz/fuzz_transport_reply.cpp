// The transport's reply checks: one transaction of each kind against a port
// that answers with any bytes (or fails), delivered in up to three reads.
// Whatever comes, the transaction ends without touching memory it does not own.

#include "FakeSerialPort.h"
#include "FuzzInput.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MemoryLog.h"
#include "Transport.h"

#include <QStringList>

using namespace kel;
using kel::fuzz::FuzzInput;

namespace {

const QStringList kModes = kel::fuzz::watchModes({"STR_SEE", "XYZ"});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const int kind = in.byte() % 5;
    RegisterRecord rec;
    rec.Index = 2;
    rec.Alias = QStringLiteral("速度");
    rec.WatchMode = kModes[in.byte() % kModes.size()];
    rec.StorageLength = int8_t(in.byte());
    rec.VirtualAddress = in.word();

    FakeSerialPort port;
    LinkState link;
    SlaveSettings slave;
    MemoryLog log;
    link.Linked = 1;
    slave.Address = in.byte();
    slave.Retry = in.byte() % 3;
    port.open();
    if (!port.isOpen()) return 0;
    // Up to three reads, each of a length chosen by the input; the last takes the rest.
    for (int i = 0; i < 3 && in.left(); ++i) {
        const int n = i < 2 ? in.byte() : int(in.left());
        if (in.byte() == 0xEE) port.replyFailure();
        else port.reply(in.bytes(size_t(n)));
    }

    LineGate gate(port);
    Transport t(gate, link, slave, log);
    switch (kind) {
    case 0: {
        QByteArray bytes;
        (void)t.ReadRegisterValue(rec, &bytes);
        break;
    }
    case 1: {
        const QByteArray value(rec.StorageLength > 0 && rec.StorageLength <= 64 ? rec.StorageLength : 2, '\x5A');
        (void)t.WriteRegisterValue(rec, value);
        break;
    }
    case 2: (void)t.WriteSingleRegister(rec, 0x1234); break;
    case 3: (void)t.WriteSingleCoil(uint16_t(rec.VirtualAddress), rec.StorageLength & 1); break;
    default: {
        uint8_t desc[16] = {};
        (void)t.ReadRegisterDescriptor(rec, desc);
        break;
    }
    }
    // Any reply as an exception frame.
    const QByteArray raw = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).left(5).leftJustified(5, '\0');
    (void)ModbusExceptionText(reinterpret_cast<const uint8_t *>(raw.constData()));
    return 0;
}
