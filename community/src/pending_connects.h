#pragma once
// The room's connections as a state that converges. Who is to be asked is worked out anew from
// what stands whenever anything changes and on the queue's timer: a member this side is to ask
// is asked while he is in the room's list, not connected, not blocked, has not refused in this
// stay and no ask to him is under way, each member at a pace that backs off from the step to
// kConnectAskBound, and never given up while both are in the room. Several asks may be under way
// at once, as many as lines are left: an unanswered one holds only its own member (until its
// outcome or kConnectAskHold), and an ask that sends nothing holds nobody. Nothing that happens
// meanwhile drops a member: at most it delays his next ask. Which connections may stand at all
// is room_membership.h's. Everything runs on the user-interface thread, so the state needs no
// guard.
#include "comm_core.h"
#include "room_membership.h"

#include <string_view>

namespace kvo::comm {

// Every member in the room's list (up to the connection count) not yet connected is this side's
// to ask, at once and in the list's order: the entry into a room and Connect to All.
void connectToAll(CommCore& core);
// The queue may run on at once (a connection came up): the next member due is asked. 1 when
// one was asked, 0 when none was due.
int connectNextPending(CommCore& core);
// The member waits to be asked by this side.
bool isPendingConnect(const CommCore& core, std::string_view userId);
// Nobody is asked any more (the user left the room, the queue was reset).
int clearPendingConnects(CommCore& core);
// The user list's Connect command: a member of the room, asked at once through the relay.
void connectToMember(CommCore& core, std::string_view userId);

// How the peer kernel said an attempt ended; the member is the one it names.
enum class AskOutcome {
    TimedOut,       // no answer within the request's time: asked again through the relay
    ConnectFailed,  // its TCP connection could not be made: the same
    LinesBusy,      // no free line on his side
    Rejected,       // his side refused
    Unnamed,        // an outcome that names nobody
};
// The attempt is over: the queue runs on, and the member is asked again at his pace.
void onAskOutcome(CommCore& core, std::string_view userId, AskOutcome outcome);
// The user is told once of a member's busy lines (or refusal) until that member is connected or
// gone: true when this is the first time.
bool tellOnce(CommCore& core, std::string_view userId, AskOutcome outcome);

// The room's list was replaced, by the server's answer to an entry or refresh of the room or by
// a push (which may be stale: one that lacks members still to be asked has the room refreshed,
// and they wait for that answer). The kernel is told the room, and connections the server's word
// puts outside it end (room_membership.h).
void onRoomListReplaced(CommCore& core, const RoomWord& word);
// The user came into a room or left it, logged out or lost the server: the kernel is told, and no
// connection stands while he is in no room.
void onWhereaboutsChanged(CommCore& core);
// Works out who is due and asks the first at the queue's pace; arms the queue's timer for the
// next look while anyone is still to be connected.
void reviewConnections(CommCore& core);
// The queue's timer went off.
void onConnectQueueTimer(CommCore& core);

} // namespace kvo::comm
