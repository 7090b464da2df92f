#pragma once
// The accessories' requests to the directory server, the messages between the library and its
// windows (its notices to the main program's hub are in kvo/acsry_messages.h), the folder and
// file names it uses, and its one interval.
#include "kvo/acsry_messages.h"
#include "kvo/clock.h"

#include <cstddef>
#include <cstdint>

namespace kvo::acsry {

// Requests: code, sub. Replies carry the status in their sub byte.
inline constexpr uint8_t SRV_MESSAGE = 0x0D;
inline constexpr uint8_t SRV_MAIL_SEND = 0x18;
inline constexpr uint8_t SRV_MAIL_BODY = 0x32;
inline constexpr uint8_t SRV_MAIL_LIST = 0x1D;
inline constexpr uint8_t SRV_MAIL_GET = 0x19;
inline constexpr uint8_t SRV_MAIL_DELETE = 0x1E;
inline constexpr uint8_t SUB_REQUEST = 1;
inline constexpr uint8_t SUB_MAIL_BODY = 2;
inline constexpr uint8_t STATUS_DONE = 3;

// Kinds of short messages.
inline constexpr char KIND_ORDINARY = 'A';
inline constexpr char KIND_REJECTION = 'R';
inline constexpr char KIND_FIRST = 'F';
// The notice kind of pushed refusals (kvo/outside_boxes.h).
inline constexpr const char* REFUSAL_NOTICE = "message-refusal";
// The prefix of the keys under which an automatic refusal waits for the open notice box, one
// per sender.
inline constexpr const char* AUTO_REFUSAL_WORK = "message-auto-refusal ";

// Buffers of a pushed message's fields (each keeps a terminating zero).
inline constexpr std::size_t PUSHED_DATE_SIZE = 20;
inline constexpr std::size_t PUSHED_SENDER_SIZE = 64;
inline constexpr std::size_t PUSHED_TEXT_SIZE = 512;

// A first message as the main program takes it: sender id (64 bytes) then the text, both
// zero-terminated.
inline constexpr std::size_t FIRST_MESSAGE_ENTRY_SIZE = 4160;
inline constexpr std::size_t FIRST_MESSAGE_ID_SIZE = 64;

// From the library's own windows to its manager: the same number as the hub's busy notice
// (kvo/acsry_messages.h), on another window.
inline constexpr uint32_t WM_ACSRYMNGR_START_SEND_FILE = 0x82BE;
inline constexpr uint32_t WM_ACSRYMNGR_NEW_MAIL = 0x82BF;
// From the mail box's folder tree to the mail box (lParam: the drop item).
inline constexpr uint32_t WM_MAILBOX_DROP_ON_FOLDER = 0x82BD;

// Child id of the manager window.
inline constexpr int ACSRY_MANAGER_CONTROL_ID = 700001;
// The progress dialog's closing timer.
inline constexpr uintptr_t PROGRESS_CLOSE_TIMER = 1;
inline constexpr Interval kProgressCloseDelay{"acsry.progress_close_delay", 2000};

// Bytes of the path handed to the peer kernel for a send, and of the receive folder.
inline constexpr std::size_t SEND_PATH_SIZE = 512;
inline constexpr std::size_t RECEIVE_FOLDER_SIZE = 1024;
inline constexpr std::size_t RECEIVE_SENDER_SIZE = 128;
inline constexpr std::size_t RECEIVE_NAME_SIZE = 512;

// Mail files.
inline constexpr const char* MAIL_EXTENSION = ".tml";

} // namespace kvo::acsry
