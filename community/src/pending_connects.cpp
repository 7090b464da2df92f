#include "pending_connects.h"

#include "comm_protocol.h"
#include "connect_decision.h"
#include "kvo/comm_messages.h"
#include "kvo/debug.h"

#include <algorithm>

namespace kvo::comm {

void connectToAll(CommCore& core)
{
    CommState& s = core.state;
    core.pending.clear();
    for (std::size_t position = 0; position < s.roomUsers.size(); ++position) {
        const std::string& id = s.roomUsers[position].userId();
        if (equalsNoCase(id, s.userId))
            continue;
        if (position > static_cast<std::size_t>(std::max(s.maxConnections, 0)))
            break;
        if (s.isConnected(id) || isPendingConnect(core, id))
            continue;
        core.pending.push_back({id, 0});
    }
    debugOutput("kvoComm: %zu members in the room, %zu to connect to\n", s.roomUsers.size(), core.pending.size());
    if (!core.pending.empty()) {
        connectNextPending(core);
        core.post(WM_HUB_CONNECT_ALL_STATE, 1);
    }
}

int connectNextPending(CommCore& core)
{
    core.timer.killTimer(CONNECT_QUEUE_TIMER);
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
        core.timer.setTimer(CONNECT_QUEUE_TIMER, intervalMs(kConnectQueueStep));
    } else {
        debugOutput("kvoComm: %s is no longer in the room's list\n", entry.userId.c_str());
        core.timer.setTimer(CONNECT_QUEUE_TIMER, intervalMs(kConnectQueueSkip));
    }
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

void onConnectQueueTimer(CommCore& core)
{
    core.timer.killTimer(CONNECT_QUEUE_TIMER);
    connectNextPending(core);
}

} // namespace kvo::comm
