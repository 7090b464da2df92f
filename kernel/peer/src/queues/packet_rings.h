#pragma once
// The rings through which the kernel's threads hand packets and small records to each other.
// Each is a CRingQueue (or nine of them, one per slot): records are copied in and out, pops
// come in push order. Each is bounded in records (a record that finds its ring full is dropped,
// the oldest go on) and gives back what a burst grew beyond a few nodes as it drains.
#include "kvo/ring_queue.h"
#include "wire/peer_protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace kvo::peer {

// Records each ring holds at most, and the free nodes it keeps once a burst has drained.
inline constexpr RingBounds CONTROL_RING_BOUNDS{64, 4};     // per slot, each way
inline constexpr RingBounds RECEIVED_RING_BOUNDS{512, 8};   // heartbeats and media of every slot
inline constexpr RingBounds HEARTBEAT_OUT_BOUNDS{64, 4};   // own pings and every slot's echoes
inline constexpr RingBounds HEARTBEAT_RING_BOUNDS{64, 4};   // per slot
inline constexpr RingBounds VOICE_RECORD_BOUNDS{256, 4};
inline constexpr RingBounds CONNECT_REQUEST_BOUNDS{64, 4};

// Nine rings of one record size, one per slot. A slot outside 0 to 8 does nothing and yields 0.
class SlotRingSet {
public:
    SlotRingSet(std::size_t recordSize, RingBounds bounds);
    bool push(int slot, const void* record);
    int hasData(int slot);
    int pop(int slot, void* out);
    std::size_t nodeCount(int slot);

private:
    CRingQueue* at(int slot);
    std::array<std::unique_ptr<CRingQueue>, SLOT_COUNT> rings_;
};

// Control commands for the peer in a slot, a ring per slot, each command with the occupancy
// (PeerSlot::occupancy) of the slot it was queued for. A slot outside 0 to 8 does nothing and
// yields 0.
class CSlotCommandRings {
public:
    // False when the slot's ring is full (or the slot is none): the command is dropped.
    bool Push(int slot, const void* packet, uint32_t occupancy);
    int HasData(int slot);
    // Copies one packet (PACKET_MAX_SIZE bytes) into out and gives its occupancy; 0 leaves both
    // untouched.
    int Pop(int slot, void* out, uint32_t* occupancy = nullptr);
    std::size_t nodeCount(int slot) { return rings_.nodeCount(slot); }

private:
    SlotRingSet rings_{PACKET_MAX_SIZE + sizeof(uint32_t), CONTROL_RING_BOUNDS};
};

// One 8192-byte packet per node, a ring per slot. A slot outside 0 to 8 does nothing and
// yields 0.
class CSlotPacketRings {
public:
    void Push(int slot, const void* packet);
    int HasData(int slot);
    // Copies one packet (PACKET_MAX_SIZE bytes) into out; 0 leaves out untouched.
    int Pop(int slot, void* out);

private:
    SlotRingSet rings_{PACKET_MAX_SIZE, CONTROL_RING_BOUNDS};
};

// One ring of 8192-byte packets.
class CPacketRing {
public:
    explicit CPacketRing(RingBounds bounds = RECEIVED_RING_BOUNDS);
    // False when the ring is full: the packet is dropped.
    bool Push(const void* packet);
    // Stores the first length bytes (at most PACKET_MAX_SIZE) with the rest of the packet
    // zeroed; a longer record is not stored (false).
    bool PushPart(const void* record, std::size_t length);
    int HasData();
    // Copies one packet (PACKET_MAX_SIZE bytes) into out; 0 leaves out untouched.
    int Pop(void* out);
    std::size_t nodeCount() { return ring_.nodeCount(); }

private:
    CRingQueue ring_;
};

// The received heartbeats and media of every slot, in arrival order, each slot (the packet's slot
// word, already set by the dispatch) holding at most its share of the ring: one member's burst
// fills his share and drops his own packets, never another member's.
class SharedPacketRing {
public:
    explicit SharedPacketRing(RingBounds bounds = RECEIVED_RING_BOUNDS);
    // False when the packet's slot word names no slot, or that slot's share or the ring is full:
    // the packet is dropped.
    bool Push(const void* packet);
    // Copies one packet (PACKET_MAX_SIZE bytes) into out; 0 leaves out untouched.
    int Pop(void* out);
    std::size_t share() const { return share_; }

private:
    std::mutex mutex_;
    CPacketRing ring_;
    std::size_t share_;
    std::array<std::size_t, SLOT_COUNT> held_{};
};

