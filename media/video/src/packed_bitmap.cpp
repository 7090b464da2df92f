/*
 * Computes the palette length, palette byte size and padded row size of device-independent
 * bitmaps, and builds a PackedBitmap from them. create picks a supported bit count, derives the
 * stride and image size through dibStride, then sizes the palette and the pixel buffer to match.
 */
#include "packed_bitmap.h"

#include <algorithm>

namespace kvo::video {

int dibNumColors(const BitmapInfoHeader& header)
{
    if (header.clrUsed)
        return int(std::min<uint32_t>(header.clrUsed, 256));
    switch (header.bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

int dibPaletteSize(uint32_t headerSize, int colours)
{
    return colours * (headerSize == 12 ? 3 : 4);
}

std::size_t dibStride(int width, int bitCount)
{
    if (width <= 0 || bitCount <= 0)
        return 0;
    // Rows round up to whole 32-bit words. For example, width 33 at 24 bits gives (792 + 31) / 32
    // * 4 = 100 bytes.
    return (std::size_t(width) * std::size_t(bitCount) + 31) / 32 * 4;
}

void PackedBitmap::create(int width, int height, int bitCount, bool zeroFill)
{
    // 16 rounds up to 24, and 32 falls to 4.
    int bits = bitCount <= 1 ? 1 : bitCount <= 4 ? 4 : bitCount <= 8 ? 8 : bitCount <= 24 ? 24 : 4;
    header_ = BitmapInfoHeader{};
    header_.width = width;
    header_.height = height;
    header_.bitCount = uint16_t(bits);
    stride_ = dibStride(width, bits);
    header_.sizeImage = uint32_t(stride_ * std::size_t(height));
    palette_.assign(bits <= 8 ? std::size_t(1) << bits : 0, 0);
    if (zeroFill || bits_.size() != header_.sizeImage)
        bits_.assign(header_.sizeImage, 0);
}

void PackedBitmap::setPalette(std::span<const uint32_t> colours)
{
    palette_.assign(colours.begin(), colours.end());
    header_.clrUsed = uint32_t(colours.size());
}

} // namespace kvo::video
