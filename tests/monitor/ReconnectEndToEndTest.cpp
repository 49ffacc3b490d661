// The plot of the real program against the simulated drive: a block that
// stalls halfway drops the link, and connecting again reaches the drive at
// once, in both editions.

#include "PlotWorld.h"

#include "ProgramWorld.h"
#include "Text.h"

#include <QPushButton>

#include <chrono>
#include <mutex>

using namespace kel;
using namespace kel::test;

namespace {

using Steady = std::chrono::steady_clock;

// Requests heard by the drive with the time each one was answered.
struct HeardLog {
    std::mutex mu;
    std::vector<std::pair<Steady::time_point, QByteArray>> heard;
    void add(const QByteArray &request) {
        std::lock_guard<std::mutex> lock(mu);
        heard.emplace_back(Steady::now(), request);
    }
    // The first read (function 03) answered at or after t; false when none.
    bool firstReadSince(Steady::time_point t, Steady::time_point *at) {
        std::lock_guard<std::mutex> lock(mu);
        for (const auto &[when, f] : heard)
            if (when >= t && f.size() == 8 && uint8_t(f[1]) == 0x03) return *at = when, true;
        return false;
    }
};

// The drive with its waveform sampler; the program keeps its edition's
// serial time-outs, so a stall inside a stream is one.
bool launchPlot(testkit::DriveProgram<> &w, const Edition &edition, QString *why) {
    const std::vector<RegisterRecord> library = waveLibrary();
    if (!testkit::writeLib(QStringLiteral("wave.rrc"), library) ||
        !testkit::writeSettings(testkit::oneSlaveSettings(QStringLiteral("Wave"), QStringLiteral("wave.rrc"),
                                                          QStringLiteral("[实时波形]\nCH1=0\nCH2=1\nCH3=2\nCH4=3\n"))))
        return *why = QStringLiteral("cannot write the settings file or the library"), false;
    w.drive.setRecords(library);
    w.wave = std::make_unique<drivesim::WaveSource>(w.drive, 0x400);
    return w.launch({.edition = edition, .drive = true}, why);
}

}  // namespace

TEST(PlotReconnect, AStalledBlockDropsTheLinkAndConnectingAgainShakesHandsAtOnce) {
    for (const Edition &edition : {Edition::current(), Edition::edition340()}) {
        SCOPED_TRACE(edition.is340 ? "edition 3.40" : "current edition");
        HeardLog log;   // written by the drive's thread: outlives the drive
        testkit::DriveProgram<> w;
        QString why;
        ASSERT_TRUE(launchPlot(w, edition, &why)) << why.toStdString();
        w.drive.setMonitor([&](const QByteArray &request, const QByteArray &) { log.add(request); });

        w.frm().btnLink->click();
        ASSERT_EQ(w.app->link.Linked, 1);
        PlotMonitor &plot = *w.app->plot;
        w.frm().rzbtnPlotClick();
        w.frm().edtPlot_DataLen->setValue(1000);
        const int block = plot.PlotDepth * plot.PlotRowBytes;
        ASSERT_GT(block, 100);

        // Every stream stalls 60 ms halfway (longer than the read interval of
        // either edition); shorter replies go out as ever.
        w.drive.injectFault(drivesim::Fault::Gap, 1000, block / 2, 60);
        w.frm().btnPlot_Auto->click();
        ASSERT_EQ(w.app->jobs.PlotRunning, 1);
        ASSERT_TRUE(w.passUntil([&] { return w.app->link.Linked == 0; }, 10000));
        w.drive.clearFaults();

        // The block failed short and the link is down.
        EXPECT_EQ(w.app->jobs.PlotRunning, 0);
        EXPECT_EQ(w.frm().btnPlot_Auto->text(), QStringLiteral("自 动"));
        const QString full = QStringLiteral("数据= ") + padGbk(QString::number(block), 5) + QStringLiteral("bytes");
        EXPECT_NE(w.frm().stpnPlot_DataLen->caption(), full);
        EXPECT_FALSE(w.port.isOpen());
        EXPECT_EQ(w.frm().btnLink->text(), QStringLiteral("连 接"));

        // 连 接 again: the handshake reaches the drive well within a second
        // (what the failed block owed went with the port's closing).
        const Steady::time_point clicked = Steady::now();
        w.frm().btnLink->click();
        EXPECT_EQ(w.app->link.Linked, 1);
        Steady::time_point heard;
        ASSERT_TRUE(log.firstReadSince(clicked, &heard));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(heard - clicked).count();
        EXPECT_LT(ms, 1000);
        EXPECT_EQ(w.frm().btnLink->text(), QStringLiteral("断 开"));
        w.drive.setMonitor(nullptr);
    }
}