// The heartbeats the main sender sends, one per pass: the user's own pings (the periodic ones
// and those that ask one connection whether it stands) and each slot's echoes, each with a share
// of HEARTBEAT_OUT_BOUNDS of its own. Own pings go first, then the slots' echoes in turn, so a
// member who pings without end delays neither the user's pings nor another member's echoes, and
// what his flood cannot place waits in his own echo ring or is dropped there.
class HeartbeatOutbox {
public:
    // A heartbeat packet and the word behind it that names a ping's one target slot (+1; 0 for
    // every connected slot).
    static constexpr std::size_t RECORD_SIZE = PACKET_HEAD_SIZE + 8 + 4;
    static constexpr std::size_t OWN_SHARE = 10;
    static constexpr std::size_t ECHO_SHARE = (HEARTBEAT_OUT_BOUNDS.entries - OWN_SHARE) / SLOT_COUNT;

    // Stores the first length bytes (at most RECORD_SIZE, the rest zeroed); false when the share
    // is full (or the record too long, or the slot none).
    bool PushOwn(const void* record, std::size_t length);
    bool PushEcho(int slot, const void* record, std::size_t length);
    bool OwnRoom();
    bool EchoRoom(int slot);
    // Copies one record into out (RECORD_SIZE bytes): own pings first, then the slots' echoes
    // in turn. 0 leaves out untouched.
    int Pop(void* out);
    std::size_t waiting();

private:
    using Record = std::array<uint8_t, RECORD_SIZE>;
    struct Lane {
        std::array<Record, OWN_SHARE> records{};
        std::size_t first = 0;
        std::size_t count = 0;
    };
    static bool push(Lane& lane, std::size_t share, const void* record, std::size_t length);
    static void pop(Lane& lane, void* out);

    std::mutex mutex_;
    Lane own_;
    std::array<Lane, SLOT_COUNT> echoes_{};
    int nextSlot_ = 0;
};

// Heartbeat records of five 32-bit words, a ring per slot. The unslotted operations use
// ring 0. A slot outside 0 to 8 does nothing and yields 0.
class CHeartbeatRings {
public:
    static constexpr std::size_t RECORD_SIZE = 20;

    void Push(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
    void PushToSlot(int slot, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
    // Stores a RECORD_SIZE-byte record in the slot's ring; false when it is full.
    bool PushRecord(int slot, const void* record);
    int HasData();
    int Pop(void* out);
    int HasDataOfSlot(int slot);
    // Copies one record (RECORD_SIZE bytes) into out; 0 leaves out untouched.
    int PopOfSlot(int slot, void* out);

private:
    SlotRingSet rings_{RECORD_SIZE, HEARTBEAT_RING_BOUNDS};
};

// The answers (bare commands) owed to requesters that have no slot, each with the IPv4 address
// (dotted text) it goes to. A table rather than a queue: at most one answer waits per address
// and kind (an answer already waiting is not queued again, since a requester takes one answer as
// well as two), each record sized to its answer, ANSWER_LIMIT of them in all. Answers to an
// address that a slot holds (a member's) go out first and, when the table is full, push out the
// newest stranger's; a stranger's answer that finds the table full is dropped, and its requester,
// having heard nothing, asks again.
class CAddressedPacketRing {
public:
    // Room for "255.255.255.255".
    static constexpr std::size_t ADDRESS_MAX = 15;
    // A bare command: packet head and command code.
    static constexpr std::size_t ANSWER_MAX = PACKET_HEAD_SIZE + 4;
    static constexpr std::size_t ANSWER_LIMIT = 64;

    // Not stored (false): an address longer than ADDRESS_MAX (no IPv4 text), an answer longer
    // than ANSWER_MAX, or a stranger's answer that finds the table full. The same answer to the
    // same address while one waits is stored once (true).
    bool Push(std::string_view address, std::span<const uint8_t> answer, bool member);
    int HasData();
    // Gives the address and copies the answer into out (at least ANSWER_MAX bytes): members'
    // answers first, each group oldest first. Returns the answer's length; 0 leaves both
    // untouched.
    std::size_t Pop(std::string& address, std::span<uint8_t> out);
    // The same into a whole packet buffer (PACKET_MAX_SIZE bytes, zero past the answer);
    // returns 1, or 0 leaving both untouched.
    int Pop(std::string& address, void* out);
    std::size_t waiting();

private:
    struct Answer {
        bool used = false;
        bool member = false;
        uint8_t length = 0;
        uint64_t order = 0;
        std::array<char, ADDRESS_MAX + 1> address{};
        std::array<uint8_t, ANSWER_MAX> packet{};
    };
    std::mutex busy_;
    std::array<Answer, ANSWER_LIMIT> answers_{};
    std::size_t waiting_ = 0;
    uint64_t nextOrder_ = 0;
};

// Copies of the voice records handed to the kernel while recording is on.
class CVoiceRecordRing {
public:
    CVoiceRecordRing();
    // Stores length bytes; a record of no bytes or of more than MEDIA_RECORD_MAX is not
    // stored (false).
    bool Push(const void* data, std::size_t length);
    // Copies one record into out, MEDIA_RECORD_MAX bytes zero-filled past its length, and
    // gives its length; 0 leaves both untouched.
    int Pop(void* out, int& length);
    void Clear();

private:
    CRingQueue ring_;
};

} // namespace kvo::peer
