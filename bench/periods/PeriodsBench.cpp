// Periods as the user meets them: the program with its main window shown and
// its heartbeat timer running, linked to the simulated drive (in this process,
// on its own thread, no faults). The drive notes the time at which it hears
// each request; from these:
//   1. each panel job's period per bound register, next to the period the
//      program gives it (outputs 55 ms, displays 100, state 200, alarm 400,
//      online check 500);
//   2. the state list's 全部监听 pass period with 20 rows: pass to pass,
//      the pass's own duration, and the difference next to the 5 ms pause;
//   3. the two special-function windows' periods (25 and 40 ms);
//   4. click-to-write latency of the output box Y00 (function 05) and of the
//      key F1 (the key is written no earlier than 100 ms after the press);
//   5. a 50-row parameter refresh (刷 新) next to the time libmodbus takes for
//      the same 50 reads against the same drive.
// All of it first with register values that change on every read, then with
// steady values; before that, the floor: a bare 5 ms QTimer in this process,
// restarted after each tick as the heartbeat is, and the same self-timed
// period rule run on it.
//
//   periods_bench [--platform offscreen|xcb] [--seconds N]   (default: the
//   environment's QT_QPA_PLATFORM, else offscreen; 6 s per measured phase)
//   PERIODS_DEBUG=1 also prints, to stderr, the requests around every read
//   that came less than 20 ms after the one before, and the program's log.

#include "Clock.h"
#include "Dispatcher.h"
#include "FakeSerialPort.h"
#include "LinkState.h"
#include "HeartbeatTimer.h"
#include "ProgramWorld.h"
#include "Records.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    for (int k = 0; k < at::kExtra; ++k)
        add(QStringLiteral("监视%1").arg(k + 1), "REG_SEE", 2, at::Extra + k, 0, 0, 65535, "");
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
    double mean = 0, min = 0, max = 0;
};

