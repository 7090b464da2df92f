#pragma once
// The hub's own messages: what it posts to itself to sequence its phases, what its windows and
// the libraries post to it. The community's notices are in kvo/comm_messages.h.
#include <cstdint>

namespace kvo::app {

inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;

inline constexpr uint32_t WM_HUB_AUTO_LOGIN = 0x8067;
inline constexpr uint32_t WM_HUB_LOGIN_DONE = 0x8068;
inline constexpr uint32_t WM_HUB_ANNOUNCE_CLICKED = 0x806A;
inline constexpr uint32_t WM_HUB_NOTIFY_EXPIRED = 0x806B;
inline constexpr uint32_t WM_HUB_SHOW_LOGIN = 0x806C;
inline constexpr uint32_t WM_HUB_UPGRADE_NEEDED = 0x806D;
inline constexpr uint32_t WM_HUB_TRAY_NOTIFY = 0x80CB;
inline constexpr uint32_t WM_HUB_FILE_TRANSFER_BUSY = 0x82BE;
inline constexpr uint32_t WM_HUB_AUDIO_DEVICES_OPENED = 0x8FA2;
inline constexpr uint32_t WM_HUB_AUDIO_DEVICES_FAILED = 0x8FA3;
inline constexpr uint32_t WM_HUB_AUDIO_FILE_PLAYED = 0x8FA4;
inline constexpr uint32_t WM_HUB_AUDIO_STATE = 0x8FA5;
inline constexpr uint32_t WM_HUB_AUDIO_FIRST_DATA = 0x8FA6;
inline constexpr uint32_t WM_HUB_AUDIO_VOLUME_CHANGED = 0x8FA8;
inline constexpr uint32_t WM_HUB_AUDIO_MUTE_CHANGED = 0x8FA9;
inline constexpr uint32_t WM_HUB_AUDIO_HELP = 0x8FAB;
inline constexpr uint32_t WM_HUB_VIDEO_SETTINGS_DONE = 0x9007;
inline constexpr uint32_t WM_HUB_REPLAY_ENDED = 0x900B;
inline constexpr uint32_t WM_HUB_RECORD_TIME_UP = 0x900D;
inline constexpr uint32_t WM_HUB_PLAY_TEXT_SOUND = 0x90CE;
inline constexpr uint32_t WM_HUB_TEXT_HIDDEN = 0x90CF;
inline constexpr uint32_t WM_HUB_LEAVE_ROOM = 0x90D0;
inline constexpr uint32_t WM_HUB_TALK_FLOOR_GRANTED = 0x90D1;
inline constexpr uint32_t WM_HUB_TALK_FLOOR_LOST = 0x90D2;
inline constexpr uint32_t WM_HUB_AUDIO_SEND_TYPE = 0x90D4;
inline constexpr uint32_t WM_HUB_OPEN_LINK = 0x90D7;
inline constexpr uint32_t WM_HUB_TALK_STATE = 0x90D8;
inline constexpr uint32_t WM_HUB_NEW_MAIL = 0x91AD;
inline constexpr uint32_t WM_HUB_HEAD_MOVING = 0x91FB;

// Posted by the login window's server list and edit fields to the login window.
inline constexpr uint32_t WM_LOGINWND_CONTROL_KEY = 0x800D;

// Control ids of the hub's windows.
inline constexpr int kLoginWndId = 92000;
inline constexpr int kAnnounceWndId = 92005;
inline constexpr int kMainPanelId = 90000;

} // namespace kvo::app
