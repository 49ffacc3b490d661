// Time spent on the failure paths of the line: a read that gets no answer,
// a handshake that gets none, and a baud search step (a failed handshake,
// its pause, the next failed handshake), with the time-outs of each edition.
// Each figure is set against the read limits the attempts must wait for in
// any case; what lies above them is the guard silence the line spends.
//
// Usage: transport_failure_bench [runs, default 3]

#include "BenchLine.h"
#include "DeviceSerialPort.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(int runs, const std::function<void()> &path) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        path();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    drivesim::DriveSim drive;
    QString err;
    if (!drive.start(QString(), &err)) {
        std::fprintf(stderr, "drive: %s\n", qPrintable(err));
        return 1;
    }
    struct Edition {
        const char *name;
        kel::SerialTimeouts timeouts;
    };
    for (const Edition &e : {Edition{"current", kel::SerialTimeouts::current()},
                             Edition{"3.40", kel::SerialTimeouts::edition340()}}) {
        kel::DeviceSerialPort port;
        port.setPort(drive.portName());
        port.setTimeouts(e.timeouts);
        port.open();
        bench::BenchLine line(port, 9, 1);   // nobody answers station 9
        kel::Transport &transport = line.transport;
        const kel::RegisterRecord &rec = line.gain;
        const int attempts = line.slave.Retry + 1;
        const double limit = double(e.timeouts.readTotalMs(9));   // a 2-register reply

        // Each path starts on a line whose owed silence has long passed.
        auto rest = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); };
        const double read = medianMs(runs, [&] {
            transport.ReadRegisterValue(rec, nullptr);
            rest();
        }) - 700;
        const double probe = medianMs(runs, [&] {
            transport.ProbeRead(9, drivesim::demo::PositionGain, 2, attempts);
            rest();
        }) - 700;
        const int pauseMs = 100;
        const double search = medianMs(runs, [&] {
            transport.ProbeRead(9, drivesim::demo::PositionGain, 2, attempts);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            transport.ProbeRead(9, drivesim::demo::PositionGain, 2, attempts);
            rest();
        }) - 700 - pauseMs;
        port.close();

        const double floor = attempts * limit;
        std::printf("%s edition: Retry 1, read limit %.0f ms per attempt\n", e.name, limit);
        std::printf("  failed 03 read:        %7.1f ms  (+%.1f %% over %.0f ms of read limits)\n", read,
                    (read / floor - 1) * 100, floor);
        std::printf("  failed handshake:      %7.1f ms  (+%.1f %%)\n", probe, (probe / floor - 1) * 100);
        std::printf("  two handshakes, %d ms apart (pause not counted): %7.1f ms  (+%.1f %%)\n", pauseMs, search,
                    (search / (2 * floor) - 1) * 100);
        std::fflush(stdout);
    }
    drive.stop();
    return 0;
}
