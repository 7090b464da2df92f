#pragma once
// A brief run: KVO_BENCH_BRIEF=1 (the build's bench tests set it) runs every benchmark once with
// short durations and few iterations, to show that it still runs to its end; its figures mean
// nothing. Without it, the durations and counts that give the published figures.
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace kvo::bench {

inline bool briefRun()
{
    const char* value = std::getenv("KVO_BENCH_BRIEF");
    return value && *value && std::strcmp(value, "0") != 0;
}

// full in a measuring run, brief in a brief one.
template <typename T>
T fullOrBrief(T full, T brief)
{
    return briefRun() ? brief : full;
}

// A benchmark that starts the project's programs finds them through KVO_TEST_BUILD_DIR, as the
// scenarios do; run by hand from the build's bin folder, that is the folder above it.
inline void setBuildDirFromProgram()
{
    if (std::getenv("KVO_TEST_BUILD_DIR"))
        return;
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? std::size_t(n) : 0);
    path = path.substr(0, path.rfind('/'));
    setenv("KVO_TEST_BUILD_DIR", path.substr(0, path.rfind('/')).c_str(), 1);
}

} // namespace kvo::bench
