/*
 * Keeps waiting messages in arrival order, dropping from the front once the limit is passed and
 * counting each drop.
 */
#include "waiting_messages.h"

#include <utility>

namespace kvo::acsry {

bool WaitingMessages::add(PushedMessage message)
{
    messages_.push_back(std::move(message));
    // With a limit of 200, the 201st add removes the oldest, keeps 200 and returns true.
    if (messages_.size() <= limit_)
        return false;
    messages_.pop_front();
    ++dropped_;
    return true;
}

std::optional<PushedMessage> WaitingMessages::take(std::size_t index)
{
    if (index >= messages_.size())
        return std::nullopt;
    PushedMessage message = std::move(messages_[index]);
    messages_.erase(messages_.begin() + std::ptrdiff_t(index));
    return message;
}

} // namespace kvo::acsry
