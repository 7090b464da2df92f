#pragma once
// Creating a room and changing one, as the room edit dialog sends them once its entries passed
// their checks.
#include "comm_core.h"
#include "operations/entry_checks.h"

namespace kvo::comm {

// SRV_CREATE_ROOM in the current top room; true when the server made the room, which is then
// in the room list and is the current room with its password. A refusal shows the server's
// reason. Nothing is sent while no top room is current.
bool createRoomFromEntries(CommCore& core, const RoomEntries& entries);

// SRV_UPDATE_ROOM with the request's action, top room, room and captain and the entries' name,
// member limit, password and kind; true when the server agreed, which the current room then
// shows. A refusal says "Failed to update.".
bool updateRoomFromEntries(CommCore& core, RoomEditRequest& request, const RoomEntries& entries);

} // namespace kvo::comm
