/*
 * Hands one reply from the receive thread to the waiting caller through a four-state slot under
 * one mutex. begin moves Idle to Waiting, offer or fail settle Waiting into Ready or Failed, and
 * wait reads the state and always sets it back to Idle; cancel and a giving-up wait also return it
 * to Idle, so a later offer for that code is refused.
 */
#include "exchange.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kvo::server {

void ExchangeSlot::begin(uint8_t requestCode)
{
    std::lock_guard lock(mutex_);
    state_ = State::Waiting;
    code_ = requestCode;
}

void ExchangeSlot::cancel()
{
    std::lock_guard lock(mutex_);
    state_ = State::Idle;
}

bool ExchangeSlot::offer(const ServerFrame& frame)
{
    {
        std::lock_guard lock(mutex_);
        // A frame is taken only while a request is pending and its code matches; refusing an
        // oversized length keeps used within the slot.
        if (state_ != State::Waiting || frame.code != code_ || frame.length > FRAME_MAX_PAYLOAD)
            return false;
        // Header and payload; the rest of the slot is zeroed so the caller's copy ends in zeros.
        const std::size_t used = FRAME_HEAD_SIZE + frame.length;
        std::memcpy(&reply_, &frame, used);
        std::memset(reinterpret_cast<uint8_t*>(&reply_) + used, 0, sizeof reply_ - used);
        state_ = State::Ready;
    }
    changed_.notify_all();
    return true;
}

void ExchangeSlot::fail()
{
    {
        std::lock_guard lock(mutex_);
        // With nothing pending, or once a reply has already landed, the slot is left as it is, so
        // a reply that came before the connection ended is still delivered.
        if (state_ != State::Waiting)
            return;
        state_ = State::Failed;
    }
    changed_.notify_all();
}

ExchangeSlot::Outcome ExchangeSlot::wait(ServerFrame& reply, uint32_t timeoutMs, const std::function<bool()>& giveUp)
{
    std::unique_lock lock(mutex_);
    // Idle means begin was never called or the outcome was already read, so nothing can settle it
    // and waiting would only run out the timeout.
    if (state_ == State::Idle)
        return Outcome::NotPending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto settled = [this] { return state_ != State::Waiting; };
    if (!giveUp) {
        changed_.wait_until(lock, deadline, settled);
    } else {
        // Whoever gives up sets no state here, so it is asked between short waits.
        while (!settled() && std::chrono::steady_clock::now() < deadline) {
            if (giveUp()) {
                state_ = State::Idle;
                return Outcome::GaveUp;
            }
            changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                             std::chrono::milliseconds(kGiveUpCheckMs)),
                                settled);
        }
    }
    // Still Waiting here means the deadline passed: with a 3000 ms timeout and no offer or fail,
    // the result is TimedOut.
    const State outcome = state_;
    state_ = State::Idle;
    switch (outcome) {
    case State::Ready:
        std::memcpy(&reply, &reply_, sizeof reply);
        return Outcome::Reply;
    case State::Failed:
        return Outcome::ServerClosed;
    default:
        return Outcome::TimedOut;
    }
}

} // namespace kvo::server
