#include "queues/packet_rings.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace kvo::peer {

namespace {

// The node layouts of the rings that keep more than one field per record.
struct AddressedPacket {
    char address[CAddressedPacketRing::ADDRESS_MAX + 1];
    uint8_t packet[PACKET_MAX_SIZE];
};

struct VoiceRecord {
    int32_t length;
    uint8_t data[MEDIA_RECORD_MAX];
};

} // namespace

SlotRingSet::SlotRingSet(std::size_t recordSize)
{
    for (auto& ring : rings_)
        ring = std::make_unique<CRingQueue>(recordSize);
}

CRingQueue* SlotRingSet::at(int slot) { return slot >= 0 && slot < SLOT_COUNT ? rings_[slot].get() : nullptr; }

void SlotRingSet::push(int slot, const void* record)
{
    if (CRingQueue* ring = at(slot))
        ring->Push(record);
}

int SlotRingSet::hasData(int slot)
{
    CRingQueue* ring = at(slot);
    return ring ? ring->HasData() : 0;
}

int SlotRingSet::pop(int slot, void* out)
{
    CRingQueue* ring = at(slot);
    return ring ? ring->Pop(out) : 0;
}

void CSlotPacketRings::Push(int slot, const void* packet) { rings_.push(slot, packet); }

int CSlotPacketRings::HasData(int slot) { return rings_.hasData(slot); }

int CSlotPacketRings::Pop(int slot, void* out) { return rings_.pop(slot, out); }

void CSlotCommandRings::Push(int slot, const void* packet, uint32_t occupancy)
{
    std::vector<uint8_t> record(PACKET_MAX_SIZE + sizeof occupancy);
    std::memcpy(record.data(), packet, PACKET_MAX_SIZE);
    std::memcpy(record.data() + PACKET_MAX_SIZE, &occupancy, sizeof occupancy);
    rings_.push(slot, record.data());
}

int CSlotCommandRings::HasData(int slot) { return rings_.hasData(slot); }

int CSlotCommandRings::Pop(int slot, void* out, uint32_t* occupancy)
{
    std::vector<uint8_t> record(PACKET_MAX_SIZE + sizeof(uint32_t));
    if (!rings_.pop(slot, record.data()))
        return 0;
    std::memcpy(out, record.data(), PACKET_MAX_SIZE);
    if (occupancy)
        std::memcpy(occupancy, record.data() + PACKET_MAX_SIZE, sizeof *occupancy);
    return 1;
}

CPacketRing::CPacketRing()
    : ring_(PACKET_MAX_SIZE)
{
}

void CPacketRing::Push(const void* packet) { ring_.Push(packet); }

bool CPacketRing::PushPart(const void* record, std::size_t length) { return ring_.PushPart(record, length); }

int CPacketRing::HasData() { return ring_.HasData(); }

int CPacketRing::Pop(void* out) { return ring_.Pop(out); }

void CHeartbeatRings::Push(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5)
{
    PushToSlot(0, w1, w2, w3, w4, w5);
}

void CHeartbeatRings::PushToSlot(int slot, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5)
{
    const uint32_t words[] = {w1, w2, w3, w4, w5};
    static_assert(sizeof words == RECORD_SIZE);
    PushRecord(slot, words);
}

void CHeartbeatRings::PushRecord(int slot, const void* record) { rings_.push(slot, record); }

int CHeartbeatRings::HasData() { return rings_.hasData(0); }

int CHeartbeatRings::Pop(void* out) { return rings_.pop(0, out); }

int CHeartbeatRings::HasDataOfSlot(int slot) { return rings_.hasData(slot); }

int CHeartbeatRings::PopOfSlot(int slot, void* out) { return rings_.pop(slot, out); }

CAddressedPacketRing::CAddressedPacketRing()
    : ring_(sizeof(AddressedPacket))
{
}

bool CAddressedPacketRing::Push(std::string_view address, const void* packet)
{
    if (address.size() > ADDRESS_MAX)
        return false;
    AddressedPacket record{};
    std::memcpy(record.address, address.data(), address.size());
    std::memcpy(record.packet, packet, sizeof record.packet);
    return ring_.Push(&record);
}

int CAddressedPacketRing::HasData() { return ring_.HasData(); }

int CAddressedPacketRing::Pop(std::string& address, void* out)
{
    AddressedPacket record;
    if (!ring_.Pop(&record))
        return 0;
    address.assign(record.address, strnlen(record.address, sizeof record.address));
    std::memcpy(out, record.packet, sizeof record.packet);
    return 1;
}

CVoiceRecordRing::CVoiceRecordRing()
    : ring_(sizeof(VoiceRecord))
{
}

bool CVoiceRecordRing::Push(const void* data, std::size_t length)
{
    if (length == 0 || length > MEDIA_RECORD_MAX)
        return false;
    VoiceRecord record;
    record.length = static_cast<int32_t>(length);
    std::memcpy(record.data, data, length);
    return ring_.PushPart(&record, offsetof(VoiceRecord, data) + length);
}

int CVoiceRecordRing::Pop(void* out, int& length)
{
    VoiceRecord record;
    if (!ring_.Pop(&record))
        return 0;
    std::memcpy(out, record.data, sizeof record.data);
    length = record.length;
    return 1;
}

void CVoiceRecordRing::Clear() { ring_.Clear(); }

} // namespace kvo::peer
