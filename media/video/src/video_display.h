#pragma once
// The library's display: the codec busy flag, the display queue, the last-frame store, the
// registered windows and the display worker, with the ways frames enter it.
#include "codec_gate.h"
#include "display_queue.h"
#include "display_targets.h"
#include "display_worker.h"
#include "video_painter.h"

#include <memory>
#include <span>

namespace kvo::video {

// Where a frame to be shown goes: the display queue and the last-frame store. Any thread.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void show(int source, std::span<const uint8_t> frame, const FrameRect& rect, KvoHWnd window) = 0;
};

// Created and destroyed on the window thread; its parts say which threads may call them.
class VideoDisplay final : public FrameSink {
public:
    explicit VideoDisplay(std::unique_ptr<VideoPainter> painter);
    ~VideoDisplay() override;

    // Clears the queue and the store and starts the worker; stop() returns once it has ended.
    void start();
    void stop();

    // Into the queue (drawn) and the store (kept for a redraw).
    void show(int source, std::span<const uint8_t> frame, const FrameRect& rect, KvoHWnd window) override;
    // Queues the stored last frame of the source again; false for a bad source or none stored.
    bool redraw(int source);

    CodecGate& codec() { return codec_; }
    DisplayQueue& queue() { return queue_; }
    LastFrameStore& store() { return store_; }
    DisplayTargets& targets() { return targets_; }
    FrameDisplay& frameDisplay() { return frameDisplay_; }
    DisplayWorker& worker() { return worker_; }

private:
    std::unique_ptr<VideoPainter> painter_;
    CodecGate codec_;
    DisplayQueue queue_;
    LastFrameStore store_;
    DisplayTargets targets_;
    FrameDisplay frameDisplay_;
    DisplayWorker worker_;
};

} // namespace kvo::video
