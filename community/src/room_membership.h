#pragma once
// Which connections may stand, from what the directory server says of the room: the user is
// connected only to members of the room he is in, and the peer kernel is told who they are and
// where the server says each is.
//
// A connection ends at once when the server's word puts its peer outside the room: the user is
// in no room (he left, was forced out, logged out, lost the server), a list of the room names the
// user but no longer the peer it named before (his leave), or an answer to a request for the
// room's list, asked after the connection was seen, lacks him. A connection whose peer the
// current list has never named is a newcomer whose request came before the server's push of his
// entry: it stands until a list asked after it says otherwise. The kernel's peer-change notices
// follow the end, so that a return is seen as a return. Owner: the user-interface thread.
#include "comm_core.h"

#include <cstdint>

namespace kvo::comm {

// What the server just said of the room's members.
struct RoomWord {
    // An answer to an entry or refresh, asked at askedAt (roomWordMark); else a push.
    bool fromReply = false;
    uint64_t askedAt = 0;
};

// A mark taken as a request for the room's list is asked: its answer is newer than every
// connection seen before.
uint64_t roomWordMark(CommCore& core);

// Tells the peer kernel the room's members with their local, public and relay addresses (none
// while the user is in no room).
void tellKernelRoomMembers(CommCore& core);

// Brings the watches in step with the kernel's table and ends every connection that may not
// stand; word is what the server just said (null when nothing was said). True when a connected
// peer is missing from the list and only a newer list can say whether he left.
bool settleConnections(CommCore& core, const RemoteClientStatusTable& live, const RoomWord* word);

// The connections on slot (every slot when slot is -1) were ended by the user or the server's
// loss: they are not ended a second time here.
void noteEnded(CommCore& core, int slot);

} // namespace kvo::comm
