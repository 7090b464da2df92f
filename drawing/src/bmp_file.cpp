/*
 * Reads, writes and rotates BMP pictures held as Dib values, and saves them to files. readBmp
 * checks a file's headers, bit depth, compression and sizes before copying its masks, palette and
 * pixel rows. writeBmp lays a Dib out again with a 40-byte info header, then masks, a full palette
 * and the pixels. rotateDib samples the source once for each pixel of the turned picture's
 * bounding box. RotatePictureFile chains load, rotate and write to rewrite a picture file in
 * place, and SaveScreenAreaAsBmp turns a top-down RGB array into a 24-bit file.
 */
#include "kvo/drawing/bmp_file.h"

#include "kvo/bounded_stream.h"
#include "kvo/wave_file.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace kvo::drawing {

namespace {

constexpr int kFileHeader = 14;
constexpr int kInfoHeader = 40;

// Little-endian, low byte first; put32 is two put16 calls, low half first.
void put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Truncates any existing file; false when it cannot be opened or the write fails.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

std::optional<Dib> readBmp(std::span<const uint8_t> file)
{
    BoundedReader r(file);
    if (r.u8() != 'B' || r.u8() != 'M')
        return std::nullopt;
    r.u32();
    r.u32();
    const uint32_t dataOffset = r.u32();
    const uint32_t headerSize = r.u32();
    Dib d;
    d.width = r.i32();
    d.height = r.i32();
    const uint32_t planesBits = r.u32();
    d.bits = uint16_t(planesBits >> 16);
    d.compression = r.u32();
    r.u32(); // image size
    r.u32();
    r.u32();
    uint32_t used = r.u32();
    // r.ok() is tested first, so the file holds at least the 54 header bytes before file.size() -
    // kFileHeader is taken. INT32_MIN is refused because its row count could not be negated.
    if (!r.ok() || headerSize < uint32_t(kInfoHeader) || headerSize > file.size() - kFileHeader || d.width <= 0 || d.height == 0 ||
        d.height == INT32_MIN)
        return std::nullopt;
    if (d.bits != 1 && d.bits != 4 && d.bits != 8 && d.bits != 16 && d.bits != 24 && d.bits != 32)
        return std::nullopt;
    // Only uncompressed data is taken, except bit fields (3), which only 16- and 32-bit pixels may
    // use.
    if (d.compression != 0 && !(d.compression == 3 && (d.bits == 16 || d.bits == 32)))
        return std::nullopt;
    // A negative height marks rows stored top-down; the row count is its magnitude either way.
    const int64_t rows = d.height < 0 ? -int64_t(d.height) : d.height;
    const int64_t need = int64_t(d.rowBytes()) * rows;
    if (need > kMaxPictureBytes)
        return std::nullopt;
    // Palette entries start right after the header, whatever size that header declares.
    BoundedReader tables(file.subspan(std::min<size_t>(kFileHeader + headerSize, file.size())));
    if (d.compression == 3) {
        // The masks follow a 40-byte header; longer headers carry them inside.
        BoundedReader m(file.subspan(std::min<size_t>(kFileHeader + kInfoHeader, file.size())));
        for (int i = 0; i < 3; ++i)
            d.masks.push_back(m.u32());
        if (!m.ok())
            return std::nullopt;
        // With a 40-byte header the three masks sit where a palette would start, so the palette
        // reader steps past their 12 bytes.
        if (headerSize == uint32_t(kInfoHeader))
            tables.skip(12);
    }
    if (d.bits <= 8) {
        // For example, a 4-bit file with a colour count of 0 or above 16 reads all 16 entries.
        // Entries not read stay 0, and each entry's top byte is cleared.
        const uint32_t full = 1u << d.bits;
        if (used == 0 || used > full)
            used = full;
        d.palette.assign(full, 0);
        for (uint32_t i = 0; i < used; ++i)
            d.palette[i] = tables.u32() & 0x00FFFFFF;
        if (!tables.ok())
            return std::nullopt;
    }
    // The pixels must lie wholly inside the file; bytes past need are ignored.
    if (dataOffset > file.size() || int64_t(file.size() - dataOffset) < need)
        return std::nullopt;
    d.pixels.assign(file.begin() + dataOffset, file.begin() + dataOffset + need);
    return d;
}

std::vector<uint8_t> writeBmp(const Dib& d)
{
    // A full palette of 4 bytes per colour plus 12 mask bytes for bit fields. For example, 8 bits
    // gives 1024, so the pixels start at 14 + 40 + 1024 = 1078.
    const uint32_t tableBytes = uint32_t(d.bits <= 8 ? 4u << d.bits : 0) + (d.compression == 3 ? 12u : 0u);
    const uint32_t offset = kFileHeader + kInfoHeader + tableBytes;
    std::vector<uint8_t> v;
    v.reserve(offset + d.pixels.size());
    v.push_back('B');
    v.push_back('M');
    put32(v, uint32_t(offset + d.pixels.size()));
    put32(v, 0);
    put32(v, offset);
    put32(v, kInfoHeader);
    put32(v, uint32_t(d.width));
    put32(v, uint32_t(d.height));
    put16(v, 1);
    put16(v, d.bits);
    put32(v, d.compression);
    put32(v, uint32_t(d.pixels.size()));
    // Resolutions and colour counts are written as 0.
    for (int i = 0; i < 4; ++i)
        put32(v, 0);
    if (d.compression == 3)
        for (int i = 0; i < 3; ++i)
            put32(v, i < int(d.masks.size()) ? d.masks[size_t(i)] : 0);
    // The palette is always written with 2^bits entries, padded with 0 when the Dib holds fewer.
    if (d.bits <= 8)
        for (uint32_t i = 0; i < (1u << d.bits); ++i)
            put32(v, i < d.palette.size() ? d.palette[i] : 0);
    v.insert(v.end(), d.pixels.begin(), d.pixels.end());
    return v;
}

std::vector<uint8_t> writeBmp24(int width, int height, const uint32_t* rgb)
{
    Dib d;
    d.width = width;
    d.height = height;
    d.bits = 24;
    const uint32_t row = d.rowBytes();
    d.pixels.assign(size_t(row) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        // The input is top-down and row-major; rows are written bottom-up, so the positive height
        // stays correct. Each pixel's low byte goes first.
        uint8_t* out = d.pixels.data() + size_t(height - 1 - y) * row;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = rgb[size_t(y) * size_t(width) + size_t(x)];
            out[3 * x] = uint8_t(p);
            out[3 * x + 1] = uint8_t(p >> 8);
            out[3 * x + 2] = uint8_t(p >> 16);
        }
    }
    auto bytes = writeBmp(d);
    // A captured area's file leaves the image size zero, as the capture has always written it.
    std::memset(bytes.data() + 34, 0, 4);
    return bytes;
}

