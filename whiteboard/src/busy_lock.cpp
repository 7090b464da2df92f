/*
 * Waits in short steps until the busy flag clears, then takes it; gives up with 0 once the
 * time-out passes.
 */
#include "busy_lock.h"

#include <chrono>
#include <thread>

namespace kvo::wboard {

BoardBusyLock::BoardBusyLock(const Clock& clock, std::function<void()> wait) : clock_(clock), wait_(std::move(wait))
{
    if (!wait_)
        wait_ = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
}

int BoardBusyLock::AcquireBoardBusyLock()
{
    const uint32_t start = clock_.now();
    while (busy_) {
        if (clock_.now() - start >= intervalMs(kBusyLockTimeout))
            return 0;
        // On one thread, only this wait lets the holder's loop run and clear busy_.
        wait_();
    }
    busy_ = true;
    return 1;
}

} // namespace kvo::wboard
