#pragma once
// Drawing decoded pictures and short texts into a window from any thread, as a device context
// would: the pixels are copied at the call, and the drawing happens on the window's owner
// thread, onto a layer that keeps what was drawn over the window's own painting until the
// next drawing covers it. Windows whose target is not a QWidget are skipped.
#include "kvo/export.h"
#include "kvo/window_handle.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvo {

// A device-independent picture: rows stored bottom-up, each stride bytes.
struct DibPicture {
    int width = 0;
    int height = 0;
    int bitCount = 0; // 4, 8 (with a palette) or 24 (blue, green, red)
    std::size_t stride = 0;
    const uint8_t* bits = nullptr;
    const uint32_t* palette = nullptr; // 0x00RRGGBB
    int paletteSize = 0;
};

// A rectangle in the window's client area; all zero means the whole client area.
struct DrawRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Draws the whole picture stretched into rect (pixels repeated or dropped, no smoothing).
// False when window is not a window or the picture is malformed.
KVO_EXPORT bool drawPicture(KvoHWnd window, const DibPicture& picture, const DrawRect& rect);

// Writes utf8 with its top-left corner at (x, y), transparent background, in the font family
// of the given pixel height and the colour 0x00RRGGBB.
KVO_EXPORT bool drawWindowText(KvoHWnd window, int x, int y, const std::string& utf8, uint32_t rgb,
                               const std::string& family, int pixelHeight);

} // namespace kvo
