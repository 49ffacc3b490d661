// The program's bulk jobs against the simulated drive at 115200 bit/s, run
// by its own buttons and dispatcher (offscreen):
//  - 导入参数: a parameter backup of many parameters written back to the
//    drive; prints the job's time, the writes the drive received and the
//    time per write;
//  - 刷  新 of a long parameter list whose values are all equal (each reply
//    the same as its neighbour's) or all distinct, with the drive's replies
//    on time or jittering by 0..3 ms; prints the time, the reads of listed
//    rows the drive received against the rows (a row read twice shows as more
//    reads than rows), all requests of the pass and the time per row.
// The line-time floor of a 2-byte read at 115200 bit/s is 1.5 ms (17 bytes).
//
// Usage: bulk_bench [rows of the refreshed list, default 1000]
//                   [parameters imported, default 50]

#include "JobSlots.h"
#include "ProgramWorld.h"
#include "Records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

#include <cstdio>
#include <cstdlib>

using namespace kel;
using namespace kel::testkit;

namespace {

constexpr uint16_t kFirst = 0x1000;   // address of the first parameter

// The control word, the EEPROM-save register and n 2-byte parameters.
std::vector<RegisterRecord> library(int n) {
    std::vector<RegisterRecord> lib{
        record({QStringLiteral("控制字"), QStringLiteral("REG_CTL"), 2, 0, 0, 0, 65535, {}, {}, {},
                QStringLiteral("ctl"), 0}),
        record({QStringLiteral("参数保存"), QStringLiteral("REG_EEC"), 2, 1, 0, 0, 65535, {}, {}, {},
                QStringLiteral("eec"), 0}),
    };
    for (int i = 0; i < n; ++i)
        lib.push_back(record({QStringLiteral("参数%1").arg(i + 1), QStringLiteral("REG_SET"), 2, kFirst + i, 0, 0,
                              30000, {}, {}, QStringLiteral("参数"), QStringLiteral("p%1").arg(i), 0}));
    return indexed(lib);
}

// The program linked to a drive holding `lib`; null (with the reason printed) on failure.
std::unique_ptr<DriveProgram<>> linkedProgram(const std::vector<RegisterRecord> &lib) {
    auto w = std::make_unique<DriveProgram<>>();
    if (!writeLib(QStringLiteral("bulk.rrc"), lib) ||
        !writeSettings(oneSlaveSettings(QStringLiteral("Bulk"), QStringLiteral("bulk.rrc")))) {
        std::fprintf(stderr, "cannot write the settings\n");
        return nullptr;
    }
    w->drive.setRecords(lib);
    QString why;
    if (!w->launch({.drive = true, .heartbeat = false}, &why)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(why));
        return nullptr;
    }
    w->app->btnLinkClick();
    if (!w->app->link.Linked) {
        std::fprintf(stderr, "not linked\n");
        return nullptr;
    }
    return w;
}

int writesHeard(const drivesim::DriveSim &drive) {
    int n = 0;
    for (const QByteArray &f : drive.requests())
        if (f.size() > 4 && (uint8_t(f[1]) == 0x10 || uint8_t(f[1]) == 0x06)) ++n;
    return n;
}

// 03 requests for the listed parameters, and all requests.
std::pair<int, int> readsHeard(const drivesim::DriveSim &drive, int rows) {
    int reads = 0;
    const std::vector<QByteArray> all = drive.requests();
    for (const QByteArray &f : all) {
        const int addr = f.size() > 4 ? (uint8_t(f[2]) << 8 | uint8_t(f[3])) : -1;
        if (f.size() > 4 && uint8_t(f[1]) == 0x03 && addr >= kFirst && addr < kFirst + rows) ++reads;
    }
    return {reads, int(all.size())};
}

bool importBench(int params) {
    auto w = linkedProgram(library(params));
    if (!w) return false;
    for (int i = 0; i < params; ++i) w->drive.setReg(uint16_t(kFirst + i), uint16_t(100 + i));
    const QString path = bakDir() + QStringLiteral("/bulk.pmb");
    w->dialogs.fileAnswers = {path};
    w->frm().btnParaBackup->click();
    w->pass();
    w->dialogs.fileAnswers = {path};
    w->frm().btnParaBakOpen->click();
    w->pass();
    // The drive's values move away from the backup, so every write changes one.
    for (int i = 0; i < params; ++i) w->drive.setReg(uint16_t(kFirst + i), 0);
    w->drive.clearRequests();
    w->frm().btnParaImport->click();
    if (!w->app->jobs.ImportPending) {
        std::fprintf(stderr, "the import was not posted\n");
        return false;
    }
    QElapsedTimer t;
    t.start();
    w->pass();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    int restored = 0;
    for (int i = 0; i < params; ++i) restored += w->drive.reg(uint16_t(kFirst + i)) == 100 + i;
    const int writes = writesHeard(w->drive);
    std::printf("导入参数 of %d parameters at %d bit/s: %.1f ms, %d writes heard (%d parameters restored), "
                "%.2f ms per write\n",
                params, w->port.effectiveBaudRate(), ms, writes, restored, writes ? ms / writes : 0.0);
    std::fflush(stdout);
    return true;
}

