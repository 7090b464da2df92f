#pragma once
// A running process's memory as the kernel counts it (/proc/<pid>/status).
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace kvo::test {

struct ProcessMemory {
    long residentKb = 0; // VmRSS
    long peakKb = 0;     // VmHWM
};

inline ProcessMemory processMemory(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    ProcessMemory memory;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            memory.residentKb = std::atol(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0)
            memory.peakKb = std::atol(line.c_str() + 6);
    }
    return memory;
}

} // namespace kvo::test
