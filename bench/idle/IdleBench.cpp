// CPU share of the idle program: the real executable, copied into an empty
// folder (no settings file, so no slave and no link), runs offscreen for a
// while; its user and system time over the wall time is the share of a core.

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

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const std::string exe = argc > 2 ? argv[2] : KEL_GUI_EXE;

    char tmpl[] = "/tmp/kel_idle_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;
    const fs::path copy = dir / fs::path(exe).filename();
    fs::copy_file(exe, copy);
    fs::permissions(copy, fs::perms::owner_all);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(copy.c_str(), copy.c_str(), static_cast<char *>(nullptr));
        std::perror("execl");
        _exit(127);
    }
    // Start-up is left out: the share is measured from 3 s after the start.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpuAtStart = cpuSeconds(pid);
    const auto idleStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpuIdle = cpuSeconds(pid) - cpuAtStart;
    const double idleWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
    int status = 0;
    struct rusage ru {};
    const bool exitedEarly = waitpid(pid, &status, WNOHANG) == pid;
    if (!exitedEarly) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (exitedEarly) {
        std::fprintf(stderr, "the program ended early (status %d)\n", status);
        return 1;
    }
    const double user = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
    const double sys = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
    std::printf("idle unlinked, offscreen, %.1f s after start-up: CPU %.3f s, %.2f %% of a core (goal below 0.5 %%)\n",
                idleWall, cpuIdle, 100.0 * cpuIdle / idleWall);
    std::printf("whole run with start-up: wall %.1f s, user %.2f s, system %.2f s, %.2f %% of a core\n", wall, user,
                sys, 100.0 * (user + sys) / wall);
    fs::remove_all(dir);
    return 0;
}
