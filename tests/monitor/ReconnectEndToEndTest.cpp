// The plot of the real program against the simulated drive: a block that
// stalls halfway drops the link, and connecting again reaches the drive at
// once, owing nothing from before, in both editions.

#include "PlotWorld.h"

#include "ProgramWorld.h"
#include "Text.h"

#include <QPushButton>

using namespace kel;
using namespace kel::test;

namespace {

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
        testkit::DriveProgram<> w;
        QString why;
        ASSERT_TRUE(launchPlot(w, edition, &why)) << why.toStdString();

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

        // 连 接 again: the port opens owing no silence (what the failed
        // block owed went with the port's closing), and the handshake's read
        // is the first thing the drive hears.
        bool owedAtOpen = true;
        const auto opened =
            QObject::connect(&w.port, &SerialPort::afterOpen, [&] { owedAtOpen = w.app->gate.SilenceOwed(); });
        const int before = w.drive.requestCount();
        w.frm().btnLink->click();
        QObject::disconnect(opened);
        EXPECT_EQ(w.app->link.Linked, 1);
        EXPECT_FALSE(owedAtOpen);
        ASSERT_TRUE(w.drive.waitForRequests(before + 1, 10000));
        const QByteArray first = w.drive.requests()[size_t(before)];
        EXPECT_TRUE(first.size() == 8 && uint8_t(first[1]) == 0x03) << first.toHex(' ').toStdString();
        EXPECT_EQ(w.frm().btnLink->text(), QStringLiteral("断 开"));
    }
}
