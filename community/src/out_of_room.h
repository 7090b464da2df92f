#pragma once
// Out of a room, no connection stands. The user is connected to members only while he is in a
// room with them: a connection that stands while he is in none (one that came up as he left, a
// member's request his kernel answered by itself, whatever brought it) is ended at once. This is
// worked out from the state, the community status and the kernel's own table, not from the one
// event that is expected to bring it: it is looked at whenever the status or the table changes,
// and on the manager window's timer in case neither is told. Runs on the user-interface thread.
#include "comm_core.h"

namespace kvo::comm {

// Ends every connection the kernel's table shows while the user is in no room; how many. The
// looks at each change (room_membership.h) end a connection once; this look, on its own timer,
// ends again what still stands a look later, whatever was asked of it before.
int endConnectionsOutOfRoom(CommCore& core);
// Starts the rule's own look at the state, every kOutOfRoomLook (the manager window's creation).
void startOutOfRoomLooks(CommCore& core);
// The rule's timer went off.
void onOutOfRoomTimer(CommCore& core);

} // namespace kvo::comm
