#include "pending_connects.h"

#include "comm_protocol.h"
#include "connect_decision.h"
#include "kvo/comm_messages.h"
#include "kvo/debug.h"

#include <algorithm>

namespace kvo::comm {
namespace {

bool listed(const std::vector<std::string>& ids, std::string_view id)
{
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& e) { return equalsNoCase(e, id); });
}

void startQueue(CommCore& core)
{
    connectNextPending(core);
    core.post(WM_HUB_CONNECT_ALL_STATE, 1);
}

// The kernel's own table: the copy may lag behind a connection that has just come up.
bool connectedNow(CommCore& core, std::string_view id)
{
    RemoteClientStatusTable live{};
    core.peer.getStatus(&live);
    for (const RemoteClientStatus& s : live.slot)
        if (s.connected && equalsNoCase(fieldText(s.userId), id))
            return true;
    return false;
}

} // namespace

void connectToAll(CommCore& core)
{
    CommState& s = core.state;
    core.pending.clear();
    core.awaitingClose.clear();
    core.askedAgain.clear();
    for (std::size_t position = 0; position < s.roomUsers.size(); ++position) {
        const std::string& id = s.roomUsers[position].userId();
        if (equalsNoCase(id, s.userId))
            continue;
        if (position > static_cast<std::size_t>(std::max(s.maxConnections, 0)))
            break;
        if (isPendingConnect(core, id))
            continue;
        if (s.isConnected(id)) {
            // A connection from before, still closing: nobody connects once it is gone unless
            // this side does, since the member waits for the newcomer's request.
            if (listed(core.closingPeers, id) && !listed(core.awaitingClose, id))
                core.awaitingClose.push_back(id);
            continue;
        }
        core.pending.push_back({id, 0});
    }
    debugOutput("kvoComm: %zu members in the room, %zu to connect to, %zu once their old connections are gone\n",
                s.roomUsers.size(), core.pending.size(), core.awaitingClose.size());
    if (!core.pending.empty())
        startQueue(core);
}

int connectNextPending(CommCore& core)
{
    core.timer.killTimer(CONNECT_QUEUE_TIMER);
    core.connectQueueArmed = false;
    core.lastAsked.reset();
    if (core.pending.empty()) {
        core.post(WM_HUB_CONNECT_ALL_STATE, 0);
        return 0;
    }
    const PendingConnectEntry entry = core.pending.front();
    core.pending.pop_front();
    if (const RoomUserRecord* member = core.state.roomUser(entry.userId)) {
        // A copy: the member's texts must outlive whatever the requests below do to the lists.
        const RoomUserRecord copy = *member;
        connectToUser(core, copy.userId(), copy.localAddress(), copy.publicAddress(), true, entry.explicitRequest != 0);
        core.lastAsked = entry;
        core.timer.setTimer(CONNECT_QUEUE_TIMER, intervalMs(kConnectQueueStep));
    } else {
        debugOutput("kvoComm: %s is no longer in the room's list\n", entry.userId.c_str());
        core.timer.setTimer(CONNECT_QUEUE_TIMER, intervalMs(kConnectQueueSkip));
    }
    core.connectQueueArmed = true;
    return 1;
}

bool isPendingConnect(const CommCore& core, std::string_view userId)
{
    return std::any_of(core.pending.begin(), core.pending.end(),
                       [&](const PendingConnectEntry& e) { return equalsNoCase(e.userId, userId); });
}

int clearPendingConnects(CommCore& core)
{
    if (!core.pending.empty())
        debugOutput("kvoComm: %zu connections asked for are no longer made\n", core.pending.size());
    core.pending.clear();
    core.awaitingClose.clear();
    core.lastAsked.reset();
    core.askedAgain.clear();
    return 1;
}

void connectToMember(CommCore& core, std::string_view userId)
{
    const RoomUserRecord* member = core.state.roomUser(userId);
    if (!member || isPendingConnect(core, member->userId()))
        return;
    core.pending.push_back({member->userId(), 1});
    connectNextPending(core);
}

void queueSecondTry(CommCore& core, std::string_view userId)
{
    if (core.state.isRoomMember(userId))
        core.pending.push_back({std::string(userId), 1});
}

void askAgain(CommCore& core, std::string_view userId, int explicitRequest)
{
    const CommState& s = core.state;
    if (userId.empty() || s.status != COMM_STATUS_IN_ROOM || !s.isRoomMember(userId) || s.isBlocked(userId) ||
        isPendingConnect(core, userId) || s.connectedCount() >= s.maxConnections || connectedNow(core, userId))
        return;
    auto count = std::find_if(core.askedAgain.begin(), core.askedAgain.end(),
                              [&](const auto& e) { return equalsNoCase(e.first, userId); });
    if (count == core.askedAgain.end())
        count = core.askedAgain.insert(core.askedAgain.end(), {std::string(userId), 0});
    if (count->second >= kConnectAskAgainLimit) {
        debugOutput("kvoComm: %s was asked again %d times, not again\n", count->first.c_str(), count->second);
        return;
    }
    ++count->second;
    debugOutput("kvoComm: %s is not connected, asking again (%d)\n", count->first.c_str(), count->second);
    core.pending.push_back({count->first, explicitRequest});
}

void waitOneStep(CommCore& core)
{
    core.lastAsked.reset();
    core.timer.killTimer(CONNECT_QUEUE_TIMER);
    core.timer.setTimer(CONNECT_QUEUE_TIMER, intervalMs(kConnectQueueStep));
    core.connectQueueArmed = true;
}

void onConnectQueueTimer(CommCore& core)
{
    core.timer.killTimer(CONNECT_QUEUE_TIMER);
    // A step with no outcome reported: a direct attempt answered "already connected" ends so.
    // An attempt through the relay or a connect-back has time-outs and notices of its own.
    if (core.lastAsked && core.lastAsked->explicitRequest == 0)
        askAgain(core, core.lastAsked->userId, 0);
    connectNextPending(core);
}

void noteClosingConnections(CommCore& core, int slot)
{
    // The kernel's own table: the copy may not show yet a connection that has just come up, and
    // that one closes as well.
    RemoteClientStatusTable live{};
    core.peer.getStatus(&live);
    for (const RemoteClientStatusTable* table : {&live, &core.state.peerStatus}) {
        const RemoteClientStatus& s = table->slot[slot];
        const std::string id(fieldText(s.userId));
        if (s.connected && !id.empty() && !listed(core.closingPeers, id))
            core.closingPeers.push_back(id);
    }
}

void onConnectionsRenewed(CommCore& core)
{
    CommState& s = core.state;
    std::erase_if(core.closingPeers, [&](const std::string& id) { return !s.isConnected(id); });
    bool queued = false;
    std::erase_if(core.awaitingClose, [&](const std::string& id) {
        if (s.isConnected(id))
            return false;
        if (s.status == COMM_STATUS_IN_ROOM && s.isRoomMember(id) && !isPendingConnect(core, id)) {
            debugOutput("kvoComm: the old connection to %s is gone, connecting again\n", id.c_str());
            core.pending.push_back({id, 0});
            queued = true;
        }
        return true;
    });
    if (queued && !core.connectQueueArmed)
        startQueue(core);
}

} // namespace kvo::comm
