#pragma once
// Messages that the community library posts to the hub window handed over with
// BvComm_SetUIParenthWnd (wParam 0 in every case; lParam as noted, else 0).
#include <cstdint>

namespace kvo::comm {

inline constexpr uint32_t WM_HUB_PEERS_CHANGED = 0x9195;             // 37269
inline constexpr uint32_t WM_HUB_SERVER_LOST = 0x9199;               // 37273
inline constexpr uint32_t WM_HUB_ENTER_ROOM = 0x919B;                // 37275
inline constexpr uint32_t WM_HUB_ENTER_TOP_ROOM = 0x919C;            // 37276
inline constexpr uint32_t WM_HUB_LOGOUT = 0x919D;                    // 37277
inline constexpr uint32_t WM_HUB_GO_TOP_ROOM = 0x919E;               // 37278
inline constexpr uint32_t WM_HUB_ENTER_ROOM_FAILED = 0x919F;         // 37279
inline constexpr uint32_t WM_HUB_FORCED_OUT = 0x91A0;                // 37280
inline constexpr uint32_t WM_HUB_CONNECT_REQUEST_SENT = 0x91A2;      // 37282, lParam 1
inline constexpr uint32_t WM_HUB_CONNECT_REQUEST_ANSWERED = 0x91A3;  // 37283
inline constexpr uint32_t WM_HUB_CONNECT_REQUEST_RECEIVED = 0x91A4;  // 37284, lParam 1
inline constexpr uint32_t WM_HUB_CONNECT_REQUEST_CLOSED = 0x91A5;    // 37285
inline constexpr uint32_t WM_HUB_PEER_LINES_BUSY = 0x91A6;           // 37286, lParam slot
inline constexpr uint32_t WM_HUB_PEER_REFUSED = 0x91A7;              // 37287
inline constexpr uint32_t WM_HUB_PEER_REJECTED = 0x91A8;             // 37288, lParam slot
inline constexpr uint32_t WM_HUB_UPGRADE_REQUIRED = 0x91A9;          // 37289, lParam file count
inline constexpr uint32_t WM_HUB_SEND_MAIL_TO_SELECTED = 0x91AA;     // 37290
inline constexpr uint32_t WM_HUB_SEND_MESSAGE_TO_SELECTED = 0x91AB;  // 37291
inline constexpr uint32_t WM_HUB_TOP_ROOM_LIST_HIDDEN = 0x91AF;      // 37295
inline constexpr uint32_t WM_HUB_ROOM_LIST_HIDDEN = 0x91B0;          // 37296
inline constexpr uint32_t WM_HUB_USER_LIST_HIDDEN = 0x91B1;          // 37297
inline constexpr uint32_t WM_HUB_FILE_TRANSFER_MODE = 0x91B2;        // 37298, lParam 0 started, 1 ended
inline constexpr uint32_t WM_HUB_CAPTAIN_CHANGED = 0x91B3;           // 37299, lParam 1 became captain, 0 gave it up
inline constexpr uint32_t WM_HUB_BLOCK_SELECTED_USER = 0x91B6;       // 37302
inline constexpr uint32_t WM_HUB_AWAY_TOGGLED = 0x91B7;              // 37303
inline constexpr uint32_t WM_HUB_ROOM_CHANGED = 0x91B8;              // 37304
inline constexpr uint32_t WM_HUB_ROOM_HIDDEN = 0x91B9;               // 37305
inline constexpr uint32_t WM_HUB_ROOM_USERS_CHANGED = 0x91BA;        // 37306
inline constexpr uint32_t WM_HUB_INVITATION_ACCEPTED = 0x91BB;       // 37307
inline constexpr uint32_t WM_HUB_FRIEND_LOGIN = 0x91BC;              // 37308, lParam login alarm count
inline constexpr uint32_t WM_HUB_PLAY_FRIEND_SOUND = 0x91BD;         // 37309
inline constexpr uint32_t WM_HUB_FRIEND_LOGOUT = 0x91BE;             // 37310, lParam logout alarm count
inline constexpr uint32_t WM_HUB_CONNECT_ALL_STATE = 0x91BF;         // 37311, lParam 1 queue started, 0 empty

} // namespace kvo::comm
