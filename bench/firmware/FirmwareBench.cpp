// The firmware update of the current edition through its own 编 程 button
// against the simulated drive's boot loader at 115200 bit/s (offscreen): an
// image of n 16-byte records (spanning 64 KiB segments once it is long
// enough), programmed on a healthy line, with one acknowledgement sent twice
// in the middle of the image, and with one sent twice after the last record.
// Prints the time of the whole update, the record frames the drive heard
// against the image's records, and whether the boot loader holds the image
// whole with success reported.
//
// Usage: firmware_bench [records of the image, default 2000]

#include "FirmwareWorld.h"

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace kel;
using namespace kel::test;

namespace {

constexpr uint32_t kBase = 0x08000000;

bool run(int records) {
    const QByteArray bytes = patternBytes(records * 16);
    const QStringList lines = hexImage(kBase, bytes, 16);
    HexImage img;
    int32_t ext = 0;
    if (!img.Build(lines, ext, iap::MaxRecordData, nullptr)) {
        std::fprintf(stderr, "the image does not build\n");
        return false;
    }
    std::printf("编 程 of %d records (%d bytes) at 115200 bit/s\n", img.HexRecordCount, int(bytes.size()));
    std::printf("%-28s %9s %14s %10s %8s\n", "fault", "seconds", "record frames", "whole", "success");
    const int n = img.HexRecordCount;
    struct Case {
        const char *name;
        int copyOf;   // the record whose acknowledgement goes out twice; -1: none
    };
    const Case cases[] = {{"none", -1}, {"an ack twice, mid-image", n / 2}, {"an ack twice, last record", n - 1}};
    for (const Case &c : cases) {
        FirmwareWorld w;
        QString why;
        if (!w.start(&why)) {
            std::fprintf(stderr, "cannot start: %s\n", qPrintable(why));
            return false;
        }
        const QByteArray before = c.copyOf > 0 ? IapRecordFrame(1, img.HexRecordTable[size_t(c.copyOf - 1)]) : QByteArray();
        auto armed = std::make_shared<std::atomic<bool>>(false);
        w.drive.setMonitor([&w, before, armed](const QByteArray &request, const QByteArray &) {
            if (!before.isEmpty() && request == before && !armed->exchange(true))
                w.drive.injectFault(drivesim::Fault::DuplicateReply, 1, 0);
        });
        w.choose(w.writeHex(QStringLiteral("fw.hex"), lines));
        QElapsedTimer t;
        t.start();
        w.program();
        const double s = double(t.nsecsElapsed()) / 1e9;
        w.drive.setMonitor({});
        int frames = 0;
        for (const QByteArray &f : w.drive.requests())
            if (f.size() > 2 && uint8_t(f[1]) == iap::FnProgram) ++frames;
        const bool whole = w.boot.imageBytes(kBase, int(bytes.size())) == bytes &&
                           w.boot.image().size() == size_t(bytes.size());
        const QString out = w.app->frm->redtIAP_InfoOutput->toPlainText();
        std::printf("%-28s %9.3f %7d of %-5d %10s %8s\n", c.name, s, frames, n, whole ? "yes" : "no",
                    out.contains(QStringLiteral(" 烧写成功！")) ? "yes" : "no");
        std::fflush(stdout);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    const int records = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    return run(records) ? 0 : 1;
}
