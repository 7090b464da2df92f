#pragma once
// The board busy lock: keeps a board command from starting while another one runs (from a
// nested message loop), never across threads. Owner: the user-interface thread.
#include "kvo/clock.h"

#include <functional>

namespace kvo::wboard {

inline constexpr Interval kBusyLockTimeout{"wboard.busy_lock_timeout", 1000};

class BoardBusyLock {
public:
    // wait: lets the loop that holds the lock run for about a millisecond.
    explicit BoardBusyLock(const Clock& clock = systemClock(), std::function<void()> wait = {});
    // 1 once the lock is taken; 0 when it stayed held for the whole time-out.
    int AcquireBoardBusyLock();
    void ReleaseBoardBusyLock() { busy_ = false; }
    bool busy() const { return busy_; }

private:
    const Clock& clock_;
    std::function<void()> wait_;
    bool busy_ = false;
};

// Holds the lock for a scope, so a command that throws still releases it.
class BoardBusyGuard {
public:
    explicit BoardBusyGuard(BoardBusyLock& lock) : lock_(lock), held_(lock.AcquireBoardBusyLock() == 1) {}
    ~BoardBusyGuard()
    {
        if (held_)
            lock_.ReleaseBoardBusyLock();
    }
    BoardBusyGuard(const BoardBusyGuard&) = delete;
    BoardBusyGuard& operator=(const BoardBusyGuard&) = delete;
    explicit operator bool() const { return held_; }

private:
    BoardBusyLock& lock_;
    bool held_;
};

} // namespace kvo::wboard
