/*
 * Converts text between UTF-8 and a process-wide code page named for iconv, using iconv handles
 * that each thread opens and caches for itself. codePage and setCodePage share the name under a
 * mutex, and setCodePage keeps a new name only if both directions can be opened. toAnsi, fromAnsi
 * and charactersOutsideCodePage each fetch a handle for the current name and run convert, which
 * writes a replacement for each piece it cannot convert and then carries on past it.
 * copyAnsiBounded copies code-page bytes without splitting a character, using iconv only to
 * measure how long each character is.
 */
#include "kvo/text_codec.h"

#include "kvo/debug.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iconv.h>
#include <map>
#include <mutex>
#include <utility>

namespace kvo {
namespace {

// This is the value iconv_open returns on failure.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct CodePageSetting {
    std::mutex mutex;
    std::string name = "CP949";
};

CodePageSetting& setting()
{
    static CodePageSetting instance;
    return instance;
}

// iconv handles are not shareable between threads; each thread keeps its own.
class ConverterCache {
public:
    // The cache is thread_local, so its handles are closed when the thread exits.
    ~ConverterCache()
    {
        for (auto& [key, cd] : handles_)
            iconv_close(cd);
    }
    iconv_t get(const std::string& to, const std::string& from)
    {
        auto key = std::pair{to, from};
        if (auto it = handles_.find(key); it != handles_.end()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr); // back to the initial state
            return it->second;
        }
        const iconv_t cd = iconv_open(to.c_str(), from.c_str());
        // A failed open is not stored, so an unknown name is tried again on each call and gives
        // kNoConverter each time.
        if (cd != kNoConverter)
            handles_.emplace(std::move(key), cd);
        return cd;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> handles_;
};

iconv_t converter(std::string_view to, std::string_view from)
{
    thread_local ConverterCache cache;
    return cache.get(std::string(to), std::string(from));
}

// Length of the UTF-8 character at the start of text, 1 for a malformed one.
size_t utf8Length(std::string_view text)
{
    // text must not be empty; convert calls this only while input is left.
    const auto lead = static_cast<unsigned char>(text[0]);
    // Below 0x80 is one byte, 110xxxxx is two, 1110xxxx is three and 11110xxx is four; anything
    // else, such as a stray continuation byte, counts as one. For example, lead 0xE3 shifted right
    // by 4 is 0xE, so the length is 3.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of text is treated as one malformed byte.
    if (length > text.size())
        return 1;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// This is used for code-page input, where each byte that cannot be converted is skipped on its
// own.
size_t oneByte(std::string_view)
{
    return 1;
}

// Converts all of input; what cannot be converted becomes replacement, skipping skipLength bytes
// (each such piece of input is also handed to refused, when given).
std::string convert(iconv_t cd, std::string_view input, std::string_view replacement,
                    size_t (*skipLength)(std::string_view),
                    const std::function<void(std::string_view)>& refused = {})
{
    // out is working room, not the result: used counts the bytes written, and the final resize
    // trims the rest.
    std::string out(input.size() * 2 + 16, '\0');
    size_t used = 0;
    // Growth at least doubles the buffer, so repeated E2BIG rounds stay few.
    auto reserve = [&](size_t extra) {
        if (out.size() - used < extra)
            out.resize(std::max(out.size() * 2, used + extra));
    };
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    for (;;) {
        reserve(16);
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // used is worked out from outLeft because out may have been reallocated since the previous
        // round.
        used = out.size() - outLeft;
        if (result != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            // When the output is full, the buffer is doubled and conversion resumes where iconv
            // stopped.
            reserve(out.size());
            continue;
        }
        // Any other error, or nothing left to skip, ends the loop and keeps what was converted so
        // far.
        if ((errno != EILSEQ && errno != EINVAL) || inLeft == 0)
            break;
        reserve(replacement.size());
        std::memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        // The skip length is capped at what remains. For example, if "é" has no form in the code
        // page, utf8Length gives 2, "?" is written and both bytes are skipped.
        const size_t skip = std::min(inLeft, skipLength(std::string_view(in, inLeft)));
        if (refused)
            refused(std::string_view(in, skip));
        in += skip;
        inLeft -= skip;
    }
    reserve(16);
    char* outPtr = out.data() + used;
    size_t outLeft = out.size() - used;
    // A call with null input flushes any pending shift sequence into the output.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    used = out.size() - outLeft;
    out.resize(used);
    return out;
}

} // namespace

std::string codePage()
{
    CodePageSetting& s = setting();
    std::lock_guard lock(s.mutex);
    return s.name;
}

void setCodePage(std::string_view iconvName)
{
    const std::string name(iconvName);
    // Opening both directions here also caches them for this thread.
    if (converter(name, kUtf8) == kNoConverter || converter(kUtf8, name) == kNoConverter) {
        debugOutput("unknown code page \"%s\"; keeping %s", name.c_str(), codePage().c_str());
        return;
    }
    CodePageSetting& s = setting();
    std::lock_guard lock(s.mutex);
    s.name = name;
}

std::string toAnsi(std::string_view utf8)
{
    // The handle is looked up on every call, so a later setCodePage takes effect; if no converter
    // opens, the UTF-8 is returned unchanged.
    const iconv_t cd = converter(codePage(), kUtf8);
    if (cd == kNoConverter)
        return std::string(utf8);
    return convert(cd, utf8, "?", utf8Length);
}

std::vector<std::string> charactersOutsideCodePage(std::string_view utf8)
{
    std::vector<std::string> outside;
    const iconv_t cd = converter(codePage(), kUtf8);
    if (cd == kNoConverter)
        return outside;
    // Each refused UTF-8 character is recorded once, in the order first seen; the converted text
    // itself is thrown away.
    convert(cd, utf8, "?", utf8Length, [&outside](std::string_view character) {
        if (std::find(outside.begin(), outside.end(), character) == outside.end())
            outside.emplace_back(character);
    });
    return outside;
}

std::string fromAnsi(std::string_view ansi)
{
    const iconv_t cd = converter(kUtf8, codePage());
    if (cd == kNoConverter)
        return std::string(ansi);
    return convert(cd, ansi, kReplacementCharacter, oneByte);
}

std::size_t copyAnsiBounded(char* dst, std::size_t size, std::string_view src)
{
    if (!dst || size == 0)
        return 0;
    // One byte is kept for the terminator, so a size of 1 yields an empty string.
    const size_t limit = size - 1;
    // UTF-32LE serves only as a measuring target, because four bytes hold exactly one character.
    const iconv_t cd = converter("UTF-32LE", codePage());
    // Walk the text one character at a time: an output room of one character makes iconv
    // stop after each, and what it consumed is that character's length in bytes.
    size_t copied = 0;
    while (copied < src.size()) {
        size_t length = 1;
        // Bytes below 0x80 count as one byte without calling iconv; without a converter, every
        // byte counts as one.
        if (static_cast<unsigned char>(src[copied]) >= 0x80 && cd != kNoConverter) {
            char* in = const_cast<char*>(src.data() + copied);
            size_t inLeft = src.size() - copied;
            char codePoint[4];
            char* outPtr = codePoint;
            size_t outLeft = sizeof codePoint;
            // The reset keeps state left from an earlier character from affecting this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
            const size_t consumed = src.size() - copied - inLeft;
            if (consumed == 0 && result == static_cast<size_t>(-1) && errno == EINVAL)
                break; // a character cut off at the end of src
            // If iconv consumed nothing, as with an invalid byte, the byte counts as one so the
            // walk still moves forward.
            if (consumed > 0)
                length = consumed;
        }
        // A character that does not fit whole is left out. For example, with size 4 and a two-byte
        // character at offset 2, the limit is 3, so the walk stops with 2 bytes copied.
        if (copied + length > limit)
            break;
        copied += length;
    }
    if (copied)
        std::memcpy(dst, src.data(), copied);
    // copied never exceeds limit, so the terminator always fits.
    dst[copied] = '\0';
    return copied;
}

} // namespace kvo
