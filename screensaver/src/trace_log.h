#pragma once
// The saver's trace lines. The program installs a sink that writes the trace log when the
// Trace setting is on; without a sink every line is dropped, so the picture readers and the
// imaging code can trace unconditionally. The sink may be called from any thread that loads
// pictures; it must be set before those threads start.
#include <string>

namespace vistrelle {

using TraceSink = void (*)(const std::string& line);

void setTraceSink(TraceSink sink);

} // namespace vistrelle

// One formatted line (no line feed in format), sent to the sink when there is one.
void TraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
