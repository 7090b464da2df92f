#pragma once
// Replays a .bvv recording into a window at the recorded pace: each frame is shown through the
// display (source 10) and the next one follows after the delay its record gives. Owned by the
// window thread; the timer is a seam so that tests step the replay by hand.
#include "bvv_file.h"
#include "display_queue.h"
#include "kvo/window.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace kvo::video {

class FrameSink;

class ReplayTimer {
public:
    virtual ~ReplayTimer() = default;
    virtual void start(uint32_t delayMs) = 0;
    virtual void stop() = 0;
};

class ReplayReader {
public:
    // ended runs at the end of the recording or on a bad record.
    ReplayReader(FrameSink& sink, ReplayTimer& timer, std::function<void()> ended);
    ~ReplayReader();
    ReplayReader(const ReplayReader&) = delete;
    ReplayReader& operator=(const ReplayReader&) = delete;

    // 1 when opened and the first frame shown; 0 without a window or when the file cannot be opened.
    int open(const std::string& path, KvoHWnd window, const FrameRect& rect);
    // 1 when a file and a window are set.
    int play();
    void pause();
    // Back to the first frame.
    void stop();
    void close();
    // Shows the current frame; 1 when a file and a window are set.
    int showCurrent();
    // Width and height of the current frame; false without one.
    bool resolution(int out[2]) const;
    // The timer fired: show the frame that was due and wait for the next.
    void onTick();

    bool isOpen() const { return file_ != nullptr; }
    uint32_t currentDelay() const { return record_->header.deltaMs; }
    int shownCount() const { return shown_; }

private:
    void end();
    void rewindToStart(bool noticeFailure);

    FrameSink& sink_;
    ReplayTimer& timer_;
    std::function<void()> ended_;
    std::FILE* file_ = nullptr;
    KvoHWnd window_ = 0;
    FrameRect rect_;
    std::unique_ptr<VideoRecord> record_;
    int shown_ = 0;
};

// The hidden window that drives a replay with its timer 0 and tells the UI parent when it ends.
// Owned by the window thread.
class ReplayReaderWindow final : public HiddenWindow, private ReplayTimer {
public:
    static constexpr int kControlId = 400003;
    ReplayReaderWindow(FrameSink& sink, KvoHWnd parent, std::function<KvoHWnd()> uiParent);
    ~ReplayReaderWindow() override;
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    ReplayReader& reader() { return reader_; }

private:
    void start(uint32_t delayMs) override;
    void stop() override;

    ReplayReader reader_;
};

} // namespace kvo::video
