// Transactions per second of a 2-register function 03 read against the
// simulated drive: our Transport over the device port versus libmodbus's RTU
// client on the same terminal. The drive paces its replies at the line rate,
// so at 115200 bit/s both are close to the line-time limit; at 921600 bit/s
// the masters' own overhead shows. Rounds alternate between the two so that
// drift on the machine hits both alike.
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

namespace {

using Clock = std::chrono::steady_clock;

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

bool roundOurs(const QString &path, int bps, double seconds, Tally &t) {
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
    runFor(seconds, t, [&] {
        QByteArray bytes;
        return line.transport.ReadRegisterValue(line.gain, &bytes) == QLatin1String("100000");
    });
    port.close();
    // Failed attempts have logged why; show the first few.
    for (size_t i = 0; i < line.log.lines.size() && i < 3; ++i)
        std::fprintf(stderr, "our transport: %s\n", qPrintable(line.log.lines[i].message));
    return true;
}

bool roundLibmodbus(const QString &path, int bps, double seconds, Tally &t) {
    modbus_t *ctx = modbus_new_rtu(path.toLocal8Bit().constData(), bps, 'N', 8, 1);
    if (!ctx) return false;
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        modbus_free(ctx);
        return false;
    }
    runFor(seconds, t, [&] {
        uint16_t regs[2];
        return modbus_read_registers(ctx, drivesim::demo::PositionGain, 2, regs) == 2 && regs[0] == 0x86A0 &&
               regs[1] == 0x0001;
    });
    modbus_close(ctx);
    modbus_free(ctx);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    drivesim::DriveSim drive;
    QString err;
    if (!drive.start(QString(), &err)) {
        std::fprintf(stderr, "drive: %s\n", qPrintable(err));
        return 1;
    }
    for (int bps : {115200, 921600}) {
        Tally ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            if (!roundOurs(drive.portName(), bps, seconds, ours) ||
                !roundLibmodbus(drive.portName(), bps, seconds, theirs))
                return 1;
        }
        const double limit = 1.0 / ((8 + 9) * 10.0 / bps);
        std::printf("2-register 03 read at %d bit/s, %d x %.1f s each (line-time limit %.0f/s)\n", bps, rounds,
                    seconds, limit);
        std::printf("  ours (Transport):  %8.1f transactions/s  (%ld ok, %ld failed)\n", ours.rate(), ours.ok,
                    ours.failed);
        std::printf("  libmodbus client:  %8.1f transactions/s  (%ld ok, %ld failed)\n", theirs.rate(), theirs.ok,
                    theirs.failed);
        std::printf("  ratio ours/libmodbus: %.3f\n", theirs.rate() > 0 ? ours.rate() / theirs.rate() : 0.0);
        std::fflush(stdout);
    }
    drive.stop();
    return 0;
}
