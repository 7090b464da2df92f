#include "pending_connects.h"

#include "comm_protocol.h"
#include "connect_decision.h"
#include "kvo/comm_messages.h"
#include "kvo/debug.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kvo::comm {
namespace {

// A list pushed by a server that lost track of the user, or forged, is bounded by its frame;
// what is kept of members who went is bounded here.
constexpr std::size_t kAsksKept = 256;

uint32_t now(const CommCore& core) { return core.clock->now(); }

// Ticks wrap: at is due once now has reached it.
bool reached(uint32_t now, uint32_t at) { return static_cast<int32_t>(now - at) >= 0; }

MemberAsks* find(CommCore& core, std::string_view id)
{
    for (MemberAsks& a : core.asks)
        if (equalsNoCase(a.userId, id))
            return &a;
    return nullptr;
}

// The kernel's own table: the copy may lag behind a connection that has just come up.
bool connectedIn(const RemoteClientStatusTable& table, std::string_view id)
{
    for (const RemoteClientStatus& s : table.slot)
        if (s.connected && equalsNoCase(fieldText(s.userId), id))
            return true;
    return false;
}

// After the n-th ask since he was last connected: the step, doubled each time, up to the bound.
uint32_t paceAfter(int asked)
{
    const uint64_t bound = intervalMs(kConnectAskBound);
    uint64_t delay = intervalMs(kConnectQueueStep);
    for (int i = 1; i < asked && delay < bound; ++i)
        delay *= 2;
    return static_cast<uint32_t>(std::min(delay, bound));
}

// A member is looked at while his row lies within the connection count (the own row counts
// for the position and is skipped).
bool withinRows(const CommState& s, std::size_t position)
{
    return position <= static_cast<std::size_t>(std::max(s.maxConnections, 0));
}

// Each other member whose row lies within the connection count, in the list's order, with his
// record (null where none is kept).
template <class Visit>
void forEachMemberWithinRows(CommCore& core, Visit visit)
{
    const CommState& s = core.state;
    for (std::size_t position = 0; position < s.roomUsers.size(); ++position) {
        const std::string& id = s.roomUsers[position].userId();
        if (equalsNoCase(id, s.userId))
            continue;
        if (!withinRows(s, position))
            break;
        visit(id, find(core, id));
    }
}

// Brings the records in step with the room's list and the kernel's table.
void takeStock(CommCore& core, const RemoteClientStatusTable& live, uint32_t t)
{
    CommState& s = core.state;
    const uint32_t grace = intervalMs(kNewcomerGrace);
    for (const RoomUserRecord& member : s.roomUsers) {
        const std::string& id = member.userId();
        if (id.empty() || equalsNoCase(id, s.userId))
            continue;
        MemberAsks* a = find(core, id);
        if (!a) {
            if (core.asks.size() >= kAsksKept)
                continue;
            // He came into the room after the user: his side asks; this side only once his grace
            // passed without a connection.
            MemberAsks fresh;
            fresh.userId = id;
            fresh.firstDueAt = fresh.nextAskAt = t + grace;
            core.asks.push_back(std::move(fresh));
            a = &core.asks.back();
        }
        a->absent = false;
        if (connectedIn(live, id)) {
            // Connected: whatever he was asked and told starts anew should he be cut off.
            const bool ours = a->ours;
            *a = MemberAsks{};
            a->userId = id;
            a->ours = ours;
            a->connected = true;
            continue;
        }
        if (a->connected) {
            // His connection went while he stays in the room: asked again, by this side at once
            // when he is this side's to ask, else once his side had its time.
            a->connected = false;
            a->nextAskAt = a->firstDueAt = a->ours ? t : t + grace;
        }
        if (a->underWay && reached(t, a->askedAt + intervalMs(kConnectQueueStep)))
            a->underWay = false;
    }
    // Members who left by the server's word go; those a push only seemed to take stay until the
    // room's refresh says so.
    std::erase_if(core.asks, [&](const MemberAsks& a) { return !a.absent && !s.isRoomMember(a.userId); });
}

void ask(CommCore& core, MemberAsks& a, uint32_t t)
{
    const RoomUserRecord* member = core.state.roomUser(a.userId);
    if (!member)
        return;
    // A copy: the member's texts must outlive whatever the requests below do to the lists.
    const RoomUserRecord copy = *member;
    ++a.asked;
    a.askedAt = t;
    a.underWay = true;
    a.nextAskAt = t + paceAfter(a.asked);
    const bool relay = a.throughRelay != 0;
    a.lastThroughRelay = relay;
    a.throughRelay = 0;
    core.queueWaits = true;
    core.queueFreeAt = t + intervalMs(kConnectQueueStep);
    debugOutput("kvoComm: asking %s (ask %d%s)\n", a.userId.c_str(), a.asked, relay ? ", through the relay" : "");
    connectToUser(core, copy.userId(), copy.localAddress(), copy.publicAddress(), true, relay);
}

void armTimer(CommCore& core, std::optional<uint32_t> next, uint32_t t)
{
    core.timer.killTimer(CONNECT_QUEUE_TIMER);
    core.connectQueueArmed = false;
    if (!next)
        return;
    // At least a moment, at most a step: the state is looked at again on the timer whatever
    // happens meanwhile.
    const uint32_t step = intervalMs(kConnectQueueStep);
    const uint32_t wait = reached(t, *next) ? 1 : std::min(*next - t, step);
    core.timer.setTimer(CONNECT_QUEUE_TIMER, std::max<uint32_t>(wait, 1));
    core.connectQueueArmed = true;
}

void reviewOnce(CommCore& core)
{
    CommState& s = core.state;
    const uint32_t t = now(core);
    if (s.status != COMM_STATUS_IN_ROOM) {
        armTimer(core, std::nullopt, t);
        return;
    }
    RemoteClientStatusTable live{};
    core.peer.getStatus(&live);
    takeStock(core, live, t);
    if (core.queueWaits && reached(t, core.queueFreeAt))
        core.queueWaits = false;

    std::optional<uint32_t> next;
    const auto sooner = [&](uint32_t at) {
        if (!next || static_cast<int32_t>(at - *next) < 0)
            next = at;
    };
    MemberAsks* due = nullptr;
    bool anyToConnect = false;
    forEachMemberWithinRows(core, [&](const std::string& id, MemberAsks* a) {
        if (!a || a->connected || s.isBlocked(id))
            return;
        anyToConnect = true;
        if (a->underWay) {
            sooner(a->askedAt + intervalMs(kConnectQueueStep));
            return;
        }
        if (!reached(t, a->nextAskAt)) {
            sooner(a->nextAskAt);
            return;
        }
        // The one due longest first: a member not yet asked goes before one asked again.
        if (!due || static_cast<int32_t>(a->nextAskAt - due->nextAskAt) < 0)
            due = a;
    });
    if (due && (core.queueWaits || s.connectedCount() >= s.maxConnections)) {
        sooner(core.queueWaits ? core.queueFreeAt : t + intervalMs(kConnectQueueStep));
        due = nullptr;
    }
    if (!anyToConnect && core.queueRunning) {
        core.queueRunning = false;
        core.post(WM_HUB_CONNECT_ALL_STATE, 0);
    }
    if (due) {
        ask(core, *due, t);
        if (!core.queueRunning) {
            core.queueRunning = true;
            core.post(WM_HUB_CONNECT_ALL_STATE, 1);
        }
        // The ask may have asked the server, and anything may have changed meanwhile: the next
        // look comes at the step or when its outcome is reported.
        sooner(core.queueFreeAt);
    }
    if (anyToConnect)
        armTimer(core, next, t);
    else
        armTimer(core, std::nullopt, t);
}

} // namespace

