#include "display_worker.h"

#include "frame_codec.h"

namespace kvo::video {

FrameDisplay::FrameDisplay(CodecGate& codec, DisplayTargets& targets, VideoPainter& painter)
    : codec_(codec), targets_(targets), painter_(painter)
{
}

int FrameDisplay::decodeAndShowFrame(std::span<const uint8_t> frame, int source, KvoHWnd window, const FrameRect& rect)
{
    CodecHold hold(codec_, codec_.takeWithin());
    if (!hold)
        return 1;
    if (decodeVideoFrame(frame, picture_) != DecodeStatus::Ok)
        return 0;
    if (window) {
        painter_.drawPicture(window, picture_, rect);
        if (source >= 0 && source <= kSourceLocal)
            painter_.drawAlias(window, targets_.alias(source));
        return 1;
    }
    const std::string alias = targets_.alias(source);
    for (const DrawTarget& t : targets_.targetsFor(source, int(frame.size()), picture_.width(), picture_.height())) {
        painter_.drawPicture(t.window, picture_, t.rect);
        if (t.alias)
            painter_.drawAlias(t.window, alias);
    }
    return 1;
}

DisplayWorker::DisplayWorker(DisplayQueue& queue, FrameDisplay& display) : queue_(queue), display_(display) {}

DisplayWorker::~DisplayWorker()
{
    stop();
}

void DisplayWorker::start()
{
    if (thread_.joinable())
        return;
    queue_.restart();
    thread_ = std::thread([this] { run(); });
}

void DisplayWorker::stop()
{
    if (!thread_.joinable())
        return;
    queue_.stop();
    thread_.join();
}

void DisplayWorker::run()
{
    while (queue_.waitForWork())
        runPass();
}

void DisplayWorker::runPass()
{
    for (int level = 0; level < kDisplayLevels; ++level) {
        for (int source = 0; source < kDisplaySources; ++source) {
            const DisplayEntry* entry = queue_.usedEntry(level, source);
            if (!entry)
                continue;
            // With the send switch off the last level is emptied one frame per pass, undrawn.
            if (level == kDisplayLevels - 1 && !queue_.sendSwitch()) {
                queue_.release(level, source);
                break;
            }
            display_.decodeAndShowFrame(entry->bytes(), source, entry->window, entry->rect);
            queue_.release(level, source);
        }
    }
}

} // namespace kvo::video
