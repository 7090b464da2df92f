#pragma once
// The routines that fill the community state from the server's replies. Each sends its
// request and returns 1 when its list was rebuilt, 0 when the exchange failed or nothing
// usable came back; a failed exchange never empties a list.
#include "comm_core.h"

namespace kvo::comm {

int mergeServerList(CommCore& core);
int loadTopRooms(CommCore& core);
int loadRooms(CommCore& core, int topRoom);
// SRV_ENTER_ROOM: status 4 is a refusal (its reason shown when showReason); any other status
// replaces the room list and the room user list.
int enterRoomRequest(CommCore& core, int topRoom, int room, std::string_view password, bool showReason);
int loadFriends(CommCore& core);
int loadOnlineFriends(CommCore& core);
// Countries, languages and the extra list, each only while it is empty.
void loadReferenceLists(CommCore& core);
// The blocked list, as the peer kernel refuses requests by it.
void handBlockedListToKernel(CommCore& core);

} // namespace kvo::comm
