// First the live plot against the simulated drive (PlotLive.cpp): frames per
// second of automatic runs for a few block sizes, and what the line allows.
//
// Then the real-time plot with 历史 ticked, fed the largest frames: four channels
// of 1-byte samples, 5,000 samples each, a stream of 20,000 bytes per frame,
// over a scripted port on the real window (offscreen), every frame drawn and
// painted. Prints the frame time (exchange, decoding, drawing, painting) and
// the memory the process holds at the start, when the history reaches its
// cap of points per channel, and at the end; both stay flat after the cap.
//
// Usage: plot_bench [frames, default 1000] [seconds a live block size, default 3; 0: no live run]

#include "BoundRegs.h"
#include "Clock.h"
#include "FakeSerialPort.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MemoryLog.h"
#include "MainWindow.h"
#include "PlotChart.h"
#include "PlotLive.h"
#include "LineGate.h"
#include "PlotMonitor.h"
#include "SlaveSettings.h"

#include <QApplication>
#include <QFile>
#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kel;

namespace {

// Resident memory of the process in MB.
double residentMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    if (fields.size() < 2) return 0;
    return fields[1].toDouble() * 4096.0 / 1e6;
}

RegisterRecord reg(const char *alias, const char *mode, int len, int va, const char *remark) {
    RegisterRecord r;
    r.Alias = QString::fromUtf8(alias);
    r.WatchMode = QString::fromLatin1(mode);
    r.StorageLength = len;
    r.VirtualAddress = va;
    r.Max = 65535;
    r.Remark = QString::fromUtf8(remark);
    r.Name = QStringLiteral("v%1").arg(va);
    return r;
}

struct Window {
    int from, to;   // frames [from, to)
    const char *name;
};

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(60, std::atoi(argv[1])) : 1000;
    const double liveSeconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    if (liveSeconds > 0 && !runLivePlot(liveSeconds)) return 1;

    MainWindow frm{Edition::current()};
    SystemClock clock;
    FakeSerialPort port;
    LinkState link;
    JobSlots jobs;
    SlaveSettings slave;
    BoundRegs regs;
    MemoryLog log;
    LineGate gate{port};
    PlotMonitor plot{frm, gate, link, jobs, slave, regs, log, clock};

    const std::vector<RegisterRecord> lib{
        reg("波形控制", "ARR_WAV", 12, 0x400, "[WCMD]"), reg("a", "ARR_SET", 4, 0x300, "[WAVE]"),
        reg("b", "ARR_SET", 4, 0x304, "[WAVE]"),         reg("c", "ARR_SET", 4, 0x308, "[WAVE]"),
        reg("d", "ARR_SET", 4, 0x30C, "[WAVE]"),
    };
    frm.InitTables();
    plot.wireWindow();
    TextGrid &g = *frm.sgApp_RegLib->grid();
    SetWorkLibRowCount(g, int(lib.size()));
    for (size_t i = 0; i < lib.size(); ++i) {
        RegisterRecord r = lib[i];
        r.Index = int32_t(i);
        ShowWorkLibRow(g, int(i) + 1, r);
    }
    GetRegByNo(g, 1, &regs.PlotControlReg);
    regs.PlotControlReg.WatchMode = QStringLiteral("ARR_WAV");
    plot.InitPlotSettings();
    plot.FillWaveChannelLists();
    port.open();
    link.Linked = 1;
    frm.resize(1024, 768);
    frm.show();
    frm.rzbtnPlotClick();
    for (int n = 1; n <= 4; ++n) {
        QComboBox *cb = frm.cbbPlot_Ch[size_t(n - 1)];
        cb->setCurrentIndex(n - 1);
        emit cb->activated(n - 1);
        frm.chbPlot_Ch[size_t(n - 1)]->setChecked(true);
    }
    frm.edtPlot_DataLen->setValue(20000);
    frm.chbPlot_Monitor->setChecked(true);
    frm.btnPlot_Auto->click();
    if (!jobs.PlotRunning || plot.PlotDepth != 5000) {
        std::fprintf(stderr, "the plot did not start with a depth of 5000 (%d)\n", plot.PlotDepth);
        return 1;
    }

    // One stream of 5,000 rows: four slow waves.
    QByteArray stream(20000, '\0');
    for (int i = 0; i < 5000; ++i)
        for (int c = 0; c < 4; ++c)
            stream[4 * i + c] = char(128 + std::lround(100 * std::sin(0.001 * i * (c + 1))));

    const int perChannel = PlotChart::kMaxPoints;
    const int capFrame = (perChannel + 4999) / 5000;   // the frame that fills the history
    // Windows of 40 frames: a drop of old points now and then makes the
    // containers close up their free room at the front, a slower frame.
    const Window windows[] = {{1, 41, "start"},
                              {capFrame / 2, capFrame / 2 + 40, "half-way"},
                              {capFrame, std::min(frames, capFrame + 40), "at the cap"},
                              {std::max(frames - 40, capFrame), frames, "end"}};
    std::vector<double> ms(size_t(frames), 0.0);
    std::vector<double> mb(size_t(frames), 0.0);
    std::vector<int> held(size_t(frames), 0);
    using Steady = std::chrono::steady_clock;
    for (int f = 0; f < frames; ++f) {
        port.writes.clear();
        port.reply(stream);
        const auto t0 = Steady::now();
        plot.JobPlotAcquire();
        frm.pltPlot->replot(QCustomPlot::rpImmediateRefresh);
        QCoreApplication::processEvents();
        ms[size_t(f)] = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
        mb[size_t(f)] = residentMb();
        held[size_t(f)] = plot.chart().count(0);
        if (!jobs.PlotRunning) {
            std::fprintf(stderr, "the run stopped at frame %d\n", f);
            return 1;
        }
    }

    std::printf("plot history: %d frames of 4 x 5000 samples (20000-byte stream), cap %d points per channel "
                "(reached at frame %d)\n",
                frames, perChannel, capFrame);
    std::printf("%-11s %-9s %14s %14s %12s %19s\n", "", "frames", "median ms", "mean ms", "resident MB",
                "points per channel");
    for (const Window &w : windows) {
        if (w.from >= w.to || w.to > frames) continue;
        std::vector<double> t(ms.begin() + w.from, ms.begin() + w.to);
        double sum = 0;
        for (double x : t) sum += x;
        std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
        std::printf("%-11s %4d-%-4d %14.2f %14.2f %12.1f %19d\n", w.name, w.from, w.to - 1, t[t.size() / 2],
                    sum / double(t.size()), mb[size_t(w.to - 1)], held[size_t(w.to - 1)]);
    }
    double worst = 0;
    for (int f = capFrame; f < frames; ++f) worst = std::max(worst, ms[size_t(f)]);
    double peak = 0;
    for (double m : mb) peak = std::max(peak, m);
    std::printf("after the cap: slowest frame %.2f ms; peak resident %.1f MB\n", worst, peak);
    frm.hide();
    return 0;
}
