/*
 * FrameDisplay decodes one frame while holding the codec gate and hands the picture to the painter
 * for each target window. It also tracks, per source, which stored frame is queued and which was
 * drawn at which registration version. DisplayWorker runs a thread that waits on the display
 * queue, sweeps its cells, passes each used entry to decodeAndShowFrame and releases it
 * afterwards. noteQueued and showsOrWillShow share the shown_ table with the drawing path under
 * shownMutex_.
 */
#include "display_worker.h"

#include "frame_codec.h"
#include "kvo/picture_draw.h"

#include <algorithm>
#include <string>
#include <vector>
#include "kvo/thread_name.h"

namespace kvo::video {

FrameDisplay::FrameDisplay(CodecGate& codec, DisplayTargets& targets, VideoPainter& painter)
    : codec_(codec), targets_(targets), painter_(painter)
{
}

int FrameDisplay::decodeAndShowFrame(std::span<const uint8_t> frame, int source, KvoHWnd window, const FrameRect& rect,
                                     uint64_t serial)
{
    CodecHold hold(codec_, codec_.takeWithin());
    // The worker frees the queue entry whatever this returns, so a frame skipped here is not drawn
    // later.
    if (!hold)
        return 1;
    uint64_t version = 0;
    std::vector<DrawTarget> targets;
    // An explicit window bypasses the registrations, so version stays 0 and no size is recorded.
    if (window)
        targets.push_back({window, rect, source >= 0 && source <= kSourceLocal});
    else
        targets = targets_.targetsFor(source, int(frame.size()), &version);
    // Decoded once, as small as the largest window still shows it; a whole client area, whose
    // size is not known here, takes the full picture.
    int coverWidth = targets.empty() ? 1 : 0, coverHeight = coverWidth;
    bool full = false;
    // With no targets the decode is asked for 1 by 1; any all-zero rect sets full, and the request
    // then becomes 0 by 0.
    for (const DrawTarget& t : targets) {
        if (t.rect.x1 == 0 && t.rect.y1 == 0 && t.rect.x2 == 0 && t.rect.y2 == 0)
            full = true;
        coverWidth = std::max(coverWidth, t.rect.x2 - t.rect.x1);
        coverHeight = std::max(coverHeight, t.rect.y2 - t.rect.y1);
    }
    VideoFrameHeader header;
    // A refused frame returns 0 before any window is drawn or any shown_ entry is updated.
    if (decodeVideoFrameToShow(frame, full ? 0 : coverWidth, full ? 0 : coverHeight, picture_, &header) !=
        DecodeStatus::Ok)
        return 0;
    if (!window)
        targets_.recordSize(source, header.width, header.height);
    const std::string alias = targets_.alias(source);
    for (const DrawTarget& t : targets) {
        const int w = t.rect.x2 - t.rect.x1, h = t.rect.y2 - t.rect.y1;
        const std::string& text = t.alias ? alias : std::string();
        // A zero-size rect (the whole client area) or one matching the decoded size is drawn as
        // is; any other rect gets a stretched copy in fitted_, which is reused across targets.
        if (w > 0 && h > 0 && (w != picture_.width || h != picture_.height)) {
            // Fitted here, so that the window's thread only copies.
            fitted_.width = w;
            fitted_.height = h;
            fitted_.pixels.resize(std::size_t(w) * std::size_t(h));
            stretchPixels(ShownPicture{picture_.width, picture_.height, picture_.width, picture_.pixels.data()},
                          fitted_.pixels.data(), w, h, w);
            painter_.drawPicture(t.window, fitted_, t.rect, text);
        } else {
            painter_.drawPicture(t.window, picture_, t.rect, text);
        }
    }
    if (!window && serial) {
        std::lock_guard lock(shownMutex_);
        Shown& shown = shown_[std::size_t(source)];
        shown.drawn = serial;
        // version was read with the target list before decoding, so a registration change during
        // the decode makes this drawing count as stale.
        shown.drawnVersion = version;
        // pending is cleared only when no newer serial was queued meanwhile: with 7 queued,
        // drawing 6 leaves it pending.
        if (shown.queued == serial)
            shown.pending = false;
    }
    return 1;
}

void FrameDisplay::noteQueued(int source, uint64_t serial)
{
    if (source < 0 || source >= kDisplaySources)
        return;
    std::lock_guard lock(shownMutex_);
    shown_[std::size_t(source)].queued = serial;
    shown_[std::size_t(source)].pending = true;
}

bool FrameDisplay::showsOrWillShow(int source, uint64_t serial, uint64_t version) const
{
    // Serial 0 marks frames the store never held, so those never count as shown.
    if (source < 0 || source >= kDisplaySources || serial == 0)
        return false;
    std::lock_guard lock(shownMutex_);
    const Shown& s = shown_[std::size_t(source)];
    return (s.pending && s.queued == serial) || (s.drawn == serial && s.drawnVersion == version);
}

DisplayWorker::DisplayWorker(DisplayQueue& queue, FrameDisplay& display) : queue_(queue), display_(display) {}

DisplayWorker::~DisplayWorker()
{
    stop();
}

void DisplayWorker::start()
{
    // A second start while the thread runs does nothing.
    if (thread_.joinable())
        return;
    // restart clears the stopping flag left by an earlier stop; without it, waitForWork would
    // return false at once.
    queue_.restart();
    thread_ = std::thread([this] {
        kvo::nameThisThread("kvo-display");
        kvo::yieldOnWake();
        run();
    });
}

void DisplayWorker::stop()
{
    if (!thread_.joinable())
        return;
    // Stopping wakes the worker, which leaves run once waitForWork returns false; frames still
    // queued stay in their cells.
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
    // Level 0 of every source is served before any level 1, so within a pass each source gets a
    // frame drawn before any source gets its second.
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
            display_.decodeAndShowFrame(entry->bytes(), source, entry->window, entry->rect, entry->serial);
            queue_.release(level, source);
        }
    }
}

} // namespace kvo::video
