/*
 * Finds links in UTF-16 chat text and keeps the last clicked one in ANSI form. findLinks scans
 * left to right, trying each known start only at a word boundary; LastLink::store accepts a
 * converted link only when it fits the store, so copyTo can write it with its terminator.
 */
#include "link_pattern.h"

#include "text_convert.h"

#include <array>
#include <cstring>
#include <string_view>

namespace kvo::text {

namespace {

constexpr std::array<std::u16string_view, 6> kStarts = {u"http://", u"https://", u"ftp://", u"mailto:", u"file://", u"www."};

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool startsAt(std::u16string_view text, std::size_t at, std::u16string_view prefix)
{
    // Callers pass at below text.size(), so this subtraction cannot wrap.
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[at + i]) != prefix[i])
            return false;
    return true;
}

// Printable ASCII that an address may hold unescaped.
bool linkUnit(char16_t c)
{
    if (c <= 0x20 || c >= 0x7F)
        return false;
    return std::u16string_view(u"<>\"{}|\\^`").find(c) == std::u16string_view::npos;
}

bool wordUnit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c >= 0x80;
}

} // namespace

std::vector<LinkRange> findLinks(std::u16string_view text)
{
    std::vector<LinkRange> links;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t prefix = 0;
        // A start counts only at a word boundary, so "xwww.a" offers no link.
        if (i == 0 || !wordUnit(text[i - 1]))
            for (std::u16string_view start : kStarts)
                if (startsAt(text, i, start)) {
                    prefix = start.size();
                    break;
                }
        if (!prefix) {
            ++i;
            continue;
        }
        std::size_t end = i + prefix;
        while (end < text.size() && linkUnit(text[end]))
            ++end;
        // Sentence punctuation after an address belongs to the sentence.
        while (end > i + prefix && std::u16string_view(u".,;:!?)'").find(text[end - 1]) != std::u16string_view::npos)
            --end;
        if (end > i + prefix && end - i < kLinkStoreSize)
            links.push_back({i, end - i});
        // Resumes past the link, or past a bare prefix, so its units are not scanned again.
        i = end > i + prefix ? end : i + prefix;
    }
    return links;
}

bool LastLink::store(std::u16string_view link)
{
    std::string ansi = utf16ToAnsi(link);
    // An embedded NUL would cut the copy short when it is read as a C string.
    if (ansi.empty() || ansi.size() >= kLinkStoreSize || ansi.find('\0') != std::string::npos)
        return false;
    text_ = std::move(ansi);
    return true;
}

bool LastLink::copyTo(char* out) const
{
    if (!out || text_.empty())
        return false;
    std::memcpy(out, text_.c_str(), text_.size() + 1);
    return true;
}

} // namespace kvo::text
