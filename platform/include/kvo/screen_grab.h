#pragma once
// A part of the screen as a small picture, for the video library's screen view. GUI thread.
#include "kvo/export.h"

#include <cstdint>
#include <vector>

namespace kvo {

// Grabs the screen rectangle (x1, y1)-(x2, y2) of the primary screen, stretched to width x
// height, as 24-bit rows stored bottom-up (blue, green, red; rows padded to four bytes).
// False when there is no screen or the grab gave nothing.
KVO_EXPORT bool grabScreenArea(int x1, int y1, int x2, int y2, int width, int height, std::vector<uint8_t>& out);

} // namespace kvo
