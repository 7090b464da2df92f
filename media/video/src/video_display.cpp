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
    queue_.put(source, frame, rect, window);
    store_.put(source, frame, rect, window);
}

bool VideoDisplay::redraw(int source)
{
    auto entry = std::make_unique<DisplayEntry>();
    if (!store_.take(source, *entry))
        return false;
    queue_.put(source, entry->bytes(), entry->rect, entry->window);
    return true;
}

} // namespace kvo::video
