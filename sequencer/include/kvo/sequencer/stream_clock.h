#pragma once
// The clock the MIDI stream schedules by: the monotonic clock in the product, a clock the test
// moves (or one that jumps to each due time) in tests. Any thread may call.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kvo::midi {

class StreamClock {
public:
    virtual ~StreamClock() = default;
    virtual int64_t nowUs() const = 0;
    // Called with lock held (the waiter's mutex, which cv belongs to): waits until nowUs()
    // reaches dueUs or cv is notified; it may return early, the caller checks again.
    virtual void waitUntil(int64_t dueUs, std::unique_lock<std::mutex>& lock, std::condition_variable& cv) = 0;
};

StreamClock& steadyStreamClock();

} // namespace kvo::midi
