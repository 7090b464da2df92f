#pragma once
// Short messages that arrived while the most read windows were open: they wait in order until
// the user opens them one by one. The list is bounded: past it the oldest waiting message goes,
// and how many went is kept for the list window to say. Owner: the user-interface thread.
#include "acsry_requests.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace kvo::acsry {

// Windows opened by arriving messages at one time (each holds a window's worth of memory).
inline constexpr std::size_t kOpenReadWindowLimit = 20;
// Messages waiting for one of those windows.
inline constexpr std::size_t kWaitingMessageLimit = 200;
// First messages that nobody took off their queue.
inline constexpr std::size_t kFirstMessageLimit = 64;

class WaitingMessages {
public:
    explicit WaitingMessages(std::size_t limit = kWaitingMessageLimit) : limit_(limit) {}
    // True when the oldest waiting message went to make room.
    bool add(PushedMessage message);
    // Takes the message at the index out of the list.
    std::optional<PushedMessage> take(std::size_t index);
    const std::deque<PushedMessage>& messages() const { return messages_; }
    std::size_t dropped() const { return dropped_; }

private:
    std::size_t limit_;
    std::deque<PushedMessage> messages_;
    std::size_t dropped_ = 0;
};

} // namespace kvo::acsry
