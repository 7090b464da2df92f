#pragma once
// A text as a JSON string, for the support programs that report in JSON lines: quotes and
// backslashes escaped, control characters and bytes outside ASCII as \u00XX. Texts the programs
// already converted to UTF-8 keep their bytes above 0x7F when keepUtf8 is set.
#include <cstdio>
#include <string>

namespace kvo::test {

inline std::string jsonText(const std::string& text, bool keepUtf8 = false)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0x7F && !keepUtf8)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace kvo::test
