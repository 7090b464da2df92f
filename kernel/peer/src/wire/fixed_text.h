#pragma once
// Texts of the peer kernel live in fixed zero-terminated fields (alias 128, user id and address
// 64 bytes). Longer texts are cut at the field, never written past it.
#include "kvo/text_util.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace kvo::peer {

// The text of a field up to its first zero byte, never past the field.
inline std::string_view fieldText(const char* field, std::size_t size)
{
    return std::string_view(field, strnlen(field, size));
}
template <std::size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return fieldText(field, N);
}

// Copies as much of text as fits before the terminating zero and zero-fills the rest.
inline void copyToField(char* field, std::size_t size, std::string_view text)
{
    if (size == 0)
        return;
    const std::size_t n = std::min(text.size(), size - 1);
    if (n)
        std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}
template <std::size_t N>
void copyToField(char (&field)[N], std::string_view text)
{
    copyToField(field, N, text);
}

} // namespace kvo::peer
