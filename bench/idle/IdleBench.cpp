// CPU share of the idle program: the real executable, copied into an empty
// folder (no settings file, so no slave and no link), runs offscreen for a
// while; its user and system time over the wall time is the share of a core.
// The floor is measured the same way: a bare Qt program offscreen whose only
// work is a 5 ms timer (idle_floor), once repeating and once stopped and
// started again on every tick.
//   idle_bench [seconds]                        the program, then the floors
//   idle_bench [seconds] EXECUTABLE [ARGS...]   that executable only

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// User plus system time of a running process, in seconds (/proc/<pid>/stat).
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Share {
    bool ok = false;
    double idleWall = 0, idleCpu = 0;   // from 3 s after the start
    double wall = 0, user = 0, sys = 0; // the whole run
};

// Runs `exe` (copied into an empty folder) offscreen and measures it.
Share measure(const std::string &exe, const std::vector<std::string> &args, double seconds) {
    Share out;
    char tmpl[] = "/tmp/kel_idle_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return out;
    }
    const fs::path dir = tmpl;
    const fs::path copy = dir / fs::path(exe).filename();
    fs::copy_file(exe, copy);
    fs::permissions(copy, fs::perms::owner_all);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return out;
    }
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char *> argv{const_cast<char *>(copy.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(copy.c_str(), argv.data());
        std::perror("execv");
        _exit(127);
    }
    // Start-up is left out: the share is measured from 3 s after the start.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpuAtStart = cpuSeconds(pid);
    const auto idleStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    out.idleCpu = cpuSeconds(pid) - cpuAtStart;
    out.idleWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
    int status = 0;
    struct rusage ru {};
    const bool exitedEarly = waitpid(pid, &status, WNOHANG) == pid;
    if (!exitedEarly) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
    }
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(dir);
    if (exitedEarly) {
        std::fprintf(stderr, "%s ended early (status %d)\n", exe.c_str(), status);
        return out;
    }
    out.user = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
    out.sys = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
    out.ok = true;
    return out;
}

void print(const char *what, const Share &s, const char *goal) {
    std::printf("%s, offscreen, %.1f s after start-up: CPU %.3f s, %.2f %% of a core%s\n", what, s.idleWall,
                s.idleCpu, 100.0 * s.idleCpu / s.idleWall, goal);
    std::printf("    whole run with start-up: wall %.1f s, user %.2f s, system %.2f s, %.2f %% of a core\n", s.wall,
                s.user, s.sys, 100.0 * (s.user + s.sys) / s.wall);
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (argc > 2) {
        const std::vector<std::string> args(argv + 3, argv + argc);
        const Share s = measure(argv[2], args, seconds);
        if (!s.ok) return 1;
        print(argv[2], s, "");
        return 0;
    }
    const Share program = measure(KEL_GUI_EXE, {}, seconds);
    if (!program.ok) return 1;
    print("idle unlinked", program, " (goal below 0.5 %)");
    const Share repeat = measure(KEL_FLOOR_EXE, {"repeat"}, seconds);
    if (repeat.ok) print("floor: bare window, repeating 5 ms timer", repeat, "");
    const Share restart = measure(KEL_FLOOR_EXE, {"restart"}, seconds);
    if (restart.ok) print("floor: bare window, 5 ms timer stopped and started on every tick", restart, "");
    return program.ok && repeat.ok && restart.ok ? 0 : 1;
}
