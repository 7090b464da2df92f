#pragma once
// Texts the system keeps as ANSI bytes (aliases, ids, room names, titles on the wire and in
// records) pass through here between the UI's Unicode (UTF-8 in std::string, QString in
// widgets) and the wire's bytes in the configured code page (CP949 by default). Byte limits
// count the encoded bytes.
#include "kvo/export.h"

#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// Characters that the code page cannot hold become '?'.
KVO_EXPORT std::string toAnsi(std::string_view utf8);
// The characters of a UTF-8 text that the code page cannot hold, which toAnsi would turn into
// '?': each one once, in the order they first appear; empty when the whole text can be sent.
KVO_EXPORT std::vector<std::string> charactersOutsideCodePage(std::string_view utf8);
// Invalid byte sequences become U+FFFD.
KVO_EXPORT std::string fromAnsi(std::string_view ansi);
KVO_EXPORT void setCodePage(std::string_view iconvName);
KVO_EXPORT std::string codePage();

// Copies src into a fixed buffer of size bytes, always terminated, never splitting a
// double-byte character of the code page; returns the bytes copied (without the terminator).
KVO_EXPORT std::size_t copyAnsiBounded(char* dst, std::size_t size, std::string_view src);

} // namespace kvo