std::optional<Dib> rotateDib(const Dib& src, float a)
{
    // Only bottom-up pictures (positive height) are turned; a is in radians, as std::cos takes it.
    if (src.height <= 0 || (src.compression != 0 && src.compression != 3) || !std::isfinite(a))
        return std::nullopt;
    const float c = std::cos(a), s = std::sin(a);
    const int cx[4] = {0, src.width, 0, src.width}, cy[4] = {0, 0, src.height, src.height};
    int minx = 0, miny = 0, maxx = INT32_MIN, maxy = INT32_MIN;
    for (int i = 0; i < 4; ++i) {
        // Corner 0 is the origin, so it only lowers the minimums. For example, a quarter turn of a
        // 4 x 2 picture puts the corners at x 0, 0, -2, -2 and y 0, 4, 0, 4, which gives a 2 x 4
        // result.
        const int x = int(float(cx[i]) * c - float(cy[i]) * s), y = int(float(cx[i]) * s + float(cy[i]) * c);
        minx = std::min(minx, x);
        miny = std::min(miny, y);
        if (i) {
            maxx = std::max(maxx, x);
            maxy = std::max(maxy, y);
        }
    }
    // The copy keeps the source's depth, palette and masks; only the size and pixels change.
    Dib d = src;
    d.width = maxx - minx;
    d.height = maxy - miny;
    if (d.width <= 0 || d.height <= 0 || int64_t(d.rowBytes()) * d.height > kMaxPictureBytes)
        return std::nullopt;
    const uint32_t srow = src.rowBytes(), drow = d.rowBytes();
    d.pixels.assign(size_t(drow) * size_t(d.height), 0);
    const int bits = src.bits;
    for (int j = 0; j < d.height; ++j) {
        for (int i = 0; i < d.width; ++i) {
            const float X = float(minx + i), Y = float(miny + j);
            // The inverse turn finds the source pixel for each output pixel. Pixels with no source
            // stay zero.
            const int sx = int(X * c + Y * s), sy = int(Y * c - X * s);
            if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height)
                continue;
            const uint8_t* in = src.pixels.data() + size_t(sy) * srow;
            uint8_t* out = d.pixels.data() + size_t(j) * drow;
            if (bits >= 8) {
                const int n = bits / 8;
                std::memcpy(out + size_t(i) * n, in + size_t(sx) * n, size_t(n));
            } else {
                const int perByte = 8 / bits, mask = (1 << bits) - 1;
                // Pixels are packed high bits first. At 4 bits, pixel 3 is in byte 1 at shift 8 -
                // 4 * 2 = 0, the low nibble.
                const int sShift = 8 - bits * (sx % perByte + 1), dShift = 8 - bits * (i % perByte + 1);
                const int v = (in[sx / perByte] >> sShift) & mask;
                out[i / perByte] = uint8_t((out[i / perByte] & ~(mask << dShift)) | (v << dShift));
            }
        }
    }
    return d;
}

std::optional<Dib> LoadPictureAsDib(const std::string& path)
{
    auto bytes = readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    return readBmp(*bytes);
}

int RotatePictureFile(const std::string& path, float angle)
{
    // The file is rewritten only after both loading and turning succeed; the result is 1 or 0.
    auto dib = LoadPictureAsDib(path);
    if (!dib)
        return 0;
    auto turned = rotateDib(*dib, angle);
    if (!turned)
        return 0;
    return writeFile(path, writeBmp(*turned)) ? 1 : 0;
}

int SaveScreenAreaAsBmp(const std::string& path, int width, int height, const uint32_t* rgb)
{
    // Refuses an empty area or a missing pixel array.
    if (width <= 0 || height <= 0 || !rgb)
        return 0;
    return writeFile(path, writeBmp24(width, height, rgb)) ? 1 : 0;
}

} // namespace kvo::drawing
