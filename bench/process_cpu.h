#pragma once
// CPU a process has used so far (user and system) and the memory it holds, read from /proc, for
// benchmarks that run the system's programs as child processes and report their share of one
// core and their resident size.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace kvo::bench {

// Clock ticks (sysconf(_SC_CLK_TCK) a second); 0 when the process is gone.
inline long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// Percent of one core that ticks used over seconds of wall time.
inline double cpuPercent(long ticks, double seconds)
{
    return seconds > 0 ? 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / seconds : 0;
}

// The process's resident set (VmRSS) in KiB; 0 when the process is gone.
inline long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace kvo::bench

namespace kvo::bench {

// Context switches of every thread of the process so far (voluntary and involuntary): how
// often it woke up or was put aside. 0 when the process is gone.
inline long contextSwitches(pid_t pid)
{
    long total = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

} // namespace kvo::bench
