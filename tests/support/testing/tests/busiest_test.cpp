// The failure report of what took the machine: the processes below a process, busiest first.
#include "kvo/testing/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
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

} // namespace
