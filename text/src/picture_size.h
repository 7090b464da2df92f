#pragma once
// The size of the image a decoder will make of a picture file, read from the file's own header
// before anything is decoded: a file from a peer may say anything, and what it costs to decode
// follows what its header says, not its length. Where a format's usual size query answers
// something else than the image decoded (an icon's directory against the PNG it holds, a GIF's
// screen against a larger first frame), the larger is taken. Plain logic on bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kvo::text {

struct PictureSize {
    int width = 0;
    int height = 0;
    // The decoder holds the whole image in memory before it can make a smaller one (a
    // progressive or multi-scan JPEG keeps every coefficient); false when it can shrink while
    // decoding (a single-scan JPEG).
    bool wholeImageHeld = true;
};

// How many bytes from the start of a file the header is looked for in: a JPEG's frame comes
// after its application segments, which may hold a thumbnail or two.
inline constexpr std::size_t kPictureHeadBytes = 256 * 1024;

// Bytes of the file from offset, at most length; fewer at its end.
using ReadFileBytes = std::function<std::vector<uint8_t>(uint64_t offset, std::size_t length)>;

// The size for a format as the image reader names it ("jpeg", "png", "gif", "bmp", "ico",
// "cur"); none when the header is malformed, cut short, or of another format.
std::optional<PictureSize> readPictureSize(std::string_view format, const ReadFileBytes& read);

} // namespace kvo::text
