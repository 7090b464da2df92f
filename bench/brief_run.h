#pragma once
// A brief run: KVO_BENCH_BRIEF=1 (the build's bench tests set it) runs every benchmark once with
// short durations and few iterations, to show that it still runs to its end; its figures mean
// nothing. Without it, the durations and counts that give the published figures.
#include <cstdlib>
#include <cstring>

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

} // namespace kvo::bench
