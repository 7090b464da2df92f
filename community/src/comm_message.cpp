/*
 * Shows the community's message boxes through the prompter, titled "kavuno" with no owner, and
 * builds their texts by filling the one %s of a format with an ANSI argument, converted from ANSI
 * for display.
 */
#include "comm_message.h"

#include "kvo/prompter.h"
#include "kvo/text_codec.h"

#include <cstdio>
#include <string>

namespace kvo::comm {

int ShowCommMessage(std::string_view text, unsigned flags)
{
    return prompter().messageBox(0, fromAnsi(text), "kavuno", flags);
}

namespace {
std::string formatWith(const char* format, std::string_view argument)
{
    char text[1024];
    // The argument is cut to its first 256 bytes, and snprintf truncates the whole result to the
    // 1023 characters that fit the buffer.
    std::snprintf(text, sizeof text, format, std::string(argument.substr(0, 256)).c_str());
    return text;
}
} // namespace

int ShowCommMessageWith(const char* format, std::string_view argument, unsigned flags)
{
    return ShowCommMessage(formatWith(format, argument), flags);
}

std::string CommMessageText(const char* format, std::string_view argument)
{
    return fromAnsi(formatWith(format, argument));
}

} // namespace kvo::comm
