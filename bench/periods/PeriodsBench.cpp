// Periods as the user meets them: the program with its main window shown and
// its heartbeat timer running, linked to the simulated drive (in this process,
// on its own thread, no faults). The drive notes the time at which it hears
// each request; from these, the minimum, median and maximum interval of every
// job next to the period the program gives it, and next to the passes' own
// spacing (start to start) in the same phase:
//   1. the panel jobs per bound register (outputs 55 ms, displays 100, state
//      200, alarm 400, online check 500) and the current row of the parameter
//      list (the slave's period, 100 ms);
//   2. the three watches (5 ms): 全部监听 on the state list (20 rows), the
//      common-state list while its page is shown, 监听 on the common-parameter
//      list; for the first also the pass's own duration and the pause after it;
//   3. the two special-function windows (25 and 40 ms);
//   4. click-to-write latency of the output box Y00 (function 05) and of the
//      key F1 (the key is written no earlier than 100 ms after the press);
//   5. a 50-row parameter refresh (刷 新) next to the time libmodbus takes for
//      the same 50 reads against the same drive.
// A job keeps its period when no interval is shorter than the period (1 ms
// of slack for the measuring) and the median is at most the period plus one
// pass. All of it first with register values that change on every read, then
// with steady values. Before that, the floors: a bare 5 ms QTimer in this
// process, restarted after each tick as the heartbeat is, with the
// dispatcher's own self-timed rule run on its ticks; and the idle program
// (unlinked, its window shown) next to a bare window with that timer, in
// alternating slices of the same run: the CPU share of each and the ratio.
//
//   periods_bench [--platform offscreen|xcb] [--seconds N] [--edition 3.40]
//                 [--idle-seconds N]
//   (default: the environment's QT_QPA_PLATFORM, else offscreen; 6 s per
//   measured phase; the current edition; 8 s of idle slices each side)
//   PERIODS_DEBUG=1 also prints the program's log to stderr.

#include "Clock.h"
#include "Dispatcher.h"
#include "FakeSerialPort.h"
#include "LinkState.h"
#include "ProgramWorld.h"
#include "Records.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <modbus/modbus.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

using namespace kel;
using namespace kel::testkit;

namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

