#pragma once
// The hub's own messages: what it posts to itself to sequence its phases and what its windows
// post to it. The libraries' notices come from each library's public notices header.
#include "kvo/acsry_messages.h"
#include "kvo/comm_messages.h"
#include "kvo/head_messages.h"
#include "kvo/text_messages.h"
#include "kvo/video_messages.h"
#include "kvo/voice_messages.h"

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
inline constexpr uint32_t WM_HUB_TALK_FLOOR_GRANTED = 0x90D1;
inline constexpr uint32_t WM_HUB_TALK_FLOOR_LOST = 0x90D2;
inline constexpr uint32_t WM_HUB_AUDIO_SEND_TYPE = 0x90D4;
inline constexpr uint32_t WM_HUB_NEW_MAIL = 0x91AD;

// Posted by the login window's server list and edit fields to the login window.
inline constexpr uint32_t WM_LOGINWND_CONTROL_KEY = 0x800D;

// Control ids of the hub's windows.
inline constexpr int kLoginWndId = 92000;
inline constexpr int kAnnounceWndId = 92005;
inline constexpr int kMainPanelId = 90000;

} // namespace kvo::app
