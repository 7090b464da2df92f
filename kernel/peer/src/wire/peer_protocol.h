#pragma once
// The peer wire protocol: ports, packet types, control command codes, limits, and the messages
// that the kernel posts to its own slot windows. Every integer on the wire is little-endian.
#include <cstddef>
#include <cstdint>

namespace kvo::peer {

// Ports, all IPv4. UDP 10010/10011 for slots not in TCP mode; TCP 10010/10011 for slots in TCP
// mode; 10012 and 10013 carry the application-sharing and board channels.
inline constexpr uint16_t PORT_DATA = 10010;
inline constexpr uint16_t PORT_VOICE = 10011;
inline constexpr uint16_t PORT_SHARING = 10012;
inline constexpr uint16_t PORT_BOARD = 10013;

// KernelPacket: type, payload length and slot word, then the payload.
inline constexpr std::size_t PACKET_HEAD_SIZE = 12;
inline constexpr std::size_t PACKET_MAX_SIZE = 8192;
inline constexpr std::size_t PACKET_MAX_PAYLOAD = PACKET_MAX_SIZE - PACKET_HEAD_SIZE; // 8180
// The smallest packet a TCP stream may carry: a bare control command.
inline constexpr std::size_t PACKET_MIN_PAYLOAD = 4;

enum PacketType : int32_t {
    PACKET_CONTROL = 1,
    PACKET_HEARTBEAT = 2,
    PACKET_VOICE = 3,
    PACKET_VIDEO = 4,
    PACKET_TEXT = 5,
    PACKET_BOARD = 6,
    PACKET_FILE_DATA = 7,
    PACKET_CAMERA_HEAD = 8,
    PACKET_MIDI = 9,
    PACKET_NONE = 10, // never sent; dropped on receipt
    PACKET_WESCORT = 11,
};

constexpr bool isMediaType(int32_t type)
{
    return (type >= PACKET_VOICE && type <= PACKET_MIDI) || type == PACKET_WESCORT;
}

// Heartbeat payload: code, then the tick of the ping (an echo returns it unchanged).
inline constexpr int32_t HEARTBEAT_PING = '=';
inline constexpr int32_t HEARTBEAT_ECHO = '>';
inline constexpr std::size_t HEARTBEAT_PAYLOAD = 8;

// Control command codes.
enum ControlCode : int32_t {
    CTRL_CONNECT_BACK = 1,   // identity, to a peer (connect mode 4)
    CTRL_RELAY_JOIN = 1,     // argument: relay number, to the relay (connect mode 5)
    CTRL_CONNECT_REQUEST = 2,
    CTRL_ACCEPT = 4,
    CTRL_CONFIRM = 5,
    CTRL_NO_FREE_LINE = 6,
    CTRL_REJECTED = 7,
    CTRL_REFUSED = 8,
    CTRL_VOICE_LINK = 9,
    CTRL_ALREADY_CONNECTED = 10,
    CTRL_AS_CHANNEL_OPEN = 11,    // first packet of the application-sharing channel only
    CTRL_BOARD_CHANNEL_OPEN = 12, // first packet of the board channel only
    CTRL_DISCONNECT = 51,
    CTRL_DATA_TRANS_STATUS = 71,
    CTRL_FILE_OFFER = 81,
    CTRL_FILE_ACCEPT = 83,
    CTRL_FILE_REJECT = 84,
    CTRL_FILE_ACCEPT_ACK = 85,
    CTRL_FILE_BLOCK_OK = 102,
    CTRL_FILE_BLOCK_BAD = 103,
    CTRL_FILE_BLOCK_OK_ACK = 104,
    CTRL_FILE_BLOCK_BAD_ACK = 105,
    CTRL_FILE_SEND_CANCEL = 121,
    CTRL_FILE_SEND_CANCEL_ACK = 122,
    CTRL_FILE_RECV_CANCEL = 131,
    CTRL_FILE_RECV_CANCEL_ACK = 132,
    CTRL_FILE_DONE = 141,
    CTRL_FILE_DONE_ACK = 142,
    CTRL_AS_COMMAND = 143,
    CTRL_COMM_COMMAND = 144,
    CTRL_REVERSE_REQUEST = 161,
    CTRL_CONNECTION_REFUSED = 181,
    CTRL_RELAY_DATA_READY = 182,
    CTRL_RELAY_VOICE_JOIN = 5001,
    CTRL_RELAY_VOICE_READY = 5182,
    CTRL_RELAY_READY = 6182,
};

// Payload layouts of control commands.
inline constexpr std::size_t CONTROL_ALIAS_FIELD = 129;   // alias text, zero byte, zero fill
inline constexpr std::size_t CONTROL_ALIAS_MAX = 128;     // characters the field holds
inline constexpr std::size_t CONTROL_IDENTITY_MIN = 4 + CONTROL_ALIAS_FIELD; // 133: self string follows
inline constexpr std::size_t CONTROL_FLAG_COUNT = 20;
inline constexpr std::size_t CONTROL_FILE_OFFER_MIN = 12;
inline constexpr char SELF_MARKER[] = "**";

// Media segments (the head behind the packet head) and messages.
inline constexpr std::size_t SEGMENT_HEAD_SIZE = 28;            // packet head + index, count, sequence, private
inline constexpr std::size_t SEGMENT_EXTRA_HEAD = 16;           // the length field counts these
inline constexpr std::size_t SEGMENT_DATA_MAX = PACKET_MAX_SIZE - SEGMENT_HEAD_SIZE; // 8164
inline constexpr std::size_t CRC_SIZE = 4;
inline constexpr std::size_t MEDIA_RECORD_MAX = 4096;
inline constexpr std::size_t VIDEO_RECORD_MAX = 8192;
inline constexpr std::size_t MEDIA_MESSAGE_MAX = MEDIA_RECORD_MAX + CRC_SIZE; // 4100
inline constexpr std::size_t VIDEO_MESSAGE_MAX = VIDEO_RECORD_MAX + CRC_SIZE; // 8196

// Slots and their states.
inline constexpr int SLOT_COUNT = 9;
enum SlotState : int32_t {
    SLOT_FREE = 0,
    SLOT_CONNECT_BACK = 1,
    SLOT_REQUESTING = 2,
    SLOT_REQUESTED = 3,
    SLOT_CONNECTED = 4,
};

// Flags of a slot that the kernel reads itself (own flag / peer flag of each media pair).
enum PeerFlag : int {
    FLAG_VOICE_SEND = 0,
    FLAG_VOICE_RECEIVE = 1,
    FLAG_VIDEO_SEND = 2,
    FLAG_VIDEO_RECEIVE = 3,
    FLAG_TEXT_SEND = 4,
    FLAG_TEXT_RECEIVE = 5,
    FLAG_BOARD_SEND = 6,
    FLAG_BOARD_RECEIVE = 7,
    FLAG_FILE_SEND = 8,
    FLAG_FILE_RECEIVE = 9,
    FLAG_VOICE_HOLD = 10,
    FLAG_VOICE_HOLD_RELEASE = 11,
    FLAG_TALK_TO = 14,
    FLAG_WHISPER = 15,
    FLAG_MESSAGE_REJECT = 16,
    FLAG_AWAY = 17,
    FLAG_BLOCKED = 18,
};

// Messages to the kernel's own per-slot connection windows.
inline constexpr uint32_t WM_PEERCONN_CONTROL_COMMAND = 32969;
inline constexpr uint32_t WM_PEERCONN_HEARTBEAT = 32970;
inline constexpr uint32_t WM_PEERCONN_DISCONNECT = 32999;
inline constexpr uint32_t WM_PEERCONN_ALL_RESET = 33019;
inline constexpr uint32_t WM_PEERCONN_SHOW_STATUS = 33039;
inline constexpr uint32_t WM_PEERCONN_HIDE_STATUS = 33040;
inline constexpr uint32_t WM_PEERCONN_AUDIO_STATS = 33059;
inline constexpr uint32_t WM_PEERCONN_VIDEO_STATS = 33060;
inline constexpr uint32_t WM_PEERCONN_TEXT_STATS = 33061;
inline constexpr uint32_t WM_PEERCONN_BOARD_STATS = 33062;
inline constexpr uint32_t WM_PEERCONN_RECEIVE_GIVE_UP = 33099;
inline constexpr uint32_t WM_PEERCONN_FILE_DATA = 33101;

// Pending limits of the receive queues.
inline constexpr int PENDING_LIMIT_DEFAULT = 45;
inline constexpr int PENDING_LIMIT_VIDEO = 27;
inline constexpr int PENDING_LIMIT_BOARD = 27;
inline constexpr int PENDING_LIMIT_SMALL = 18; // text, file data, camera head, MIDI, web escort
// Completed voice messages of one slot that may wait before further voice is dropped.
inline constexpr int VOICE_PENDING_CAP = 5;

} // namespace kvo::peer
