// BMP files and bare DIBs: the 40-byte header and the 12-byte OS/2 core header, 1/4/8/16/24/32
// bits, uncompressed or with bit fields, bottom-up or top-down. The result is always a
// bottom-up DIB with a 40-byte header whose image size and colour count describe what the
// block really holds, so nothing downstream has to trust the file again.
#include "byte_order.h"
#include "picture_readers.h"
#include "progress.h"
#include "trace_log.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vistrelle {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kReadBlock = 16384;

constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;

void putPixel(uint8_t* row, int x, int bits, uint8_t value)
{
    if (bits == 8) {
        row[x] = value;
    } else {
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? uint8_t((b & 0xF0) | (value & 15)) : uint8_t((b & 0x0F) | (value & 15) << 4);
    }
}

// Run-length data (8 or 4 bits) into bottom-up rows. Runs past the right edge are dropped,
// rows past the top end the picture, and what the data never reaches stays black.
void expandRunLength(const uint8_t* data, std::size_t size, int bits, int width, int height, uint8_t* rows, std::size_t stride)
{
    int x = 0, y = 0;
    std::size_t i = 0;
    auto pixel = [&](uint8_t value) {
        if (x < width) {
            putPixel(rows + std::size_t(y) * stride, x, bits, value);
            ++x;
        }
    };
    while (i + 1 < size && y < height) {
        uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count && x < width; ++k)
                pixel(bits == 8 ? value : uint8_t(k & 1 ? value & 15 : value >> 4));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
            if (y % 16 == 0)
                progressPosition(uint64_t(y));
        } else if (value == 1) {  // end of picture
            break;
        } else if (value == 2) {  // move right and up
            if (i + 1 >= size)
                break;
            x = std::min(x + data[i], width);
            y += data[i + 1];
            i += 2;
        } else {  // `value` pixels given one by one, padded to an even byte count
            std::size_t bytes = bits == 8 ? value : (std::size_t(value) + 1) / 2;
            for (int k = 0; k < value && i + std::size_t(bits == 8 ? k : k / 2) < size; ++k) {
                uint8_t b = data[i + std::size_t(bits == 8 ? k : k / 2)];
                pixel(bits == 8 ? b : uint8_t(k & 1 ? b & 15 : b >> 4));
            }
            i += (bytes + 1) & ~std::size_t(1);
        }
    }
}

int unsupported()
{
    TraceLog("DibRead: Unsupported file format");
    return kPictureBadFormat;
}

void flipRows(CDib& dib)
{
    std::size_t stride = dib.stride();
    std::vector<uint8_t> tmp(stride);
    for (int top = 0, bottom = dib.height() - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = dib.rowFromTop(top);
        uint8_t* b = dib.rowFromTop(bottom);
        std::memcpy(tmp.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, tmp.data(), stride);
    }
}

} // namespace

