#include "push_queue.h"

#include "kvo/server_protocol.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kvo::server {

PushQueue::PushQueue() : ring_(sizeof(ServerFrame), RingBounds{PUSH_QUEUE_LIMIT, PUSH_QUEUE_KEPT}) {}

PushQueue::Placed PushQueue::place(const ServerFrame& frame, bool mayPark, std::size_t parkAllowance)
{
    if (frame.length > FRAME_MAX_PAYLOAD)
        return Placed::Dropped;
    std::lock_guard lock(mutex_);
    // Once frames are parked, later ones park behind them, so the manager takes them in order.
    if (parkedCount_ == 0 && queued_ < PUSH_QUEUE_LIMIT) {
        // Counted before the frame is in, so a manager that takes it at once never counts below 0.
        ++queued_;
        if (!ring_.Push(&frame)) {
            --queued_;
            return Placed::Dropped;
        }
        return Placed::Queued;
    }
    if (!mayPark)
        return Placed::NoRoom;
    const std::size_t size = FRAME_HEAD_SIZE + frame.length;
    if (parkedBytes_ + size > parkAllowance)
        return Placed::OverBound;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
    try {
        parked_.insert(parked_.end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return Placed::Dropped;
    }
    ++parkedCount_;
    parkedBytes_ += size;
    return Placed::Parked;
}

bool PushQueue::popParked(ServerFrame& out)
{
    if (parkedCount_ == 0)
        return false;
    auto* bytes = reinterpret_cast<uint8_t*>(&out);
    std::copy_n(parked_.begin(), FRAME_HEAD_SIZE, bytes);
    const std::size_t size = FRAME_HEAD_SIZE + out.length;
    std::copy(parked_.begin() + FRAME_HEAD_SIZE, parked_.begin() + static_cast<std::ptrdiff_t>(size), bytes + FRAME_HEAD_SIZE);
    std::memset(bytes + size, 0, sizeof out - size);
    parked_.erase(parked_.begin(), parked_.begin() + static_cast<std::ptrdiff_t>(size));
    --parkedCount_;
    parkedBytes_ -= size;
    if (parkedCount_ == 0)
        parked_.shrink_to_fit();
    return true;
}

int PushQueue::take(ServerFrame* out, ServerFrame* moved, bool* didMove)
{
    *didMove = false;
    std::lock_guard lock(mutex_);
    if (!out || ring_.Pop(out) == 0)
        return 0;
    --queued_;
    ++takes_;
    if (moved && popParked(*moved)) {
        // A ring node was just freed, so the push only fails when memory ran out; the frame is
        // lost then, as a frame the ring cannot hold always was.
        if (ring_.Push(moved)) {
            ++queued_;
            *didMove = true;
        }
    }
    return 1;
}

void PushQueue::dropParked()
{
    std::lock_guard lock(mutex_);
    parked_.clear();
    parked_.shrink_to_fit();
    parkedCount_ = 0;
    parkedBytes_ = 0;
}

void PushQueue::clear()
{
    std::lock_guard lock(mutex_);
    ring_.Clear();
    queued_ = 0;
    parked_.clear();
    parked_.shrink_to_fit();
    parkedCount_ = 0;
    parkedBytes_ = 0;
}

std::size_t PushQueue::parkedFrames()
{
    std::lock_guard lock(mutex_);
    return parkedCount_;
}

} // namespace kvo::server
