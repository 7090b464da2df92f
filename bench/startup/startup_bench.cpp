// Start-up to the first window: kavuno (to its login window) beside a minimal Qt Widgets program
// and beside kavuno with the OpenGL context that all windows share made at start (as a program
// must when it asks Qt for it before its application exists), measured in the same run,
// interleaved, under the same platform plugin: offscreen, then xcb on an X server of its own
// (Xvfb, the machine's OpenGL). Each run is timed from just before the program is started to the
// moment its first top-level window has painted, as reported by a probe preloaded into it, which
// also reports the program's resident memory and threads then (and then ends the program).
// Usage: kvo_startup_bench [runs] (default 15, 1 in a brief run).
#include "brief_run.h"
#include "loopback_blocks.h"
#include "kvo/testing/x_display.h"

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
    bool openGlDriver = false;
    double rssMiB = 0;
    int threads = 0;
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
        int objects = 0, engine = 0, gl = 0;
        long rssKiB = 0, threads = 0;
        char window[256] = {};
        if (std::sscanf(out.c_str(), "shown %lld %d %d %d %ld %ld %255s", &at, &objects, &engine, &gl, &rssKiB,
                        &threads, window) == 7) {
            shown.ms = double(at - start) / 1e6;
            shown.objects = objects;
            shown.browserEngine = engine != 0;
            shown.openGlDriver = gl != 0;
            shown.rssMiB = double(rssKiB) / 1024.0;
            shown.threads = int(threads);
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

struct Program {
    const char* name;
    const char* program;
    std::map<std::string, std::string> env;
};

// Every program started runs times under one platform, interleaved; prints one table. False when
// a program never painted.
bool measure(const std::vector<Program>& programs, const std::map<std::string, std::string>& base, int runs)
{
    const auto envOf = [&](const Program& p) {
        std::map<std::string, std::string> env = base;
        for (const auto& [k, v] : p.env)
            env[k] = v;
        return env;
    };
    // The first start of each fills its folders and warms the file cache; it is not counted.
    for (const Program& p : programs)
        runOnce(p.program, envOf(p));
    const std::size_t n = programs.size();
    std::vector<std::vector<double>> times(n), cpu(n), rss(n), threads(n);
    std::vector<Shown> last(n);
    for (int r = 0; r < runs; ++r)
        for (std::size_t i = 0; i < n; ++i) {
            last[i] = runOnce(programs[i].program, envOf(programs[i]));
            if (last[i].ms >= 0) {
                times[i].push_back(last[i].ms);
                cpu[i].push_back(last[i].cpuMs);
                rss[i].push_back(last[i].rssMiB);
                threads[i].push_back(last[i].threads);
            }
        }
    const std::string platform = base.at("QT_QPA_PLATFORM") + (base.count("DISPLAY") ? " on " + base.at("DISPLAY") : "");
    std::printf("\nstart-up to the first painted window, %d runs each, platform %s\n", runs, platform.c_str());
    std::printf("%-30s %10s %10s %12s %9s %8s %8s %6s %6s  %s\n", "program", "median ms", "min ms", "median CPU ms",
                "RSS MiB", "threads", "objects", "engine", "GL", "first window");
    bool all = true;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& t = times[i];
        all = all && !t.empty();
        std::printf("%-30s %10.1f %10.1f %12.1f %9.1f %8.0f %8d %6s %6s  %s\n", programs[i].name, median(t),
                    t.empty() ? 0 : *std::min_element(t.begin(), t.end()), median(cpu[i]), median(rss[i]),
                    median(threads[i]), last[i].objects, last[i].browserEngine ? "loaded" : "no",
                    last[i].openGlDriver ? "loaded" : "no", last[i].window.c_str());
    }
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    // On a busy machine the wall times wander with the load; the CPU times hold still.
    for (std::size_t i = 1; i < n; ++i)
        std::printf("%s / %s: %.2fx wall (median), %.2fx CPU (median), %.2fx RSS%s\n", programs[i].name,
                    programs[0].name, ratio(median(times[i]), median(times[0])),
                    ratio(median(cpu[i]), median(cpu[0])), ratio(median(rss[i]), median(rss[0])),
                    i == 1 ? "; target at most 2x wall" : "");
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kvo::bench::fullOrBrief(15, 1);
    QTemporaryDir home;
    const std::string h = home.path().toStdString();
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    std::map<std::string, std::string> env = {
        {"QT_QPA_PLATFORM", "offscreen"},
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
    const std::vector<Program> programs = {
        {"minimal Qt Widgets", KVO_MINIMAL_WIDGETS, {}},
        {"kavuno", KVO_KAVUNO, {}},
        {"kavuno, GL shared from start", KVO_KAVUNO, {{"KVO_FIRST_SHOW_SHARE_GL", "1"}}},
    };
    bool ok = measure(programs, env, runs);
    // The desktop's own platform: the machine's OpenGL on a real X server.
    kvo::test::XDisplay display;
    if (!display.running()) {
        std::printf("\nno X server (Xvfb) could be started: nothing measured under xcb\n");
        return 1;
    }
    env["QT_QPA_PLATFORM"] = "xcb";
    env["DISPLAY"] = display.name();
    ok = measure(programs, env, runs) && ok;
    return ok ? 0 : 1;
}