void reviewConnections(CommCore& core)
{
    // An ask may wait on the server (relay, connect-back), and a look must not run inside itself:
    // what changed meanwhile is looked at once more after it.
    if (core.reviewing) {
        core.reviewAgain = true;
        return;
    }
    core.reviewing = true;
    int rounds = 0;
    do {
        core.reviewAgain = false;
        reviewOnce(core);
    } while (core.reviewAgain && ++rounds < 4);
    core.reviewing = false;
}

void connectToAll(CommCore& core)
{
    CommState& s = core.state;
    const uint32_t t = now(core);
    RemoteClientStatusTable live{};
    core.peer.getStatus(&live);
    takeStock(core, live, t);
    std::size_t toAsk = 0;
    forEachMemberWithinRows(core, [&](const std::string&, MemberAsks* a) {
        if (!a)
            return;
        a->ours = true;
        if (a->connected || a->underWay)
            return;
        a->firstDueAt = a->nextAskAt = t;
        ++toAsk;
    });
    debugOutput("kvoComm: %zu members in the room, %zu to connect to\n", s.roomUsers.size(), toAsk);
    core.queueWaits = false;
    reviewConnections(core);
}

int connectNextPending(CommCore& core)
{
    core.queueWaits = false;
    const auto asked = [&] {
        int n = 0;
        for (const MemberAsks& a : core.asks)
            n += a.asked;
        return n;
    };
    const int was = asked();
    reviewConnections(core);
    return asked() > was ? 1 : 0;
}

