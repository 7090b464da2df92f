#pragma once
// What the lists' context menus offer, decided from the community state alone: which commands
// are grey, which are checked and how the changing items read. The list controls build their
// menus from these.
#include "comm_state.h"

#include <string_view>

namespace kvo::comm {

struct TopRoomMenuState {
    bool enter = false;
};
TopRoomMenuState topRoomMenuState(bool rowSelected);

struct RoomMenuState {
    bool enter = false;
    bool info = false;
    bool remove = false;
    // "Update Room Infomation..." instead of "Room Infomation...": an empty room of one's own.
    bool infoUpdates = false;
    // Create Room..., Refresh and Go to Top Room are always offered.
};
RoomMenuState roomMenuState(const CommState& state, bool rowSelected);
// Room Info... on the room of the current room index edits it (rather than showing it) when
// the user is its captain or creator and nobody is in it.
bool roomInfoEdits(const CommState& state, const RoomRecord& room);

struct UserMenuState {
    bool connect = true;
    bool connectAll = true;
    bool reject = true;
    bool rejectReadsAccept = false; // the selected user's requests are refused now
    bool away = true;
    bool awayChecked = false;
    bool userInfo = true;
    bool sendMail = true;
    bool sendMessage = true;
    bool forceOut = true;
    bool handOver = true;
    bool hideRoom = true;
    // Add to my friend list..., Search User... and Refresh are always offered.
};
// selectedId: column 1 of the selected row; ignored without a selected row.
UserMenuState userMenuState(const CommState& state, bool rowSelected, std::string_view selectedId);

struct FriendMenuState {
    bool remove = true;
    bool invite = true;
    bool sendMessage = true;
    bool sendMail = true;
    // Add Friend... and Refresh are always offered.
};
// rowUnderPoint: a row lies under the clicked point; friendId is that row's friend.
FriendMenuState friendMenuState(const CommState& state, bool rowUnderPoint, std::string_view friendId);

// The friend panel's Invite and Delete Friend buttons: 0 both disabled, 1 only Delete Friend,
// 2 both enabled.
int friendButtonLevel(const CommState& state, bool rowSelected, std::string_view friendId);

} // namespace kvo::comm
