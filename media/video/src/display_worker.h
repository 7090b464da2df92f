#pragma once
// Decoding and drawing: FrameDisplay turns one frame into pictures in the windows of its
// source; DisplayWorker is the thread that drains the display queue through it.
#include "codec_gate.h"
#include "display_queue.h"
#include "display_targets.h"
#include "packed_bitmap.h"
#include "video_painter.h"

#include <span>
#include <thread>

namespace kvo::video {

// Owned by the display worker's thread (its picture buffer is reused from frame to frame).
class FrameDisplay {
public:
    FrameDisplay(CodecGate& codec, DisplayTargets& targets, VideoPainter& painter);

    // Decodes the frame and draws it: into window and rect when window is set (with the
    // alias for sources 0..9), else into the windows registered for the source. 1 when drawn,
    // or skipped because the codec stayed busy; 0 when the frame is refused.
    int decodeAndShowFrame(std::span<const uint8_t> frame, int source, KvoHWnd window, const FrameRect& rect);

private:
    CodecGate& codec_;
    DisplayTargets& targets_;
    VideoPainter& painter_;
    PackedBitmap picture_;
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
