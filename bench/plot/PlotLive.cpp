// The real program (offscreen) linked to the simulated drive and its
// waveform sampler at 115200 and at 256000 bit/s (the fastest rate of the
// port's list): four 2-byte channels on the plot, an
// automatic run with the heartbeat timer running the dispatcher as it does for
// the user. A frame is the control block's function 16 request (21 bytes)
// and the raw stream of the block (depth rows of 8 bytes); the line allows at
// most rate / (10 bits x those bytes) frames a second.

#include "PlotLive.h"

#include "PlotMonitor.h"
#include "ProgramWorld.h"
#include "Records.h"

#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

using namespace kel;
using namespace kel::testkit;

namespace {

// CPU time of the whole process (the program and the simulated drive's
// thread), in seconds.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool runAt(int baudRateCode, double seconds) {
    const std::vector<RegisterRecord> lib = indexed({
        waveRecord("控制字", "REG_CTL", 2, 0x00, ""),
        waveRecord("波形控制", "ARR_WAV", 12, 0x400, "[WCMD]"),
        waveRecord("a", "REG_SEE", 2, 0x100, "[WAVE]"),
        waveRecord("b", "REG_SEE", 2, 0x101, "[WAVE]"),
        waveRecord("c", "REG_SEE", 2, 0x102, "[WAVE]"),
        waveRecord("d", "REG_SEE", 2, 0x103, "[WAVE]"),
    });
    DriveProgram<> w;
    if (!writeLib(QStringLiteral("wave.rrc"), lib) ||
        !writeSettings(oneSlaveSettings(QStringLiteral("Wave"), QStringLiteral("wave.rrc"),
                                        QStringLiteral("[实时波形]\nCH1=0\nCH2=1\nCH3=2\nCH4=3\n")))) {
        std::fprintf(stderr, "live plot: cannot write the settings\n");
        return false;
    }
    w.drive.setRecords(lib);
    w.wave = std::make_unique<drivesim::WaveSource>(w.drive, 0x400);
    QString why;
    if (!w.launch({.drive = true, .baudRateCode = baudRateCode}, &why)) {
        std::fprintf(stderr, "live plot: %s\n", qPrintable(why));
        return false;
    }
    w.app->btnLinkClick();
    if (!w.app->link.Linked) {
        std::fprintf(stderr, "live plot: not linked\n");
        return false;
    }
    MainWindow &frm = w.frm();
    PlotMonitor &plot = *w.app->plot;
    frm.rzbtnPlotClick();
    for (int n = 1; n <= 4; ++n) frm.chbPlot_Ch[size_t(n - 1)]->setChecked(true);
    const int bps = w.port.effectiveBaudRate();
    std::printf("live plot against the drive at %d bit/s, four 2-byte channels (8-byte rows), %.1f s a block size\n",
                bps, seconds);
    std::printf("%12s %10s %12s %12s %10s %12s %8s\n", "block bytes", "frames/s", "line limit/s", "of the limit",
                "frame ms", "samples/s", "CPU");
    for (const int dataLen : {1000, 2000, 4000, 5000, 20000}) {
        frm.edtPlot_DataLen->setValue(dataLen);
        const int depth = plot.PlotDepth;
        const int blockBytes = depth * 8;
        frm.btnPlot_Auto->click();
        if (!w.app->jobs.PlotRunning) {
            std::fprintf(stderr, "live plot: the run did not start (block %d)\n", dataLen);
            return false;
        }
        // Frames drawn between two frame boundaries, at least `seconds` and
        // three frames apart, the first boundary after the run settled.
        auto nextFrame = [&] {
            const int32_t at = plot.PlotTotalSamples;
            while (plot.PlotTotalSamples == at && w.app->jobs.PlotRunning)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        };
        nextFrame();
        nextFrame();
        QElapsedTimer t;
        t.start();
        const double cpuBefore = processCpuSeconds();
        const int32_t before = plot.PlotTotalSamples;
        int counted = 0;
        while ((t.elapsed() < seconds * 1000 || counted < 3) && w.app->jobs.PlotRunning) {
            nextFrame();
            ++counted;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        const double cpu = (processCpuSeconds() - cpuBefore) / s;
        const double frames = double(plot.PlotTotalSamples - before) / depth / s;
        frm.btnPlot_Auto->click();   // stops the run
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!w.app->link.Linked) {
            std::fprintf(stderr, "live plot: the link dropped (block %d)\n", dataLen);
            return false;
        }
        const double limit = bps / (10.0 * (21 + blockBytes));
        std::printf("%12d %10.2f %12.2f %11.1f%% %10.2f %12.0f %7.1f%%\n", blockBytes, frames, limit,
                    100 * frames / limit, frames > 0 ? 1000 / frames : 0.0, frames * depth, 100 * cpu);
        std::fflush(stdout);
    }
    return true;
}

}  // namespace

bool runLivePlot(double seconds) {
    for (const int code : {13, 15})   // 115200, 256000
        if (!runAt(code, seconds)) return false;
    return true;
}
