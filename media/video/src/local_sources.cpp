#include "local_sources.h"

#include <cstring>

namespace kvo::video {

namespace {

constexpr int kScreenViewMaxBytes = 57600;
constexpr int kScreenViewScaleSum = 308;

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

std::optional<PictureSize> screenViewSize(int x1, int y1, int x2, int y2)
{
    const int64_t w = int64_t(x2) - x1, h = int64_t(y2) - y1;
    if (w <= 0 || h <= 0)
        return std::nullopt;
    PictureSize out;
    if (w * h * 3 > kScreenViewMaxBytes) {
        out.width = int(kScreenViewScaleSum * w / (w + h)) / 16 * 16;
        out.height = int(kScreenViewScaleSum * h / (w + h)) / 12 * 12;
    } else {
        out.width = int(w);
        out.height = int(h);
    }
    out.width &= ~3;
    if (out.width <= 0 || out.height <= 0)
        return std::nullopt;
    return out;
}

CharacterStatus readCharacterPicture(std::span<const uint8_t> file, CharacterPicture& out)
{
    constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;
    if (file.size() < kFileHeader || file[0] != 'B' || file[1] != 'M')
        return CharacterStatus::NotBitmap;
    if (file.size() < kFileHeader + kInfoHeader)
        return CharacterStatus::BadHeader;
    const uint8_t* info = file.data() + kFileHeader;
    const uint32_t infoSize = le32(info);
    if (infoSize < kInfoHeader)
        return CharacterStatus::BadHeader;
    const int32_t width = int32_t(le32(info + 4));
    const int32_t rawHeight = int32_t(le32(info + 8));
    const uint16_t bitCount = le16(info + 14);
    const uint32_t compression = le32(info + 16);
    if ((bitCount != 16 && bitCount != 24) || compression != kCompressionRgb)
        return CharacterStatus::BadBitCount;
    const bool topDown = rawHeight < 0;
    const int64_t height = topDown ? -int64_t(rawHeight) : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxCharacterWidth || height > kMaxCharacterHeight)
        return CharacterStatus::BadSize;
    const std::size_t stride = dibStride(width, bitCount);
    const std::size_t bytes = stride * std::size_t(height);
    const uint32_t offset = le32(file.data() + 10);
    if (offset < kFileHeader + kInfoHeader || offset > file.size() || file.size() - offset < bytes)
        return CharacterStatus::Truncated;
    out.format = BitmapFormat{};
    out.format.header.width = width;
    out.format.header.height = int32_t(height);
    out.format.header.bitCount = bitCount;
    out.format.header.compression = kCompressionRgb;
    out.format.header.sizeImage = uint32_t(bytes);
    out.pixels.resize(bytes);
    const uint8_t* src = file.data() + offset;
    for (int64_t r = 0; r < height; ++r) {
        const int64_t from = topDown ? height - 1 - r : r;
        std::memcpy(out.pixels.data() + std::size_t(r) * stride, src + std::size_t(from) * stride, stride);
    }
    return CharacterStatus::Ok;
}

} // namespace kvo::video
