#include "kvo/clock.h"

#include "kvo/debug.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kvo {

uint32_t tickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

Clock::~Clock() = default;

namespace {

class SystemClock final : public Clock {
public:
    uint32_t now() const override { return tickCount(); }
};

using IntervalMap = std::map<std::string, uint32_t, std::less<>>;

// "name=ms,name=ms"; malformed entries are skipped with a debug line.
IntervalMap parseIntervals(std::string_view text)
{
    IntervalMap result;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (entry.empty())
            continue;
        const size_t eq = entry.find('=');
        uint32_t ms = 0;
        if (eq != std::string_view::npos && eq > 0) {
            const std::string_view number = entry.substr(eq + 1);
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), ms);
            if (ec == std::errc{} && end == number.data() + number.size() && !number.empty()) {
                result[std::string(entry.substr(0, eq))] = ms;
                continue;
            }
        }
        debugOutput("KAVUNO_INTERVALS: ignoring \"%.*s\"", static_cast<int>(entry.size()), entry.data());
    }
    return result;
}

struct IntervalTable {
    std::mutex mutex;
    IntervalMap overrides;
    IntervalMap fromEnvironment;

    IntervalTable()
    {
        if (const char* env = std::getenv("KAVUNO_INTERVALS"))
            fromEnvironment = parseIntervals(env);
    }
};

IntervalTable& intervalTable()
{
    static IntervalTable table;
    return table;
}

} // namespace

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

uint32_t intervalMs(const Interval& interval)
{
    IntervalTable& table = intervalTable();
    const std::string_view name = interval.name ? interval.name : "";
    std::lock_guard lock(table.mutex);
    if (auto it = table.overrides.find(name); it != table.overrides.end())
        return it->second;
    if (auto it = table.fromEnvironment.find(name); it != table.fromEnvironment.end())
        return it->second;
    return interval.defaultMs;
}

void setIntervalOverride(std::string_view name, uint32_t ms)
{
    IntervalTable& table = intervalTable();
    std::lock_guard lock(table.mutex);
    table.overrides.insert_or_assign(std::string(name), ms);
}

void clearIntervalOverrides()
{
    IntervalTable& table = intervalTable();
    std::lock_guard lock(table.mutex);
    table.overrides.clear();
}

} // namespace kvo