bool refreshBench(int rows) {
    auto w = linkedProgram(library(rows));   // the list shows the parameters
    if (!w) return false;
    std::printf("刷  新 of %d parameters at %d bit/s\n", rows, w->port.effectiveBaudRate());
    std::printf("%-14s %-9s %9s %6s %10s %14s %12s\n", "values", "replies", "seconds", "rows", "row reads",
                "all requests", "ms per row");
    for (const int jitter : {0, 3}) {
        w->drive.setReplyJitter(jitter, 1);
        for (const bool equal : {true, false}) {
            for (int i = 0; i < rows; ++i) w->drive.setReg(uint16_t(kFirst + i), uint16_t(equal ? 7 : 100 + i));
            w->drive.clearRequests();
            QElapsedTimer t;
            t.start();
            w->frm().btnParaUpdate->click();
            w->pass();
            const double s = double(t.nsecsElapsed()) / 1e9;
            const int listed = w->app->frm->sgPara->grid()->rows() - 1;
            const auto [reads, all] = readsHeard(w->drive, rows);
            std::printf("%-14s %-9s %9.3f %6d %10d %14d %12.2f\n", equal ? "all equal" : "all distinct",
                        jitter ? "0-3 ms" : "on time", s, listed, reads, all, 1000 * s / listed);
            std::fflush(stdout);
            if (!w->app->link.Linked) {
                std::fprintf(stderr, "the link dropped\n");
                return false;
            }
        }
    }
    return true;
}

// 刷  新 with one fault in the middle of the list (the drive's values all
// distinct, so a value taken from a neighbour shows): none, one lost reply,
// one reply sent twice (the copy 0 ms after it). Prints the time, the reads
// of listed rows, and whether every row shows its own register's value.
bool refreshFaultBench(int rows) {
    auto w = linkedProgram(library(rows));
    if (!w) return false;
    std::printf("刷  新 of %d parameters at %d bit/s, one fault at row %d\n", rows, w->port.effectiveBaudRate(),
                rows / 2);
    std::printf("%-18s %9s %10s %12s %12s\n", "fault", "seconds", "row reads", "values true", "faults done");
    for (int i = 0; i < rows; ++i) w->drive.setReg(uint16_t(kFirst + i), uint16_t(100 + i));
    struct Case {
        const char *name;
        std::optional<drivesim::Fault> fault;
    };
    const Case cases[] = {{"none", std::nullopt},
                          {"one lost reply", drivesim::Fault::NoReply},
                          {"one reply twice", drivesim::Fault::DuplicateReply}};
    const QByteArray armAt = [&] {
        QByteArray f;
        f.append(char(1)).append(char(3)).append(char((kFirst + rows / 2) >> 8)).append(char((kFirst + rows / 2) & 0xFF));
        f.append(char(0)).append(char(1));
        return drivesim::withCrc(f);
    }();
    for (const Case &c : cases) {
        // Far from any fault before: the last one's wariness has passed.
        QThread::msleep(10500);
        auto armed = std::make_shared<std::atomic<bool>>(false);
        w->drive.clearFaultsDone();
        w->drive.setMonitor([&w, armed, armAt, c](const QByteArray &request, const QByteArray &) {
            if (c.fault && request == armAt && !armed->exchange(true)) w->drive.injectFault(*c.fault);
        });
        for (int r = 1; r <= rows; ++r) w->app->frm->sgPara->grid()->setCell(r, 3, QString());
        w->drive.clearRequests();
        QElapsedTimer t;
        t.start();
        w->frm().btnParaUpdate->click();
        w->pass();
        const double s = double(t.nsecsElapsed()) / 1e9;
        w->drive.setMonitor({});
        const TextGrid &g = *w->app->frm->sgPara->grid();
        int right = 0;
        for (int r = 1; r < g.rows(); ++r) {
            const int i = g.cell(r, 1).trimmed().toInt() - 3;   // Nos. 1 and 2 are the role registers
            if (i >= 0 && g.cell(r, 3) == QString::number(100 + i)) ++right;
        }
        const auto [reads, all] = readsHeard(w->drive, rows);
        (void)all;
        std::printf("%-18s %9.3f %10d %6d of %-4d %12d\n", c.name, s, reads, right, g.rows() - 1,
                    c.fault ? w->drive.faultsDone(*c.fault) : 0);
        std::fflush(stdout);
        if (!w->app->link.Linked) {
            std::fprintf(stderr, "the link dropped\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    const int rows = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int params = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    if (!importBench(params)) return 1;
    if (!refreshBench(rows)) return 1;
    if (!refreshFaultBench(rows)) return 1;
    return 0;
}
