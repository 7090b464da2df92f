#pragma once
// Reduction of true-colour pictures for displays of 256 colours or fewer: a median-cut
// palette over a 12-bit histogram, and Floyd-Steinberg error diffusion onto a palette with a
// cached nearest-colour search. Plain code over pixel rows; callable from any thread.
#include "packed_dib.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistrelle {

// Rows of pixels whose first three bytes are blue, green, red (a 24-bit DIB row or a 32-bit
// image row alike).
struct PixelView {
    const uint8_t* top;   // first pixel of the top row
    int width;
    int height;
    std::ptrdiff_t rowStep;  // bytes from one row to the next one down (negative for bottom-up)
    int pixelStep;           // 3 or 4
};

// At most maxColors colours, one per box of the cut; fewer when the picture has fewer
// distinct 12-bit colours. Progress kinds 3 and 4.
std::vector<Rgb> buildMedianCutPalette(const PixelView& pixels, int maxColors);

// Nearest palette entry by 3 dr^2 + 4 dg^2 + 2 db^2, searched once per 12-bit colour.
class NearestColor {
public:
    explicit NearestColor(std::vector<Rgb> palette);
    uint8_t find(int red, int green, int blue);

private:
    std::vector<Rgb> sorted_;        // by red
    std::vector<uint8_t> original_;  // palette index of each sorted entry
    int redStart_[256];
    int16_t cache_[4096];
};

// Maps every pixel to an index of `palette` with error diffusion; `out` receives width bytes
// per row, rows `outStride` apart. Progress kind 5.
void mapToPalette(const PixelView& pixels, const std::vector<Rgb>& palette, uint8_t* out, std::ptrdiff_t outStride);

// The display's fixed colours: 2 for 1 bit, the 16 of a 4-bit display, the 20 reserved
// colours of a palette display (first ten, then last ten).
const std::vector<Rgb>& systemColors(int depth);

} // namespace vistrelle