int decodeDib(const uint8_t* data, std::size_t size, CDib& out)
{
    out = CDib();
    std::size_t pos = 0;
    bool fileHeader = size >= 2 && data[0] == 'B' && data[1] == 'M';
    uint32_t pixelOffset = 0;
    if (fileHeader) {
        if (size < kFileHeaderSize) {
            TraceLog("DibRead: Error reading file");
            return kPictureReadError;
        }
        pixelOffset = getLe32(data + 10);
        pos = kFileHeaderSize;
    }
    if (size - pos < 4) {
        TraceLog("DibRead: Error reading file");
        return kPictureReadError;
    }
    uint32_t headerSize = getLe32(data + pos);
    if (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize)
        return unsupported();
    if (size - pos < headerSize) {
        TraceLog("DibRead: Error reading file");
        return kPictureReadError;
    }
    const uint8_t* h = data + pos;
    int64_t width, height;
    int bits;
    uint32_t compression = kCompressionRgb, colorsUsed = 0;
    bool core = headerSize == kCoreHeaderSize;
    if (core) {
        width = getLe16(h + 4);
        height = getLe16(h + 6);
        bits = getLe16(h + 10);
    } else {
        width = int32_t(getLe32(h + 4));
        height = int32_t(getLe32(h + 8));
        bits = getLe16(h + 14);
        compression = getLe32(h + 16);
        colorsUsed = getLe32(h + 32);
    }
    pos += headerSize;

    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return unsupported();
    bool runLength = (compression == kCompressionRle8 && bits == 8) || (compression == kCompressionRle4 && bits == 4);
    if (compression != kCompressionRgb && !runLength && !(compression == kCompressionBitFields && (bits == 16 || bits == 32)))
        return unsupported();
    // Run-length pictures are always stored bottom-up.
    if (runLength && height < 0)
        return unsupported();
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return unsupported();
    bool topDown = height < 0;
    height = topDown ? -height : height;
    if (uint64_t(width) * uint64_t(height) > maxPicturePixels()) {
        TraceLog("DibRead: Unable to allocate memory, size=%lld", (long long)(dibStride(uint64_t(width), bits) * uint64_t(height)));
        return kPictureNoMemory;
    }

    // Up to 8 bits the table holds the colours; above, a bit-field picture carries its three
    // masks there and any colour table is only a hint for palette displays, skipped.
    uint32_t colors = 0, tableEntries = 0;
    uint64_t hintEntries = 0;
    if (bits <= 8) {
        colors = colorsUsed ? colorsUsed : 1u << bits;
        // A palette larger than any 8-bit picture can index is not a picture.
        if (colors > 256)
            return unsupported();
        tableEntries = colors;
    } else {
        tableEntries = compression == kCompressionBitFields ? 3 : 0;
        hintEntries = colorsUsed;
    }

    uint64_t imageSize = dibStride(uint64_t(width), bits) * uint64_t(height);
    std::vector<uint8_t> block;
    try {
        block.assign(kInfoHeaderSize + tableEntries * 4 + imageSize, 0);
    } catch (const std::bad_alloc&) {
        TraceLog("DibRead: Unable to allocate memory, size=%lld", (long long)(kInfoHeaderSize + tableEntries * 4 + imageSize));
        return kPictureNoMemory;
    }
    uint8_t* dh = block.data();
    putLe32(dh, kInfoHeaderSize);
    putLe32(dh + 4, uint32_t(width));
    putLe32(dh + 8, uint32_t(height));
    putLe16(dh + 12, 1);
    putLe16(dh + 14, uint16_t(bits));
    putLe32(dh + 16, runLength ? kCompressionRgb : compression);
    putLe32(dh + 20, uint32_t(imageSize));
    putLe32(dh + 32, colors);

    // A short table leaves its missing entries black, as short pixel data leaves rows black.
    uint8_t* table = dh + kInfoHeaderSize;
    std::size_t entrySize = core ? 3 : 4;
    for (uint32_t i = 0; i < tableEntries && size - pos >= entrySize; ++i, pos += entrySize) {
        std::memcpy(table + i * 4, data + pos, entrySize);
        if (core)
            table[i * 4 + 3] = 0;
    }
    if (fileHeader)
        pos = pixelOffset;
    else
        pos = std::size_t(std::min<uint64_t>(size, pos + hintEntries * entrySize));

    uint8_t* bitsOut = table + tableEntries * 4;
    std::size_t available = pos < size ? size - pos : 0;
    if (runLength) {
        // Expanded here: nothing downstream draws run-length pictures.
        progressBegin(uint64_t(height), "", kProgressRead);
        expandRunLength(data + pos, available, bits, int(width), int(height), bitsOut, std::size_t(dibStride(uint64_t(width), bits)));
        progressEnd();
        if (available == 0)
            TraceLog("DibRead: Error reading file");
        out = CDib(std::move(block));
        return kPictureOk;
    }
    std::size_t toCopy = std::size_t(std::min<uint64_t>(available, imageSize));
    progressBegin(imageSize, "", kProgressRead);
    for (std::size_t done = 0; done < toCopy;) {
        std::size_t n = std::min(kReadBlock, toCopy - done);
        std::memcpy(bitsOut + done, data + pos + done, n);
        done += n;
        progressPosition(done);
    }
    progressEnd();
    if (toCopy == 0)
        TraceLog("DibRead: Error reading file");

    out = CDib(std::move(block));
    if (topDown)
        flipRows(out);
    return kPictureOk;
}

} // namespace vistrelle

int DibRead(const std::string& path, vistrelle::CDib& out)
{
    using namespace vistrelle;
    out = CDib();
    std::vector<uint8_t> bytes;
    int result = readPictureFile(path, bytes);
    if (result == kPictureCannotOpen)
        TraceLog("DibRead: Unable to open file %s", path.c_str());
    else if (result == kPictureReadError)
        TraceLog("DibRead: Error reading file");
    if (result != kPictureOk)
        return result;
    return decodeDib(bytes.data(), bytes.size(), out);
}