Stat statOf(const std::vector<double> &v) {
    Stat s;
    s.n = int(v.size());
    if (v.empty()) return s;
    s.min = *std::min_element(v.begin(), v.end());
    s.max = *std::max_element(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / double(v.size());
    return s;
}

// Intervals between consecutive reads (function 03) of one address.
Stat readPeriod(const std::vector<Heard> &heard, uint16_t a) {
    std::vector<double> d;
    std::optional<TimePoint> last;
    for (const Heard &h : heard) {
        if (h.fn != 0x03 || h.addr != a) continue;
        if (last) {
            d.push_back(msBetween(*last, h.t));
            if (getenv("PERIODS_DEBUG") && d.back() < 20) {
                std::fprintf(stderr, "short interval %.2f ms at 0x%02X; requests around it:\n", d.back(), a);
                const long i = long(&h - heard.data());
                for (long j = std::max(0L, i - 12); j <= i + 1 && j < long(heard.size()); ++j)
                    std::fprintf(stderr, "   %+8.2f ms fn %02X @0x%02X\n", msBetween(h.t, heard[size_t(j)].t),
                                 heard[size_t(j)].fn, heard[size_t(j)].addr);
            }
        }
        last = h.t;
    }
    return statOf(d);
}

const char *verdict(bool ok) { return ok ? "PASS" : "FAIL"; }
bool within10(double measured, double given) { return std::fabs(measured - given) <= 0.1 * given; }

void printPeriodRow(const char *job, const char *what, double given, const Stat &s) {
    std::printf("  %-22s %-24s %6.0f ms  %8.2f ms  (n %4d, %6.2f .. %7.2f)  %s\n", job, what, given, s.mean, s.n,
                s.min, s.max, s.n ? verdict(within10(s.mean, given)) : "FAIL (never read)");
}

struct Pass {
    TimePoint start, end;
};
struct JobRun {
    TimePoint start, end;
    size_t heardBefore, heardAfter;
};

// -------------------------------------------------------------------- floor

// Bare 5 ms timers restarted after each tick (as the heartbeat is): the
// heartbeat's own timer and a plain QTimer, with the dispatcher's own
// self-timed rule of each given period run on the heartbeat timer's ticks:
// how close the bare timers come on this machine.
void printFloor(int ms) {
    const double periods[] = {5, 11, 25, 40, 55, 100, 200, 400, 500};
    constexpr int kN = int(sizeof periods / sizeof periods[0]);
    static_assert(kN <= kStampCount);
    std::vector<double> ticks;
    std::vector<std::vector<double>> runs(kN);
    LinkState link;
    FakeSerialPort port;
    SystemClock clock;
    Dispatcher rule(link, port, clock);   // only its stamps are used
    rule.InitStamps();
    TimePoint last{}, lastRun[kN];
    const TimePoint t0 = Clock::now();
    for (TimePoint &t : lastRun) t = t0;
    HeartbeatTimer heart;
    heart.setInterval(5);
    QObject::connect(&heart, &HeartbeatTimer::timeout, [&] {
        heart.stop();
        const TimePoint now = Clock::now();
        if (last != TimePoint{}) ticks.push_back(msBetween(last, now));
        last = now;
        for (int i = 0; i < kN; ++i) {
            const int64_t stamp = rule.JobStamps[size_t(i)];
            rule.SelfTimed(i, periods[i]);
            if (rule.JobStamps[size_t(i)] == stamp) continue;   // not due
            runs[size_t(i)].push_back(msBetween(lastRun[i], now));
            lastRun[i] = now;
        }
        heart.start();
    });
    heart.start();
    runFor(ms);
    heart.stop();
    // A plain QTimer, restarted after each tick and repeating.
    auto plainTicks = [ms](bool restarted) {
        std::vector<double> v;
        TimePoint prev{};
        QTimer t;
        t.setInterval(5);
        QObject::connect(&t, &QTimer::timeout, [&] {
            if (restarted) t.stop();
            const TimePoint now = Clock::now();
            if (prev != TimePoint{}) v.push_back(msBetween(prev, now));
            prev = now;
            if (restarted) t.start();
        });
        t.start();
        runFor(ms);
        t.stop();
        return statOf(v);
    };
    const Stat qtRestarted = plainTicks(true), qtRepeating = plainTicks(false);

    const Stat tick = statOf(ticks);
    std::printf("floor: bare 5 ms timers in this process, %.1f s each\n", ms / 1000.0);
    std::printf("  the heartbeat's timer, restarted after each tick: %.3f ms between ticks (n %d, %.2f .. %.2f)\n",
                tick.mean, tick.n, tick.min, tick.max);
    std::printf("  a QTimer, restarted after each tick:              %.3f ms between ticks (n %d, %.2f .. %.2f)\n",
                qtRestarted.mean, qtRestarted.n, qtRestarted.min, qtRestarted.max);
    std::printf("  a QTimer, repeating:                              %.3f ms between ticks (n %d, %.2f .. %.2f)\n",
                qtRepeating.mean, qtRepeating.n, qtRepeating.min, qtRepeating.max);
    std::printf("  the self-timed rule on the heartbeat timer's bare ticks; target -> floor:\n");
    for (int i = 0; i < kN; ++i) {
        const Stat s = statOf(std::vector<double>(runs[i].begin() + (runs[i].empty() ? 0 : 1), runs[i].end()));
        std::printf("    %5.0f ms -> %8.2f ms  (n %4d, %6.2f .. %7.2f)\n", periods[i], s.mean, s.n, s.min, s.max);
    }
    std::printf("  key write: no earlier than 100 ms after the press (by design)\n\n");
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
    struct Row {
        const char *job, *what;
        double given;
        Stat s;
    };
    std::vector<Row> panel, spc;
    QString spcNote;
    Stat watchInterval, watchDuration, watchDiff, watchGap;
    int watchRows = 0;
    Stat bitLatency, keyLatency, bitPass;
    Stat refresh, refreshSpan, refreshTail;
    int refreshReads = 0;
    std::vector<Stat> spcCadence;   // pass start to pass start while each window is shown
    long requests = 0, sentTwice = 0;
};

class Bench {
public:
    DriveProgram<> w;
    Ear ear;
    std::vector<Pass> passes;
    std::vector<JobRun> watchRuns, paraRuns;
    TimePoint passStart;
    double seconds = 6;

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
        if (!w.launch({.drive = true, .heartbeat = true}, why)) return false;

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
        timeJob(JobRTPrjWatch, watchRuns);
        timeJob(JobParaTable, paraRuns);

        w.frm().resize(1280, 900);
        w.frm().show();
        runFor(300);
        w.app->btnLinkClick();
        if (!w.app->link.Linked) return *why = QStringLiteral("the program did not link"), false;
        return true;
    }

    void timeJob(DispatchJob job, std::vector<JobRun> &into) {
        auto &slot = w.app->dispatcher.jobs[job];
        auto inner = slot;
        slot = [this, inner, &into] {
            JobRun r{Clock::now(), {}, ear.count(), 0};
            if (inner) inner();
            r.end = Clock::now();
            r.heardAfter = ear.count();
            if (r.heardAfter != r.heardBefore) into.push_back(r);
        };
    }

    bool linked() const { return w.app->link.Linked && !w.app->link.LinkLost; }

    Results run(bool moving) {
        Results res;
        ear.moving = moving;
        const size_t heardAtStart = ear.count(), passesAtStart = passes.size();
        MainWindow &f = w.frm();

        // 1. Panel jobs, the parameter list in view.
        f.rzbtnPrms->click();
        runFor(500);
        size_t from = ear.count();
        runFor(int(seconds * 1000));
        std::vector<Heard> heard = ear.since(from);
        res.panel = {
            {"outputs", "analog output 1", 55, readPeriod(heard, at::Out1)},
            {"outputs", "analog output 2", 55, readPeriod(heard, at::Out2)},
            {"outputs", "digital outputs", 55, readPeriod(heard, at::Dost)},
            {"displays", "blue display", 100, readPeriod(heard, at::Blue)},
            {"displays", "red display", 100, readPeriod(heard, at::Red)},
            {"displays", "green display", 100, readPeriod(heard, at::Green)},
            {"displays", "digital inputs", 100, readPeriod(heard, at::Dist)},
            {"state", "state code", 200, readPeriod(heard, at::State)},
            {"alarm", "power-down-save box", 400, readPeriod(heard, at::Eeprom)},
            {"alarm", "alarm code", 400, readPeriod(heard, at::Alarm)},
            {"online check", "control word", 500, readPeriod(heard, at::Ctrl)},
        };

        // 2. 全部监听 on the state list.
        f.rzbtnState->click();
        res.watchRows = f.sgRTPrj->grid()->rows() - 1;
        f.chbRTPrj_MultiWatch->click();
        runFor(300);
        const size_t watchFrom = watchRuns.size(), passFrom = passes.size();
        runFor(int(seconds * 1000));
        const size_t watchTo = watchRuns.size(), passTo = passes.size();
        f.chbRTPrj_MultiWatch->click();
        watchFigures(res, watchFrom, watchTo, passFrom, passTo);
        runFor(200);

        // 3. The special-function windows.
        for (int k = 0; k < 2; ++k) {
            QPushButton *button = k == 0 ? f.rzbtnSpcFunc1 : f.rzbtnSpcFunc2;
            QWidget *page = k == 0 ? f.tsSpcWindow1 : f.tsSpcWindow2;
            button->click();
            if (f.pgcView->activePage() != page) {
                res.spcNote += QStringLiteral("window %1's page could not be shown; ").arg(k + 1);
                continue;
            }
            runFor(300);
            from = ear.count();
            const size_t p0 = passes.size();
            runFor(int(seconds * 1000 / 2));
            heard = ear.since(from);
            std::vector<double> cadence;
            for (size_t p = p0 + 1; p < passes.size(); ++p)
                cadence.push_back(msBetween(passes[p - 1].start, passes[p].start));
            res.spcCadence.push_back(statOf(cadence));
            res.spc.push_back({k == 0 ? "window 1" : "window 2", k == 0 ? "its list's row" : "its list's row",
                               k == 0 ? 25.0 : 40.0, readPeriod(heard, k == 0 ? at::Spc1 : at::Spc2)});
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
            const size_t runsBefore = paraRuns.size();
            f.btnParaUpdate->click();
            runUntil([&] { return paraRuns.size() > runsBefore; }, 3000);
            if (paraRuns.size() > runsBefore) {
                const JobRun &r = paraRuns.back();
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

    void watchFigures(Results &res, size_t wFrom, size_t wTo, size_t pFrom, size_t pTo) {
        std::vector<double> interval, duration, diff, gap;
        auto passOf = [&](const JobRun &r) -> long {
            for (size_t p = pFrom; p < pTo; ++p)
                if (passes[p].start <= r.start && r.end <= passes[p].end) return long(p);
            return -1;
        };
        for (size_t i = wFrom; i + 1 < wTo; ++i) {
            const long p = passOf(watchRuns[i]);
            if (p < 0 || size_t(p) + 1 >= pTo) continue;
            const long q = passOf(watchRuns[i + 1]);
            if (q < 0) continue;
            const double iv = msBetween(passes[size_t(p)].start, passes[size_t(q)].start);
            const double du = msBetween(passes[size_t(p)].start, passes[size_t(p)].end);
            interval.push_back(iv);
            duration.push_back(du);
            diff.push_back(iv - du);
            gap.push_back(msBetween(passes[size_t(p)].end, passes[size_t(p) + 1].start));
        }
        res.watchInterval = statOf(interval);
        res.watchDuration = statOf(duration);
        res.watchDiff = statOf(diff);
        res.watchGap = statOf(gap);
    }
};

void printResults(const char *title, const Results &r, const Stat &line) {
    std::printf("%s\n", title);
    std::printf("1. panel jobs (period as the drive hears each register):\n");
    std::printf("  %-22s %-24s %9s  %11s\n", "job", "register", "given", "measured");
    for (const auto &row : r.panel) printPeriodRow(row.job, row.what, row.given, row.s);
    std::printf("2. 全部监听 on the state list (%d rows): the next pass starts 5 ms after the previous one ended\n",
                r.watchRows);
    std::printf("  pass to pass %.2f ms (n %d, %.2f .. %.2f); pass duration %.2f ms (%.2f .. %.2f)\n",
                r.watchInterval.mean, r.watchInterval.n, r.watchInterval.min, r.watchInterval.max,
                r.watchDuration.mean, r.watchDuration.min, r.watchDuration.max);
    std::printf("  interval - duration %.3f ms (%.2f .. %.2f) next to 5 ms: %s   (end-to-start gap %.3f ms)\n",
                r.watchDiff.mean, r.watchDiff.min, r.watchDiff.max,
                r.watchDiff.n ? verdict(within10(r.watchDiff.mean, 5)) : "FAIL (no watch passes)",
                r.watchGap.mean);
    std::printf("3. special-function windows:\n");
    for (size_t i = 0; i < r.spc.size(); ++i) {
        printPeriodRow(r.spc[i].job, r.spc[i].what, r.spc[i].given, r.spc[i].s);
        const Stat &c = r.spcCadence[i];
        std::printf("  %-22s passes start %.2f ms apart (%.2f .. %.2f): the job runs at the first pass after it "
                    "is due, and is due one period after it was last due\n",
                    "", c.mean, c.min, c.max);
    }
    if (!r.spcNote.isEmpty()) std::printf("  skipped: %s\n", qPrintable(r.spcNote));
    std::printf("4. click-to-write latency (click -> the drive hears the write):\n");
    std::printf("  Y00 box -> function 05: %.2f ms (n %d, %.2f .. %.2f); the write job runs every 11 ms, passes "
                "5 ms apart\n",
                r.bitLatency.mean, r.bitLatency.n, r.bitLatency.min, r.bitLatency.max);
    std::printf("  key F1 -> key write:    %.2f ms (n %d, %.2f .. %.2f); floor 100 ms by design: %s\n",
                r.keyLatency.mean, r.keyLatency.n, r.keyLatency.min, r.keyLatency.max,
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
    double seconds = 6;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--platform")) setenv("QT_QPA_PLATFORM", argv[++i], 1);
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[++i]);
    }
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    std::printf("platform %s, %.1f s per measured phase\n\n", qPrintable(QGuiApplication::platformName()), seconds);
    std::fflush(stdout);

    printFloor(2000);
    std::fflush(stdout);

    Bench b;
    b.seconds = seconds;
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
