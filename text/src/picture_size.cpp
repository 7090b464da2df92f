#include "picture_size.h"

#include "kvo/bounded_stream.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace kvo::text {

namespace {

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

int clampSide(int64_t side) { return int(std::clamp<int64_t>(side < 0 ? -side : side, 0, INT_MAX)); }

std::optional<PictureSize> sized(int64_t width, int64_t height, bool wholeImageHeld = true)
{
    if (width == 0 || height == 0)
        return std::nullopt;
    return PictureSize{clampSide(width), clampSide(height), wholeImageHeld};
}

std::optional<PictureSize> pngSize(std::span<const uint8_t> bytes)
{
    BoundedReader in(bytes);
    std::array<uint8_t, 8> signature{};
    in.bytes(signature.data(), signature.size());
    in.u32BigEndian(); // the first chunk's length
    const uint32_t type = in.u32BigEndian();
    const uint32_t width = in.u32BigEndian();
    const uint32_t height = in.u32BigEndian();
    if (!in.ok() || signature != kPngSignature || type != 0x49484452) // "IHDR"
        return std::nullopt;
    return sized(width, height);
}

bool isFrameMarker(uint8_t marker)
{
    // Every start of frame, but the tables and the arithmetic coding conditions that share
    // the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The frame's size, and whether its scans leave the decoder holding every coefficient: any
// but a baseline or extended sequential frame whose first scan carries every component.
std::optional<PictureSize> jpegSize(std::span<const uint8_t> bytes)
{
    BoundedReader in(bytes);
    if (in.u8() != 0xFF || in.u8() != 0xD8)
        return std::nullopt;
    std::optional<PictureSize> frame;
    int frameComponents = 0;
    while (in.ok()) {
        // The bytes read may end anywhere in a segment's marker or length: what follows is
        // past them, not a fault of the file.
        const uint8_t lead = in.u8();
        if (!in.ok())
            break;
        if (lead != 0xFF)
            return std::nullopt;
        uint8_t marker = in.u8();
        while (marker == 0xFF && in.ok())
            marker = in.u8();
        if (!in.ok())
            break;
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9)
            return std::nullopt; // the end, without a scan
        const uint16_t length = in.u16BigEndian();
        if (!in.ok())
            break;
        if (length < 2)
            return std::nullopt;
        BoundedReader segment(in.view(length - 2u));
        if (!in.ok())
            break;
        if (isFrameMarker(marker)) {
            if (frame)
                return std::nullopt;
            segment.u8(); // sample precision
            const uint16_t height = segment.u16BigEndian();
            const uint16_t width = segment.u16BigEndian();
            frameComponents = segment.u8();
            // A height of 0 is only told at the end of the first scan.
            frame = sized(width, height, !(marker == 0xC0 || marker == 0xC1));
            if (!segment.ok() || !frame || frameComponents == 0)
                return std::nullopt;
        } else if (marker == 0xDA) {
            if (!frame)
                return std::nullopt;
            const int scanComponents = segment.u8();
            if (!segment.ok())
                return std::nullopt;
            if (scanComponents < frameComponents)
                frame->wholeImageHeld = true;
            return frame;
        }
    }
    // The first scan lies past the bytes read: its layout is unknown, so it is taken at its worst.
    if (frame)
        frame->wholeImageHeld = true;
    return frame;
}

// The first image of a GIF: the decoder draws it on a canvas the size of the logical screen,
// or of the image where that reaches further.
std::optional<PictureSize> gifSize(std::span<const uint8_t> bytes)
{
    BoundedReader in(bytes);
    std::array<char, 6> signature{};
    in.bytes(signature.data(), signature.size());
    if (std::memcmp(signature.data(), "GIF87a", 6) != 0 && std::memcmp(signature.data(), "GIF89a", 6) != 0)
        return std::nullopt;
    const int64_t screenWidth = in.u16();
    const int64_t screenHeight = in.u16();
    const uint8_t flags = in.u8();
    in.skip(2); // background, aspect
    if (flags & 0x80)
        in.skip(3u << ((flags & 7) + 1));
    while (in.ok()) {
        const uint8_t block = in.u8();
        if (block == 0x21) {
            in.u8(); // label
            for (uint8_t size = in.u8(); size != 0 && in.ok(); size = in.u8())
                in.skip(size);
        } else if (block == 0x2C) {
            const int64_t left = in.u16();
            const int64_t top = in.u16();
            const int64_t width = in.u16();
            const int64_t height = in.u16();
            if (!in.ok())
                return std::nullopt;
            return sized(std::max(screenWidth, left + width), std::max(screenHeight, top + height));
        } else {
            return std::nullopt; // the trailer or garbage: no image
        }
    }
    return std::nullopt;
}

// A device-independent bitmap's header: its size field first, then the image's size. An
// icon's bitmap counts its mask in its height.
std::optional<PictureSize> dibSize(BoundedReader& in, bool withMask)
{
    const uint32_t headerSize = in.u32();
    int64_t width = 0, height = 0;
    if (headerSize == 12) {
        width = in.u16();
        height = in.u16();
    } else if (headerSize >= 40) {
        width = in.i32();
        height = in.i32();
    } else {
        return std::nullopt;
    }
    if (!in.ok())
        return std::nullopt;
    if (withMask)
        height /= 2;
    return sized(width, height);
}

std::optional<PictureSize> bmpSize(std::span<const uint8_t> bytes)
{
    BoundedReader in(bytes);
    const uint8_t b = in.u8(), m = in.u8();
    in.skip(12); // file size, reserved, offset of the bits
    if (!in.ok() || b != 'B' || m != 'M')
        return std::nullopt;
    return dibSize(in, false);
}

// The first image of the directory is the one decoded, whatever the directory says of its
// size: a PNG or a bitmap of its own size.
std::optional<PictureSize> iconSize(const ReadFileBytes& read)
{
    const std::vector<uint8_t> head = read(0, 6 + 16);
    BoundedReader in(head);
    const uint16_t reserved = in.u16();
    const uint16_t type = in.u16();
    const uint16_t count = in.u16();
    const int64_t listedWidth = in.u8();
    const int64_t listedHeight = in.u8();
    in.skip(2 + 4 + 4); // colours, reserved, planes and bits (or the hot spot)
    const uint32_t offset = in.u32();
    if (!in.ok() || reserved != 0 || (type != 1 && type != 2) || count == 0)
        return std::nullopt;
    const std::vector<uint8_t> image = read(offset, 40);
    std::optional<PictureSize> held;
    if (image.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin())) {
        held = pngSize(image);
    } else {
        BoundedReader dib(image);
        held = dibSize(dib, true);
    }
    if (!held)
        return std::nullopt;
    // A side of 0 in the directory stands for 256.
    held->width = int(std::max<int64_t>(held->width, listedWidth ? listedWidth : 256));
    held->height = int(std::max<int64_t>(held->height, listedHeight ? listedHeight : 256));
    return held;
}

} // namespace

std::optional<PictureSize> readPictureSize(std::string_view format, const ReadFileBytes& read)
{
    if (format == "ico" || format == "cur")
        return iconSize(read);
    const std::vector<uint8_t> head = read(0, kPictureHeadBytes);
    if (format == "jpeg" || format == "jpg")
        return jpegSize(head);
    if (format == "png")
        return pngSize(head);
    if (format == "gif")
        return gifSize(head);
    if (format == "bmp" || format == "dib")
        return bmpSize(head);
    return std::nullopt;
}

} // namespace kvo::text
