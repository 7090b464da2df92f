#pragma once
// Texts of the peer kernel live in fixed zero-terminated fields (alias 128, user id and address
// 64 bytes). Longer texts are cut at the field, never written past it.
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

inline bool equalsNoCase(std::string_view a, std::string_view b)
{
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

inline std::string_view trimBlanks(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace kvo::peer
