// Wall time of the dispatcher's passes with the panel reading the drive: the
// program and the simulated drive in this process, the blue and red displays
// bound, the parameter list shown (its current row is refreshed too). Passes
// run back to back with the heartbeat's 5 ms between them, as the timer
// would. Prints the mean pass, the mean of the passes that read something,
// and how often a display was drawn with a new reading.
//   panel_pass_bench [seconds]

#include "ProgramWorld.h"
#include "Records.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

using namespace kel;
using namespace kel::testkit;

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;

    std::vector<RegisterRecord> lib{record({QStringLiteral("控制字"), QStringLiteral("REG_CTL"), 2, 0, 0, 0, 65535, {},
                                            {}, {}, QStringLiteral("ctl"), 0})};
    for (int k = 0; k < 4; ++k)
        lib.push_back(record({QStringLiteral("参数%1").arg(k + 1), QStringLiteral("REG_SET"), 2, 0x10 + k, 0,
                              double(k + 1), 1000, {}, {}, QStringLiteral("参数"), QStringLiteral("p%1").arg(k), 0}));
    lib = indexed(lib);
    DriveProgram<> w;
    QString why;
    if (!writeLib(QStringLiteral("p.rrc"), lib) ||
        !writeSettings(oneSlaveSettings(QStringLiteral("P"), QStringLiteral("p.rrc"),
                                        QStringLiteral("蓝数码管地址=2\n红数码管地址=3\n")))) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 1;
    }
    w.drive.setRecords(lib);
    if (!w.launch({.drive = true, .heartbeat = false}, &why)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(why));
        return 1;
    }
    w.app->btnLinkClick();
    if (!w.app->link.Linked) {
        std::fprintf(stderr, "not linked\n");
        return 1;
    }
    // First the drive's value changes on every pass, then it holds still.
    for (const bool moving : {true, false}) {
        long passes = 0, reading = 0, draws = 0;
        double total = 0, readingTotal = 0;
        int value = 1;
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < seconds * 1000) {
            if (moving) w.drive.setReg(0x10, uint16_t(++value % 1000));
            const int before = w.drive.requestCount();
            const QString shown = w.frm().ssiBlue->text();
            QElapsedTimer t;
            t.start();
            w.pass();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            ++passes;
            total += ms;
            if (w.drive.requestCount() != before) {
                ++reading;
                readingTotal += ms;
            }
            if (w.frm().ssiBlue->text() != shown) ++draws;
            w.sleeper.sleep(5);
        }
        const double s = double(wall.elapsed()) / 1000.0;
        std::printf("%s: passes %ld in %.1f s, mean %.2f ms; %ld read the drive, mean %.2f ms; blue display drawn "
                    "%.1f times a second\n",
                    moving ? "value moving" : "value steady", passes, s, total / double(passes), reading,
                    reading ? readingTotal / double(reading) : 0.0, double(draws) / s);
    }
    return 0;
}
