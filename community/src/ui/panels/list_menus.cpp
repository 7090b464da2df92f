/*
 * Turns the community state and the clicked or selected row into menu flags, with no widget
 * involved. Each state struct starts from its declared defaults, and the functions only switch
 * flags off, or on where a rule demands it. currentRoom finds the record of the state's room
 * index. invitable is shared by the friend menu and the friend button level, so the menu's Invite
 * and the panel's Invite button agree.
 */
#include "panels/list_menus.h"

#include "comm_protocol.h"

namespace kvo::comm {
namespace {

const RoomRecord* currentRoom(const CommState& state)
{
    // A negative position means the room index is not among the listed rooms.
    const int position = state.roomPosition(state.roomIndex);
    return position < 0 ? nullptr : &state.rooms[static_cast<std::size_t>(position)];
}

// A friend who can be asked into the room: the user is in one, the friend is not, and he is
// logged in.
bool invitable(const CommState& state, std::string_view friendId)
{
    // Being in a room, the friend not being a member, and the friend being logged in must all
    // hold.
    return state.status == COMM_STATUS_IN_ROOM && !state.isRoomMember(friendId) && state.isLoginAlarm(friendId);
}

} // namespace

// Only Enter depends on the selection. Everything else in the top room menu is fixed.
TopRoomMenuState topRoomMenuState(bool rowSelected) { return {rowSelected}; }

bool roomInfoEdits(const CommState& state, const RoomRecord& room)
{
    // Only the captain is trimmed before the exact comparison, and the creator is compared as it
    // stands.
    const std::string captain = std::string(trimText(room.captain));
    const bool own = state.userId == captain || state.userId == room.creator;
    // The current user count is read as a number, so the room must report zero users or fewer.
    return own && CReplyFieldList::ReadNumber(room.currentUsers) <= 0;
}

RoomMenuState roomMenuState(const CommState& state, bool rowSelected)
{
    RoomMenuState menu;
    const RoomRecord* room = rowSelected ? currentRoom(state) : nullptr;
    // With no selected row, or when the room index matches no listed room, all four flags stay
    // false.
    if (!room)
        return menu;
    menu.enter = true;
    menu.info = true;
    menu.infoUpdates = roomInfoEdits(state, *room);
    // Deleting is left to the creator, with the ids compared ignoring case.
    menu.remove = equalsNoCase(room->creator, state.userId);
    return menu;
}

UserMenuState userMenuState(const CommState& state, bool rowSelected, std::string_view selectedId)
{
    UserMenuState menu;
    const bool inRoom = state.status == COMM_STATUS_IN_ROOM;
    const bool ownRow = rowSelected && equalsNoCase(selectedId, state.userId);
    menu.rejectReadsAccept = rowSelected && state.isBlocked(selectedId);

    // With no row, every user-bound item goes grey. Connect All survives only while the user is in
    // a room.
    if (!rowSelected) {
        menu.userInfo = menu.sendMail = menu.sendMessage = false;
        menu.forceOut = menu.handOver = menu.connect = menu.reject = false;
        if (!inRoom)
            menu.connectAll = false;
    } else if (!inRoom) {
        // Outside a room every room action goes, but User Info, Send Mail, Send Message and Away
        // stay.
        menu.forceOut = menu.handOver = menu.connect = menu.connectAll = menu.reject = false;
    } else {
        // Force Out and Hand Over need the user to be captain and the row to be someone else's.
        if (!(state.captain && !ownRow))
            menu.forceOut = menu.handOver = false;
        // A super user may put anybody else out, captain or not.
        if (state.superUser && !ownRow)
            menu.forceOut = true;
        // Nobody connects to or refuses himself. Away is offered only on one's own row.
        if (ownRow) {
            menu.connect = menu.reject = false;
        } else {
            menu.away = false;
            if (state.isConnected(selectedId) || state.isBlocked(selectedId))
                menu.connect = false;
        }
    }

    // The Away check mark is set from the state whether or not a row is selected.
    menu.awayChecked = state.awayFlag != 0;
    if (rowSelected && state.isConnectedAndRejectsMessages(selectedId))
        menu.sendMessage = false;
    if (ownRow)
        menu.sendMail = menu.sendMessage = false;
    // The connection limit applies in every case: with a maximum of 4 and 4 connected, Connect
    // goes grey.
    if (state.connectedCount() >= state.maxConnections)
        menu.connect = false;
    if (state.roomKind == ROOM_KIND_SYSTEM_PUBLIC)
        menu.handOver = false;
    const RoomRecord* room = currentRoom(state);
    // Hide Room needs a current room created by this user, with an exact id comparison, and the
    // user inside a room.
    if (!room || room->creator != state.userId || !inRoom)
        menu.hideRoom = false;
    return menu;
}

FriendMenuState friendMenuState(const CommState& state, bool rowUnderPoint, std::string_view friendId)
{
    FriendMenuState menu;
    if (!rowUnderPoint) {
        // Off every row, only Add Friend and Refresh remain.
        menu.remove = menu.invite = menu.sendMessage = menu.sendMail = false;
        return menu;
    }
    menu.invite = invitable(state, friendId);
    // A message needs the friend logged in, but mail does not.
    if (!state.isLoginAlarm(friendId))
        menu.sendMessage = false;
    return menu;
}

int friendButtonLevel(const CommState& state, bool rowSelected, std::string_view friendId)
{
    if (!rowSelected)
        return 0;
    // Any selected friend gives at least 1 (Delete Friend). 2 adds Invite when invitable holds.
    return invitable(state, friendId) ? 2 : 1;
}

} // namespace kvo::comm
