#pragma once
// The community's side of the directory server protocol: request codes, reply statuses and
// the fixed texts of its fields, the manager window's ids and the community's intervals.
// Framing, push routing and the exchange belong to the server kernel (kvo/server_protocol.h).
#include "kvo/clock.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvo::comm {

// Requests, each sent with sub 1 unless noted.
inline constexpr uint8_t SRV_LOGIN = 0x0B;
inline constexpr uint8_t SRV_ANNOUNCEMENT = 0x0C;
inline constexpr uint8_t SRV_REGISTER = 0x15;
inline constexpr uint8_t SRV_USER_STATUS = 0x16;
inline constexpr uint8_t SRV_ENTER_ROOM = 0x17;
inline constexpr uint8_t SRV_ADDRESS_INFO = 0x1A;
inline constexpr uint8_t SRV_MAIL_LIST = 0x1D;
inline constexpr uint8_t SRV_VERSION_CHECK = 0x21;
inline constexpr uint8_t SRV_CHANGE_PASSWORD = 0x28;
inline constexpr uint8_t SRV_UPDATE_SELF_INFO = 0x29;
inline constexpr uint8_t SRV_CREATE_ROOM = 0x3C;
inline constexpr uint8_t SRV_FORCE_OUT = 0x3E;
inline constexpr uint8_t SRV_USER_INFO = 0x3F;
inline constexpr uint8_t SRV_ROOM_LIST = 0x40;
inline constexpr uint8_t SRV_UPLOAD_PHOTO = 0x42;
inline constexpr uint8_t SRV_USER_PHOTO = 0x43;
inline constexpr uint8_t SRV_HAND_OVER_OWNER = 0x44;
inline constexpr uint8_t SRV_SERVER_LIST = 0x47;
inline constexpr uint8_t SRV_TOP_ROOM_LIST = 0x4B;
inline constexpr uint8_t SRV_COUNTRY_LIST = 0x4C;
inline constexpr uint8_t SRV_LANGUAGE_LIST = 0x4D;
inline constexpr uint8_t SRV_EXTRA_LIST = 0x4E;
inline constexpr uint8_t SRV_CONNECT = 0x51; // with sub 10 or 13
inline constexpr uint8_t SUB_ASK_CONNECT_BACK = 10;
inline constexpr uint8_t SUB_RELAY_CONNECT = 13;
inline constexpr uint8_t SRV_INVITE = 0x53;
inline constexpr uint8_t SRV_UPDATE_ROOM = 0x54;
inline constexpr uint8_t SRV_INVITE_ON_OFF = 0x55;
inline constexpr uint8_t SRV_ADD_FRIEND = 0x64;
inline constexpr uint8_t SRV_DELETE_FRIEND = 0x65;
inline constexpr uint8_t SRV_ALARM_ON_OFF = 0x66;
inline constexpr uint8_t SRV_FRIEND_LIST = 0x67;
inline constexpr uint8_t SRV_ONLINE_FRIENDS = 0x68;
inline constexpr uint8_t SRV_LOGOUT = 0x69;
inline constexpr uint8_t SUB_REQUEST = 1;

// Reply statuses (the reply's sub byte).
inline constexpr uint8_t SRV_STATUS_OK = 3;
inline constexpr uint8_t SRV_STATUS_FAILED = 4;
inline constexpr uint8_t SRV_STATUS_GUEST = 11;
inline constexpr uint8_t SRV_STATUS_REGISTER_REFUSED_12 = 12;
inline constexpr uint8_t SRV_STATUS_REGISTER_REFUSED_13 = 13;

// A request of text fields holds at most this many payload bytes: the directory server has
// never been sent more.
inline constexpr std::size_t kMaxTextRequestPayload = 1023;

inline constexpr std::string_view COMM_CLIENT_VERSION = "3.219";
// Stands for "no password" wherever a room password travels.
inline constexpr std::string_view NoPasswordMarker = "9999";
// The directory server's account for the short service login of the registration and login
// windows (used as both user id and password). It is a setting, "Service Account" in the [Init]
// section of kavuno.ini; the directory server knows it under this value, which is therefore
// the setting's default. It is never logged.
inline constexpr std::string_view kServiceAccountKey = "Service Account";
inline constexpr std::string_view kServiceAccountDefault = "zo7belwick";
inline constexpr std::string_view kSuperUserClass = "super";

// Top room access texts.
inline constexpr std::string_view ACCESS_NONE = "0";
inline constexpr std::string_view ACCESS_MEMBER = "Y";
inline constexpr std::string_view ACCESS_EVENT = "X";

// Room kind digits.
inline constexpr std::string_view ROOM_KIND_SECRET = "0";
inline constexpr std::string_view ROOM_KIND_SYSTEM_PUBLIC = "1";
inline constexpr std::string_view ROOM_KIND_PUBLIC = "2";
inline constexpr std::string_view ROOM_KIND_DELETED = "3";

inline constexpr std::size_t MAX_FRIENDS = 20;
inline constexpr int MAX_SAVED_SERVERS = 20;
// Relay numbers above this, read as unsigned, start no connection.
inline constexpr long long kMaxRelayNumber = 1999999999;

// The manager window.
inline constexpr int COMM_MNGR_WINDOW_ID = 800001;
inline constexpr uintptr_t CONNECT_QUEUE_TIMER = 101;
inline constexpr uintptr_t ROOM_REFRESH_TIMER = 102;
inline constexpr uintptr_t OUT_OF_ROOM_TIMER = 103;

// Pace of the pending-connection queue: the next member after an attempt, or sooner when the
// peer kernel reports its outcome.
inline constexpr Interval kConnectQueueStep{"comm.connect_queue_step", 5000};
// A member still to be connected is asked again at a pace that backs off from the step, doubling
// with each ask, to this bound; it never stops while both are in the room.
inline constexpr Interval kConnectAskBound{"comm.connect_ask_bound", 30000};
// An ask holds its member (he is not asked again) until its outcome is reported or this long,
// the peer kernel's own reply time-out of a request with a margin: asked sooner, he would meet
// the request still under way (dropped by the kernel, or answered "already connected").
inline constexpr Interval kConnectAskHold{"comm.connect_ask_hold", 16000};
// The kernel's worker takes a queued request within this (one a cycle of 100 ms): after it, an
// ask for which the kernel holds no slot any more was answered without a notice ("already
// connected") and holds its member no longer.
inline constexpr Interval kConnectAskStart{"comm.connect_ask_start", 1000};
// A member who came into the room after the user asks him; only when he is still not connected
// this long after he came does this side ask him too (not while the user answers requests
// himself: his answer to the member's request stands).
inline constexpr Interval kNewcomerGrace{"comm.newcomer_grace", 15000};
// Refreshes of the room that news from outside asks for (owner handed, members that the
// connections do not match) start at least this far apart: news that comes sooner is folded
// into the next one, so that a flood of it costs a request now and then, not one for each.
inline constexpr Interval kOutsideRefreshSpacing{"comm.outside_refresh_spacing", 2000};
// Out of a room no connection stands: the state is looked at this often besides whenever the
// status or the kernel's table changes, so that a connection no notice told of ends too.
inline constexpr Interval kOutOfRoomLook{"comm.out_of_room_look", 1000};

// Photos exchanged with the server: a video frame (at least its 6-byte header) followed by its
// 4-byte check value, in one payload.
inline constexpr std::size_t kPhotoCheckSize = 4;
inline constexpr std::size_t kMinPhotoSize = 6;
inline constexpr std::size_t kMaxPhotoSize = 4096 - kPhotoCheckSize;

} // namespace kvo::comm
