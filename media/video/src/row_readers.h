#pragma once
// Which pixel code a picture format is coded as, and how its rows become rows of JPEG
// samples. The row order and the component order are what every receiver expects on the wire:
// colour bitmaps give blue, green, red as components 0, 1, 2 (coded as RGB); YUV pictures give
// Y, V, U (coded as YCbCr).
#include "packed_bitmap.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kvo::video {

enum class ReaderKind {
    Index,          // one byte per pixel, the index as sample
    InvertedIndex,  // 63 - index (64-colour pictures whose palette runs upwards)
    PaletteAColour, // index looked up in palette A
    Bgr24,
    Rgb555,
    Uyvy,
    Yuy2,
    Yv12,
    I420,
};

enum class JpegInput { Grey, Rgb, YCbCr };

struct RowReader {
    ReaderKind kind = ReaderKind::Bgr24;
    JpegInput input = JpegInput::Rgb;
    uint8_t pixelCode = 0;
    bool lastRowFirst = false;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;   // bytes per stored row of the packed or first plane
    std::size_t needed = 0;   // bytes of pixels the picture occupies
    const uint8_t* pixels = nullptr;

    int components() const { return input == JpegInput::Grey ? 1 : 3; }
    // Fills one row of samples (width x components) for JPEG row jpegRow.
    void read(int jpegRow, uint8_t* out) const;
    // The stored row itself when its bytes are already the samples, so that it needs no copy;
    // nullptr otherwise.
    const uint8_t* direct(int jpegRow) const;
};

// The pixel code and reader for a format, or nothing when the format is refused. The format's
// size must already be checked; pixels are bound later.
std::optional<RowReader> chooseRowReader(const BitmapFormat& format);

} // namespace kvo::video
