#pragma once
// Clocks for the MIDI stream in tests: one the test moves by hand, one that jumps to each due time.
#include "kvo/sequencer/stream_clock.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

namespace kvo::midi::test {

// Time stands until the test moves it; waiters are woken on each move.
class ManualClock : public StreamClock {
public:
    int64_t nowUs() const override { return now_.load(); }
    void waitUntil(int64_t dueUs, std::unique_lock<std::mutex>& lock, std::condition_variable& cv) override
    {
        {
            std::lock_guard guard(waitersLock_);
            waiters_.insert({lock.mutex(), &cv});
        }
        if (now_.load() < dueUs)
            cv.wait(lock);
    }
    void advanceUs(int64_t us)
    {
        now_ += us;
        std::set<std::pair<std::mutex*, std::condition_variable*>> waiters;
        {
            std::lock_guard guard(waitersLock_);
            waiters = waiters_;
        }
        // Under the waiter's own mutex, so a waiter between its check and its wait is not missed.
        for (auto [m, cv] : waiters) {
            std::lock_guard guard(*m);
            cv->notify_all();
        }
    }

private:
    std::atomic<int64_t> now_{1000000};
    std::mutex waitersLock_;
    std::set<std::pair<std::mutex*, std::condition_variable*>> waiters_;
};

// Every wait ends at once with the clock at the due time: a song plays out in no time, and each
// event is stamped with exactly the time it was scheduled for.
class JumpClock : public StreamClock {
public:
    int64_t nowUs() const override { return now_.load(); }
    void waitUntil(int64_t dueUs, std::unique_lock<std::mutex>&, std::condition_variable&) override
    {
        int64_t now = now_.load();
        while (now < dueUs && !now_.compare_exchange_weak(now, dueUs)) {
        }
    }

private:
    std::atomic<int64_t> now_{1000000};
};

} // namespace kvo::midi::test
