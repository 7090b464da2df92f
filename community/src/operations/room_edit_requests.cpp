/*
 * Creates a room, or changes one, on the directory server from the room edit dialog's entries, and
 * copies the server's acceptance into the community state. Both functions derive the kind and
 * password the same way, send through core.requests and read its status. A refusal shows a
 * message, any other status other than OK returns false quietly, and only OK touches the state. A
 * created room is appended to the room list and becomes the current room index with its password.
 * An update rewrites the current room's fields when it is the edited one, and clears roomChanged.
 */
#include "operations/room_edit_requests.h"

#include "comm_message.h"
#include "comm_protocol.h"
#include "kvo/prompter.h"

#include <string>

namespace kvo::comm {
namespace {

constexpr unsigned kNotice = MB_OK | MB_ICONINFORMATION;
// The password that stands for "unchanged" in an update of a secret room.
constexpr std::string_view kKeptPassword = "****";

std::string kindOf(const RoomEntries& e) { return std::string(e.secret ? ROOM_KIND_SECRET : ROOM_KIND_PUBLIC); }
// A public room sends NoPasswordMarker in place of whatever password was typed.
std::string passwordOf(const RoomEntries& e) { return e.secret ? e.password : std::string(NoPasswordMarker); }

} // namespace

bool createRoomFromEntries(CommCore& core, const RoomEntries& entries)
{
    CommState& s = core.state;
    if (s.topRoomIndex < 0)
        return false;
    const int maxUsers = roomMaxUsers(entries.maxUsers);
    const std::string kind = kindOf(entries);
    const std::string password = passwordOf(entries);
    if (!core.requests.createRoom(s.topRoomIndex, kind, entries.name, maxUsers, s.userId, password))
        return false;
    // A refusal shows the server's own reason; any other status that is not OK fails with no
    // message.
    if (core.requests.status() == SRV_STATUS_FAILED) {
        ShowCommMessage(core.requests.fields().ExtractBracedText(true), kNotice);
        return false;
    }
    if (core.requests.status() != SRV_STATUS_OK)
        return false;
    // The reply's first field is the new room's index, kept both as the current room and in its
    // record.
    const int index = core.requests.fields().Number(0);
    s.roomIndex = index;
    s.roomPassword = password;
    RoomRecord room;
    room.kind = kind;
    room.option = "0";
    room.name = entries.name;
    // The record keeps the typed text when it reads as at least 1 ("25" stays "25"); otherwise,
    // for example "0", it stores "10". The request itself sent roomMaxUsers of the entry.
    room.maxUsers = CReplyFieldList::ReadNumber(entries.maxUsers) >= 1 ? entries.maxUsers : std::string("10");
    room.currentUsers = "0";
    // The user who made the room is both its captain and its creator.
    room.captain = s.userId;
    room.index = index;
    room.creator = s.userId;
    s.rooms.push_back(room);
    return true;
}

bool updateRoomFromEntries(CommCore& core, RoomEditRequest& request, const RoomEntries& entries)
{
    request.name = entries.name;
    request.maxUsers = roomMaxUsers(entries.maxUsers);
    request.kind = kindOf(entries);
    request.password = passwordOf(entries);
    if (!core.requests.updateRoom("U", request.topRoomIndex, request.roomIndex, request.name, request.maxUsers,
                                  request.captain, request.password, request.kind))
        return false;
    if (core.requests.status() == SRV_STATUS_FAILED) {
        ShowCommMessage("Failed to update.", kNotice);
        return false;
    }
    if (core.requests.status() != SRV_STATUS_OK)
        return false;
    CommState& s = core.state;
    CurrentRoom& current = s.currentRoom;
    // Only the current room mirrors the update; an edit of another room changes no room fields
    // here.
    if (current.room.index == request.roomIndex) {
        current.room.name = request.name;
        current.room.maxUsers = std::to_string(request.maxUsers);
        current.room.kind = request.kind;
        // roomKind follows only while the user is inside that very room.
        if (s.status == COMM_STATUS_IN_ROOM && s.roomIndex == request.roomIndex)
            s.roomKind = request.kind;
        // "****" left the secret password as it was: the one the user entered with still holds.
        if (request.password != kKeptPassword) {
            current.password = request.password;
            if (s.roomIndex == request.roomIndex)
                s.roomPassword = request.password;
        }
    }
    // Cleared only on a successful update; every failure path returns earlier and leaves it set.
    s.roomChanged = 0;
    return true;
}

} // namespace kvo::comm
