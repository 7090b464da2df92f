#pragma once
// The community's message boxes: no owner, titled "kavuno", through the prompter.
#include <string>
#include <string_view>

namespace kvo::comm {

// text in the ANSI code page; returns the button pressed.
int ShowCommMessage(std::string_view text, unsigned flags);
// The same with the one %s of format filled with an ANSI text (at most 256 bytes of it).
int ShowCommMessageWith(const char* format, std::string_view argument, unsigned flags);
// That box's text, as the user interface shows it.
std::string CommMessageText(const char* format, std::string_view argument);

// The notice kinds of what the server pushes at the user (kvo/outside_boxes.h).
inline constexpr std::string_view INVITATION_NOTICE = "invitation";
inline constexpr std::string_view OWNERSHIP_NOTICE = "ownership";
inline constexpr std::string_view FORCED_OUT_NOTICE = "forced-out";
inline constexpr std::string_view SERVER_LOST_NOTICE = "server-lost";

} // namespace kvo::comm
