// Start-up to the first window: kavuno (to its login window) beside a minimal Qt Widgets program,
// measured in the same run, interleaved, under the same platform plugin (offscreen unless
// QT_QPA_PLATFORM says otherwise, e.g. xcb with DISPLAY set). Each run is timed from just before
// the program is started to the moment its first top-level window is shown, as reported by a
// probe preloaded into it (which then ends the program). Usage: kvo_startup_bench [runs]
// (default 15, 1 in a brief run).
#include "brief_run.h"
#include "loopback_blocks.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Shown {
    double ms = -1;
    double cpuMs = 0; // user and system time of the program up to its first window
    int objects = 0;
    bool browserEngine = false;
    std::string window;
};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

constexpr long long kShowBoundNs = 120'000'000'000LL;

Shown runOnce(const std::string& program, const std::map<std::string, std::string>& extraEnv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            env[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : extraEnv)
        env[k] = v;
    env["KVO_FIRST_SHOW_FD"] = std::to_string(fds[1]);
    std::vector<std::string> lines;
    for (const auto& [k, v] : env)
        lines.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& l : lines)
        envp.push_back(l.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const long long start = monotonicNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Shown shown;
    if (spawned == 0) {
        // A program that shows no window within the bound is ended and its run not counted.
        const long long deadline = start + kShowBoundNs;
        std::string out;
        char buffer[512];
        for (;;) {
            pollfd readable{fds[0], POLLIN, 0};
            const long long left = deadline - monotonicNs();
            if (left <= 0 || poll(&readable, 1, int(left / 1000000) + 1) <= 0) {
                kill(pid, SIGKILL);
                out.clear();
                break;
            }
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, size_t(n));
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        shown.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        long long at = 0;
        int objects = 0, engine = 0;
        char window[256] = {};
        if (std::sscanf(out.c_str(), "shown %lld %d %d %255s", &at, &objects, &engine, window) == 4) {
            shown.ms = double(at - start) / 1e6;
            shown.objects = objects;
            shown.browserEngine = engine != 0;
            shown.window = window;
        }
    }
    close(fds[0]);
    return shown;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kvo::bench::fullOrBrief(15, 1);
    QTemporaryDir home;
    const std::string h = home.path().toStdString();
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::map<std::string, std::string> env = {
        {"QT_QPA_PLATFORM", platform ? platform : "offscreen"},
        {"HOME", h},
        {"KAVUNO_HOME", h + "/kavuno"},
        {"XDG_RUNTIME_DIR", h + "/run"},
        {"XDG_CONFIG_HOME", h + "/.config"},
        {"XDG_DATA_HOME", h + "/.local/share"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + h + "/run/no-bus"},
        {"KAVUNO_VIDEO_BACKEND", "virtual"},
        {"KAVUNO_WAVE_BACKEND", "none"},
        // Its sockets apart from every test's and every other benchmark's.
        {"KAVUNO_BIND_ADDRESS", kvo::bench::loopbackAddress(kvo::bench::kStartupBlock, 0, 1)},
        {"LD_PRELOAD", KVO_FIRST_SHOW_PROBE},
    };
    const struct {
        const char* name;
        const char* program;
    } programs[] = {{"minimal Qt Widgets", KVO_MINIMAL_WIDGETS}, {"kavuno", KVO_KAVUNO}};
    // The first start of each fills its folders and warms the file cache; it is not counted.
    for (const auto& p : programs)
        runOnce(p.program, env);
    std::vector<double> times[2], cpu[2];
    Shown last[2];
    for (int r = 0; r < runs; ++r)
        for (int i = 0; i < 2; ++i) {
            last[i] = runOnce(programs[i].program, env);
            if (last[i].ms >= 0) {
                times[i].push_back(last[i].ms);
                cpu[i].push_back(last[i].cpuMs);
            }
        }
    std::printf("start-up to the first window, %d runs each, platform %s\n", runs, env.at("QT_QPA_PLATFORM").c_str());
    std::printf("%-20s %10s %10s %10s %12s %9s %8s  %s\n", "program", "median ms", "mean ms", "min ms",
                "median CPU ms", "objects", "engine", "first window");
    for (int i = 0; i < 2; ++i) {
        const auto& t = times[i];
        const double mean = t.empty() ? 0 : std::accumulate(t.begin(), t.end(), 0.0) / double(t.size());
        std::printf("%-20s %10.1f %10.1f %10.1f %12.1f %9d %8s  %s\n", programs[i].name, median(t), mean,
                    t.empty() ? 0 : *std::min_element(t.begin(), t.end()), median(cpu[i]), last[i].objects,
                    last[i].browserEngine ? "loaded" : "no", last[i].window.c_str());
    }
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    // On a busy machine the wall times wander with the load; the CPU times hold still.
    std::printf("kavuno / minimal: %.2fx wall (median), %.2fx CPU (median); target at most 2x\n",
                ratio(median(times[1]), median(times[0])), ratio(median(cpu[1]), median(cpu[0])));
    return times[0].empty() || times[1].empty() ? 1 : 0;
}
