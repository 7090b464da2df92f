#include "pending_connects.h"

#include "comm_protocol.h"
#include "connect_decision.h"
#include "kvo/comm_messages.h"
#include "kvo/debug.h"
#include "room_membership.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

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

// Each other member of the room, in the list's order, with his record (null where none is
// kept). Every member is looked at, wherever his row stands: the connection count bounds how
// many are connected or asked at once, not which rows may be, so that members who never answer,
// listed ahead, keep nobody behind them unasked.
template <class Visit>
void forEachOtherMember(CommCore& core, Visit visit)
{
    const CommState& s = core.state;
    for (const RoomUserRecord& member : s.roomUsers) {
        const std::string& id = member.userId();
        if (id.empty() || equalsNoCase(id, s.userId))
            continue;
        visit(id, find(core, id));
    }
}

// An ask waits for its outcome while the kernel holds a slot for him (or has not yet taken the
// request), at most its hold.
bool askStillHeld(CommCore& core, const MemberAsks& a, uint32_t t)
{
    if (reached(t, a.askedAt + intervalMs(kConnectAskHold)))
        return false;
    if (!reached(t, a.askedAt + intervalMs(kConnectAskStart)))
        return true;
    return core.peer.slotOf(fixedBuffer<KVO_USER_ID_SIZE>(a.userId).data()) >= 0;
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
        if (a->underWay && !askStillHeld(core, *a, t))
            a->underWay = false;
    }
    // Members who left by the server's word go; those a push only seemed to take stay until the
    // room's refresh says so.
    std::erase_if(core.asks, [&](const MemberAsks& a) { return !a.absent && !s.isRoomMember(a.userId); });
}

// Asks him; false when nothing could be sent (the status table copy still shows his old
// connection, he is blocked...): then nothing is counted or held, and he is asked again as soon as
// anything changes.
bool ask(CommCore& core, MemberAsks& a, uint32_t t)
{
    const RoomUserRecord* member = core.state.roomUser(a.userId);
    if (!member)
        return false;
    // A copy: the member's texts must outlive whatever the requests below do to the lists.
    const RoomUserRecord copy = *member;
    const bool relay = a.throughRelay != 0;
    debugOutput("kvoComm: asking %s (ask %d%s)\n", a.userId.c_str(), a.asked + 1, relay ? ", through the relay" : "");
    // The ask may wait on the server (relay, connect-back), whose answer may change the lists: the
    // record is found again afterwards.
    const std::string id = a.userId;
    if (!connectToUser(core, copy.userId(), copy.localAddress(), copy.publicAddress(), true, relay))
        return false;
    MemberAsks* asked = find(core, id);
    if (!asked)
        return true;
    ++asked->asked;
    asked->askedAt = t;
    asked->underWay = true;
    asked->nextAskAt = t + paceAfter(asked->asked);
    asked->lastThroughRelay = relay;
    asked->throughRelay = 0;
    return true;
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

// Who may be asked now: a member not connected, not blocked, not refusing in this stay, no ask
// to him under way, his pace reached; one who came in later only once his grace passed, and not
// while the user answers requests himself.
bool mayBeAsked(const CommState& s, const std::string& id, const MemberAsks& a)
{
    return !a.connected && !a.refused && !s.isBlocked(id) && (a.ours || s.autoAnswer);
}

void reviewOnce(CommCore& core)
{
    CommState& s = core.state;
    const uint32_t t = now(core);
    RemoteClientStatusTable live{};
    core.peer.getStatus(&live);
    const bool unsettled = settleConnections(core, live, nullptr);
    if (!s.inRoom()) {
        armTimer(core, std::nullopt, t);
        return;
    }
    takeStock(core, live, t);
    if (unsettled)
        core.outside.refreshRoom();

    std::optional<uint32_t> next;
    const auto sooner = [&](uint32_t at) {
        if (!next || static_cast<int32_t>(at - *next) < 0)
            next = at;
    };
    // Asks under way at once are bounded by the lines left: each takes one of the kernel's slots
    // until its outcome, and an unanswered one holds only its own member.
    int underWay = 0;
    const int connected = static_cast<int>(std::count_if(std::begin(live.slot), std::end(live.slot),
                                                         [](const RemoteClientStatus& slot) { return slot.connected != 0; }));
    std::vector<MemberAsks*> due;
    bool anyToConnect = false;
    forEachOtherMember(core, [&](const std::string& id, MemberAsks* a) {
        if (!a || !mayBeAsked(s, id, *a))
            return;
        anyToConnect = true;
        if (a->underWay) {
            ++underWay;
            sooner(a->askedAt + intervalMs(kConnectAskHold));
            // Looked at again when he would be due, should the kernel have let his slot go by then
            // (the timer's step covers the rest).
            const uint32_t start = a->askedAt + intervalMs(kConnectAskStart);
            const uint32_t look = static_cast<int32_t>(a->nextAskAt - start) > 0 ? a->nextAskAt : start;
            if (!reached(t, look))
                sooner(look);
            return;
        }
        if (!reached(t, a->nextAskAt)) {
            sooner(a->nextAskAt);
            return;
        }
        due.push_back(a);
    });
    // The one due longest first (a member not yet asked before one asked again), the list's order
    // among equals.
    std::stable_sort(due.begin(), due.end(), [](const MemberAsks* x, const MemberAsks* y) {
        return static_cast<int32_t>(x->nextAskAt - y->nextAskAt) < 0;
    });
    const std::vector<std::string> dueIds = [&] {
        std::vector<std::string> ids;
        for (const MemberAsks* a : due)
            ids.push_back(a->userId);
        return ids;
    }();
    bool askedAny = false;
    for (const std::string& id : dueIds) {
        if (connected + underWay >= s.maxConnections || !s.inRoom()) {
            // No line left: looked at again at the step, or when an outcome frees one.
            sooner(t + intervalMs(kConnectQueueStep));
            break;
        }
        MemberAsks* a = find(core, id);
        if (!a || a->underWay || !mayBeAsked(s, id, *a))
            continue;
        if (ask(core, *a, t)) {
            ++underWay;
            askedAny = true;
            sooner(t + intervalMs(kConnectAskHold));
        } else {
            // Nothing went out and nothing is held: he is tried again on the next change, or at
            // the step.
            sooner(t + intervalMs(kConnectQueueStep));
        }
    }
    // With every line connected nobody more can be asked: the queue rests until one ends.
    if (connected >= s.maxConnections)
        anyToConnect = false;
    if (!anyToConnect && core.queueRunning) {
        core.queueRunning = false;
        core.post(WM_HUB_CONNECT_ALL_STATE, 0);
    }
    if (askedAny && !core.queueRunning) {
        core.queueRunning = true;
        core.post(WM_HUB_CONNECT_ALL_STATE, 1);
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
    forEachOtherMember(core, [&](const std::string&, MemberAsks* a) {
        if (!a)
            return;
        a->ours = true;
        // The user's entry, or his Connect to All: a stay anew for whoever refused before.
        a->refused = false;
        if (a->connected || a->underWay)
            return;
        a->firstDueAt = a->nextAskAt = t;
        ++toAsk;
    });
    debugOutput("kvoComm: %zu members in the room, %zu to connect to\n", s.roomUsers.size(), toAsk);
    reviewConnections(core);
}

int connectNextPending(CommCore& core)
{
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
        return equalsNoCase(a.userId, userId) && !a.connected && a.ours && !a.refused;
    });
}

