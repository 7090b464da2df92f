#pragma once
// The community's operations behind the panels and the exports: the panels' life, entering a
// top room and a room, room ownership, invitations, friends, room deletion and blocking.
#include "comm_core.h"

#include <string>
#include <string_view>

namespace kvo::comm {

// Panels.
void createTopRoomPanel(CommCore& core);
int createRoomPanel(CommCore& core);
int createUserPanel(CommCore& core);
int createFriendPanel(CommCore& core);
// 0 when there was no panel.
int destroyPanel(CommCore& core, PanelKind kind);
void showPanel(CommCore& core, PanelKind kind, int showCommand);
bool isPanelVisible(CommCore& core, PanelKind kind);
void enablePanels(CommCore& core, bool enable);
int redrawUserList(CommCore& core);
void applyPanelTransparency(CommCore& core);
int clearPanelTransparency(CommCore& core);

// Enters room 0 of the current top room and shows its user list; 0 (and the hub told) when
// there is no such top room, no access or the server refused.
int createUserList(CommCore& core);
// Forced out of his room by its owner, the user is in the lobby of his top room at once: its
// room list and user list stand (the user list without the room's members), and the lobby's
// rooms and members are asked of the server off the window's thread, filled in when they come
// and only while he is still there. Nothing when he is in no room.
void leaveForLobby(CommCore& core);
// Enters the room of the current top room and room indexes (the lists' choice), or with an
// invitation the invitation's own room with its password, whatever the lists select meanwhile;
// 1 entered. Every failure restores the previous top room index, room index and room password.
// Entered by invitation, the user panel is created (or refilled) from the room's members.
int enterRoom(CommCore& core, const Invitation* invitation);
// Enters the room of the invitation the user accepted last (CommCore::acceptedInvitation), taken
// once; 0 when none waits.
int enterAcceptedInvitation(CommCore& core);
// Tells the server that the user has left the room he is in (room 0 of its top room); nothing
// when he is in none.
void leaveRoomOnServer(CommCore& core);

// Room ownership and members.
void handOverOwnership(CommCore& core, std::string_view userId, bool ask);
void forceOut(CommCore& core, std::string_view userId, bool ask);
void refreshCurrentRoom(CommCore& core);
void changeCaptain(CommCore& core);
void inviteUser(CommCore& core, std::string_view userId);
int updateCurrentRoom(CommCore& core);
int deleteCurrentRoom(CommCore& core);
int deleteRoom(CommCore& core);

// Friends.
void addFriend(CommCore& core, std::string_view userId);
void deleteFriend(CommCore& core, std::string_view userId);

// Blocking.
void blockConnectRequest(CommCore& core, std::string_view userId);
void disconnectPeer(CommCore& core, int slot, bool addToBlocked);

} // namespace kvo::comm

namespace kvo::comm {

// The Enter commands of the top room and room lists: the row's index becomes the current one
// and the hub is asked to go there. 0 when there is no such top room or room (or no access,
// which is told).
int enterTopRoomCommand(CommCore& core, int topRoomIndex);
int enterRoomCommand(CommCore& core, int roomIndex);

} // namespace kvo::comm
