#pragma once
// The directory server protocol as the server kernel sees it: the frames it answers or routes
// by code and sub, the messages it posts (numeric ids as the system uses them, all with
// wParam 0 and lParam 0 unless said otherwise), and its intervals. The meaning of requests and
// pushes belongs to the community and accessories libraries.
#include "kvo/clock.h"

#include <cstddef>
#include <cstdint>

namespace kvo::server {

// The usual port of a directory server; a server list entry may name another ("host:port").
inline constexpr uint16_t SERVER_PORT = 4000;

// Size of the caller's buffer for the local address of the connection (dotted text).
inline constexpr std::size_t LOCAL_ADDRESS_SIZE = 64;

// Child id of the kernel's hidden window.
inline constexpr int SKERNEL_WINDOW_ID = 100001;

struct FrameKind {
    uint8_t code;
    uint8_t sub;
};

// The server's keep-alive and the client's answer (4 bytes on the wire: 03 02 00 00).
inline constexpr FrameKind SRV_KEEPALIVE{0x03, 1};
inline constexpr FrameKind SRV_KEEPALIVE_ANSWER{0x03, 2};

// A sub byte of 5 announces the end of the connection: duplicate login with code 0x0B,
// the server closing with any other code.
inline constexpr uint8_t SUB_CONNECTION_END = 5;
inline constexpr uint8_t CODE_DUPLICATE_LOGIN = 0x0B;
// Code 0x6E carries only pushes; a sub other than 1 or 2 is dropped.
inline constexpr uint8_t CODE_ROOM_NOTICE = 0x6E;

inline constexpr FrameKind PUSH_OWNER_HANDED{0x44, 6};
inline constexpr FrameKind PUSH_FORCED_OUT{0x3E, 6};
inline constexpr FrameKind PUSH_CONNECT_BACK{0x51, 10};
inline constexpr FrameKind PUSH_RELAY_CONNECT{0x51, 13};
inline constexpr FrameKind PUSH_ROOM_USERS{0x5A, 3};
inline constexpr FrameKind PUSH_FRIEND_LOGIN{0x68, 6};
inline constexpr FrameKind PUSH_FRIEND_LOGOUT{0x69, 6};
inline constexpr FrameKind PUSH_INVITATION{0x53, 6};
inline constexpr FrameKind PUSH_ACSRY_IGNORED_20{0x20, 1};
inline constexpr FrameKind PUSH_ACSRY_IGNORED_32{0x32, 1};
inline constexpr FrameKind PUSH_MAIL_BODY{0x32, 2};
inline constexpr FrameKind PUSH_MESSAGE{0x0D, 6};
inline constexpr FrameKind PUSH_ROOM_CHANGED{0x6E, 1};
inline constexpr FrameKind PUSH_ROOM_HIDDEN{0x6E, 2};

// To the kernel's own window. WM_SKERNEL_DISCONNECT carries in lParam the serial of the
// connection it closes, so a notice about a connection that is gone never closes its successor.
inline constexpr uint32_t WM_SKERNEL_KEEPALIVE = 0x8065;  // 32869
inline constexpr uint32_t WM_SKERNEL_DISCONNECT = 0x8066; // 32870

// To the community manager window.
inline constexpr uint32_t WM_COMMMNGR_DUPLICATE_LOGIN = 0x8BB9;      // 35769
inline constexpr uint32_t WM_COMMMNGR_SERVER_LOST = 0x8BBA;          // 35770
inline constexpr uint32_t WM_COMMMNGR_OWNERSHIP_RECEIVED = 0x8BBB;   // 35771
inline constexpr uint32_t WM_COMMMNGR_FORCED_OUT = 0x8BBC;           // 35772
inline constexpr uint32_t WM_COMMMNGR_CONNECT_BACK_REQUEST = 0x8BBD; // 35773
inline constexpr uint32_t WM_COMMMNGR_RELAY_CONNECT = 0x8BBE;        // 35774
inline constexpr uint32_t WM_COMMMNGR_ROOM_USERS = 0x8BBF;           // 35775
inline constexpr uint32_t WM_COMMMNGR_ROOM_CHANGED = 0x8BC0;         // 35776
inline constexpr uint32_t WM_COMMMNGR_ROOM_HIDDEN = 0x8BC1;          // 35777
inline constexpr uint32_t WM_COMMMNGR_FRIEND_LOGIN = 0x8BC2;         // 35778
inline constexpr uint32_t WM_COMMMNGR_FRIEND_LOGOUT = 0x8BC3;        // 35779
inline constexpr uint32_t WM_COMMMNGR_INVITATION = 0x8BC4;           // 35780

// To the accessories manager window.
inline constexpr uint32_t WM_ACSRYMNGR_SERVER_SEGMENT = 0x8C1D;    // 35869
inline constexpr uint32_t WM_ACSRYMNGR_MAIL_SEGMENT = 0x8C1E;      // 35870
inline constexpr uint32_t WM_ACSRYMNGR_MAIL_BODY = 0x8C1F;         // 35871
inline constexpr uint32_t WM_ACSRYMNGR_MESSAGE_ARRIVED = 0x8C20;   // 35872
inline constexpr uint32_t WM_ACSRYMNGR_SHOW_MAILBOX = 0x8C21;      // 35873
inline constexpr uint32_t WM_ACSRYMNGR_SERVER_LOGGED_IN = 0x8C22;  // 35874

// Frames a push queue holds for a manager that has not taken them. Far above any real backlog
// (the members of every room and every friend at once). A full queue stops the reading of the
// connection while no request waits for its reply, so a server that out-runs a working user
// interface is slowed to its pace; one that the user interface takes nothing from for
// kServerPushWait is flooding the client, and the connection is given up as lost rather than
// letting the queue take the client's memory.
inline constexpr std::size_t PUSH_QUEUE_LIMIT = 1024;
// Free frame nodes a push queue keeps once a burst has been taken; the rest go back.
inline constexpr std::size_t PUSH_QUEUE_KEPT = 16;
// While a request waits for its reply the connection is read on, whatever the queues hold, so
// that the reply never waits behind pushes that only the waiting thread could take. The pushes
// read meanwhile are parked behind the full queues, up to this many bytes of frames in all
// (above what a server can hold in flight on a connection); a server that sends more before
// the reply is flooding the client, and the connection is given up as lost.
inline constexpr std::size_t PUSH_PARK_BYTES = 16 * 1024 * 1024;

// Ten minutes without a byte from the server count as a lost connection.
inline constexpr Interval kServerSilenceWatchdog{"server.silence_watchdog", 600000};
// How long a request waits for its reply.
inline constexpr Interval kServerExchangeWait{"server.exchange_wait", 3000};
// How long the connection's reading waits for room in a full push queue.
inline constexpr Interval kServerPushWait{"server.push_wait", 5000};
// Bounds on the blocking connect and on each send (its waits for buffer space and for another
// sender together), so a dead route or a server that stopped reading cannot hold the
// user-interface thread for long.
inline constexpr Interval kServerConnectTimeout{"server.connect_timeout", 20000};
inline constexpr Interval kServerSendTimeout{"server.send_timeout", 3000};

} // namespace kvo::server
