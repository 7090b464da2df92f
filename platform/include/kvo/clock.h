#pragma once
// One clock and one table of intervals. The clock is monotonic milliseconds wrapping like a
// 32-bit tick count. Intervals and time-outs are named, carry the system's values as defaults,
// and are shortened by tests through overrides, never by editing constants.
#include "kvo/export.h"

#include <cstdint>
#include <string_view>

namespace kvo {

KVO_EXPORT uint32_t tickCount();

// A clock seam for units whose time-outs tests drive by hand.
class KVO_EXPORT Clock {
public:
    virtual ~Clock();
    virtual uint32_t now() const = 0;
};
KVO_EXPORT const Clock& systemClock();

// A named interval with the system's value in milliseconds. Declare each one once, beside the
// protocol constants of the subsystem that uses it, e.g.
//   inline constexpr kvo::Interval kServerSilenceWatchdog{"server.silence_watchdog", 600000};
struct Interval {
    const char* name;
    uint32_t defaultMs;
};

// The interval in force: an override set in this process, else one from the environment
// variable KAVUNO_INTERVALS ("name=ms,name=ms", read once, so child processes of a scenario
// test get shortened timings), else the default.
KVO_EXPORT uint32_t intervalMs(const Interval& interval);
KVO_EXPORT void setIntervalOverride(std::string_view name, uint32_t ms);
KVO_EXPORT void clearIntervalOverrides();

} // namespace kvo
