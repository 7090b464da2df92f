#pragma once
// The community's message boxes: no owner, titled "kavuno", through the prompter.
#include <string_view>

namespace kvo::comm {

// text in the ANSI code page; returns the button pressed.
int ShowCommMessage(std::string_view text, unsigned flags);
// The same with the one %s of format filled with an ANSI text (at most 256 bytes of it).
int ShowCommMessageWith(const char* format, std::string_view argument, unsigned flags);

} // namespace kvo::comm
