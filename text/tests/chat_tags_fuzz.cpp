/*
 * Fuzz target that turns the input into UTF-16 text and requires every tagged piece from splitTags
 * to be at least two characters, opened and closed by its tag. It resolves each tag against
 * folders that do not exist and bounds every link found.
 */
#include "chat_tags.h"
#include "link_pattern.h"
#include "text_convert.h"

#include <cstdlib>

using namespace kvo::text;

// The pieces of a line always join back to the line, and the pattern stays inside it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    std::u16string joined;
    for (const TextPiece& piece : splitTags(text)) {
        if (piece.tag && (piece.text.size() < 2 || piece.text.front() != piece.tag || piece.text.back() != piece.tag))
            std::abort();
        joined += piece.text;
        if (piece.tag) {
            TagFolders folders{"/nonexistent/image/", "/nonexistent/voice/", "/nonexistent/p/", 11};
            (void)resolveTag(piece.tag, utf16ToAnsi(piece.text), folders);
        }
    }
    if (joined != text)
        std::abort();
    for (const LinkRange& link : findLinks(text))
        if (link.start + link.length > text.size() || link.length >= kLinkStoreSize)
            std::abort();
    return 0;
}
