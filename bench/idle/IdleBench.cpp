// CPU share of the idle program: the real executable, copied into an empty
// folder (no settings file, so no slave and no link), runs on the X server of
// DISPLAY when one is set and offscreen; the CPU time its threads ran over the
// wall time is the share of a core. The floor runs at the same time on the
// same platform, measured the same way: a bare Qt window whose only work is a
// 5 ms timer (idle_floor), once stopped and started on
// every tick as the heartbeat is, once repeating. The ratio of the program's
// share to the first is the figure to watch.
//   idle_bench [seconds]                 both editions and the floors (20 s)
//   idle_bench [seconds] EXECUTABLE...   those executables (each run with no
//                                        arguments) and the floors

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Nanoseconds each thread of a running process has run, by thread id
// (/proc/<pid>/task/<tid>/schedstat: finer than the clock ticks of /proc/<pid>/stat).
std::map<std::string, double> threadTimes(pid_t pid) {
    std::map<std::string, double> ns;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != fs::directory_iterator(); ++it) {
        std::ifstream in(it->path() / "schedstat");
        double run = 0;
        if (in >> run) ns[it->path().filename().string()] = run;
    }
    return ns;
}

// CPU seconds the process used between two readings; a thread that ended in
// between (Qt's pool threads end after idling 30 s) counts for nothing.
double cpuSecondsBetween(const std::map<std::string, double> &before, const std::map<std::string, double> &after) {
    double ns = 0;
    for (const auto &[tid, run] : after) {
        const auto it = before.find(tid);
        ns += run - (it == before.end() ? 0 : it->second);
    }
    return ns / 1e9;
}

// Threads of a running process.
int threadCount(pid_t pid) {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

struct Share {
    bool ok = false;
    int threads = 0;
    double idleWall = 0, idleCpu = 0;   // from 3 s after the start
    double wall = 0, user = 0, sys = 0; // the whole run
};

// A run of `exe`, copied into an empty folder, on a Qt platform ("offscreen"
// or "xcb" on the X server of DISPLAY).
struct Run {
    std::string exe;
    fs::path dir;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point start;
    std::map<std::string, double> cpuAtIdle;
    std::chrono::steady_clock::time_point idleStart;
};

Run start(const std::string &exe, const std::vector<std::string> &args, const char *platform) {
    Run run;
    run.exe = exe;
    char tmpl[] = "/tmp/kel_idle_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return run;
    }
    run.dir = tmpl;
    const fs::path copy = run.dir / fs::path(exe).filename();
    fs::copy_file(exe, copy);
    fs::permissions(copy, fs::perms::owner_all);
    run.start = std::chrono::steady_clock::now();
    run.pid = fork();
    if (run.pid < 0) {
        std::perror("fork");
        return run;
    }
    if (run.pid == 0) {
        setenv("QT_QPA_PLATFORM", platform, 1);
        std::vector<char *> argv{const_cast<char *>(copy.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(copy.c_str(), argv.data());
        std::perror("execv");
        _exit(127);
    }
    return run;
}

void markIdle(Run &run) {
    if (run.pid <= 0) return;
    run.cpuAtIdle = threadTimes(run.pid);
    run.idleStart = std::chrono::steady_clock::now();
}

Share finish(Run &run) {
    Share out;
    if (run.pid <= 0) return out;
    out.idleCpu = cpuSecondsBetween(run.cpuAtIdle, threadTimes(run.pid));
    out.idleWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.idleStart).count();
    int status = 0;
    struct rusage ru {};
    const bool exitedEarly = waitpid(run.pid, &status, WNOHANG) == run.pid;
    if (!exitedEarly) {
        kill(run.pid, SIGKILL);
        wait4(run.pid, &status, 0, &ru);
    }
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
    fs::remove_all(run.dir);
    if (exitedEarly) {
        std::fprintf(stderr, "%s ended early (status %d)\n", run.exe.c_str(), status);
        return out;
    }
    out.user = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
    out.sys = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
    out.ok = true;
    return out;
}

// Runs the programs side by side, so that each meets the same load on the
// machine; the share is measured from 3 s after the start, when start-up is
// over (the thread pool Qt starts for the first paint empties after 30 s of
// idling, so the thread count is read once more at the end).
std::vector<Share> measure(const std::vector<std::pair<std::string, std::vector<std::string>>> &programs,
                           double seconds, const char *platform) {
    std::vector<Run> runs;
    for (const auto &p : programs) runs.push_back(start(p.first, p.second, platform));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (Run &r : runs) markIdle(r);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::vector<Share> shares;
    for (Run &r : runs) {
        shares.push_back(Share{});
        shares.back().threads = threadCount(r.pid);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const int threads = shares[i].threads;
        shares[i] = finish(runs[i]);
        shares[i].threads = threads;
    }
    return shares;
}

void print(const char *what, const char *platform, const Share &s, const char *goal) {
    std::printf("%s, %s, %.1f s after start-up: CPU %.3f s, %.2f %% of a core, %d threads%s\n", what, platform,
                s.idleWall, s.idleCpu, 100.0 * s.idleCpu / s.idleWall, s.threads, goal);
    std::printf("    whole run with start-up: wall %.1f s, user %.2f s, system %.2f s, %.2f %% of a core\n", s.wall,
                s.user, s.sys, 100.0 * (s.user + s.sys) / s.wall);
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
    if (programs.empty()) programs = {KEL_GUI_EXE, KEL_GUI_340_EXE};
    // On the X server of DISPLAY when there is one, then offscreen: the
    // programs and their floors at the same time on each.
    std::vector<const char *> platforms;
    if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) platforms.push_back("xcb");
    platforms.push_back("offscreen");
    for (const char *platform : platforms) {
        std::vector<std::pair<std::string, std::vector<std::string>>> runs;
        for (const std::string &p : programs) runs.push_back({p, {}});
        runs.push_back({KEL_FLOOR_EXE, {"restart"}});
        runs.push_back({KEL_FLOOR_EXE, {"repeat"}});
        const std::vector<Share> s = measure(runs, seconds, platform);
        for (const Share &one : s)
            if (!one.ok) return 1;
        const Share &restart = s[programs.size()], &repeat = s[programs.size() + 1];
        for (size_t i = 0; i < programs.size(); ++i)
            print(("idle unlinked " + fs::path(programs[i]).filename().string()).c_str(), platform, s[i], "");
        print("floor: bare window, 5 ms timer stopped and started on every tick (as the heartbeat)", platform, restart,
              "");
        print("floor: bare window, repeating 5 ms timer", platform, repeat, "");
        for (size_t i = 0; i < programs.size(); ++i)
            std::printf("%s, %s: ratio to the floor with the same timer: %.2f (goal at most 1.15); to the repeating "
                        "timer: %.2f\n",
                        platform, fs::path(programs[i]).filename().c_str(), s[i].idleCpu / restart.idleCpu,
                        s[i].idleCpu / repeat.idleCpu);
    }
    return 0;
}
