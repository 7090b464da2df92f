/*
 * An atomic pointer holds the sink, so TraceLog reads it without a lock; each line is formatted
 * into a fixed buffer before it is passed on.
 */
#include "trace_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace vistrelle {
namespace {
std::atomic<TraceSink> traceSink{nullptr};
}

void setTraceSink(TraceSink sink) { traceSink.store(sink); }

} // namespace vistrelle

void TraceLog(const char* format, ...)
{
    vistrelle::TraceSink sink = vistrelle::traceSink.load();
    if (!sink)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 1023 characters.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    sink(line);
}
