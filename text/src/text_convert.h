#pragma once
// Between the system's ANSI texts (code page bytes) and the UTF-16 of chat records.
#include "text_records.h"

#include <optional>
#include <string>
#include <string_view>

namespace kvo::text {

// The buffer every ANSI text is converted into, in code units with the terminator.
inline constexpr std::size_t kConvertUnits = 2048;

Utf16 utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view text);
// nullopt when the text with its terminator would not fit kConvertUnits code units.
std::optional<Utf16> ansiToUtf16(std::string_view ansi);
std::string utf16ToAnsi(std::u16string_view text);

} // namespace kvo::text
