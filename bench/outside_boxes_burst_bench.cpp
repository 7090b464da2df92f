// A burst of 10,000 invitations from as many senders, at socket speed, met by the keeper of boxes
// from outside in a program of its own (the program's application object, real boxes), offscreen
// and on an X server (Xvfb, 1920x1080 and 1366x768): the longest the window's thread is held at
// once (a 1 ms timer on it that cannot fire), the CPU the burst costs, and the boxes standing and
// waiting after it. The burst comes as a server's pushes do: one thread writes the senders into a
// socket as fast as it takes them, another reads them and posts each to the window's thread.
//
// The old keeper beside the new in the same run: with KVO_BOXES_BASE_DIR naming the folder of
// another build's libkvoPlatform.so (e.g. one of commit 233d280), every burst runs a second time
// with that library loaded in place of this build's.
#include "brief_run.h"

#include "kvo/application.h"
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "kvo/prompter.h"

#include <QMetaObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double cpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6;
}

// The program that takes the burst: prints one line of figures.
int takeTheBurst(int argc, char** argv, int count)
{
    kvo::Application app(argc, argv);
    kvo::OutsideBoxes community;
    double longestHold = 0;
    bool measuring = false;
    Clock::time_point lastTick = Clock::now();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (measuring)
            longestHold = std::max(longestHold, msBetween(lastTick, now) - 1.0);
        lastTick = now;
    });
    probe.start(1);

    int socket[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, socket) != 0)
        return 2;
    int handled = 0;
    std::size_t open = 0, waiting = 0;
    double cpuAtStart = 0, cpuAtEnd = 0;
    Clock::time_point start, allHandled;
    std::thread server, reader;
    QTimer::singleShot(300, [&] {
        measuring = true;
        lastTick = Clock::now();
        start = Clock::now();
        cpuAtStart = cpuMs();
        server = std::thread([&, fd = socket[0]] {
            std::string all;
            for (int i = 0; i < count; ++i)
                all += "guest" + std::to_string(i) + "\n";
            for (std::size_t sent = 0; sent < all.size();) {
                const ssize_t n = ::write(fd, all.data() + sent, all.size() - sent);
                if (n <= 0)
                    return;
                sent += std::size_t(n);
            }
        });
        reader = std::thread([&, fd = socket[1]] {
            std::string pending;
            char buffer[4096];
            for (int read = 0; read < count;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                pending.append(buffer, std::size_t(n));
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos; ++read) {
                    std::string sender = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    QMetaObject::invokeMethod(qApp, [&, sender] {
                        const kvo::FromOutside push;
                        community.show({"invitation", sender, "(" + sender + ") invites you. Will you accept?", "kavuno",
                                        kvo::MB_YESNO | kvo::MB_ICONQUESTION, [](int) {}});
                        if (++handled == count) {
                            allHandled = Clock::now();
                            // What the burst leaves to later turns (the notice's words, places
                            // tried again) counts too.
                            QTimer::singleShot(1500, [&] {
                                cpuAtEnd = cpuMs();
                                measuring = false;
                                open = kvo::outsideBoxesOpen();
                                waiting = kvo::outsideBoxesWaiting();
                                qApp->quit();
                            });
                        }
                    }, Qt::QueuedConnection);
                }
            }
        });
    });
    // A bound on a keeper that never gets through the burst.
    QTimer::singleShot(600000, [] { qApp->exit(3); });
    const int status = app.exec();
    server.join();
    reader.join();
    ::close(socket[0]);
    ::close(socket[1]);
    std::printf("hold_ms=%.1f cpu_ms=%.0f wall_ms=%.0f open=%zu waiting=%zu status=%d\n", longestHold,
                cpuAtEnd - cpuAtStart, msBetween(start, allHandled), open, waiting, status);
    std::fflush(stdout);
    return status;
}

struct Figures {
    double holdMs = -1, cpuMs = 0, wallMs = 0;
    int open = 0, waiting = 0, status = -1;
};

std::string self;

// Runs the burst in a program of its own, on that platform, with the keeper of that library.
Figures burst(const std::string& platform, const std::string& display, const std::string& library, int count)
{
    std::string command = "env QT_QPA_PLATFORM=" + platform;
    if (!display.empty())
        command += " DISPLAY=" + display;
    if (!library.empty())
        command += " LD_LIBRARY_PATH=" + library;
    command += " '" + self + "' --take-burst=" + std::to_string(count) + " 2>/dev/null";
    Figures f;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return f;
    char line[512];
    while (std::fgets(line, sizeof line, out))
        std::sscanf(line, "hold_ms=%lf cpu_ms=%lf wall_ms=%lf open=%d waiting=%d status=%d", &f.holdMs, &f.cpuMs, &f.wallMs,
                    &f.open, &f.waiting, &f.status);
    ::pclose(out);
    return f;
}

// An X server of the benchmark's own; ended with the benchmark.
struct XServer {
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    pid_t pid = -1;
    std::string display;

    bool start(int number, const char* size)
    {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (std::filesystem::exists(socket))
            return false;
        pid = ::fork();
        if (pid == 0) {
            const std::string name = ":" + std::to_string(number), screen = std::string(size) + "x24";
            ::execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && pid > 0; ++i) {
            if (std::filesystem::exists(socket)) {
                display = ":" + std::to_string(number);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~XServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--take-burst=", 13) == 0)
            return takeTheBurst(argc, argv, std::atoi(argv[i] + 13));
    self = std::filesystem::canonical("/proc/self/exe").string();
    const int count = kvo::bench::fullOrBrief(10000, 300);

    struct Screen {
        std::string name, platform;
        const char* size = nullptr;
        XServer x;
    };
    std::vector<Screen> screens(3);
    screens[0].name = "offscreen", screens[0].platform = "offscreen";
    screens[1].name = "xcb-1920x1080", screens[1].platform = "xcb", screens[1].size = "1920x1080";
    screens[2].name = "xcb-1366x768", screens[2].platform = "xcb", screens[2].size = "1366x768";
    int number = 70 + int(::getpid() % 100);
    for (Screen& s : screens)
        if (s.size)
            while (!s.x.start(number++, s.size) && number < 400)
                ;
    std::vector<std::pair<std::string, std::string>> keepers{{"new", ""}};
    if (const char* base = std::getenv("KVO_BOXES_BASE_DIR"); base && *base)
        keepers.emplace_back("old", base);

    for (const auto& [keeper, library] : keepers)
        for (Screen& s : screens) {
            const std::string name = "InvitationBurst/" + std::to_string(count) + "/" + s.name + "/" + keeper;
            // Without an X server (no Xvfb installed) the burst runs offscreen only.
            if (s.size && s.x.display.empty())
                continue;
            benchmark::RegisterBenchmark(name.c_str(), [&s, library = library, count](benchmark::State& state) {
                Figures f;
                for (auto _ : state) {
                    f = burst(s.platform, s.x.display, library, count);
                    state.SetIterationTime(f.wallMs / 1000.0);
                }
                if (f.status != 0 || f.holdMs < 0) {
                    state.SkipWithError("the burst's program failed");
                    return;
                }
                state.counters["longest_hold_ms"] = f.holdMs;
                state.counters["cpu_ms"] = f.cpuMs;
                state.counters["open"] = f.open;
                state.counters["waiting"] = f.waiting;
            })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
