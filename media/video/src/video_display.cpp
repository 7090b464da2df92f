#include "video_display.h"

namespace kvo::video {

VideoDisplay::VideoDisplay(std::unique_ptr<VideoPainter> painter)
    : painter_(std::move(painter)), frameDisplay_(codec_, targets_, *painter_), worker_(queue_, frameDisplay_)
{
}

VideoDisplay::~VideoDisplay()
{
    stop();
}

void VideoDisplay::start()
{
    queue_.clear();
    store_.clear();
    worker_.start();
}

void VideoDisplay::stop()
{
    worker_.stop();
}

void VideoDisplay::show(int source, std::span<const uint8_t> frame, const FrameRect& rect, KvoHWnd window)
{
    const uint64_t serial = store_.put(source, frame, rect, window);
    if (queue_.put(source, frame, rect, window, serial) && !window)
        frameDisplay_.noteQueued(source, serial);
}

bool VideoDisplay::redraw(int source)
{
    auto entry = std::make_unique<DisplayEntry>();
    if (!store_.take(source, *entry))
        return false;
    // A window that asks again for what it already shows, as a pane does whenever it is
    // painted, gets nothing new: the picture is decoded once, when it arrives.
    if (!entry->window && frameDisplay_.showsOrWillShow(source, entry->serial, targets_.version()))
        return true;
    if (queue_.put(source, entry->bytes(), entry->rect, entry->window, entry->serial) && !entry->window)
        frameDisplay_.noteQueued(source, entry->serial);
    return true;
}

} // namespace kvo::video
