#pragma once
// Device-independent bitmaps as the capture devices and the codec exchange them: the 40-byte
// info header, an optional palette and the rows of pixels. Rows are stored bottom-up (the
// first stored row is the bottom of the picture) and padded to four bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvo::video {

struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0; // 0 plain RGB, 1 and 2 run-length, 3 bit fields, else a FOURCC
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

inline constexpr uint32_t kCompressionRgb = 0;
inline constexpr uint32_t kCompressionRle8 = 1;
inline constexpr uint32_t kCompressionRle4 = 2;

constexpr uint32_t fourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The format of a captured or generated picture: header and palette (entries 0x00RRGGBB).
struct BitmapFormat {
    BitmapInfoHeader header;
    uint32_t palette[256] = {};
};

// The header's colours-used value when set, else 2, 16 or 256 for 1, 4 or 8 bits, else 0.
int dibNumColors(const BitmapInfoHeader& header);
// Palette bytes after a header of headerSize bytes: 4 per colour, 3 for the old 12-byte header.
int dibPaletteSize(uint32_t headerSize, int colours);
// Bytes of one stored row, padded to four bytes; 0 for sizes that make no sense.
std::size_t dibStride(int width, int bitCount);

// A bitmap held in one piece: header, palette, rows.
class PackedBitmap {
public:
    PackedBitmap() = default;
    // A zero-filled bitmap; the bit count is raised to 1, 4, 8 or 24 (above 24 gives 4).
    // Sizes must be positive and already bounded by the caller. Without zeroFill the bits of
    // a bitmap of the same size keep what they held, for a caller that writes every row.
    void create(int width, int height, int bitCount, bool zeroFill = true);

    const BitmapInfoHeader& header() const { return header_; }
    int width() const { return header_.width; }
    int height() const { return header_.height; }
    int bitCount() const { return header_.bitCount; }
    std::size_t stride() const { return stride_; }
    std::span<uint32_t> palette() { return palette_; }
    std::span<const uint32_t> palette() const { return palette_; }
    // A palette shorter than the bit count allows; the header's colours-used says how long.
    void setPalette(std::span<const uint32_t> colours);
    uint8_t* bits() { return bits_.data(); }
    const uint8_t* bits() const { return bits_.data(); }
    std::size_t bitsSize() const { return bits_.size(); }
    // Stored row r (0 is the bottom of the picture).
    uint8_t* row(int r) { return bits_.data() + std::size_t(r) * stride_; }

private:
    BitmapInfoHeader header_;
    std::vector<uint32_t> palette_;
    std::vector<uint8_t> bits_; // kept between pictures of the same size to spare allocations
    std::size_t stride_ = 0;
};

} // namespace kvo::video
