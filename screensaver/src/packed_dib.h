#pragma once
// The packed device-independent bitmap every picture reader produces: a 40-byte info header,
// the colour table (blue, green, red, 0 per entry; or three bit masks for 16/32-bit pictures
// with bit-field compression), then the pixel rows bottom-up, each padded to 4 bytes.
// CDib owns one such block. Owner: the thread that made it, until handed to a CBitmapEx.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistrelle {

// Result codes of the picture readers and the writer.
enum PictureResult {
    kPictureOk = 0,
    kPictureCannotOpen = -1,
    kPictureReadError = -2,
    kPictureWriteError = -3,
    kPictureNoMemory = -4,
    kPictureBadFormat = -5,
    kPictureUnsupported = -6,
    kPictureDecoderFailed = -7,
};

constexpr std::size_t kInfoHeaderSize = 40;
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionBitFields = 3;
// No picture larger than this is made, whatever a header claims: 67 million pixels (an
// 8192 x 8192 photograph) keeps a 24-bit picture near 200 MB.
constexpr uint64_t kDefaultMaxPicturePixels = uint64_t(1) << 26;
// The cap in force; the fuzz targets lower it so that headers claiming huge pictures do not
// slow the search down. Set before any thread loads pictures.
uint64_t maxPicturePixels();
void setMaxPicturePixels(uint64_t pixels);

struct Rgb {
    uint8_t red, green, blue;
};

// Bytes of one row of `width` pixels of `bits` bits, padded to 4; 64-bit so no header can
// overflow it.
inline uint64_t dibStride(uint64_t width, int bits) { return (uint64_t(bits) * width + 31) / 32 * 4; }
// 1 stays 1; up to 4 becomes 4; up to 8 becomes 8; more becomes 24.
int normalizedBitCount(int bits);
// Colour table entries of a normalised bit count: 2, 16, 256, or 0 for 24 bits.
uint32_t naturalColorCount(int bits);

class CDib {
public:
    CDib() = default;
    explicit CDib(std::vector<uint8_t> packed) : bytes_(std::move(packed)) {}

    bool empty() const { return bytes_.empty(); }
    // Whether the block holds a picture this library can draw: a 40-byte header, a positive
    // size within the pixel cap, a known bit count and compression, a colour table and rows
    // that fit the block. Pictures from outside pass this before anything reads their rows.
    bool wellFormed() const;

    int32_t width() const;
    int32_t height() const;
    int bitCount() const;
    uint32_t compression() const;
    uint32_t colorsUsed() const;
    // Entries of 4 bytes between the header and the rows (colours, or the three masks).
    uint32_t tableEntries() const;
    std::size_t stride() const { return std::size_t(dibStride(uint32_t(width()), bitCount())); }
    std::size_t bitsOffset() const { return kInfoHeaderSize + std::size_t(tableEntries()) * 4; }

    const uint8_t* colorTable() const { return bytes_.data() + kInfoHeaderSize; }
    uint8_t* colorTable() { return bytes_.data() + kInfoHeaderSize; }
    // Row y counted from the top of the picture (rows are stored bottom-up).
    const uint8_t* rowFromTop(int y) const { return bytes_.data() + bitsOffset() + std::size_t(height() - 1 - y) * stride(); }
    uint8_t* rowFromTop(int y) { return bytes_.data() + bitsOffset() + std::size_t(height() - 1 - y) * stride(); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    std::vector<uint8_t> release() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// A zero-filled picture of the normalised bit count with its header, image size and colour
// counts filled in and up to the table's size of `colors` copied into the table.
// kPictureNoMemory when the size is not positive, beyond the pixel cap, or not allocatable.
int CreateDib(int width, int height, int bitCount, int colorCount, const Rgb* colors, CDib& out);

// Writes rows of a picture from the top downwards; the end is signalled once.
class DibRowTarget {
public:
    explicit DibRowTarget(CDib& dib) : dib_(dib) {}
    // The next row to fill, or nullptr once every row has been written.
    uint8_t* nextRow();
    int rowsWritten() const { return rows_; }
    bool finished() const { return finished_; }
    void finish() { finished_ = true; }

private:
    CDib& dib_;
    int rows_ = 0;
    bool finished_ = false;
};

} // namespace vistrelle
