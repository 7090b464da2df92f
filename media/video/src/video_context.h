#pragma once
// What the library's windows share: the display, the peer kernel, the clock, the UI parent
// that receives the hub notices, and the recording time limit from the settings. Owned by the
// window thread; the two atomics may be read from any thread.
#include "kvo/clock.h"
#include "kvo/window_handle.h"
#include "video_display.h"
#include "video_kernel.h"

#include <atomic>

namespace kvo::video {

struct VideoContext {
    VideoContext(VideoDisplay& display, VideoKernel& kernel, const Clock& clock)
        : display(display), kernel(kernel), clock(clock)
    {
    }
    VideoDisplay& display;
    VideoKernel& kernel;
    const Clock& clock;
    std::atomic<KvoHWnd> uiParent{0};
    // The settings' maximum recording time in minutes; 60 when not positive.
    std::atomic<int> recordMinutes{0};
};

// The photo the peer kernel handed over for display goes to the window that came with it
// (source 11, whole client area, no alias).
void showPhoto(VideoContext& context);
// The alias table written over the pictures, from the peer kernel.
void refreshAliases(VideoContext& context);

} // namespace kvo::video
