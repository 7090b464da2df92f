#include "outside_requests.h"

#include "room_membership.h"

#include "comm_core.h"
#include "comm_message.h"
#include "comm_protocol.h"
#include "kvo/debug.h"
#include "kvo/event_origin.h"
#include "kvo/prompter.h"
#include "kvo/text_util.h"
#include "pending_connects.h"
#include "room_membership.h"

#include <utility>

namespace kvo::comm {
namespace {

// The connect-backs waiting, and the one refresh.
constexpr std::size_t kJobsWaiting = kConnectBacksWaiting + 1;

// Where the refresh was asked: it is sent only while nothing has moved the user on the server
// since (ExchangeTurns), and its outcome is applied only while he is still there.
struct RoomAsked {
    uint64_t movesSeen = 0; // ExchangeTurns::moves when it was asked
    uint64_t wordMark = 0;  // roomWordMark when it was asked: its answer is newer than what was seen
    int status = 0;
    int topRoom = -1;
    int room = 0;
    std::string password;

    bool stillHere(const CommState& s) const
    {
        return s.loggedIn && s.status == status && s.topRoomIndex == topRoom &&
               (status != COMM_STATUS_IN_ROOM || s.roomIndex == room);
    }
};

} // namespace

OutsideRequests::OutsideRequests(CommCore& core) : core_(core) {}

BackgroundQueue* OutsideRequests::queue()
{
    if (dropped_)
        return nullptr;
    if (!queue_)
        queue_ = std::make_unique<BackgroundQueue>("kvoComm outside", kJobsWaiting);
    return queue_.get();
}

void OutsideRequests::connectBack(std::string_view asker)
{
    // Whatever the server names is only an id to ask about: one that no user id can be is
    // not asked for.
    if (trimText(asker).empty() || asker.size() >= KVO_USER_ID_SIZE) {
        debugOutput("kvoComm: connect-back from an id no user can have dropped\n");
        return;
    }
    std::string key = lowerAscii(asker);
    if (askers_.count(key))
        return;
    if (askers_.size() >= kConnectBacksWaiting) {
        debugOutput("kvoComm: connect-back dropped: %zu asking peers wait already\n", askers_.size());
        return;
    }
    BackgroundQueue* jobs = queue();
    if (!jobs)
        return;
    ServerKernelPort& server = core_.server;
    ExchangeTurns& turns = turns_;
    CommCore* owner = &core_;
    const bool posted = jobs->post([&server, &turns, owner, asker = std::string(asker), key](
                                       const BackgroundQueue::Stopped& stopped) -> BackgroundQueue::Done {
        std::string address;
        if (!stopped()) {
            CCommRequests requests(server);
            requests.setQuiet(true);
            requests.setTurns(&turns, false);
            if (requests.addressInfo(asker) && requests.status() == SRV_STATUS_OK)
                address = requests.fields().Field(0);
        }
        return [owner, asker, key, address] {
            owner->outside.askers_.erase(key);
            // He may have left the room while the address was asked for.
            if (address.empty() || !owner->state.loggedIn || owner->state.status != COMM_STATUS_IN_ROOM)
                return;
            owner->peer.connect(4, fixedBuffer<KVO_ADDRESS_SIZE>(address).data(), 0, 0,
                                fixedBuffer<KVO_USER_ID_SIZE>(asker).data());
        };
    });
    if (posted)
        askers_.insert(std::move(key));
    else
        debugOutput("kvoComm: connect-back dropped: no room for its request\n");
}

void OutsideRequests::refreshRoom()
{
    if (dropped_)
        return;
    if (refreshRunning_ || refreshTimerArmed_) {
        refreshAgain_ = true;
        return;
    }
    refreshWhenDue();
}

void OutsideRequests::refreshForcedExit()
{
    // A refresh of the room he was forced out of, asked before and not sent yet, would take him
    // back in.
    turns_.movedByServer();
    if (dropped_)
        return;
    if (refreshTimerArmed_) {
        core_.timer.killTimer(ROOM_REFRESH_TIMER);
        refreshTimerArmed_ = false;
    }
    if (refreshRunning_) {
        refreshAgain_ = refreshAtOnce_ = true;
        return;
    }
    refreshAgain_ = false;
    startRefresh();
}

void OutsideRequests::refreshWhenDue()
{
    const uint32_t spacing = intervalMs(kOutsideRefreshSpacing);
    const uint32_t since = tickCount() - lastRefreshStart_;
    if (!refreshedBefore_ || since >= spacing) {
        startRefresh();
        return;
    }
    refreshTimerArmed_ = true;
    core_.timer.setTimer(ROOM_REFRESH_TIMER, spacing - since);
}

void OutsideRequests::onRefreshTimer()
{
    core_.timer.killTimer(ROOM_REFRESH_TIMER);
    if (!refreshTimerArmed_)
        return;
    refreshTimerArmed_ = false;
    refreshAgain_ = false;
    startRefresh();
}

void OutsideRequests::startRefresh()
{
    const CommState& s = core_.state;
    if (s.topRoomIndex < 0 || (s.status == COMM_STATUS_IN_ROOM && s.roomIndex < 0))
        return;
    BackgroundQueue* jobs = queue();
    if (!jobs)
        return;
    RoomAsked asked;
    asked.movesSeen = turns_.moves();
    asked.wordMark = roomWordMark(core_);
    asked.status = s.status;
    asked.topRoom = s.topRoomIndex;
    if (s.status == COMM_STATUS_IN_ROOM) {
        asked.room = s.roomIndex;
        asked.password = s.roomPassword;
    } else {
        asked.password = std::string(NoPasswordMarker);
    }
    ServerKernelPort& server = core_.server;
    ExchangeTurns& turns = turns_;
    CommCore* owner = &core_;
    const bool posted =
        jobs->post([&server, &turns, owner, asked](const BackgroundQueue::Stopped& stopped) -> BackgroundQueue::Done {
            int answered = 0;
            uint8_t status = 0;
            CReplyFieldList reply;
            if (!stopped()) {
                CCommRequests requests(server);
                requests.setQuiet(true);
                requests.setTurns(&turns, false);
                requests.setMovesSeen(asked.movesSeen);
                answered = requests.enterRoom(asked.topRoom, asked.room, asked.password);
                status = requests.status();
                reply = requests.fields();
            }
            return [owner, asked, answered, status, reply = std::move(reply)] {
                OutsideRequests& self = owner->outside;
                self.refreshRunning_ = false;
                if (self.refreshAgain_) {
                    self.refreshAgain_ = false;
                    if (std::exchange(self.refreshAtOnce_, false))
                        self.startRefresh();
                    else
                        self.refreshWhenDue();
                }
                if (!answered || !asked.stillHere(owner->state))
                    return;
                if (status == SRV_STATUS_FAILED) {
                    // Asked by news from outside: the keeper shows the reason beside whatever is
                    // open, and nothing here waits for it.
                    const FromOutside told;
                    ShowCommMessage(reply.ExtractBracedText(true), MB_OK | MB_ICONINFORMATION);
                    return;
                }
                owner->state.fillEnterRoom(reply);
                if (owner->hasPanel(PanelKind::User))
                    owner->panels().refill(PanelKind::User);
                onRoomListReplaced(*owner, RoomWord{true, asked.wordMark});
                // In a room, a room list still open (after an invitation's entry) stays as it is:
                // its refill selects a row, and the selected row becomes the room index, which in
                // a room names the room the user is in.
                if (asked.status != COMM_STATUS_IN_ROOM && owner->hasPanel(PanelKind::Room))
                    owner->panels().refill(PanelKind::Room);
            };
        });
    if (!posted)
        return;
    refreshRunning_ = true;
    refreshedBefore_ = true;
    lastRefreshStart_ = tickCount();
}

void OutsideRequests::drop()
{
    dropped_ = true;
    queue_.reset();
    askers_.clear();
    if (refreshTimerArmed_)
        core_.timer.killTimer(ROOM_REFRESH_TIMER);
    refreshTimerArmed_ = refreshRunning_ = refreshAgain_ = refreshAtOnce_ = false;
}

std::size_t OutsideRequests::unfinished() const { return queue_ ? queue_->unfinished() : 0; }

} // namespace kvo::comm
