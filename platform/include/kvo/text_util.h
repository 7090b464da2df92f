#pragma once
// The small text helpers every layer shares: trimming blanks and comparing ids without regard
// to letter case. Byte by byte over ASCII, whatever the locale: no byte of a code-page
// double-byte character is a blank, and only the bytes A to Z fold.
#include <string>
#include <string_view>

namespace kvo {

// What settings files and host names trim.
inline constexpr std::string_view kSpaceAndTab = " \t";
// What typed and received texts trim.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

constexpr std::string_view trimText(std::string_view text, std::string_view blanks = kWhiteSpace)
{
    const std::size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

constexpr std::string_view trimTrailing(std::string_view text, std::string_view blanks = kWhiteSpace)
{
    const std::size_t end = text.find_last_not_of(blanks);
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

constexpr char foldAsciiCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAsciiCase(a[i]) != foldAsciiCase(b[i]))
            return false;
    return true;
}

inline std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = foldAsciiCase(c);
    return out;
}

} // namespace kvo
