/*
 * Checks named intervals: each has a default in milliseconds, setIntervalOverride replaces it by
 * name until clearIntervalOverrides, and the KAVUNO_INTERVALS environment variable sets values for
 * a whole process. systemClock is checked to read the same wrapping tick count as tickCount. The
 * environment case re-executes this binary so the variable is read afresh, and the parent passes
 * only if the child's expectations all hold.
 */
#include "kvo/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kvo {
namespace {

TEST(Intervals, OverridesWinUntilCleared)
{
    constexpr Interval kWatchdog{"test.watchdog", 600000};
    constexpr Interval kOther{"test.other", 5000};
    EXPECT_EQ(intervalMs(kWatchdog), 600000u);
    setIntervalOverride("test.watchdog", 200);
    EXPECT_EQ(intervalMs(kWatchdog), 200u);
    EXPECT_EQ(intervalMs(kOther), 5000u);
    clearIntervalOverrides();
    EXPECT_EQ(intervalMs(kWatchdog), 600000u);
}

TEST(Intervals, TheSystemClockIsTheTickCount)
{
    const uint32_t before = tickCount();
    const uint32_t now = systemClock().now();
    // Differences are taken modulo 2^32, as for a wrapping tick count.
    EXPECT_LT(static_cast<uint32_t>(now - before), 60000u);
}

// The environment is read once per process, so the check runs in a fresh copy of this program.
TEST(Intervals, TheEnvironmentShortensThemForChildProcesses)
{
    constexpr Interval kHeartbeat{"test.heartbeat", 10000};
    constexpr Interval kUnset{"test.unset", 7000};
    if (std::getenv("KVO_TEST_INTERVALS_CHILD")) {
        EXPECT_EQ(intervalMs(kHeartbeat), 250u);
        EXPECT_EQ(intervalMs(kUnset), 7000u);
        setIntervalOverride("test.heartbeat", 40);
        EXPECT_EQ(intervalMs(kHeartbeat), 40u);
        clearIntervalOverrides();
        EXPECT_EQ(intervalMs(kHeartbeat), 250u);
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("KVO_TEST_INTERVALS_CHILD", "1", 1);
        // Only test.heartbeat=250 is well formed; an entry without "=", a non-numeric value and an
        // empty name are expected to be ignored, so test.unset keeps its 7000.
        setenv("KAVUNO_INTERVALS", "test.heartbeat=250,broken,test.unset=x,=5", 1);
        execl("/proc/self/exe", "platform_tests", "--gtest_filter=Intervals.TheEnvironmentShortensThemForChildProcesses",
              static_cast<char*>(nullptr));
        // Reached only when exec fails, and 127 then fails the parent's exit-code check.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace kvo
