/*
 * Converts text between UTF-8, UTF-16 and the system's ANSI code page. Both UTF forms are decoded
 * by hand, giving U+FFFD for each malformed byte or unpaired surrogate. ANSI text goes through
 * UTF-8 by way of fromAnsi and toAnsi.
 */
#include "text_convert.h"

#include "kvo/text_codec.h"

namespace kvo::text {

Utf16 utf8ToUtf16(std::string_view s)
{
    Utf16 out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 || (c >> 4) == 0xE || (c >> 3) == 0x1E) {
            len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
            if (i + len <= s.size()) {
                // 0x7F >> len keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4
                // bytes.
                char32_t v = c & (0x7F >> len);
                bool good = true;
                for (std::size_t k = 1; k < len; ++k) {
                    const unsigned char cc = static_cast<unsigned char>(s[i + k]);
                    good = good && (cc >> 6) == 0x2;
                    v = v << 6 | (cc & 0x3F);
                }
                if (good && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                    cp = v;
                else
                    len = 1;
            } else {
                len = 1;
            }
        }
        i += len;
        // Code points above the BMP become a pair: U+1F600 less 0x10000 is 0xF600, giving 0xD800 +
        // 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view t)
{
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        char32_t cp = t[i];
        // A high surrogate followed by a low one is joined and both are consumed. A lone surrogate
        // becomes U+FFFD, written as three bytes.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::optional<Utf16> ansiToUtf16(std::string_view ansi)
{
    Utf16 units = utf8ToUtf16(fromAnsi(ansi));
    // The +1 counts the fixed buffer's terminator, so at most 2047 units are returned.
    if (units.size() + 1 > kConvertUnits)
        return std::nullopt;
    return units;
}

std::string utf16ToAnsi(std::u16string_view text) { return toAnsi(utf16ToUtf8(text)); }

} // namespace kvo::text
