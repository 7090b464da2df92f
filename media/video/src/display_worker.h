#pragma once
// Decoding and drawing: FrameDisplay turns one frame into pictures in the windows of its
// source; DisplayWorker is the thread that drains the display queue through it.
#include "codec_gate.h"
#include "display_queue.h"
#include "display_targets.h"
#include "frame_codec.h"
#include "video_painter.h"

#include <array>
#include <mutex>
#include <span>
#include <thread>

namespace kvo::video {

// decodeAndShowFrame runs on the display worker's thread (its picture buffers are reused from
// frame to frame); the rest may be called from any thread.
class FrameDisplay {
public:
    FrameDisplay(CodecGate& codec, DisplayTargets& targets, VideoPainter& painter);

    // Decodes the frame once, at the size its windows show it, and draws it with the alias
    // over it: into window and rect when window is set (the alias for sources 0..9), else into
    // the windows registered for the source. serial is the store's number of the frame, noted
    // as shown once drawn. 1 when drawn, or skipped because the codec stayed busy; 0 when the
    // frame is refused.
    int decodeAndShowFrame(std::span<const uint8_t> frame, int source, KvoHWnd window, const FrameRect& rect,
                           uint64_t serial = 0);

    // The stored frame serial of the source was put into the queue for its registered windows.
    void noteQueued(int source, uint64_t serial);
    // True when that frame is already drawn into the windows registered at version, or is
    // queued to be drawn: asking for it again would draw the same pixels.
    bool showsOrWillShow(int source, uint64_t serial, uint64_t version) const;

private:
    struct Shown {
        uint64_t queued = 0;
        bool pending = false; // queued is still to be drawn
        uint64_t drawn = 0;
        uint64_t drawnVersion = 0;
    };

    CodecGate& codec_;
    DisplayTargets& targets_;
    VideoPainter& painter_;
    ShownPixels picture_;
    ShownPixels fitted_;
    mutable std::mutex shownMutex_;
    std::array<Shown, kDisplaySources> shown_{}; // guarded by shownMutex_
};

// Owned by the thread that starts and stops it; the worker thread is the queue's only reader.
class DisplayWorker {
public:
    DisplayWorker(DisplayQueue& queue, FrameDisplay& display);
    ~DisplayWorker();
    DisplayWorker(const DisplayWorker&) = delete;
    DisplayWorker& operator=(const DisplayWorker&) = delete;

    void start();
    // Returns once the worker has ended.
    void stop();
    // One pass over the queue, as the worker makes it; for tests that drive the queue by hand.
    void runPass();

private:
    void run();

    DisplayQueue& queue_;
    FrameDisplay& display_;
    std::thread thread_;
};

} // namespace kvo::video
