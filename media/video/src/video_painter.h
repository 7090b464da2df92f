#pragma once
// Where the display draws: decoded pictures and aliases into windows. The product draws
// through the platform layer; tests record the calls. Called on the display worker's thread.
#include "display_queue.h"
#include "frame_codec.h"
#include "kvo/window_handle.h"

#include <string>

namespace kvo::video {

class VideoPainter {
public:
    virtual ~VideoPainter() = default;
    // Draws the picture into rect (all zero: the whole client area) and, unless ansiAlias is
    // empty, the alias over it, as one drawing. A picture of rect's size is shown as it is.
    // Nothing for a null or dead window.
    virtual void drawPicture(KvoHWnd window, const ShownPixels& picture, const FrameRect& rect,
                             const std::string& ansiAlias) = 0;
    // The alias as the peer kernel keeps it (code-page bytes), written over the window.
    virtual void drawAlias(KvoHWnd window, const std::string& ansiAlias) = 0;
};

// Draws into the windows of the platform layer.
class WindowPainter final : public VideoPainter {
public:
    void drawPicture(KvoHWnd window, const ShownPixels& picture, const FrameRect& rect,
                     const std::string& ansiAlias) override;
    // Arial of height 12, first in black at (4, 4), then in white at (3, 3), so that it reads
    // on any picture.
    void drawAlias(KvoHWnd window, const std::string& ansiAlias) override;
};

} // namespace kvo::video