bool isPendingConnect(const CommCore& core, std::string_view userId)
{
    return std::any_of(core.asks.begin(), core.asks.end(), [&](const MemberAsks& a) {
        return equalsNoCase(a.userId, userId) && !a.connected && a.ours;
    });
}

int clearPendingConnects(CommCore& core)
{
    core.asks.clear();
    core.queueWaits = false;
    core.queueRunning = false;
    core.timer.killTimer(CONNECT_QUEUE_TIMER);
    core.connectQueueArmed = false;
    return 1;
}

void connectToMember(CommCore& core, std::string_view userId)
{
    const RoomUserRecord* member = core.state.roomUser(userId);
    if (!member)
        return;
    const std::string id = member->userId();
    RemoteClientStatusTable live{};
    core.peer.getStatus(&live);
    takeStock(core, live, now(core));
    MemberAsks* a = find(core, id);
    if (!a || a->connected)
        return;
    a->ours = true;
    a->throughRelay = 1;
    // Asked already and waiting for the outcome: the relay is his next way.
    if (a->underWay)
        return;
    a->nextAskAt = now(core);
    core.queueWaits = false;
    reviewConnections(core);
}

void onAskOutcome(CommCore& core, std::string_view userId, AskOutcome outcome)
{
    // The attempt is over, whoever it named: the queue runs on.
    core.queueWaits = false;
    if (!userId.empty() && core.state.status == COMM_STATUS_IN_ROOM) {
        RemoteClientStatusTable live{};
        core.peer.getStatus(&live);
        takeStock(core, live, now(core));
    }
    MemberAsks* a = userId.empty() ? nullptr : find(core, userId);
    if (a && !a->connected) {
        a->underWay = false;
        // His side said no: asked again all the same while he stays, but only at the bound, so
        // that a user who refuses is not asked at every step.
        if (outcome == AskOutcome::Rejected) {
            const uint32_t bound = now(core) + intervalMs(kConnectAskBound);
            if (static_cast<int32_t>(bound - a->nextAskAt) > 0)
                a->nextAskAt = bound;
        }
        if (outcome == AskOutcome::TimedOut || outcome == AskOutcome::ConnectFailed) {
            // Another way: through the relay after a direct request, directly after the relay.
            a->throughRelay = a->lastThroughRelay ? 0 : 1;
            if (!a->secondTryDone) {
                // The second try comes at once (whichever side started the first), and its own
                // failure is followed a step later.
                a->secondTryDone = true;
                a->asked = 0;
                a->nextAskAt = now(core);
            }
        }
    }
    reviewConnections(core);
}

bool tellOnce(CommCore& core, std::string_view userId, AskOutcome outcome)
{
    MemberAsks* a = find(core, userId);
    if (!a || !core.state.isRoomMember(userId))
        return true;
    bool& told = outcome == AskOutcome::Rejected ? a->toldRejected : a->toldBusy;
    return !std::exchange(told, true);
}

void onRoomListReplaced(CommCore& core, bool fromReply)
{
    CommState& s = core.state;
    if (s.status != COMM_STATUS_IN_ROOM)
        return;
    bool missing = false;
    for (MemberAsks& a : core.asks) {
        if (s.isRoomMember(a.userId)) {
            a.absent = false;
        } else if (!fromReply && !a.absent) {
            // A pushed list may be stale (the lobby's, sent as the user came in): the member is not
            // asked while the list lacks him, and the room's refresh says whether he left.
            a.absent = true;
            missing = true;
        }
    }
    if (fromReply)
        std::erase_if(core.asks, [&](const MemberAsks& a) { return !s.isRoomMember(a.userId); });
    if (missing)
        core.outside.refreshRoom();
    reviewConnections(core);
}

void onConnectQueueTimer(CommCore& core)
{
    core.timer.killTimer(CONNECT_QUEUE_TIMER);
    core.connectQueueArmed = false;
    reviewConnections(core);
}

} // namespace kvo::comm
