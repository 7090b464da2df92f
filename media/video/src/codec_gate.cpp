/*
 * Keeps the codec busy flag under a mutex; release clears it and wakes one thread waiting in
 * takeWithin.
 */
#include "codec_gate.h"

#include <chrono>

namespace kvo::video {

bool CodecGate::tryTake()
{
    std::lock_guard lock(mutex_);
    if (busy_)
        return false;
    busy_ = true;
    return true;
}

bool CodecGate::takeWithin()
{
    std::unique_lock lock(mutex_);
    // The predicate is rechecked under the lock, so a release claimed first by tryTake keeps this
    // wait going until the interval ends.
    if (!freed_.wait_for(lock, std::chrono::milliseconds(intervalMs(kCodecBusyWait)), [this] { return !busy_; }))
        return false;
    busy_ = true;
    return true;
}

void CodecGate::release()
{
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    freed_.notify_one();
}

} // namespace kvo::video
