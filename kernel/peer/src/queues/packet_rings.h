#pragma once
// The rings through which the kernel's threads hand packets and small records to each other.
// Each is a CRingQueue (or nine of them, one per slot): records are copied in and out, pops
// come in push order, and a ring keeps the nodes it grew to.
#include "kvo/ring_queue.h"
#include "wire/peer_protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kvo::peer {

// Nine rings of one record size, one per slot. A slot outside 0 to 8 does nothing and yields 0.
class SlotRingSet {
public:
    explicit SlotRingSet(std::size_t recordSize);
    void push(int slot, const void* record);
    int hasData(int slot);
    int pop(int slot, void* out);

private:
    CRingQueue* at(int slot);
    std::array<std::unique_ptr<CRingQueue>, SLOT_COUNT> rings_;
};

// Control commands for the peer in a slot, a ring per slot, each command with the occupancy
// (PeerSlot::occupancy) of the slot it was queued for. A slot outside 0 to 8 does nothing and
// yields 0.
class CSlotCommandRings {
public:
    void Push(int slot, const void* packet, uint32_t occupancy);
    int HasData(int slot);
    // Copies one packet (PACKET_MAX_SIZE bytes) into out and gives its occupancy; 0 leaves both
    // untouched.
    int Pop(int slot, void* out, uint32_t* occupancy = nullptr);

private:
    SlotRingSet rings_{PACKET_MAX_SIZE + sizeof(uint32_t)};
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
    SlotRingSet rings_{PACKET_MAX_SIZE};
};

// One ring of 8192-byte packets.
class CPacketRing {
public:
    CPacketRing();
    void Push(const void* packet);
    // Stores the first length bytes (at most PACKET_MAX_SIZE) with the rest of the packet
    // zeroed; a longer record is not stored (false).
    bool PushPart(const void* record, std::size_t length);
    int HasData();
    // Copies one packet (PACKET_MAX_SIZE bytes) into out; 0 leaves out untouched.
    int Pop(void* out);

private:
    CRingQueue ring_;
};

// Heartbeat records of five 32-bit words, a ring per slot. The unslotted operations use
// ring 0. A slot outside 0 to 8 does nothing and yields 0.
class CHeartbeatRings {
public:
    static constexpr std::size_t RECORD_SIZE = 20;

    void Push(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
    void PushToSlot(int slot, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5);
    // Stores a RECORD_SIZE-byte record in the slot's ring.
    void PushRecord(int slot, const void* record);
    int HasData();
    int Pop(void* out);
    int HasDataOfSlot(int slot);
    // Copies one record (RECORD_SIZE bytes) into out; 0 leaves out untouched.
    int PopOfSlot(int slot, void* out);

private:
    SlotRingSet rings_{RECORD_SIZE};
};

// 8192-byte packets for requesters that have no slot, each with the IPv4 address (dotted
// text) it goes to.
class CAddressedPacketRing {
public:
    // Room for "255.255.255.255".
    static constexpr std::size_t ADDRESS_MAX = 15;

    CAddressedPacketRing();
    // An address longer than ADDRESS_MAX is no IPv4 text: the packet is not stored (false).
    bool Push(std::string_view address, const void* packet);
    int HasData();
    // Gives the address and copies the packet (PACKET_MAX_SIZE bytes) into out; 0 leaves
    // both untouched.
    int Pop(std::string& address, void* out);

private:
    CRingQueue ring_;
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
