#pragma once
// Windows bitmap files of the board's pictures: a reader of 1 to 32 bits per pixel, a 24-bit
// writer for captured areas, and the rotation that turns a picture object.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvo::drawing {

// A packed device-independent bitmap: the info header's fields, the colour table and the rows
// as stored (bottom-up for a positive height, each padded to four bytes).
struct Dib {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 24;
    uint32_t compression = 0; // 0 plain, 3 bit fields
    std::vector<uint32_t> masks; // three, for bit fields
    std::vector<uint32_t> palette; // 0x00RRGGBB as stored (blue first in the file)
    std::vector<uint8_t> pixels;

    uint32_t rowBytes() const { return rowBytesFor(width, bits); }
    static uint32_t rowBytesFor(int32_t width, int bits) { return uint32_t((int64_t(width) * bits + 31) / 32 * 4); }
};

// Pictures larger than this are refused by the reader.
inline constexpr int64_t kMaxPictureBytes = 64 * 1024 * 1024;

// The bitmap in a file image; nullopt for anything that is not a well-formed bitmap whose rows
// all lie within the image.
std::optional<Dib> readBmp(std::span<const uint8_t> file);
// The file image: file header, info header, masks, colour table and rows.
std::vector<uint8_t> writeBmp(const Dib& dib);
// A 24-bit file of width x height pixels from top-down 0x00RRGGBB pixels.
std::vector<uint8_t> writeBmp24(int width, int height, const uint32_t* topDownRgb);

// The bitmap turned by angle radians about its corner with a black background; nullopt for a
// compressed or top-down bitmap.
std::optional<Dib> rotateDib(const Dib& dib, float angle);

std::optional<Dib> LoadPictureAsDib(const std::string& path);
// Turns the picture file in place; 0 when it cannot be read, turned or written.
int RotatePictureFile(const std::string& path, float angle);
// Writes captured pixels (top-down 0x00RRGGBB) as a 24-bit file; 0 when it cannot be created.
int SaveScreenAreaAsBmp(const std::string& path, int width, int height, const uint32_t* topDownRgb);

} // namespace kvo::drawing
