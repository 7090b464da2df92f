#pragma once
// How the kernel treats connections: the users whose requests are refused, the lists the
// exports consult, whether a request is accepted without asking the user, and the network
// settings that choose how the user's own requests connect. The exports write the settings on
// the caller's thread; the slot windows, the dispatch and the connect worker read them.
#include "slots/peer_user_lists.h"

#include <atomic>

namespace kvo::peer {

struct ConnectPolicy {
    BlockedUserList blocked;
    RetryUserList retryUsers;
    BusyUserList busyUsers;
    std::atomic<int> autoAnswer{1};
    std::atomic<int> firewall{0};
    std::atomic<int> wirelessLan{0};
};

} // namespace kvo::peer
