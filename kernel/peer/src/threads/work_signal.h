#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kvo::peer {

// Wakes a worker thread when there is work for it, in place of polling a busy flag with short
// sleeps: producers call notify() after they queued something, the worker blocks in wait()
// until then. A notify that comes while the worker is busy is kept, so no work is missed.
// stop() wakes every waiter for good.
class WorkSignal {
public:
    void notify();
    void stop();
    void restart(); // clears a stop, for a kernel started again in the same process
    bool stopped() const;

    // Waits until notified or stopped. Returns false once stopped.
    bool wait();
    // Waits at most ms; returns false once stopped, true otherwise (notified or timed out).
    bool waitFor(uint32_t ms);
    // Sleeps ms unless stopped first; true when the whole pause passed. Pending notices stay.
    bool pause(uint32_t ms);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
    bool stopped_ = false;
};

} // namespace kvo::peer
