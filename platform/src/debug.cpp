#include "kvo/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace kvo {

bool debugEnabled()
{
    const char* value = std::getenv("KAVUNO_DEBUG");
    return value && *value && std::strcmp(value, "0") != 0;
}

void debugOutput(const char* format, ...)
{
    if (!debugEnabled())
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        va_end(args);
        return;
    }
    // One write per line, so lines of several threads and processes do not interleave.
    std::string line = "kavuno[" + std::to_string(getpid()) + "]: ";
    const size_t prefix = line.size();
    line.resize(prefix + static_cast<size_t>(length) + 1);
    std::vsnprintf(line.data() + prefix, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    line.resize(prefix + static_cast<size_t>(length));
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace kvo
