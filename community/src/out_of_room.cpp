/*
 * Ends peer connections that stand while the user is in no room, both on each timer tick and when
 * called directly.
 */
#include "out_of_room.h"

#include "comm_protocol.h"
#include "kvo/debug.h"
#include "room_membership.h"

namespace kvo::comm {

int endConnectionsOutOfRoom(CommCore& core)
{
    // In a room nothing is checked: the result is 0.
    if (core.state.inRoom())
        return 0;
    // The kernel's own table: the community's copy may lag behind a connection just come up.
    RemoteClientStatusTable live{};
    core.peer.getStatus(&live);
    int ended = 0;
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot) {
        const RemoteClientStatus& s = live.slot[static_cast<std::size_t>(slot)];
        if (!s.connected)
            continue;
        debugOutput("kvoComm: %s on slot %d is connected while the user is in no room: disconnected\n",
                    std::string(fieldText(s.userId)).c_str(), slot);
        core.peer.disconnect(slot);
        // The community's records are told of each ended slot, so that they match the kernel's.
        noteEnded(core, slot);
        ++ended;
    }
    return ended;
}

void startOutOfRoomLooks(CommCore& core) { core.timer.setTimer(OUT_OF_ROOM_TIMER, intervalMs(kOutOfRoomLook)); }

void onOutOfRoomTimer(CommCore& core) { endConnectionsOutOfRoom(core); }

} // namespace kvo::comm
