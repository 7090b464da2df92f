#pragma once
// Requests to the directory server that something from outside caused: the address of a peer
// that asks to be connected back, and the refresh of the room that the server's or the peers'
// news asks for (or of the lobby the user was forced out to). The window never waits on the
// server for them. Each is exchanged on a thread of its own, with a request buffer and field
// list of its own (the window's own requests keep theirs), carrying what it asks with it; what
// came back is applied on the window's thread, and only while it still fits: a peer is
// connected while the user is logged in, a room's members are taken while the user is still
// where the refresh was asked. A refresh enters the room again on the server, so it is sent only
// if, when its turn comes, nothing has moved him since it was asked (his own requests, a forced
// exit): the server never takes him back to where he was. Floods stay bounded: one request waits per asking
// peer (repeats merge) and a bounded number of peers wait; one refresh runs at a time, and news
// that comes meanwhile, or soon after one started, is folded into the next. Owner: the community
// core, on the window's thread; what is on its way when it goes is dropped, never delivered.
#include "comm_requests.h"
#include "kvo/background_queue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace kvo::comm {

class CommCore;

// How many asking peers wait for their address at once; a connect-back past that is dropped.
constexpr std::size_t kConnectBacksWaiting = 64;

class OutsideRequests {
public:
    explicit OutsideRequests(CommCore& core);
    OutsideRequests(const OutsideRequests&) = delete;
    OutsideRequests& operator=(const OutsideRequests&) = delete;

    // Asks the server for the asker's address and then has the peer kernel connect back to
    // it. One request per asker waits or runs; the same asker again meanwhile adds nothing.
    void connectBack(std::string_view asker);
    // Refreshes the room the user is in (or the lobby of his top room): its room list and its
    // members, the user panel refilled (and in the lobby the room panel); a refusal's reason is
    // told.
    void refreshRoom();
    // The same for the lobby the user was just forced out to, asked as soon as no refresh runs:
    // it comes once for each room entered, so news floods' spacing does not hold it back, and
    // the server hears at once that the user is no longer in the room (unless the user's own
    // entry to another room went first).
    void refreshForcedExit();
    // The refresh timer (ROOM_REFRESH_TIMER) went off.
    void onRefreshTimer();
    // Drops what waits and what is on its way (the community is going): nothing is applied
    // after this, and nothing new is asked.
    void drop();
    // Requests asked whose outcome has not been applied (or dropped) yet.
    std::size_t unfinished() const;
    // The window's requests take their turns here to go before these.
    ExchangeTurns& turns() { return turns_; }

private:
    BackgroundQueue* queue();
    void startRefresh();
    void refreshWhenDue();

    CommCore& core_;
    ExchangeTurns turns_; // outlives the queue, whose jobs take their turns here
    std::unique_ptr<BackgroundQueue> queue_;
    bool dropped_ = false;
    std::set<std::string> askers_; // lower-case ids of the connect-backs waiting or running
    bool refreshRunning_ = false;
    bool refreshAgain_ = false; // news came while one ran or before the next was due
    bool refreshAtOnce_ = false; // the one again is a forced exit's, not held back by the spacing
    bool refreshTimerArmed_ = false;
    bool refreshedBefore_ = false;
    uint32_t lastRefreshStart_ = 0; // tick count
};

} // namespace kvo::comm
