#pragma once
// The camera head's constants in one place: the frames to and from the head, the record
// commands, the manager window's messages and timers and the peer messages. The notices the
// library posts to the main program are in kvo/head_messages.h.
#include "kvo/camera_head_range.h"
#include "kvo/clock.h"
#include "kvo/head_messages.h"

#include <cstdint>

namespace kvo::head {

// Head frame codes (to the head) and reply codes (from it).
enum : uint8_t {
    HEAD_PROBE = 0x10,
    HEAD_ASK_IDENTITY = 0x20,
    HEAD_ASK_CENTRE = 0x21,
    HEAD_ASK_POSITION = 0x22,
    HEAD_MOVE = 0x30,
    HEAD_SET_MODE = 0x50,
    REPLY_PROBE = 0x80,
    REPLY_IDENTITY = 0x90,
    REPLY_CENTRE = 0x91,
    REPLY_POSITION = 0x92,
};

// Record commands.
enum : int32_t {
    CMD_PAN_DOWN = 0,
    CMD_PAN_UP = 1,
    CMD_TILT_DOWN = 2,
    CMD_TILT_UP = 3,
    CMD_CENTRE = 4,
    CMD_MODE = 5,
    CMD_PAN_MIN = 6,
    CMD_PAN_MAX = 7,
    CMD_TILT_MIN = 8,
    CMD_TILT_MAX = 9,
    CMD_PATH = 10,
    CMD_TARGET = 11,
    CMD_PRESET = 12,
    CMD_SWEEP = 13,
    CMD_STOP = 14,
};

constexpr int kIdentityBytes = 17;
constexpr int kPanReach = kHeadPanReach;
constexpr int kTiltReach = kHeadTiltReach;
constexpr int kCentreMin = kHeadCentreMin, kCentreMax = kHeadCentreMax, kCentreFallback = kHeadCentreFallback;
constexpr int kLinkBaud = 19200;

// Messages.
constexpr uint32_t WM_RMTCONMNGR_HEAD_FRAME = 0x8385;
constexpr uint32_t WM_RMTCONMNGR_DATA_ARRIVED = 0x8A29;
constexpr uint32_t WM_HEADWND_POSITION_CHANGED = 0x91FA;
constexpr uint32_t WM_RMTCONREQ_CONNECT_RESULT = 0x91FC;
constexpr uint32_t WM_LOCRMTCON_CONTROLLER_CHANGED = 0x91FD;

// Manager window timers.
enum : uintptr_t {
    TIMER_HEAD_CHECK = 1,
    TIMER_MOVE = 2,
    TIMER_PAN_SWEEP = 4,
    TIMER_TILT_SWEEP = 5,
    TIMER_CONNECT_WAIT = 6,
    TIMER_MODE_CYCLE = 7,
    // One per slot: a wrong password is answered after a pause, so that guessing is slow.
    TIMER_WRONG_PASSWORD_BASE = 20,
};

inline constexpr Interval kHeadCheckDelay{"head.check_delay", 2000};
inline constexpr Interval kModeCycle{"head.mode_cycle", 10000};
inline constexpr Interval kConnectWaitTick{"head.connect_wait_tick", 200};
inline constexpr Interval kFramePause{"head.frame_pause", 50};
inline constexpr Interval kWrongPasswordDelay{"head.wrong_password_delay", 1000};
constexpr int kConnectWaitTicks = 25;

// Peer messages.
constexpr uint8_t PEER_RECORD = 'P', PEER_POSITION = 'Q', PEER_STARTED = 'R', PEER_STOPPED = 'S', PEER_TAKE = 'T',
                  PEER_ACCEPTED = 'U', PEER_WRONG_PASSWORD = 'V', PEER_NOT_ALLOWED = 'W', PEER_ENDED = 'X',
                  PEER_ALREADY = 'Y';
constexpr int kPasswordField = 11; // up to 10 characters and a zero byte

// Connect results.
enum : int {
    CONNECT_NO_RESPONSE = 0,
    CONNECT_OK = 1,
    CONNECT_BAD_PASSWORD = 2,
    CONNECT_NOT_ALLOWED = 3,
    CONNECT_TAKEN_OVER = 4,
    CONNECT_ALREADY = 5,
    CONNECT_CANCELLED = 6,
};

} // namespace kvo::head