double msBetween(TimePoint a, TimePoint b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// ------------------------------------------------------------------ the drive

// Register addresses of the bench's library.
namespace at {
constexpr uint16_t Ctrl = 0x00, Eeprom = 0x01, Key = 0x02, Alarm = 0x03, State = 0x04, Dist = 0x05, Dost = 0x06,
                   Blue = 0x10, Red = 0x11, Green = 0x12, Out1 = 0x14, Out2 = 0x15, Extra = 0x20, Spc1 = 0x40,
                   Spc2 = 0x41, Param = 0x100;
constexpr int kExtra = 8;     // further state-list rows: 12 panel-role rows + 8 = 20
constexpr uint16_t Assign = Extra + kExtra - 1;   // the common-parameter list's row
constexpr int kParams = 50;
}  // namespace at

// The working library; register No. = position + 1.
std::vector<RegisterRecord> benchLibrary() {
    std::vector<RegisterRecord> v;
    auto add = [&v](const QString &alias, const char *mode, int len, int va, double lo, double def, double hi,
                    const char *remark) {
        v.push_back(record({alias, QString::fromLatin1(mode), len, va, lo, def, hi, {}, QString::fromLatin1(remark),
                            {}, QStringLiteral("v%1").arg(va), 0x20000000 + va}));
    };
    add(QStringLiteral("控制字"), "REG_CTL", 2, at::Ctrl, 0, 0, 65535, "");
    add(QStringLiteral("掉电保存"), "REG_EEC", 2, at::Eeprom, 0, 0, 1, "[EECC]");
    add(QStringLiteral("虚拟按键"), "REG_KEY", 2, at::Key, 0, 0, 65535, "[VKEY]");
    add(QStringLiteral("报警代码"), "REG_ALM", 2, at::Alarm, 0, 0, 65535, "[ALML]");
    add(QStringLiteral("状态代码"), "REG_STA", 2, at::State, 0, 0, 65535, "[STAL]");
    add(QStringLiteral("输入端子"), "REG_IST", 2, at::Dist, 0, 0, 65535, "[DIST]");
    add(QStringLiteral("输出端子"), "REG_OST", 4, at::Dost, 0, 0, 4294967295.0, "[DOST]");
    add(QStringLiteral("转速"), "_REG_SEE", 2, at::Blue, -30000, 0, 30000, "");
    add(QStringLiteral("计数"), "REG_SEE", 2, at::Red, 0, 0, 65535, "");
    add(QStringLiteral("温度"), "FREG_SEE", 4, at::Green, -40, 0, 200, "");
    add(QStringLiteral("模拟输出1"), "REG_SEE", 2, at::Out1, 0, 0, 65535, "");
    add(QStringLiteral("模拟输出2"), "REG_SEE", 2, at::Out2, 0, 0, 65535, "");
    // The last of these is also the common-parameter list's one row.
    for (int k = 0; k < at::kExtra; ++k)
        add(QStringLiteral("监视%1").arg(k + 1), "REG_SEE", 2, at::Extra + k, 0, 0, 65535,
            k == at::kExtra - 1 ? "[NSET]" : "");
    add(QStringLiteral("窗口一"), "REG_NSEE", 2, at::Spc1, 0, 0, 65535, "[SPC1]");
    add(QStringLiteral("窗口二"), "REG_NSEE", 2, at::Spc2, 0, 0, 65535, "[SPC2]");
    for (int k = 0; k < at::kParams; ++k)
        add(QStringLiteral("参数%1").arg(k + 1), "REG_SET", 2, at::Param + k, 0, 100 + k, 60000, "");
    return indexed(v);
}

int noOf(const std::vector<RegisterRecord> &lib, uint16_t va) {
    for (const RegisterRecord &r : lib)
        if (r.VirtualAddress == va) return r.Index + 1;
    return 0;
}

struct Heard {
    TimePoint t;
    uint8_t fn;
    uint16_t addr;
};

// What the drive heard, with the time it heard it (the request complete,
// before its reply goes out).
class Ear {
public:
    std::atomic<bool> moving{false};

    void attach(drivesim::DriveSim &drive) {
        drive.setRequestHandler([this, &drive](const QByteArray &q, QByteArray *) {
            const TimePoint t = Clock::now();
            if (q.size() < 6) return false;
            const uint8_t fn = uint8_t(q[1]);
            const uint16_t a = uint16_t(uint8_t(q[2]) << 8 | uint8_t(q[3]));
            {
                std::lock_guard<std::mutex> lock(m_mu);
                m_heard.push_back({t, fn, a});
            }
            // Values that change on every read: each register read takes the
            // next number of one count, so no two recent replies are alike.
            if (moving && fn == 0x03) {
                const int n = uint8_t(q[4]) << 8 | uint8_t(q[5]);
                for (int i = 0; i < n && i < 125; ++i)
                    if (drive.hasRegister(uint16_t(a + i))) drive.setReg(uint16_t(a + i), uint16_t(++m_next));
            }
            return false;
        });
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_heard.size();
    }
    std::vector<Heard> since(size_t from) const {
        std::lock_guard<std::mutex> lock(m_mu);
        return {m_heard.begin() + long(std::min(from, m_heard.size())), m_heard.end()};
    }

private:
    mutable std::mutex m_mu;
    std::vector<Heard> m_heard;
    std::atomic<uint32_t> m_next{0};
};

// The program's port, noting when each request left it (its write returned).
class SentPort : public DeviceSerialPort {
public:
    std::vector<Heard> sent;
    int write(const uint8_t *data, int n) override {
        const int w = DeviceSerialPort::write(data, n);
        if (n >= 4) sent.push_back({Clock::now(), data[1], uint16_t(data[2] << 8 | data[3])});
        return w;
    }
};

// ------------------------------------------------------------ the event loop

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Done>
bool runUntil(Done done, int ms) {
    const TimePoint end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// ------------------------------------------------------------------ figures

struct Stat {
    int n = 0;
    double mean = 0, min = 0, median = 0, max = 0;
};

Stat statOf(std::vector<double> v) {
    Stat s;
    s.n = int(v.size());
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / double(v.size());
    return s;
}

std::vector<double> intervalsOf(const std::vector<TimePoint> &t) {
    std::vector<double> d;
    for (size_t i = 1; i < t.size(); ++i) d.push_back(msBetween(t[i - 1], t[i]));
    return d;
}

const char *verdict(bool ok) { return ok ? "PASS" : "FAIL"; }

// A job keeps its period: no interval shorter than it (1 ms of slack for the
// measuring), and half of them at most one pass longer.
bool keepsPeriod(const Stat &s, double period, const Stat &pass) {
    return s.n > 0 && s.min >= period - 1.0 && s.median <= period + pass.median;
}

struct Row {
    const char *job, *what;
    double period;
    Stat s;      // intervals between the starts of the job's runs
    Stat pass;   // the passes' spacing (start to start) in the same phase
    // Each register the job reads: the intervals between the register's
    // first read in each run of the job, as the program sent it and as the
    // drive heard it. That is the job's own interval, plus how much longer or
    // shorter the reads before it in the run took, plus (heard) the change in
    // the drive's lateness in hearing it: its thread waits for a core, too.
    struct Heard {
        const char *what;
        Stat sent, s;
        int resent;   // runs in which the register was read more than once
    };
    std::vector<Heard> heard = {};
};

void printRowHeader() {
    std::printf("  %-14s %-22s %6s | %8s %8s %8s %5s | %6s |\n", "job", "", "period", "min",
                "median", "max", "n", "pass");
}

void printRow(const Row &r) {
    std::printf("  %-14s %-22s %3.0f ms | %8.2f %8.2f %8.2f %5d | %6.2f | %s\n", r.job, r.what, r.period, r.s.min,
                r.s.median, r.s.max, r.s.n, r.pass.median,
                r.s.n ? verdict(keepsPeriod(r.s, r.period, r.pass)) : "FAIL (never ran)");
    for (const Row::Heard &h : r.heard) {
        std::printf("    %-20s sent %8.2f %8.2f %8.2f | heard %8.2f %8.2f %8.2f %5d |", h.what, h.sent.min,
                    h.sent.median, h.sent.max, h.s.min, h.s.median, h.s.max, h.s.n);
        if (!h.s.n) std::printf(" never read");
        if (h.s.n && std::min(h.s.min, h.sent.min) < r.period - 1)
            std::printf(" below the period by the spread of the reads before it or of the hearing");
        if (h.resent) std::printf(" resent in %d runs", h.resent);
        std::printf("\n");
    }
}

struct Pass {
    TimePoint start, end;
};
struct JobRun {
    TimePoint start, end;
    size_t heardBefore, heardAfter;
    size_t sentBefore, sentAfter;
};

// -------------------------------------------------------------------- floor

// A bare 5 ms QTimer restarted after each tick (as the heartbeat is), with
// the dispatcher's own self-timed rule of each given period run on its ticks,
// and a repeating one: how close bare timers come on this machine.
void printFloor(int ms) {
    const double periods[] = {5, 11, 25, 40, 55, 100, 200, 400, 500};
    constexpr int kN = int(sizeof periods / sizeof periods[0]);
    static_assert(kN <= kStampCount);
    std::vector<TimePoint> ticks;
    std::vector<std::vector<TimePoint>> runs(kN);
    LinkState link;
    FakeSerialPort port;
    SystemClock clock;
    Dispatcher rule(link, port, clock);   // only its stamps are used
    rule.InitStamps();
    QTimer heart;
    heart.setInterval(5);
    QObject::connect(&heart, &QTimer::timeout, [&] {
        heart.stop();
        const TimePoint now = Clock::now();
        ticks.push_back(now);
        for (int i = 0; i < kN; ++i) {
            const int64_t stamp = rule.JobStamps[size_t(i)];
            rule.SelfTimed(i, periods[i]);
            if (rule.JobStamps[size_t(i)] != stamp) runs[size_t(i)].push_back(now);   // it ran
        }
        heart.start();
    });
    heart.start();
    runFor(ms);
    heart.stop();
    std::vector<TimePoint> repeating;
    QTimer t;
    t.setInterval(5);
    QObject::connect(&t, &QTimer::timeout, [&] { repeating.push_back(Clock::now()); });
    t.start();
    runFor(ms);
    t.stop();

    const Stat tick = statOf(intervalsOf(ticks)), rep = statOf(intervalsOf(repeating));
    std::printf("floor: bare 5 ms QTimers in this process, %.1f s each (min / median / max ms between ticks)\n",
                ms / 1000.0);
    std::printf("  restarted after each tick: %.2f / %.2f / %.2f (n %d)\n", tick.min, tick.median, tick.max, tick.n);
    std::printf("  repeating:                 %.2f / %.2f / %.2f (n %d)\n", rep.min, rep.median, rep.max, rep.n);
    std::printf("  the dispatcher's self-timed rule on the restarted timer's bare ticks:\n");
    printRowHeader();
    for (int i = 0; i < kN; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "rule %.0f", periods[i]);
        printRow({name, "(ticks only)", periods[i], statOf(intervalsOf(runs[size_t(i)])), tick});
    }
    std::printf("  key write: no earlier than 100 ms after the press (by design)\n\n");
}

// ---------------------------------------------------------------------- idle

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The idle program: unlinked (no settings file, so no slave), its window
// shown, its heartbeat running; beside it in the same process a bare window
// with a 5 ms QTimer stopped and started on every tick. They take turns in
// slices of one second (the other one's timer stopped), so that both meet the
// same load on the machine; the CPU time of the process in each.
void printIdle(const Edition &edition, double seconds) {
    DriveProgram<> idle;
    QString why;
    if (!idle.launch({.edition = edition}, &why)) {
        std::printf("idle: cannot start the program: %s\n\n", qPrintable(why));
        return;
    }
    idle.frm().resize(1280, 900);
    idle.frm().show();
    QWidget bare;
    bare.resize(1024, 768);
    bare.show();
    QTimer floor;
    floor.setInterval(5);
    QObject::connect(&floor, &QTimer::timeout, [&floor] {
        floor.stop();
        floor.start();
    });
    long ticks = 0;
    QObject::connect(idle.frm().tmrHeartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
    runFor(2000);   // start-up over

    const int slices = std::max(1, int(std::lround(seconds)));
    double cpu[2] = {0, 0}, wall[2] = {0, 0};
    long programTicks = 0;
    for (int i = 0; i < slices; ++i) {
        for (int who = 0; who < 2; ++who) {   // 0 the program, 1 the bare window
            if (who == 0) {
                floor.stop();
                idle.frm().tmrHeartbeat->start();
            } else {
                idle.frm().tmrHeartbeat->stop();
                floor.start();
            }
            runFor(200);
            const long t0 = ticks;
            const double c0 = processCpuSeconds();
            const TimePoint w0 = Clock::now();
            runFor(1000);
            cpu[who] += processCpuSeconds() - c0;
            wall[who] += msBetween(w0, Clock::now()) / 1000.0;
            if (who == 0) programTicks += ticks - t0;
        }
    }
    floor.stop();
    const bool linked = idle.app->link.Linked;
    const double program = cpu[0] / wall[0], bareShare = cpu[1] / wall[1];
    std::printf("idle, unlinked (window shown, no slave), %d one-second slices each, the whole process's CPU:\n",
                slices);
    std::printf("  the program:                                   %.2f %% of a core (%.0f heartbeat ticks per s)%s\n",
                100 * program, double(programTicks) / wall[0], linked ? "; IT LINKED" : "");
    std::printf("  a bare window, 5 ms QTimer restarted per tick: %.2f %% of a core\n", 100 * bareShare);
    std::printf("  ratio %.2f (goal at most 1.15)\n\n", bareShare > 0 ? program / bareShare : 0.0);
}

// ------------------------------------------------------------------ libmodbus

// Wall time of the 50 parameter reads (one register each) by libmodbus's RTU
// client on the drive's terminal; mean of `rounds`.
std::optional<Stat> libmodbusLineTime(const QString &path, int bps, int rounds) {
    modbus_t *ctx = modbus_new_rtu(path.toLocal8Bit().constData(), bps, 'N', 8, 1);
    if (!ctx) return std::nullopt;
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        modbus_free(ctx);
        return std::nullopt;
    }
    std::vector<double> times;
    bool ok = true;
    for (int r = 0; r < rounds + 1 && ok; ++r) {
        const TimePoint t0 = Clock::now();
        for (int k = 0; k < at::kParams && ok; ++k) {
            uint16_t v;
            ok = modbus_read_registers(ctx, at::Param + k, 1, &v) == 1;
        }
        if (r > 0) times.push_back(msBetween(t0, Clock::now()));   // the first round warms up
    }
    modbus_close(ctx);
    modbus_free(ctx);
    if (!ok) {
        std::fprintf(stderr, "libmodbus: a read failed: %s\n", modbus_strerror(errno));
        return std::nullopt;
    }
    return statOf(times);
}

// --------------------------------------------------------------------- bench

struct Results {
    std::vector<Row> panel, watches, spc;
    QString note;
    Stat watchDuration, watchGap;
    int watchRows = 0;
    Stat bitLatency, keyLatency;
    Stat refresh, refreshSpan, refreshTail;
    int refreshReads = 0;
    long requests = 0, sentTwice = 0;
};

class Bench {
public:
    ProgramWorld<SentPort, SteppableClock, SystemSleeper, ScriptedDialogs> w;
    Ear ear;
    std::vector<Pass> passes;
    std::array<std::vector<JobRun>, kDispatchJobCount> runs;   // the runs of each job that talked
    TimePoint passStart;
    double seconds = 6;
    Edition edition = Edition::current();

    bool start(QString *why) {
        const auto lib = benchLibrary();
        const QString more = QStringLiteral(
                                 "蓝数码管地址=%1\n红数码管地址=%2\n绿数码管地址=%3\n模拟量1地址=%4\n模拟量2地址=%5\n"
                                 "ErrorN=1\nError1=[5]过流\nStateN=1\nState1=[1]运行\n")
                                 .arg(noOf(lib, at::Blue))
                                 .arg(noOf(lib, at::Red))
                                 .arg(noOf(lib, at::Green))
                                 .arg(noOf(lib, at::Out1))
                                 .arg(noOf(lib, at::Out2));
        if (!writeLib(QStringLiteral("periods.rrc"), lib) ||
            !writeSettings(oneSlaveSettings(QStringLiteral("Periods"), QStringLiteral("periods.rrc"), more)))
            return *why = QStringLiteral("cannot write the settings or the library"), false;
        w.drive.setRecords(lib);
        ear.attach(w.drive);
        if (!w.launch({.edition = edition, .drive = true, .heartbeat = true}, why)) return false;

        // Pass and job times, taken around the program's own hooks.
        Dispatcher &d = w.app->dispatcher;
        auto begins = d.PassBegins;
        d.PassBegins = [this, begins] {
            passStart = Clock::now();
            if (begins) begins();
        };
        auto ends = d.PassEnds;
        d.PassEnds = [this, ends] {
            if (ends) ends();
            passes.push_back({passStart, Clock::now()});
        };
        for (DispatchJob j : {JobParaTable, JobRTPrjWatch, JobNormalStateWatch, JobSpcWindow1, JobSpcWindow2,
                              JobAssignMonitorWatch, JobRefreshCurrentRow, JobOnlineCheck, JobRefreshAlarm,
                              JobRefreshState, JobRefreshDisplays, JobRefreshOutputs})
            timeJob(j, runs[j]);

        w.frm().resize(1280, 900);
        w.frm().show();
        runFor(300);
        w.app->btnLinkClick();
        if (!w.app->link.Linked) return *why = QStringLiteral("the program did not link"), false;
        return true;
    }

    // Times every run of the job that made a request.
    void timeJob(DispatchJob job, std::vector<JobRun> &into) {
        auto &slot = w.app->dispatcher.jobs[job];
        auto inner = slot;
        slot = [this, inner, &into] {
            JobRun r{Clock::now(), {}, ear.count(), 0, w.port.sent.size(), 0};
            if (inner) inner();
            r.end = Clock::now();
            r.heardAfter = ear.count();
            r.sentAfter = w.port.sent.size();
            if (r.heardAfter != r.heardBefore) into.push_back(r);
        };
    }

    bool linked() const { return w.app->link.Linked && !w.app->link.LinkLost; }

    // The passes' spacing, start to start, from pass `from` on.
    Stat passSpacing(size_t from) const {
        std::vector<double> d;
        for (size_t p = from + 1; p < passes.size(); ++p) d.push_back(msBetween(passes[p - 1].start, passes[p].start));
        return statOf(d);
    }

    // Start-to-start intervals of a job's runs that talked to the drive, from run `from` on.
    static Stat runPeriod(const std::vector<JobRun> &r, size_t from) {
        std::vector<TimePoint> t;
        for (size_t i = from; i < r.size(); ++i) t.push_back(r[i].start);
        return statOf(intervalsOf(t));
    }
    // The drive's hearing of the first read of address `a` in each run of job
    // `j` from run `from` on.
    Row::Heard firstReads(const char *what, uint16_t a, DispatchJob j, size_t from) const {
        const std::vector<Heard> all = ear.since(0);
        const std::vector<Heard> &sent = w.port.sent;
        std::vector<TimePoint> first, firstSent;
        int resent = 0;
        for (size_t i = from; i < runs[j].size(); ++i) {
            const JobRun &r = runs[j][i];
            int reads = 0;
            for (size_t k = r.heardBefore; k < r.heardAfter && k < all.size(); ++k) {
                if (all[k].fn != 0x03 || all[k].addr != a) continue;
                if (reads++ == 0) first.push_back(all[k].t);
            }
            if (reads > 1) ++resent;
            for (size_t k = r.sentBefore; k < r.sentAfter && k < sent.size(); ++k) {
                if (sent[k].fn == 0x03 && sent[k].addr == a) {
                    firstSent.push_back(sent[k].t);
                    break;
                }
            }
        }
        return {what, statOf(intervalsOf(firstSent)), statOf(intervalsOf(first)), resent};
    }
    std::array<size_t, kDispatchJobCount> runCounts() const {
        std::array<size_t, kDispatchJobCount> n{};
        for (int j = 0; j < kDispatchJobCount; ++j) n[size_t(j)] = runs[size_t(j)].size();
        return n;
    }

    // Runs one watch phase of `ms`: the runs of the watch and the passes.
    Row watchPhase(const char *job, const char *what, DispatchJob j, int ms) {
        const size_t r0 = runs[j].size(), p0 = passes.size();
        runFor(ms);
        return {job, what, 5, runPeriod(runs[j], r0), passSpacing(p0)};
    }

    Results run(bool moving) {
        Results res;
        ear.moving = moving;
        const size_t heardAtStart = ear.count(), passesAtStart = passes.size();
        MainWindow &f = w.frm();

        // 1. Panel jobs and the parameter list's current row, the parameter list in view.
        f.rzbtnPrms->click();
        runFor(500);
        size_t p0 = passes.size();
        auto r0 = runCounts();
        runFor(int(seconds * 1000));
        Stat pass = passSpacing(p0);
        auto job = [&](DispatchJob j) { return runPeriod(runs[j], r0[j]); };
        auto reads = [&](const char *what, uint16_t a, DispatchJob j) { return firstReads(what, a, j, r0[j]); };
        const double rowPeriod = double(std::llabs(int64_t(w.app->CurSlave.Period)));
        res.panel = {
            {"outputs", "", 55, job(JobRefreshOutputs), pass,
             {reads("analog output 1", at::Out1, JobRefreshOutputs),
              reads("analog output 2", at::Out2, JobRefreshOutputs),
              reads("digital outputs", at::Dost, JobRefreshOutputs)}},
            {"displays", "", 100, job(JobRefreshDisplays), pass,
             {reads("blue display", at::Blue, JobRefreshDisplays), reads("red display", at::Red, JobRefreshDisplays),
              reads("green display", at::Green, JobRefreshDisplays),
              reads("digital inputs", at::Dist, JobRefreshDisplays)}},
            {"state", "", 200, job(JobRefreshState), pass, {reads("state code", at::State, JobRefreshState)}},
            {"alarm", "", 400, job(JobRefreshAlarm), pass,
             {reads("power-down-save box", at::Eeprom, JobRefreshAlarm),
              reads("alarm code", at::Alarm, JobRefreshAlarm)}},
            {"online check", "", 500, job(JobOnlineCheck), pass,
             {reads("control word", at::Ctrl, JobOnlineCheck)}},
            {"current row", "parameter list", rowPeriod, job(JobRefreshCurrentRow), pass,
             {reads("the list's row", at::Param, JobRefreshCurrentRow)}},
        };

        // 2. The watches. 全部监听 on the state list.
        f.rzbtnState->click();
        res.watchRows = f.sgRTPrj->grid()->rows() - 1;
        f.chbRTPrj_MultiWatch->click();
        runFor(300);
        const size_t watchFrom = runs[JobRTPrjWatch].size(), passFrom = passes.size();
        res.watches.push_back(
            watchPhase("state watch", "state list, every row", JobRTPrjWatch, int(seconds * 1000)));
        watchFigures(res, watchFrom, runs[JobRTPrjWatch].size(), passFrom, passes.size());
        f.chbRTPrj_MultiWatch->click();
        runFor(200);
        // The common-state list, watched while its page is shown.
        f.rzbtnNormalState->click();
        if (f.pgcView->activePage() == f.tsNormalState) {
            runFor(300);
            res.watches.push_back(
                watchPhase("common states", "its list, every row", JobNormalStateWatch, int(seconds * 1000 / 2)));
        } else {
            res.note += QStringLiteral("the common-state page could not be shown; ");
        }
        // 监听 on the common-parameter list, the parameter list in view.
        f.rzbtnPrms->click();
        f.pgcOper->setActivePage(f.tsAssignMonitor);
        f.chbAssignMonitor_MultiWatch->click();
        if (w.app->jobs.AssignMonitorWatchOn) {
            runFor(300);
            res.watches.push_back(
                watchPhase("common params", "its list, every row", JobAssignMonitorWatch, int(seconds * 1000 / 2)));
        } else {
            res.note += QStringLiteral("the common-parameter watch did not start; ");
        }
        if (f.chbAssignMonitor_MultiWatch->isChecked()) f.chbAssignMonitor_MultiWatch->click();
        f.pgcOper->setActivePage(f.tsRegInfo);
        runFor(200);

        // 3. The special-function windows.
        for (int k = 0; k < 2; ++k) {
            QPushButton *button = k == 0 ? f.rzbtnSpcFunc1 : f.rzbtnSpcFunc2;
            QWidget *page = k == 0 ? f.tsSpcWindow1 : f.tsSpcWindow2;
            button->click();
            if (f.pgcView->activePage() != page) {
                res.note += QStringLiteral("window %1's page could not be shown; ").arg(k + 1);
                continue;
            }
            runFor(300);
            p0 = passes.size();
            r0 = runCounts();
            runFor(int(seconds * 1000 / 2));
            const DispatchJob j = k == 0 ? JobSpcWindow1 : JobSpcWindow2;
            res.spc.push_back({k == 0 ? "window 1" : "window 2", "", k == 0 ? 25.0 : 40.0, job(j), passSpacing(p0),
                               {reads("its list's row", k == 0 ? at::Spc1 : at::Spc2, j)}});
        }

        // 4. Click-to-write latency, the parameter list in view again.
        f.rzbtnPrms->click();
        runFor(300);
        std::vector<double> bit, key;
        for (int i = 0; i < 25 && linked(); ++i) {
            const size_t before = ear.count();
            const TimePoint t0 = Clock::now();
            f.chbY01->click();
            std::optional<TimePoint> at;
            runUntil([&] { return (at = firstHeard(before, 0x05, std::nullopt)).has_value(); }, 1000);
            if (at) bit.push_back(msBetween(t0, *at));
            runFor(17 + (i * 7) % 23);   // clicks fall at different points of the job's 11 ms
        }
        for (int i = 0; i < 10 && linked(); ++i) {
            const size_t before = ear.count();
            const TimePoint t0 = Clock::now();
            f.btnF1->click();
            std::optional<TimePoint> at;
            runUntil([&] { return (at = firstHeard(before, 0x06, at::Key)).has_value() ||
                                  (at = firstHeard(before, 0x10, at::Key)).has_value(); },
                     1000);
            if (at) key.push_back(msBetween(t0, *at));
            runFor(60 + (i * 13) % 40);
        }
        res.bitLatency = statOf(bit);
        res.keyLatency = statOf(key);

        // 5. The 50-row parameter refresh.
        std::vector<double> jobMs, spanMs, tailMs;
        for (int i = 0; i < 6 && linked(); ++i) {
            const size_t runsBefore = runs[JobParaTable].size();
            f.btnParaUpdate->click();
            runUntil([&] { return runs[JobParaTable].size() > runsBefore; }, 3000);
            if (runs[JobParaTable].size() > runsBefore) {
                const JobRun &r = runs[JobParaTable].back();
                res.refreshReads = int(r.heardAfter - r.heardBefore);
                const std::vector<Heard> h = ear.since(r.heardBefore);
                if (i > 0) {   // the first refresh warms up
                    jobMs.push_back(msBetween(r.start, r.end));
                    if (!h.empty()) spanMs.push_back(msBetween(h.front().t, r.end));
                    const size_t n = r.heardAfter - r.heardBefore;
                    if (n > 0 && n <= h.size()) tailMs.push_back(msBetween(h[n - 1].t, r.end));
                }
            }
            runFor(250);
        }
        res.refresh = statOf(jobMs);
        res.refreshSpan = statOf(spanMs);
        res.refreshTail = statOf(tailMs);
        countSentTwice(res, heardAtStart, passesAtStart);
        return res;
    }

    // Requests heard back to back with the same function and address inside
    // one pass: a read the program sent twice (no job reads a register twice
    // in one pass).
    void countSentTwice(Results &res, size_t heardFrom, size_t passFrom) const {
        const std::vector<Heard> h = ear.since(heardFrom);
        res.requests = long(h.size());
        size_t p = passFrom;
        for (size_t i = 1; i < h.size(); ++i) {
            if (h[i].fn != h[i - 1].fn || h[i].addr != h[i - 1].addr) continue;
            while (p < passes.size() && passes[p].end < h[i - 1].t) ++p;
            if (p < passes.size() && passes[p].start <= h[i - 1].t && h[i].t <= passes[p].end) ++res.sentTwice;
        }
    }

    std::optional<TimePoint> firstHeard(size_t from, uint8_t fn, std::optional<uint16_t> a) const {
        for (const Heard &h : ear.since(from))
            if (h.fn == fn && (!a || h.addr == *a)) return h.t;
        return std::nullopt;
    }

    // The state watch's passes: how long each took and the pause after it.
    void watchFigures(Results &res, size_t wFrom, size_t wTo, size_t pFrom, size_t pTo) {
        std::vector<double> duration, gap;
        for (size_t i = wFrom; i < wTo; ++i) {
            for (size_t p = pFrom; p + 1 < pTo; ++p) {
                const JobRun &r = runs[JobRTPrjWatch][i];
                if (passes[p].start <= r.start && r.end <= passes[p].end) {
                    duration.push_back(msBetween(passes[p].start, passes[p].end));
                    gap.push_back(msBetween(passes[p].end, passes[p + 1].start));
                    pFrom = p;
                    break;
                }
            }
        }
        res.watchDuration = statOf(duration);
        res.watchGap = statOf(gap);
    }
};

void printResults(const char *title, const Results &r, const Stat &line) {
    std::printf("%s\n", title);
    std::printf("1. panel jobs: intervals in ms between the starts of the job's runs (min, median, max); below\n"
                "   them between the first reads of each register in each run, as the program sent them and as\n"
                "   the drive heard them; pass: the median spacing of the passes, start to start, in the phase\n");
    printRowHeader();
    for (const Row &row : r.panel) printRow(row);
    std::printf("2. watches (intervals between the starts of the job's runs):\n");
    printRowHeader();
    for (const Row &row : r.watches) printRow(row);
    std::printf("  state watch, %d rows: pass duration %.2f / %.2f / %.2f ms; pause after it %.2f / %.2f / %.2f ms "
                "(min / median / max)\n",
                r.watchRows, r.watchDuration.min, r.watchDuration.median, r.watchDuration.max, r.watchGap.min,
                r.watchGap.median, r.watchGap.max);
    std::printf("3. special-function windows:\n");
    printRowHeader();
    for (const Row &row : r.spc) printRow(row);
    if (!r.note.isEmpty()) std::printf("  skipped: %s\n", qPrintable(r.note));
    std::printf("4. click-to-write latency (click -> the drive hears the write), min / median / max:\n");
    std::printf("  Y00 box -> function 05: %.2f / %.2f / %.2f ms (n %d); the write job runs every 11 ms\n",
                r.bitLatency.min, r.bitLatency.median, r.bitLatency.max, r.bitLatency.n);
    std::printf("  key F1 -> key write:    %.2f / %.2f / %.2f ms (n %d); floor 100 ms by design: %s\n",
                r.keyLatency.min, r.keyLatency.median, r.keyLatency.max, r.keyLatency.n,
                r.keyLatency.n ? (r.keyLatency.min >= 100 ? "at or above the floor" : "BELOW THE FLOOR") : "none");
    const double limit = 1.3 * line.mean + 5;
    std::printf("5. 50-row parameter refresh (%d requests in the job):\n", r.refreshReads);
    std::printf("  the refresh job %.2f ms (n %d, %.2f .. %.2f); first request heard -> job end %.2f ms; "
                "last request heard -> job end %.2f ms\n",
                r.refresh.mean, r.refresh.n, r.refresh.min, r.refresh.max, r.refreshSpan.mean, r.refreshTail.mean);
    std::printf("  line time (libmodbus, the same 50 reads) %.2f ms (n %d, %.2f .. %.2f); limit 1.3 x line + 5 = "
                "%.2f ms: %s (ratio %.3f)\n",
                line.mean, line.n, line.min, line.max, limit,
                r.refresh.n && line.n ? verdict(r.refresh.mean <= limit) : "FAIL (not measured)",
                line.mean > 0 ? r.refresh.mean / line.mean : 0.0);
    std::printf("reads sent twice within one pass: %ld of %ld requests heard in this run\n\n", r.sentTwice,
                r.requests);
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 6, idleSeconds = 8;
    Edition edition = Edition::current();
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--platform")) setenv("QT_QPA_PLATFORM", argv[++i], 1);
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--idle-seconds")) idleSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--edition")) edition = !std::strcmp(argv[++i], "3.40") ? Edition::edition340()
                                                                                                : Edition::current();
    }
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    std::printf("platform %s, edition %s, %.1f s per measured phase\n\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(edition.appTitle), seconds);
    std::fflush(stdout);

    printFloor(2000);
    std::fflush(stdout);
    if (idleSeconds > 0) printIdle(edition, idleSeconds);
    std::fflush(stdout);

    Bench b;
    b.seconds = seconds;
    b.edition = edition;
    QString why;
    if (!b.start(&why)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(why));
        return 1;
    }
    const int bps = b.w.drive.lineBaudRate();
    const Results moving = b.run(true);
    const bool stillLinked = b.linked();
    const Results steady = b.run(false);
    const bool linkedAtEnd = b.linked();
    const int passCount = int(b.passes.size());

    if (getenv("PERIODS_DEBUG"))
        for (const QString &l : logTexts(*b.w.app)) std::fprintf(stderr, "log: %s\n", qPrintable(l));
    // The program lets go of the line; libmodbus takes it.
    const QString path = b.w.drive.portName();
    b.w.app.reset();
    b.w.port.close();
    std::optional<Stat> line = libmodbusLineTime(path, bps > 0 ? bps : 115200, 10);
    if (!line) {
        std::fprintf(stderr, "libmodbus could not measure the line time\n");
        line = Stat{};
    }

    std::printf("line at %d bit/s; %d dispatcher passes timed%s\n\n", bps, passCount,
                stillLinked && linkedAtEnd ? "" : "; THE LINK WAS LOST");
    printResults("== values changing on every read ==", moving, *line);
    printResults("== values steady ==", steady, *line);
    return stillLinked && linkedAtEnd ? 0 : 1;
}
