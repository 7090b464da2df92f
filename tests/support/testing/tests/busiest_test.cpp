// The failure report of what took the machine: the processes below a process, busiest first.
#include "kvo/testing/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// CPU ticks a process has used, from its stat line.
long long ticksOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i)
        if (i >= 11)
            ticks += std::atoll(field.c_str());
    return ticks;
}

pid_t forkDoing(void (*work)())
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    return pid;
}

TEST(BusiestBelow, ASpinningGrandchildComesBeforeSleepingChildrenAndOthersAreLeftOut)
{
    // A child that sleeps and starts a grandchild that spins; another child that sleeps.
    const pid_t sleeper = forkDoing([] { ::pause(); });
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t parent = ::fork();
    if (parent == 0) {
        const pid_t spinner = forkDoing([] {
            volatile unsigned long turns = 0;
            for (;;) {
                const unsigned long next = turns + 1;
                turns = next;
            }
        });
        ::write(pipeEnds[1], &spinner, sizeof spinner);
        ::pause();
        ::_exit(0);
    }
    pid_t spinner = 0;
    ASSERT_EQ(::read(pipeEnds[0], &spinner, sizeof spinner), static_cast<ssize_t>(sizeof spinner));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    // Until the spinner has used a tenth of a second, however loaded the machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ticksOf(spinner) * 10 < ::sysconf(_SC_CLK_TCK) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(ticksOf(spinner) * 10, ::sysconf(_SC_CLK_TCK)) << "the spinner never ran";

    const std::string all = kvo::test::busiestBelow(::getpid());
    EXPECT_EQ(all.rfind(std::to_string(spinner) + " ", 0), 0u) << all;
    EXPECT_NE(all.find(std::to_string(sleeper) + " "), std::string::npos) << all;
    EXPECT_NE(all.find(std::to_string(parent) + " "), std::string::npos) << all;
    // Only the busiest one when asked for one.
    EXPECT_EQ(kvo::test::busiestBelow(::getpid(), 1).find(';'), std::string::npos);
    // Below the sleeper, nothing.
    EXPECT_EQ(kvo::test::busiestBelow(sleeper), "no processes below");

    for (pid_t p : {spinner, parent, sleeper})
        ::kill(p, SIGKILL);
    for (pid_t p : {parent, sleeper})
        ::waitpid(p, nullptr, 0);
}

// The browser engine's helpers below a program, with their types: the engine's zygote and what
// it forks write their whole command line as one argument, one started afresh has --type as
// an argument of its own; a type that only begins like another is not it; a helper that has ended
// and not been reaped has none, and its state says so.
TEST(ProcessesBelow, TellTheirTypeWhetherTheCommandLineIsOneArgumentOrManyAndTheirState)
{
    const std::vector<std::pair<std::vector<const char*>, std::string>> helpers = {
        {{"/bin/sleep", "30"}, ""},
        {{"engine --type=renderer --lang=en", "30"}, "--type=renderer"},
        {{"engine --type=rendererless", "30"}, "--type=rendererless"},
    };
    std::map<pid_t, std::string> expected;
    std::vector<pid_t> started;
    for (const auto& [arguments, type] : helpers) {
        std::vector<const char*> argv = arguments;
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execv("/bin/sleep", const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        started.push_back(pid);
        expected[pid] = type;
    }
    // A shell that stays while its command runs keeps its arguments as they were given.
    const pid_t zygote = ::fork();
    if (zygote == 0) {
        // A group of its own, so that its sleeping child ends with it.
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", "sleep 30; :", "--type=zygote", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    started.push_back(zygote);
    expected[zygote] = "--type=zygote";
    const pid_t ended = forkDoing([] {});
    started.push_back(ended);

    // Until every child has become what it was started as and the last has ended, however
    // loaded the machine.
    auto seen = [] {
        std::map<pid_t, kvo::test::ProcessBelow> out;
        for (const kvo::test::ProcessBelow& p : kvo::test::processesBelow(::getpid()))
            out[p.pid] = p;
        return out;
    };
    auto ready = [&](const std::map<pid_t, kvo::test::ProcessBelow>& now) {
        for (const auto& [pid, type] : expected)
            if (!now.count(pid) || now.at(pid).type != type)
                return false;
        const bool zygoteForked = std::any_of(now.begin(), now.end(), [&](const auto& p) { return p.second.parent == zygote; });
        return zygoteForked && now.count(ended) && now.at(ended).state == 'Z';
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready(seen()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const auto now = seen();
    for (const auto& [pid, type] : expected) {
        ASSERT_TRUE(now.count(pid)) << pid;
        EXPECT_EQ(now.at(pid).type, type) << pid;
        EXPECT_NE(now.at(pid).state, 'Z') << pid;
    }
    ASSERT_TRUE(now.count(ended));
    EXPECT_EQ(now.at(ended).state, 'Z');
    EXPECT_EQ(now.at(ended).type, "");
    // The pages' processes: what the zygote forked, whatever its command line says, and what says
    // it is a renderer; not what only begins like one, nor what has ended.
    std::vector<pid_t> pages{started[1]};
    for (const auto& [pid, p] : now)
        if (p.parent == zygote)
            pages.push_back(pid);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_EQ(kvo::test::pageProcessesBelow(::getpid()), pages);
    // The type is named in the report of the busiest processes too.
    EXPECT_NE(kvo::test::busiestBelow(::getpid(), 10).find(std::to_string(started[1]) + " sleep --type=renderer"),
              std::string::npos)
        << kvo::test::busiestBelow(::getpid(), 10);

    for (pid_t p : started)
        ::kill(p, SIGKILL);
    ::kill(-zygote, SIGKILL);
    for (pid_t p : started)
        ::waitpid(p, nullptr, 0);
}

} // namespace
