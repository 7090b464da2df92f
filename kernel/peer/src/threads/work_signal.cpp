/*
 * Two flags under one mutex and condition variable: notify sets pending, stop sets stopped, and
 * the waits clear pending as they return.
 */
#include "threads/work_signal.h"

#include <chrono>

namespace kvo::peer {

void WorkSignal::notify()
{
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    cv_.notify_all();
}

void WorkSignal::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    cv_.notify_all();
}

void WorkSignal::restart()
{
    std::lock_guard lock(mutex_);
    stopped_ = false;
    pending_ = false;
}

bool WorkSignal::stopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool WorkSignal::wait()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return pending_ || stopped_; });
    // Cleared here, so notifies made while the worker was busy merge into one early return.
    pending_ = false;
    return !stopped_;
}

bool WorkSignal::waitFor(uint32_t ms)
{
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return pending_ || stopped_; });
    pending_ = false;
    return !stopped_;
}

bool WorkSignal::pause(uint32_t ms)
{
    std::unique_lock lock(mutex_);
    // Waits on stopped_ alone, so a notify neither shortens the pause nor is cleared.
    return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
}

} // namespace kvo::peer
