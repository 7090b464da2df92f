#pragma once
// The reply time-outs of the peer connection: the keys a reply is awaited by, and the messages
// that report a running-out reply to the slot's connection window (wParam 0, lParam 0).
// Where the awaited reply is one control command its code (CTRL_*) is the key.
#include "wire/peer_protocol.h"

#include <cstdint>

namespace kvo::peer {

// Keys that are not the code of one awaited command.
inline constexpr int32_t KEY_CONNECT_ANSWER = 3;      // a connect request (2, 161) awaits 4, 6, 7 or 10
inline constexpr int32_t KEY_USER_ANSWER = 31;        // the Connect Request dialog awaits the user
inline constexpr int32_t KEY_FILE_OFFER_DIALOG = 32;  // the file offer dialog awaits the user
inline constexpr int32_t KEY_FILE_OFFER_ANSWER = 82;  // a file offer (81) awaits 83 or 84
inline constexpr int32_t KEY_FILE_BLOCK_ANSWER = 101; // a file block awaits 102 or 103

inline constexpr uint32_t WM_PEERCONN_REQUEST_TIMEOUT = 32980;
inline constexpr uint32_t WM_PEERCONN_CONFIRM_TIMEOUT = 32981;
inline constexpr uint32_t WM_PEERCONN_ANSWER_TIMEOUT = 32982;
inline constexpr uint32_t WM_PEERCONN_OFFER_TIMEOUT = 32983;
inline constexpr uint32_t WM_PEERCONN_BLOCK_TIMEOUT = 33080;
inline constexpr uint32_t WM_PEERCONN_OFFER_UNANSWERED = 33081;
inline constexpr uint32_t WM_PEERCONN_SEND_CANCEL = 33082;
inline constexpr uint32_t WM_PEERCONN_END_RETRY = 33083;
inline constexpr uint32_t WM_PEERCONN_RECEIVE_CANCEL = 33100;
inline constexpr uint32_t WM_PEERCONN_BLOCK_ACK_RETRY = 33102;
inline constexpr uint32_t WM_PEERCONN_RESEND_ASK_RETRY = 33103;
inline constexpr uint32_t WM_PEERCONN_ACCEPT_RETRY = 33104;
// WM_PEERCONN_RECEIVE_GIVE_UP (33099) is in peer_protocol.h with the file-data messages.

} // namespace kvo::peer
