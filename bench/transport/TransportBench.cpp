// Transactions per second against the simulated drive: our Transport over the
// device port versus libmodbus's RTU client on the same terminal, for
//   - function 03, a 2-register read (the position gain),
//   - function 06, one register (the speed reference),
//   - function 16 with 2 registers (the position gain) and with 27 (the most
//     one request carries),
// each at 115200 and 921600 bit/s, and the 03 read once more with the drive's
// replies jittering by 0..3 ms (as behind a USB serial adapter).
//
// Our writes are measured twice: as the user's one click makes a write (the
// transport's default check), and as a bulk job makes them (many writes, one
// check at the job's end); the bulk job's write call is the one marked lambda
// below. The drive paces its replies at the line rate, so the line-time limit
// (request and reply bytes at 10 bits each) is printed with each figure.
// Rounds alternate between the masters so that drift on the machine hits all
// alike.
//
// Usage: transport_bench [seconds per round, default 1] [rounds, default 3]

#include "BenchLine.h"
#include "DeviceSerialPort.h"

#include <QCoreApplication>

#include <modbus/modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace demo = drivesim::demo;

// 27 registers at a free address: the longest function 16 request (64 bytes).
constexpr uint16_t kBlockAddress = 0x0800;
constexpr int kBlockRegs = 27;

struct Tally {
    long ok = 0;
    long failed = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? ok / seconds : 0; }
};

template <typename Fn>
void runFor(double seconds, Tally &t, Fn transaction) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (transaction())
            ++t.ok;
        else
            ++t.failed;
    }
    t.seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

// The registers our side reads and writes, as the program's library holds them.
struct Records {
    kel::RegisterRecord speed, gain, block;
    QByteArray gainBytes, blockBytes;   // value bytes in wire order
    Records() {
        speed.Alias = QStringLiteral("速度给定");
        speed.WatchMode = QStringLiteral("REG_SET");
        speed.StorageLength = 2;
        speed.VirtualAddress = demo::SpeedRef;
        gain.Alias = QStringLiteral("位置增益");
        gain.WatchMode = QStringLiteral("REG_SET");
        gain.StorageLength = 4;
        gain.VirtualAddress = demo::PositionGain;
        gainBytes = QByteArray::fromHex("86A00001");   // 100000, the low register first
        block.Alias = QStringLiteral("块");
        block.WatchMode = QStringLiteral("ARR_SET");
        block.StorageLength = 2 * kBlockRegs;
        block.VirtualAddress = kBlockAddress;
        for (int i = 0; i < 2 * kBlockRegs; ++i) blockBytes.append(char(i));
    }
};

// One of our transactions on an open line: true when it succeeded.
using OurTransaction = std::function<bool(bench::BenchLine &, const Records &)>;
// One libmodbus transaction on a connected context.
using TheirTransaction = std::function<bool(modbus_t *)>;

bool roundOurs(const QString &path, int bps, double seconds, const OurTransaction &tx, Tally &t) {
    kel::DeviceSerialPort port;
    port.setPort(path);
    if (bps == 115200) {
        port.setBaudRateCode(13);
    } else {
        port.setBaudRateCode(0);   // "Custom"
        port.setCustomBaudRate(bps);
    }
    try {
        port.open();
    } catch (const kel::SerialPortError &e) {
        std::fprintf(stderr, "our port: %s\n", e.what());
        return false;
    }
    bench::BenchLine line(port, 1, 0);
    const Records recs;
    runFor(seconds, t, [&] { return tx(line, recs); });
    port.close();
    // Failed attempts have logged why; show the first few.
    for (size_t i = 0; i < line.log.lines.size() && i < 3; ++i)
        std::fprintf(stderr, "our transport: %s\n", qPrintable(line.log.lines[i].message));
    return true;
}

bool roundLibmodbus(const QString &path, int bps, double seconds, const TheirTransaction &tx, Tally &t) {
    modbus_t *ctx = modbus_new_rtu(path.toLocal8Bit().constData(), bps, 'N', 8, 1);
    if (!ctx) return false;
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        modbus_free(ctx);
        return false;
    }
    runFor(seconds, t, [&] { return tx(ctx); });
    modbus_close(ctx);
    modbus_free(ctx);
    return true;
}

struct Variant {
    const char *name;
    OurTransaction tx;
    Tally tally;
};

struct Kind {
    const char *name;
    int lineBytes;                  // request and reply
    std::vector<Variant> ours;      // each set against libmodbus
    TheirTransaction theirs;
};