int clearPendingConnects(CommCore& core)
{
    core.asks.clear();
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
    // Asked by hand: whatever he answered before, he is asked again.
    a->refused = false;
    // Asked already and waiting for the outcome: the relay is his next way.
    if (a->underWay)
        return;
    a->nextAskAt = now(core);
    reviewConnections(core);
}

void onAskOutcome(CommCore& core, std::string_view userId, AskOutcome outcome)
{
    if (!userId.empty() && core.state.inRoom()) {
        RemoteClientStatusTable live{};
        core.peer.getStatus(&live);
        takeStock(core, live, now(core));
    }
    MemberAsks* a = userId.empty() ? nullptr : find(core, userId);
    if (a && !a->connected) {
        a->underWay = false;
        // His side said no (his user's answer, or his block): not asked again in this stay.
        if (outcome == AskOutcome::Rejected)
            a->refused = true;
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

void onRoomListReplaced(CommCore& core, const RoomWord& word)
{
    CommState& s = core.state;
    tellKernelRoomMembers(core);
    RemoteClientStatusTable live{};
    core.peer.getStatus(&live);
    bool unsettled = settleConnections(core, live, &word);
    if (!s.inRoom()) {
        reviewConnections(core);
        return;
    }
    // The room's own word: an answer, or a push that names the user. A member it lacks has left,
    // and should he come back he is a newcomer, whom his own side asks.
    const bool roomsWord = word.fromReply || s.isRoomMember(s.userId);
    for (MemberAsks& a : core.asks) {
        if (s.isRoomMember(a.userId)) {
            a.absent = false;
        } else if (!roomsWord && !a.absent) {
            // A pushed list that does not name the user may be stale (the lobby's, sent as he came
            // in): the member is not asked while the list lacks him, and the room's refresh says
            // whether he left.
            a.absent = true;
            unsettled = true;
        }
    }
    if (roomsWord)
        std::erase_if(core.asks, [&](const MemberAsks& a) { return !s.isRoomMember(a.userId); });
    if (unsettled)
        core.outside.refreshRoom();
    reviewConnections(core);
}

void onWhereaboutsChanged(CommCore& core)
{
    tellKernelRoomMembers(core);
    reviewConnections(core);
}

void onConnectQueueTimer(CommCore& core)
{
    core.timer.killTimer(CONNECT_QUEUE_TIMER);
    core.connectQueueArmed = false;
    reviewConnections(core);
}

} // namespace kvo::comm
