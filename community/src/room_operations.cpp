/*
 * Carries out the user's room, panel, friend and block commands against the directory server and
 * the peer kernel. Panels go through core.panels(), and core.markPanel records which panels exist,
 * so each panel call first checks hasPanel. Entering or leaving a room changes CommState's
 * top-room and room indexes and then tells the connect queue: onWhereaboutsChanged, or
 * onRoomListReplaced followed by connectToAll, so connections follow where the user stands. Server
 * requests go through core.requests, whose status() is read only after the call returned true. The
 * friend and block lists live in CommState, and the block list is handed to the kernel after each
 * change.
 */
#include "room_operations.h"

#include "comm_protocol.h"
#include "connect_decision.h"
#include "kvo/comm_messages.h"
#include "kvo/debug.h"
#include "kvo/prompter.h"
#include "pending_connects.h"
#include "room_membership.h"
#include "state_routines.h"

#include <optional>
#include <utility>

namespace kvo::comm {
namespace {

constexpr unsigned kNotice = MB_OK | MB_ICONINFORMATION;
constexpr unsigned kQuestion = MB_YESNO | MB_ICONQUESTION;
// The order matters: applyPanelTransparency takes byte i+1 of panelTransparency for entry i.
constexpr PanelKind kListPanels[] = {PanelKind::TopRoom, PanelKind::Room, PanelKind::User};

bool createPanel(CommCore& core, PanelKind kind)
{
    // A panel that already exists counts as created and is not created twice.
    if (core.hasPanel(kind))
        return true;
    if (!core.panels().create(kind))
        return false;
    core.markPanel(kind, true);
    return true;
}

void refillIfShown(CommCore& core, PanelKind kind)
{
    if (core.hasPanel(kind))
        core.panels().refill(kind);
}

const RoomRecord* currentRoomRecord(const CommState& s)
{
    // A negative position means no row of s.rooms has the current room index, and the caller gets
    // null.
    const int position = s.roomPosition(s.roomIndex);
    return position < 0 ? nullptr : &s.rooms[static_cast<std::size_t>(position)];
}

// The deletion (or hiding) of a room: status 3 done, status 4 refused, 0 when no reply came.
int sendRoomDeletion(CommCore& core, const RoomRecord& room)
{
    const RoomRecord copy = room;
    // Returns 0 when the request itself fails; otherwise it returns the server's status, showing a
    // notice first on failure.
    if (!core.requests.updateRoom("D", core.state.topRoomIndex, copy.index, copy.name,
                                  CReplyFieldList::ReadNumber(copy.maxUsers), copy.captain, "****", copy.kind))
        return 0;
    if (core.requests.status() == SRV_STATUS_FAILED)
        ShowCommMessage("Failed to delete.", kNotice);
    return core.requests.status();
}

} // namespace

void leaveRoomOnServer(CommCore& core)
{
    const CommState& s = core.state;
    // Leaving is an entry to room 0 of the same top room. It is sent only while in a room whose
    // top-room index is above 0.
    if (s.status == COMM_STATUS_IN_ROOM && s.topRoomIndex > 0)
        core.requests.enterRoom(s.topRoomIndex, 0, NoPasswordMarker);
}

void createTopRoomPanel(CommCore& core)
{
    if (core.hasPanel(PanelKind::TopRoom))
        return;
    // The status moves to lists only when the panel was actually made.
    if (createPanel(core, PanelKind::TopRoom))
        core.setStatus(COMM_STATUS_LISTS);
}

int createRoomPanel(CommCore& core)
{
    if (core.hasPanel(PanelKind::Room))
        return 1;
    if (!createPanel(core, PanelKind::Room))
        return 0;
    core.setStatus(COMM_STATUS_LISTS);
    // Opening the room list drops every pending ask.
    clearPendingConnects(core);
    return 1;
}

int createUserPanel(CommCore& core)
{
    // An existing user panel is refilled rather than recreated, and this still counts as success.
    if (core.hasPanel(PanelKind::User)) {
        core.panels().refill(PanelKind::User);
        return 1;
    }
    return createPanel(core, PanelKind::User) ? 1 : 0;
}

int createFriendPanel(CommCore& core) { return createPanel(core, PanelKind::Friend) ? 1 : 0; }

int destroyPanel(CommCore& core, PanelKind kind)
{
    if (!core.hasPanel(kind))
        return 0;
    core.panels().destroy(kind);
    core.markPanel(kind, false);
    return 1;
}

void showPanel(CommCore& core, PanelKind kind, int showCommand)
{
    if (core.hasPanel(kind))
        core.panels().show(kind, showCommand);
}

bool isPanelVisible(CommCore& core, PanelKind kind) { return core.hasPanel(kind) && core.panels().isVisible(kind); }

void enablePanels(CommCore& core, bool enable)
{
    for (PanelKind kind : kListPanels)
        if (core.hasPanel(kind))
            core.panels().enable(kind, enable);
}

int redrawUserList(CommCore& core)
{
    if (!core.hasPanel(PanelKind::User))
        return 0;
    core.panels().redrawUserList();
    return 1;
}

void applyPanelTransparency(CommCore& core)
{
    for (std::size_t i = 0; i < std::size(kListPanels); ++i) {
        const PanelKind kind = kListPanels[i];
        // Example: panelTransparency 0x00503200 gives TopRoom 0x32 (50) and Room 0x50 (80), and
        // gives User 0. A value of 0 leaves the panel alone, and 100 or more clears its
        // transparency.
        const unsigned percent = (core.state.panelTransparency >> (8 * (i + 1))) & 0xFF;
        if (!core.hasPanel(kind) || percent == 0)
            continue;
        if (percent >= 100)
            core.panels().clearTransparency(kind);
        else
            core.panels().setTransparency(kind, percent);
    }
}

int clearPanelTransparency(CommCore& core)
{
    for (PanelKind kind : kListPanels)
        if (core.hasPanel(kind))
            core.panels().clearTransparency(kind);
    return 1;
}

int createUserList(CommCore& core)
{
    CommState& s = core.state;
    // A negative index is rejected before any lookup.
    const TopRoomRecord* top = s.topRoomIndex < 0 ? nullptr : s.topRoom(s.topRoomIndex);
    if (!top) {
        core.post(WM_HUB_ENTER_ROOM_FAILED);
        return 0;
    }
    if (top->access == ACCESS_NONE) {
        ShowCommMessage("Sorry, You have no authority to enter this room.", kNotice);
        core.post(WM_HUB_ENTER_ROOM_FAILED);
        return 0;
    }
    // Room 0 is the top room's lobby.
    s.roomIndex = 0;
    // In the top room's lobby the user is in no room: his connections end from this moment.
    onWhereaboutsChanged(core);
    if (!enterRoomRequest(core, s.topRoomIndex, 0, NoPasswordMarker, true)) {
        core.post(WM_HUB_ENTER_ROOM_FAILED);
        return 0;
    }
    return createUserPanel(core);
}

void leaveForLobby(CommCore& core)
{
    CommState& s = core.state;
    // Acts only inside a room of a known top room; otherwise nothing changes.
    if (s.status != COMM_STATUS_IN_ROOM || !s.topRoom(s.topRoomIndex))
        return;
    s.roomIndex = 0;
    s.roomUsers.clear();
    core.setStatus(COMM_STATUS_LISTS);
    clearPendingConnects(core);
    // The rooms known from the entry stand until the lobby's come.
    createPanel(core, PanelKind::Room);
    createUserPanel(core);
    core.outside.refreshForcedExit();
}

int enterRoom(CommCore& core, const Invitation* invitation)
{
    CommState& s = core.state;
    // fail restores these three kept values and returns 0, so a failed entry leaves the indexes
    // and password as they were.
    const int keptTop = s.topRoomIndex, keptRoom = s.roomIndex;
    const std::string keptPassword = s.roomPassword;
    auto fail = [&] {
        s.topRoomIndex = keptTop;
        s.roomIndex = keptRoom;
        s.roomPassword = keptPassword;
        return 0;
    };
    // Where to: the invitation's own room, which no list's selection reaches, or the room the
    // lists chose.
    const int topRoom = invitation ? invitation->topRoom : s.topRoomIndex;
    const int roomIndex = invitation ? invitation->room : s.roomIndex;
    if (topRoom < 0)
        return fail();
    int position = s.roomPosition(roomIndex);
    // Invited from wherever the user stands: the Top Rooms list, another top room's rooms. The
    // invitation's top room is listed first.
    if (invitation && (position < 0 || s.roomsTopRoom != topRoom)) {
        if (loadRooms(core, topRoom))
            refillIfShown(core, PanelKind::Room);
        position = s.roomsTopRoom == topRoom ? s.roomPosition(roomIndex) : -1;
    }
    if (position < 0) {
        if (invitation)
            ShowCommMessage("The room you were invited to could not be found.", kNotice);
        return fail();
    }
    s.topRoomIndex = topRoom;
    s.roomIndex = roomIndex;
    // The entry's answer is newer than every connection seen before it is asked.
    const uint64_t asked = roomWordMark(core);
    // Entering a room starts its connections afresh.
    s.blocked.clear();
    s.relayTried.clear();
    s.namedRelays.clear();
    core.peer.resetBlockedUsers();
    core.peer.resetConnectInfo();

    RoomRecord& listed = s.rooms[static_cast<std::size_t>(position)];
    // Equal current and maximum counts stop the entry with a notice.
    if (listed.currentUsers == listed.maxUsers) {
        ShowCommMessage("Room is already full or closed.", kNotice);
        return fail();
    }
    // The captain's name is trimmed in place, so the comparison with the user's id below is not
    // upset by padding.
    listed.captain = std::string(trimText(listed.captain));
    const std::string kind = listed.kind;
    s.setCurrentRoom(listed);

    std::string password;
    bool entered = false;
    // There are three paths. An invitation uses its own password. The captain first tries the
    // stored password and, for a secret room that refused it, asks for a typed one. Anyone else
    // must type one for a secret room, and cancelling fails the entry.
    if (invitation) {
        s.captain = 0;
        password = invitation->password;
        entered = enterRoomRequest(core, topRoom, roomIndex, password, true);
    } else if (listed.captain == s.userId) {
        s.captain = 1;
        password = s.roomPassword;
        entered = enterRoomRequest(core, topRoom, roomIndex, password, false);
        if (!entered && kind == ROOM_KIND_SECRET) {
            const std::optional<std::string> typed = core.dialogs().roomPassword();
            if (typed) {
                password = *typed;
                entered = enterRoomRequest(core, topRoom, roomIndex, password, true);
            }
        }
    } else {
        s.captain = 0;
        password = std::string(NoPasswordMarker);
        if (kind == ROOM_KIND_SECRET) {
            const std::optional<std::string> typed = core.dialogs().roomPassword();
            if (!typed)
                return fail();
            password = *typed;
        }
        entered = enterRoomRequest(core, topRoom, roomIndex, password, true);
    }
    if (!entered) {
        // The captain branch set this to 1, so every failed entry clears it again.
        s.captain = 0;
        return fail();
    }
    // The password dialog's loop may have let a list select another row meanwhile.
    s.topRoomIndex = topRoom;
    s.roomIndex = roomIndex;
    // The password is stored both in currentRoom and in roomPassword; refreshCurrentRoom and
    // inviteUser send roomPassword later.
    s.roomChanged = 0;
    s.currentRoom.password = password;
    s.roomPassword = password;
    s.roomKind = kind;
    // An invitation may come while the user is outside any top room, with no user panel yet.
    // Its panel shows the members this entry returned: entering room 0 for them, as the way in
    // through a top room does, would put the user back in the top room's lobby.
    if (invitation)
        createUserPanel(core);
    else
        refillIfShown(core, PanelKind::User);
    // The status becomes in-room first; then the list is settled with the entry's mark, and then
    // every member is asked.
    core.setStatus(COMM_STATUS_IN_ROOM);
    onRoomListReplaced(core, RoomWord{true, asked});
    connectToAll(core);
    return 1;
}

int enterAcceptedInvitation(CommCore& core)
{
    // std::exchange empties the accepted invitation first, so a second call finds none even when
    // this entry fails.
    const std::optional<Invitation> invitation = std::exchange(core.acceptedInvitation, std::nullopt);
    if (!invitation) {
        debugOutput("kvoComm: an entry by invitation without an accepted invitation\n");
        return 0;
    }
    return enterRoom(core, &*invitation);
}

void handOverOwnership(CommCore& core, std::string_view userId, bool ask)
{
    const std::string member(userId);
    // With ask false no question is shown; changeCaptain calls it that way.
    if (ask && ShowCommMessageWith("Will you surrender your room ownership to (%s) ?", member, kQuestion) != IDYES)
        return;
    core.requests.handOverOwner(member);
    // The local captain flag is cleared and the change posted without reading the request's
    // result.
    core.state.captain = 0;
    core.post(WM_HUB_CAPTAIN_CHANGED, 0);
}

void forceOut(CommCore& core, std::string_view userId, bool ask)
{
    const std::string member(userId);
    if (ask && ShowCommMessageWith("Do you want to force out (%s)?", member, kQuestion) != IDYES)
        return;
    core.requests.forceOut(member, core.state.topRoomIndex, core.state.roomIndex);
}

void refreshCurrentRoom(CommCore& core)
{
    const CommState& s = core.state;
    if (s.topRoomIndex < 0)
        return;
    if (s.status == COMM_STATUS_IN_ROOM) {
        if (s.roomIndex >= 0)
            enterRoomRequest(core, s.topRoomIndex, s.roomIndex, std::string(s.roomPassword), true);
    } else {
        // Outside a room, a refresh means re-entering the top room's lobby, room 0.
        enterRoomRequest(core, s.topRoomIndex, 0, NoPasswordMarker, true);
    }
}

void changeCaptain(CommCore& core)
{
    const CommState& s = core.state;
    // A hand-over needs captaincy, a room kind other than system-public or deleted, and at least
    // one other member. The first other member in list order gets the room without being asked.
    if (!s.captain || s.roomKind == ROOM_KIND_SYSTEM_PUBLIC || s.roomKind == ROOM_KIND_DELETED || s.roomUsers.size() < 2)
        return;
    for (const RoomUserRecord& member : s.roomUsers)
        if (member.userId() != s.userId) {
            handOverOwnership(core, std::string(member.userId()), false);
            return;
        }
}

void inviteUser(CommCore& core, std::string_view userId)
{
    const CommState& s = core.state;
    if (s.status != COMM_STATUS_IN_ROOM || s.topRoomIndex < 0 || s.roomIndex < 0 || s.isRoomMember(userId))
        return;
    const RoomRecord* room = currentRoomRecord(s);
    // Both counts are read as numbers, and a full room takes no invitation.
    if (!room || CReplyFieldList::ReadNumber(room->currentUsers) >= CReplyFieldList::ReadNumber(room->maxUsers))
        return;
    const std::string invitee(userId);
    // Only an explicit No cancels the invitation.
    if (ShowCommMessageWith("Will you invite (%s) to your room?", invitee, kQuestion) == IDNO)
        return;
    if (core.requests.invite(invitee, s.topRoomIndex, s.roomIndex, s.roomPassword) &&
        core.requests.status() == SRV_STATUS_FAILED) {
        // The failure notice uses the braced text of the server's reply; when that is empty, a
        // stock message is shown.
        const std::string reason = core.requests.fields().ExtractBracedText(false);
        ShowCommMessage(reason.empty() ? "Sorry, I am now some busy. Please invite me later." : reason, kNotice);
    }
}

int updateCurrentRoom(CommCore& core)
{
    const CommState& s = core.state;
    const RoomRecord* room = currentRoomRecord(s);
    if (!room || room->captain != s.userId)
        return 0;
    RoomEditRequest request;
    request.maxUsers = CReplyFieldList::ReadNumber(room->maxUsers);
    request.roomIndex = room->index;
    request.topRoomIndex = s.topRoomIndex;
    request.captain = room->captain;
    request.name = room->name;
    request.kind = room->kind;
    // For a secret room the dialog gets a masked password, not the room's own.
    if (room->kind == ROOM_KIND_SECRET)
        request.password = "****";
    if (!core.dialogs().editRoom(request))
        return 0;
    // After an edit the room is re-entered to load what the server now holds.
    refreshCurrentRoom(core);
    return 1;
}

int deleteCurrentRoom(CommCore& core)
{
    const RoomRecord* room = currentRoomRecord(core.state);
    if (!room)
        return 0;
    if (ShowCommMessage("Will you delete the room selected?", kQuestion) == IDNO)
        return 0;
    // Returns 1 only for SRV_STATUS_OK; a refusal, a failure or no reply all give 0.
    return sendRoomDeletion(core, *room) == SRV_STATUS_OK ? 1 : 0;
}

int deleteRoom(CommCore& core)
{
    const RoomRecord* room = currentRoomRecord(core.state);
    if (!room || sendRoomDeletion(core, *room) != SRV_STATUS_OK)
        return 0;
    // No question is asked here; the room list is reloaded only when its panel exists.
    if (core.hasPanel(PanelKind::Room)) {
        loadRooms(core, core.state.topRoomIndex);
        core.panels().refill(PanelKind::Room);
    }
    return 1;
}

void addFriend(CommCore& core, std::string_view userId)
{
    // This flag blocks a second add while the dialog is open.
    if (core.addFriendBusy)
        return;
    core.addFriendBusy = true;
    const std::optional<FriendEntry> entry = core.dialogs().addFriend(userId);
    core.addFriendBusy = false;
    if (!entry || entry->userId.empty())
        return;
    CommState& s = core.state;
    const std::string id = std::string(trimText(entry->userId));
    // The checks run in order: already a friend, the user himself (case-insensitive), the
    // MAX_FRIENDS limit, then the request. Statuses other than OK and failed show nothing.
    if (s.friendPosition(id) >= 0) {
        ShowCommMessage("Already registered in your friend list.", kNotice);
    } else if (equalsNoCase(id, s.userId)) {
        ShowCommMessage("You cannot register yourself to your friend list.", kNotice);
    } else if (s.friends.size() >= MAX_FRIENDS) {
        ShowCommMessage("Friend registration is limited up to maximum 20..", kNotice);
    } else if (!core.requests.addFriend(id, entry->comment)) {
        ShowCommMessage("Failed to register...Please try again.", kNotice);
    } else if (core.requests.status() == SRV_STATUS_OK) {
        // The friend is added locally only on OK, and then the online friends are reloaded.
        s.friends.push_back({id, entry->comment});
        loadOnlineFriends(core);
        refillIfShown(core, PanelKind::Friend);
    } else if (core.requests.status() == SRV_STATUS_FAILED) {
        const std::string reason = core.requests.fields().ExtractBracedText(true);
        if (!reason.empty())
            ShowCommMessage(reason, kNotice);
    }
}

void deleteFriend(CommCore& core, std::string_view userId)
{
    CommState& s = core.state;
    if (core.deleteFriendBusy || userId.empty() || s.friendPosition(userId) < 0)
        return;
    const std::string id(userId);
    core.deleteFriendBusy = true;
    const int answer = ShowCommMessageWith("Will you delete (%s) from your friend list?", id, kQuestion);
    core.deleteFriendBusy = false;
    if (answer == IDNO)
        return;
    if (core.requests.deleteFriend(id) && core.requests.status() == SRV_STATUS_OK) {
        // The position is looked up again after the question and the request.
        const int position = s.friendPosition(id);
        if (position >= 0)
            s.friends.erase(s.friends.begin() + position);
        refillIfShown(core, PanelKind::Friend);
    } else {
        ShowCommMessage("Failed to delete...Please try again.", kNotice);
    }
}

void blockConnectRequest(CommCore& core, std::string_view userId)
{
    CommState& s = core.state;
    if (userId.empty())
        return;
    const std::string id(userId);
    // This toggles the block. A blocked user is unblocked, his relay try is forgotten, and he is
    // asked directly if he is in the room. Otherwise he is blocked and the first slot whose id
    // matches his (case-insensitive) is disconnected.
    if (s.isBlocked(id)) {
        s.removeBlocked(id);
        s.removeRelayTried(id);
        handBlockedListToKernel(core);
        const RoomUserRecord* member = s.roomUser(id);
        if (!member)
            return;
        const RoomUserRecord copy = *member;
        connectToUser(core, copy.userId(), copy.localAddress(), copy.publicAddress(), false, false);
    } else {
        s.addBlocked(id);
        handBlockedListToKernel(core);
        for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
            if (equalsNoCase(fieldText(s.peerStatus.slot[slot].userId), id)) {
                core.peer.disconnect(slot);
                break;
            }
    }
    redrawUserList(core);
}

void disconnectPeer(CommCore& core, int slot, bool addToBlocked)
{
    if (slot < 0 || slot >= MAX_REMOTE_CLIENTS)
        return;
    core.peer.disconnect(slot);
    // Marking the slot keeps settleConnections from ending it a second time.
    noteEnded(core, slot);
    if (!addToBlocked)
        return;
    const std::string id(fieldText(core.state.peerStatus.slot[slot].userId));
    if (!id.empty())
        core.state.addBlocked(id);
    handBlockedListToKernel(core);
    redrawUserList(core);
}

} // namespace kvo::comm

namespace kvo::comm {

int enterTopRoomCommand(CommCore& core, int topRoomIndex)
{
    CommState& s = core.state;
    const TopRoomRecord* top = topRoomIndex < 0 ? nullptr : s.topRoom(topRoomIndex);
    if (!top)
        return 0;
    // The index is set before the access check, so a top room that is then refused still becomes
    // the current one.
    s.topRoomIndex = topRoomIndex;
    if (top->access == ACCESS_NONE) {
        ShowCommMessage("Sorry, You have no authority to enter this top room.", MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    s.topRoomAccess = top->access;
    // The entry itself happens when this message is handled.
    core.post(WM_HUB_ENTER_TOP_ROOM);
    return 1;
}

int enterRoomCommand(CommCore& core, int roomIndex)
{
    if (roomIndex < 0 || core.state.roomPosition(roomIndex) < 0)
        return 0;
    // The index is set now, and the entry runs when the posted message is handled.
    core.state.roomIndex = roomIndex;
    core.post(WM_HUB_ENTER_ROOM);
    return 1;
}

} // namespace kvo::comm
