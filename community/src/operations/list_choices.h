#pragma once
// What the user chooses in the panels and dialogs that the next step reads from the community
// state: the top room and room under the cursor, the user the hub's mail, message and block
// commands are for, the sound to preview, a server typed in at login, and the settings of the
// small dialogs. The widgets call these
// instead of writing the state themselves; those that ask the hub post its notice.
#include "comm_core.h"

#include <string>
#include <string_view>

namespace kvo::comm {

void chooseTopRoom(CommCore& core, int topRoomIndex);
void chooseRoom(CommCore& core, int roomIndex);

// The hub's mail or message window for the user (WM_HUB_SEND_MAIL_TO_SELECTED or
// WM_HUB_SEND_MESSAGE_TO_SELECTED).
void sendMailTo(CommCore& core, std::string_view userId);
void sendMessageTo(CommCore& core, std::string_view userId);
// The hub blocks or unblocks the user's connection requests (WM_HUB_BLOCK_SELECTED_USER).
void askHubToBlock(CommCore& core, std::string_view userId);
// The hub plays the sound file (WM_HUB_PLAY_FRIEND_SOUND).
void previewFriendSound(CommCore& core, std::string path);
// A server the user typed in, kept for this run only; its place in the list.
int addTemporaryServer(CommCore& core, const ServerRecord& record);

// Settings the small dialogs change (nothing before the settings are loaded). Texts are ANSI
// bytes, cut to their fields.
void keepRefuseMessage(CommCore& core, std::string_view message);
void keepFriendLoginSoundOn(CommCore& core, bool on);
void keepFriendAlarmSound(CommCore& core, std::string_view title);

} // namespace kvo::comm
