#pragma once
// The hand-over of a reply from the receive thread to the caller that waits for it. The reply
// has its own slot, so frames that arrive later never overwrite it before the caller has
// copied it. The server answers a request with a frame of the request's code (the reply's sub
// is its status), so only a frame of the pending request's code is taken: a late reply to an
// earlier request that timed out is dropped instead of being read as the answer to this one.
#include "kvo/server_frame.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kvo::server {

class ExchangeSlot {
public:
    enum class Outcome { Reply, ServerClosed, TimedOut, NotPending, GaveUp };

    // Opens the slot for the reply to a request of this code. Call before sending the request,
    // so that a reply that comes back at once is not missed.
    void begin(uint8_t requestCode);
    // Closes the slot without waiting (the request could not be sent).
    void cancel();
    // Receive thread: a frame that is not a push. True when it was the awaited reply.
    bool offer(const ServerFrame& frame);
    // Receive thread: the connection is ending; a waiting caller fails at once.
    void fail();
    // Waits up to timeoutMs for the outcome; on Reply the frame is copied into reply. The slot
    // is closed afterwards, whatever the outcome. giveUp, when given, is asked every
    // kGiveUpCheckMs while nothing has come: true ends the wait at once (GaveUp).
    Outcome wait(ServerFrame& reply, uint32_t timeoutMs, const std::function<bool()>& giveUp = {});

    static constexpr uint32_t kGiveUpCheckMs = 20;

private:
    enum class State { Idle, Waiting, Ready, Failed };

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    uint8_t code_ = 0;
    ServerFrame reply_{};
};

} // namespace kvo::server
