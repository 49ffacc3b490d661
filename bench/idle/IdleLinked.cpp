// CPU share of the program linked to the simulated drive with nothing shown
// but the start-up pages and no watch ticked. The program and the drive run
// in this process, each on its own thread: the program's share is the GUI
// thread's CPU time over the wall time; the drive's thread is reported apart.
//   idle_linked_bench [seconds]

#include "DriveWorld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double cpuSeconds(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;

    kel::test::DriveWorld w;
    QString why;
    if (!w.start(&why)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(why));
        return 1;
    }
    w.app->frm->show();
    w.app->btnLinkClick();
    if (!w.app->link.Linked) {
        std::fprintf(stderr, "the program did not link to the simulated drive\n");
        return 1;
    }
    long passes = 0;
    QObject::connect(w.app->frm->tmrHeartbeat, &QTimer::timeout, [&passes] { ++passes; });

    // Settle for 3 s, then measure.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const size_t requestsAtStart = w.drive.requests().size();
    const long passesAtStart = passes;
    const double threadAtStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processAtStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    bool stillLinked = false;
    QTimer::singleShot(int(seconds * 1000), &qapp, [&] {
        stillLinked = w.app->link.Linked;
        QCoreApplication::quit();
    });
    qapp.exec();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double gui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadAtStart;
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processAtStart;
    const size_t requests = w.drive.requests().size() - requestsAtStart;

    std::printf("idle linked, offscreen, %.1f s: GUI thread CPU %.3f s, %.2f %% of a core; whole process (with the "
                "drive's thread) %.2f %%\n",
                elapsed, gui, 100.0 * gui / elapsed, 100.0 * process / elapsed);
    std::printf("    %ld passes (%.0f per s), %zu requests to the drive (%.1f per s)%s\n", passes - passesAtStart,
                double(passes - passesAtStart) / elapsed, requests, double(requests) / elapsed,
                stillLinked ? "" : ", the link was lost");
    if (!stillLinked)
        for (const QString &line : w.logTexts()) std::fprintf(stderr, "    log: %s\n", qPrintable(line));
    return stillLinked ? 0 : 1;
}
