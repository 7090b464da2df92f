#pragma once
// Links in chat text, found by the chat's own pattern: a web, ftp or mail address that starts
// with a known scheme or with "www.", up to the first blank or character a link cannot hold,
// less the punctuation that ends a sentence. A link longer than the last-link store can hold
// is not offered as a link, so a click never opens a cut address.
#include "text_records.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kvo::text {

// The last-link store: 260 bytes with the terminator.
inline constexpr std::size_t kLinkStoreSize = 260;

struct LinkRange {
    std::size_t start = 0;  // in code units
    std::size_t length = 0;
    bool operator==(const LinkRange&) const = default;
};

std::vector<LinkRange> findLinks(std::u16string_view text);

// The last clicked link, as the hub reads it.
class LastLink {
public:
    // Keeps a non-empty link that fits the store; false (store unchanged) otherwise.
    bool store(std::u16string_view link);
    // Copies the link with its terminator into 260 bytes; false when none was stored.
    bool copyTo(char* out) const;
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

} // namespace kvo::text
