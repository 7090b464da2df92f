#pragma once
// CPU a process has used so far (user and system), for benchmarks that run the system's programs
// as child processes and report their share of one core.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <ctime>
#include <unistd.h>

namespace kvo::bench {

// CPU time the process has used so far (user and system, every thread, in microseconds), read
// through its CPU-time clock, which counts to the nanosecond where /proc's stat counts in ticks of
// 10 ms: an idle program uses a few of those in a whole measurement. 0 when the process is gone.
inline long long cpuMicros(pid_t pid)
{
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<long long>(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
}

// Percent of one core that micros of CPU time are over seconds of wall time.
inline double cpuPercent(long long micros, double seconds)
{
    return seconds > 0 ? 100.0 * double(micros) / 1e6 / seconds : 0;
}

} // namespace kvo::bench
