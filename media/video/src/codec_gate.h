#pragma once
// The codec busy flag: whoever codes a picture holds it. Senders that find it taken skip their
// picture; the display waits for it, at most for the codec wait interval (1500 ms), and then
// skips the frame. Any thread may call.
#include "kvo/clock.h"

#include <condition_variable>
#include <mutex>

namespace kvo::video {

inline constexpr kvo::Interval kCodecBusyWait{"video.codec_busy_wait", 1500};

class CodecGate {
public:
    // Takes the flag when it is free; false at once when it is taken.
    bool tryTake();
    // Waits for the flag for at most the codec wait interval; false when it stayed taken.
    bool takeWithin();
    void release();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool busy_ = false;
};

// Holds the flag for a scope once taken.
class CodecHold {
public:
    CodecHold(CodecGate& gate, bool taken) : gate_(gate), taken_(taken) {}
    ~CodecHold()
    {
        if (taken_)
            gate_.release();
    }
    CodecHold(const CodecHold&) = delete;
    CodecHold& operator=(const CodecHold&) = delete;
    explicit operator bool() const { return taken_; }

private:
    CodecGate& gate_;
    bool taken_;
};

} // namespace kvo::video
