#pragma once
// The pending-connection queue: the members of the room are connected one after the other,
// the next one when the peer kernel reports how the last attempt ended or when the queue's
// timer runs out. Everything runs on the user-interface thread, so the queue needs no guard.
#include "comm_core.h"

#include <string_view>

namespace kvo::comm {

// Queues every member not yet connected, in the room list's order, up to the connection count.
// A member shown only through a connection that is closing waits for its slot to go.
void connectToAll(CommCore& core);
// Tries the first queued member and arms the timer; 1 when an entry was taken, 0 when the
// queue was empty (the hub is told).
int connectNextPending(CommCore& core);
bool isPendingConnect(const CommCore& core, std::string_view userId);
int clearPendingConnects(CommCore& core);
// The user list's Connect command: a member of the room, tried through the relay.
void connectToMember(CommCore& core, std::string_view userId);
// A member whose attempt timed out or failed gets a second try through the relay.
void queueSecondTry(CommCore& core, std::string_view userId);
// A member of the room whose attempt found no free line, or was answered as already connected
// (his side still hears an old connection of his), is queued again while he is in the room and
// not connected, at most kConnectAskAgainLimit times since the queue was filled.
void askAgain(CommCore& core, std::string_view userId, int explicitRequest);
// The queue's next entry waits a whole step from now.
void waitOneStep(CommCore& core);
// The queue's step ran out: the member asked last is asked again when still not connected.
void onConnectQueueTimer(CommCore& core);

// Before this side ends the connection of slot: the member the kernel shows there is closing
// from now on.
void noteClosingConnections(CommCore& core, int slot);
// After the status table copy was renewed: closing connections that are gone are forgotten,
// and the members who waited for them are queued.
void onConnectionsRenewed(CommCore& core);

} // namespace kvo::comm
