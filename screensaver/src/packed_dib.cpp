/*
 * Decodes and builds packed bitmap blocks. Header fields are read little-endian at fixed offsets,
 * and wellFormed checks an outside block against the process-wide pixel cap before its rows are
 * read. CreateDib allocates a zeroed block under the same cap, and DibRowTarget hands its rows out
 * top first for a reader to fill.
 */
#include "packed_dib.h"

#include "byte_order.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace vistrelle {

namespace {
// Relaxed ordering is enough, since only the value itself is read and it is set before any loading
// thread starts.
std::atomic<uint64_t> pixelCap{kDefaultMaxPicturePixels};
}

uint64_t maxPicturePixels() { return pixelCap.load(std::memory_order_relaxed); }
void setMaxPicturePixels(uint64_t pixels) { pixelCap.store(pixels, std::memory_order_relaxed); }

int normalizedBitCount(int bits)
{
    if (bits <= 1)
        return 1;
    if (bits <= 4)
        return 4;
    if (bits <= 8)
        return 8;
    return 24;
}

uint32_t naturalColorCount(int bits)
{
    switch (bits) {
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

// Each accessor yields 0 on a block shorter than the header, so an empty CDib reports a 0 x 0
// picture that wellFormed rejects.
int32_t CDib::width() const { return bytes_.size() >= kInfoHeaderSize ? int32_t(getLe32(&bytes_[4])) : 0; }
int32_t CDib::height() const { return bytes_.size() >= kInfoHeaderSize ? int32_t(getLe32(&bytes_[8])) : 0; }
int CDib::bitCount() const { return bytes_.size() >= kInfoHeaderSize ? getLe16(&bytes_[14]) : 0; }
uint32_t CDib::compression() const { return bytes_.size() >= kInfoHeaderSize ? getLe32(&bytes_[16]) : 0; }
uint32_t CDib::colorsUsed() const { return bytes_.size() >= kInfoHeaderSize ? getLe32(&bytes_[32]) : 0; }

uint32_t CDib::tableEntries() const
{
    int bits = bitCount();
    // With colorsUsed 0 an 8-bit picture gets all 256 entries; with colorsUsed 20 it gets 20.
    if (bits <= 8)
        return colorsUsed() ? colorsUsed() : (1u << bits);
    if (compression() == kCompressionBitFields)
        return 3;
    return colorsUsed();
}

bool CDib::wellFormed() const
{
    if (bytes_.size() < kInfoHeaderSize || getLe32(&bytes_[0]) != kInfoHeaderSize)
        return false;
    // Kept 64-bit so the product below cannot overflow; a negative height fails just as zero does.
    int64_t w = width(), h = height();
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > maxPicturePixels())
        return false;
    int bits = bitCount();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    uint32_t comp = compression();
    if (comp != kCompressionRgb && !(comp == kCompressionBitFields && (bits == 16 || bits == 32)))
        return false;
    if (tableEntries() > 256)
        return false;
    // Example: 3 x 2 pixels at 24 bits have a 12-byte stride and no table, so the block needs at
    // least 40 + 24 bytes.
    return uint64_t(bitsOffset()) + dibStride(uint64_t(w), bits) * uint64_t(h) <= bytes_.size();
}

int CreateDib(int width, int height, int bitCount, int colorCount, const Rgb* colors, CDib& out)
{
    out = CDib();
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > maxPicturePixels())
        return kPictureNoMemory;
    int bits = normalizedBitCount(bitCount);
    uint32_t entries = naturalColorCount(bits);
    uint64_t imageSize = dibStride(uint64_t(width), bits) * uint64_t(height);
    std::vector<uint8_t> block;
    try {
        // Sizes are summed in 64 bits, and an allocation that fails returns kPictureNoMemory
        // instead of throwing.
        block.assign(kInfoHeaderSize + entries * 4 + imageSize, 0);
    } catch (const std::bad_alloc&) {
        return kPictureNoMemory;
    }
    uint8_t* h = block.data();
    putLe32(h, kInfoHeaderSize);
    putLe32(h + 4, uint32_t(width));
    putLe32(h + 8, uint32_t(height));
    // One plane; offsets 20, 32 and 36 get the image size and both colour counts, and every other
    // header byte stays zero.
    putLe16(h + 12, 1);
    putLe16(h + 14, uint16_t(bits));
    putLe32(h + 20, uint32_t(imageSize));
    putLe32(h + 32, entries);
    putLe32(h + 36, entries);
    if (colors && colorCount > 0) {
        uint32_t n = std::min<uint32_t>(uint32_t(colorCount), entries);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* e = h + kInfoHeaderSize + i * 4;
            e[0] = colors[i].blue;
            e[1] = colors[i].green;
            // The fourth byte of each entry stays zero; a 24-bit picture has no entries, so its
            // colours are ignored.
            e[2] = colors[i].red;
        }
    }
    out = CDib(std::move(block));
    return kPictureOk;
}

uint8_t* DibRowTarget::nextRow()
{
    // Rows are counted from the top, and rowFromTop maps that count onto the bottom-up storage.
    if (finished_ || rows_ >= dib_.height())
        return nullptr;
    return dib_.rowFromTop(rows_++);
}

} // namespace vistrelle