int32_t quantityWritten(const Records &r, const kel::RegisterRecord &rec) {
    return &rec == &r.block ? kBlockRegs : 2;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    drivesim::DriveSim drive;
    for (int i = 0; i < kBlockRegs; ++i) drive.setReg(uint16_t(kBlockAddress + i), 0);
    QString err;
    if (!drive.start(QString(), &err)) {
        std::fprintf(stderr, "drive: %s\n", qPrintable(err));
        return 1;
    }

    // ---- our calls, as the program's jobs make them ------------------------
    const OurTransaction read03 = [](bench::BenchLine &l, const Records &r) {
        QByteArray bytes;
        return l.transport.ReadRegisterValue(r.gain, &bytes) == QLatin1String("100000");
    };
    // A write as the user's one click makes it: the default check.
    auto clickWrite = [](const kel::RegisterRecord Records::*rec, const QByteArray Records::*bytes) {
        return OurTransaction([rec, bytes](bench::BenchLine &l, const Records &r) {
            return l.transport.WriteRegisterValue(r.*rec, r.*bytes) == quantityWritten(r, r.*rec);
        });
    };
    // A write as a bulk job makes it: many writes, the job ends with one check
    // of its own (one per round here, outside the timed writes' count).
    const auto bulkWriteCall = [](kel::Transport &t, const kel::RegisterRecord &rec, const QByteArray &bytes) {
        return t.WriteRegisterValue(rec, bytes, kel::Transport::WriteCheck{kel::Transport::Check::ByJob, {}});
    };
    auto bulkWrite = [&](const kel::RegisterRecord Records::*rec, const QByteArray Records::*bytes) {
        return OurTransaction([rec, bytes, bulkWriteCall](bench::BenchLine &l, const Records &r) {
            return bulkWriteCall(l.transport, r.*rec, r.*bytes) == quantityWritten(r, r.*rec);
        });
    };
    const OurTransaction write06 = [](bench::BenchLine &l, const Records &r) {
        return l.transport.WriteSingleRegister(r.speed, 1000) == 2;
    };
    const OurTransaction bulkWrite06 = [](bench::BenchLine &l, const Records &r) {
        return l.transport.WriteSingleRegister(r.speed, 1000,
                                               kel::Transport::WriteCheck{kel::Transport::Check::ByJob, {}}) == 2;
    };

    // ---- libmodbus's calls ---------------------------------------------------
    const TheirTransaction theirRead03 = [](modbus_t *ctx) {
        uint16_t regs[2];
        return modbus_read_registers(ctx, demo::PositionGain, 2, regs) == 2 && regs[0] == 0x86A0 &&
               regs[1] == 0x0001;
    };
    const TheirTransaction theirWrite06 = [](modbus_t *ctx) {
        return modbus_write_register(ctx, demo::SpeedRef, 1000) == 1;
    };
    const TheirTransaction theirWrite16x2 = [](modbus_t *ctx) {
        const uint16_t regs[2] = {0x86A0, 0x0001};
        return modbus_write_registers(ctx, demo::PositionGain, 2, regs) == 2;
    };
    const TheirTransaction theirWrite16x27 = [](modbus_t *ctx) {
        uint16_t regs[kBlockRegs];
        for (int i = 0; i < kBlockRegs; ++i) regs[i] = uint16_t((2 * i) << 8 | (2 * i + 1));
        return modbus_write_registers(ctx, kBlockAddress, kBlockRegs, regs) == kBlockRegs;
    };

    auto kinds = [&] {
        return std::vector<Kind>{
            {"03 read, 2 registers", 8 + 9, {{"ours (Transport)", read03, {}}}, theirRead03},
            {"06 write, 1 register", 8 + 8, {{"ours, one click", write06, {}}, {"ours, bulk job", bulkWrite06, {}}},
             theirWrite06},
            {"16 write, 2 registers",
             13 + 8,
             {{"ours, one click", clickWrite(&Records::gain, &Records::gainBytes), {}},
              {"ours, bulk job", bulkWrite(&Records::gain, &Records::gainBytes), {}}},
             theirWrite16x2},
            {"16 write, 27 registers",
             9 + 2 * kBlockRegs + 8,
             {{"ours, one click", clickWrite(&Records::block, &Records::blockBytes), {}},
              {"ours, bulk job", bulkWrite(&Records::block, &Records::blockBytes), {}}},
             theirWrite16x27},
        };
    };

    auto measure = [&](Kind &k, int bps, const char *note) {
        Tally theirs;
        for (int r = 0; r < rounds; ++r) {
            for (Variant &v : k.ours)
                if (!roundOurs(drive.portName(), bps, seconds, v.tx, v.tally)) return false;
            if (!roundLibmodbus(drive.portName(), bps, seconds, k.theirs, theirs)) return false;
        }
        const double limit = bps / (k.lineBytes * 10.0);
        std::printf("%s at %d bit/s%s, %d x %.1f s each (line-time limit %.0f/s)\n", k.name, bps, note, rounds,
                    seconds, limit);
        for (const Variant &v : k.ours)
            std::printf("  %-18s %8.1f transactions/s  (%ld ok, %ld failed)  ratio to libmodbus %.3f\n", v.name,
                        v.tally.rate(), v.tally.ok, v.tally.failed,
                        theirs.rate() > 0 ? v.tally.rate() / theirs.rate() : 0.0);
        std::printf("  %-18s %8.1f transactions/s  (%ld ok, %ld failed)\n", "libmodbus client", theirs.rate(),
                    theirs.ok, theirs.failed);
        std::fflush(stdout);
        return true;
    };

    for (int bps : {115200, 921600}) {
        for (Kind &k : kinds())
            if (!measure(k, bps, "")) return 1;
    }
    // The read once more with every reply 0..3 ms late (1.5 ms on average).
    drive.setReplyJitter(3, 1);
    for (int bps : {115200, 921600}) {
        Kind read = kinds().front();
        if (!measure(read, bps, ", with 0-3 ms reply jitter")) return 1;
        std::printf("  (line-time limit with the jitter's mean of 1.5 ms: %.0f/s)\n",
                    1.0 / (read.lineBytes * 10.0 / bps + 0.0015));
    }
    drive.stop();
    return 0;
}
