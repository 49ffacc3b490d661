// drivesim: a simulated servo drive on a pseudo-terminal, for trying kelGUI
// without hardware. See README.md.

#include "DriveSim.h"
#include "WaveSource.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <pthread.h>

namespace {

// Upper-case byte pairs separated by spaces, for the verbose log.
QString hex(const QByteArray &b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

}  // namespace

// Parses the options, writes the demo files and exits if asked, and otherwise configures and
// starts a DriveSim. It then sleeps until SIGINT or SIGTERM and stops the drive.
int main(int argc, char **argv) {
    // SIGINT and SIGTERM are taken by sigwait() below; block them before any
    // thread starts so that every thread inherits the mask.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("drivesim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated servo drive: a Modbus RTU slave on a pseudo-terminal."));
    parser.addHelpOption();
    QCommandLineOption linkOpt(QStringLiteral("link"), QStringLiteral("Make a stable symbolic link to the terminal."),
                               QStringLiteral("PATH"));
    QCommandLineOption libOpt(QStringLiteral("lib"), QStringLiteral("Register map from a .rrc library (default: demo map)."),
                              QStringLiteral("FILE.rrc"));
    QCommandLineOption demoOpt(QStringLiteral("write-demo-lib"), QStringLiteral("Write the demo library and exit."),
                               QStringLiteral("FILE.rrc"));
    QCommandLineOption iniOpt(QStringLiteral("write-demo-ini"),
                              QStringLiteral("Write kelGUI's settings for the demo library (port: the --link path, "
                                             "default /tmp/ttyKEL) and exit."),
                              QStringLiteral("kelGUI.ini"));
    QCommandLineOption stationOpt(QStringLiteral("station"), QStringLiteral("Modbus station address (default 1)."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption baudOpt(QStringLiteral("baud"),
                               QStringLiteral("The drive's baud rate; 0 answers at any rate (default 0)."),
                               QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption jitterOpt(QStringLiteral("jitter"),
                                 QStringLiteral("Start every reply a random 0..MS ms late, as behind a USB serial "
                                                "adapter (default 0: off)."),
                                 QStringLiteral("MS"), QStringLiteral("0"));
    QCommandLineOption seedOpt(QStringLiteral("jitter-seed"),
                               QStringLiteral("Seed of the jitter's delays, for a sequence that repeats run to run."),
                               QStringLiteral("N"));
    QCommandLineOption verboseOpt(QStringLiteral("verbose"), QStringLiteral("Log every request and reply in hex."));
    parser.addOptions({linkOpt, libOpt, demoOpt, iniOpt, stationOpt, baudOpt, jitterOpt, seedOpt, verboseOpt});
    parser.process(app);

    // Both demo options may be given together: the library is written first, then the settings
    // file.
    if (parser.isSet(demoOpt)) {
        QString err;
        if (!drivesim::DriveSim::writeDemoLibrary(parser.value(demoOpt), &err)) {
            std::fprintf(stderr, "drivesim: %s\n", qPrintable(err));
            return 1;
        }
        std::printf("%s\n", qPrintable(parser.value(demoOpt)));
        // Without --write-demo-ini the program exits here; otherwise it falls through to write the
        // settings too.
        if (!parser.isSet(iniOpt)) return 0;
    }
    if (parser.isSet(iniOpt)) {
        const QString port = parser.isSet(linkOpt) ? parser.value(linkOpt) : QStringLiteral("/tmp/ttyKEL");
        QString err;
        if (!drivesim::DriveSim::writeDemoSettings(parser.value(iniOpt), port, &err)) {
            std::fprintf(stderr, "drivesim: %s\n", qPrintable(err));
            return 1;
        }
        std::printf("%s (port %s)\n", qPrintable(parser.value(iniOpt)), qPrintable(port));
        return 0;
    }

    // Bad arguments exit with 2, while file or start failures exit with 1.
    bool ok1 = false, ok2 = false;
    const int station = parser.value(stationOpt).toInt(&ok1);
    const int baud = parser.value(baudOpt).toInt(&ok2);
    // Station must be 1..255, and any baud of 0 or more passes, with 0 meaning any rate.
    if (!ok1 || station < 1 || station > 255 || !ok2 || baud < 0) {
        std::fprintf(stderr, "drivesim: --station must be 1..255 and --baud 0 or a rate\n");
        return 2;
    }
    // ok4 starts true so that an absent --jitter-seed passes the check; the seed 0 is then never
    // used.
    bool ok3 = false, ok4 = true;
    const int jitter = parser.value(jitterOpt).toInt(&ok3);
    const uint seed = parser.isSet(seedOpt) ? parser.value(seedOpt).toUInt(&ok4) : 0;
    if (!ok3 || jitter < 0 || !ok4) {
        std::fprintf(stderr, "drivesim: --jitter must be 0 or more ms and --jitter-seed a number\n");
        return 2;
    }

    drivesim::DriveSim drive;
    if (parser.isSet(libOpt)) {
        QString err;
        if (!drive.loadLibrary(parser.value(libOpt), &err)) {
            std::fprintf(stderr, "drivesim: %s\n", qPrintable(err));
            return 1;
        }
    }
    drive.setStation(station);
    drive.setBaudRate(baud);
    // Only an explicit seed is passed, so runs repeat their delays only when --jitter-seed is
    // given.
    if (parser.isSet(seedOpt))
        drive.setReplyJitter(jitter, seed);
    else
        drive.setReplyJitter(jitter);
    if (parser.isSet(verboseOpt)) {
        // Monitor calls may come from other threads, and the mutex keeps each request/reply pair
        // together. The shared_ptr keeps it alive inside the stored lambda.
        auto printLock = std::make_shared<std::mutex>();
        drive.setMonitor([printLock](const QByteArray &req, const QByteArray &reply) {
            std::lock_guard<std::mutex> lock(*printLock);
            std::printf("<- %s\n", qPrintable(hex(req)));
            // A request that got no reply prints only its request line.
            if (!reply.isEmpty()) std::printf("-> %s\n", qPrintable(hex(reply)));
            std::fflush(stdout);
        });
    }
    // A library with a wave control register (ARR_WAV or "[WCMD]") gets the waveform sampler.
    std::unique_ptr<drivesim::WaveSource> wave;
    // Only the first matching record gets a sampler. It is installed before start() so the handler
    // is in place for the first request, and because wave is declared after drive it is destroyed
    // first, unhooking itself while the drive still exists.
    for (const kel::RegisterRecord &r : drive.records()) {
        if (r.WatchMode == QLatin1String("ARR_WAV") || r.Remark.contains(QLatin1String("[WCMD]"))) {
            // The sampler is keyed by the low 16 bits of the record's virtual address, the same
            // bits the handler compares.
            wave = std::make_unique<drivesim::WaveSource>(drive, uint16_t(r.VirtualAddress & 0xFFFF));
            std::printf("waveform sampler on register 0x%04X\n", unsigned(r.VirtualAddress & 0xFFFF));
            break;
        }
    }
    QString err;
    if (!drive.start(parser.value(linkOpt), &err)) {
        std::fprintf(stderr, "drivesim: %s\n", qPrintable(err));
        return 1;
    }
    std::printf("%s\n", qPrintable(drive.portName()));
    // The terminal name is printed too only when it differs from the reported port name.
    if (drive.portName() != drive.slaveName()) std::printf("(terminal %s)\n", qPrintable(drive.slaveName()));
    std::printf("station %d, %s, %d library records; Ctrl+C to stop\n", station,
                baud ? qPrintable(QStringLiteral("%1 bit/s").arg(baud)) : "any baud rate",
                int(drive.records().size()));
    if (jitter > 0) std::printf("replies start 0..%d ms late\n", jitter);
    std::fflush(stdout);

    int sig = 0;
    // SIGINT and SIGTERM are blocked in every thread, so they wait here for sigwait instead of
    // killing the process, and drive.stop() runs before main returns.
    sigwait(&sigs, &sig);
    drive.stop();
    return 0;
}
