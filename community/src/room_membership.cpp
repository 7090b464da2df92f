/*
 * Keeps one watch per kernel slot and ends the connections that the server's word about the room
 * rules out. roomWordMark hands out rising marks from core.roomWordClock, so a watch's seenAt can
 * be compared with the askedAt of a list request. watchSlot resets a slot's watch whenever the
 * kernel shows the slot empty or holding another user, and both noteEnded and settleConnections go
 * through it. A watch's cutAsked ensures a connection is disconnected here at most once.
 * tellKernelRoomMembers stands apart: it only copies the room's list, with three addresses per
 * member, into the kernel.
 */
#include "room_membership.h"

#include "kvo/debug.h"

#include <vector>

namespace kvo::comm {

// Pre-increment makes the first mark 1. Every watch's seenAt and every reply's askedAt come from
// this one clock, so they are strictly ordered.
uint64_t roomWordMark(CommCore& core) { return ++core.roomWordClock; }

void tellKernelRoomMembers(CommCore& core)
{
    const CommState& s = core.state;
    std::vector<RoomMemberAddresses> members;
    // Outside a room the vector stays empty, and the kernel is told there are zero members.
    if (s.inRoom()) {
        members.reserve(s.roomUsers.size());
        for (const RoomUserRecord& user : s.roomUsers) {
            RoomMemberAddresses member{};
            copyAnsiBounded(member.userId, sizeof member.userId, user.userId());
            copyAnsiBounded(member.address[0], sizeof member.address[0], user.localAddress());
            copyAnsiBounded(member.address[1], sizeof member.address[1], user.publicAddress());
            // The third address is the relay that the state names for this member.
            copyAnsiBounded(member.address[2], sizeof member.address[2], s.namedRelay(user.userId()));
            members.push_back(member);
        }
    }
    core.peer.setRoomMembers(members.data(), static_cast<int>(members.size()));
}

namespace {

// The watch of slot in step with what the kernel shows there.
ConnectionWatch& watchSlot(CommCore& core, const RemoteClientStatus& status, int slot)
{
    ConnectionWatch& watch = core.watches[static_cast<std::size_t>(slot)];
    if (!status.connected) {
        watch = ConnectionWatch{};
        return watch;
    }
    const std::string_view id = fieldText(status.userId);
    // A case-insensitive match with the same user keeps the watch, so its seenAt and listed
    // survive; a different user gets a fresh mark.
    if (watch.userId.empty() || !equalsNoCase(watch.userId, id)) {
        watch = ConnectionWatch{};
        watch.userId = std::string(id);
        watch.seenAt = roomWordMark(core);
        // Named by the list that stands as it comes up: a member, whose leave a push tells.
        watch.listed = core.state.isRoomMember(id);
    }
    return watch;
}

} // namespace

void noteEnded(CommCore& core, int slot)
{
    // The kernel's table is read afresh here, not taken from core.state.
    RemoteClientStatusTable live{};
    core.peer.getStatus(&live);
    for (int s = 0; s < MAX_REMOTE_CLIENTS; ++s) {
        // A negative slot marks every slot; otherwise only the given slot is marked.
        if (slot >= 0 && s != slot)
            continue;
        ConnectionWatch& watch = watchSlot(core, live.slot[static_cast<std::size_t>(s)], s);
        // Only a connected slot has a userId, so empty slots are left unmarked.
        if (!watch.userId.empty())
            watch.cutAsked = true;
    }
}

bool settleConnections(CommCore& core, const RemoteClientStatusTable& live, const RoomWord* word)
{
    const CommState& s = core.state;
    const bool inRoom = s.inRoom();
    // A pushed list that does not name the user is not his room's (a stale one, or another
    // room's): it says nothing of who left.
    const bool pushOfTheRoom = word && !word->fromReply && s.isRoomMember(s.userId);
    bool unsettled = false;
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
        ConnectionWatch& watch = watchSlot(core, live.slot[static_cast<std::size_t>(slot)], slot);
        // A connection already asked to end is not disconnected a second time.
        if (watch.userId.empty() || watch.cutAsked)
            continue;
        const std::string& id = watch.userId;
        // Outside a room, every connection is cut.
        bool cut = !inRoom;
        if (inRoom && s.isRoomMember(id)) {
            watch.listed = true;
        } else if (inRoom && word) {
            // Example: a reply asked at mark 7 that lacks a peer seen at mark 5 cuts him (5 < 7).
            // A peer seen at mark 9, after the request, stands as a newcomer and makes the result
            // unsettled. A push cuts only a peer that a list once named, and only when the push
            // names the user.
            cut = word->fromReply ? watch.seenAt < word->askedAt : pushOfTheRoom && watch.listed;
            unsettled = unsettled || !cut;
        } else if (inRoom) {
            // With no word from the server, a missing peer stands and only marks the result
            // unsettled.
            unsettled = true;
        }
        if (!cut)
            continue;
        watch.cutAsked = true;
        debugOutput("kvoComm: ending the connection to %s on slot %d: %s\n", watch.userId.c_str(), slot,
                    inRoom ? "the server says he is not in the room" : "the user is in no room");
        core.peer.disconnect(slot);
    }
    return unsettled;
}

} // namespace kvo::comm
