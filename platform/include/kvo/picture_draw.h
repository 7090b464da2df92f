#pragma once
// Drawing decoded pictures and short texts into a window from any thread, as a device context
// would: the pixels are copied at the call, and the drawing happens on the window's owner
// thread, onto a layer that keeps what was drawn over the window's own painting until the
// next drawing covers it, the window is resized, or its drawings are erased. Windows whose
// target is not a QWidget are skipped. A drawing that leaves the pixels as they were repaints
// nothing, so a window may ask for its drawings again from its own paint event.
#include "kvo/export.h"
#include "kvo/window_handle.h"

#include <cstddef>
#include <cstdint>
#include <span>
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

// Pixels ready to show: 32 bits each, 0xFFRRGGBB, rows top-down, stride in pixels.
struct ShownPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    const uint32_t* pixels = nullptr;
};

// A text written over a picture: top-left corner at (x, y) in the window's client area.
struct WindowText {
    int x = 0, y = 0;
    std::string utf8;
    uint32_t rgb = 0; // 0x00RRGGBB
    std::string family;
    int pixelHeight = 12;
};

// Nearest-neighbour stretch of the whole of from onto a width x height area of to (stride in
// pixels): each target pixel takes the source pixel its centre falls on. Any thread.
KVO_EXPORT void stretchPixels(const ShownPicture& from, uint32_t* to, int width, int height, int stride);

// Draws the picture into rect, then the texts over it, as one drawing: the pixels land together, and a picture whose size is rect's is only copied on the window's
// thread (any other size is stretched there). The texts stay noted as written: writing one of
// them again with drawWindowText changes nothing until a picture covers it. False when window
// is not a window or the picture is empty.
KVO_EXPORT bool drawShownPicture(KvoHWnd window, const ShownPicture& picture, const DrawRect& rect,
                                 std::span<const WindowText> texts = {});

// Removes every picture and text drawn into the window, as the window's repainting with an
// erased background does. Any thread; false when window is not a window.
KVO_EXPORT bool eraseDrawings(KvoHWnd window);

// Draws the whole picture stretched into rect (pixels repeated or dropped, no smoothing).
// False when window is not a window or the picture is malformed.
KVO_EXPORT bool drawPicture(KvoHWnd window, const DibPicture& picture, const DrawRect& rect);

// Writes utf8 with its top-left corner at (x, y), transparent background, in the font family
// of the given pixel height and the colour 0x00RRGGBB. The same text written again at the same
// place, with nothing drawn over it since, changes nothing (antialiased edges drawn over
// themselves would otherwise darken at every paint).
KVO_EXPORT bool drawWindowText(KvoHWnd window, int x, int y, const std::string& utf8, uint32_t rgb,
                               const std::string& family, int pixelHeight);

} // namespace kvo
