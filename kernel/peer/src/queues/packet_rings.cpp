/*
 * Implements the rings the kernel's threads use to hand records to each other. Most classes wrap
 * SlotRingSet, nine CRingQueues reached by slot, and differ only in record layout: command rings
 * append an occupancy word behind the packet, and heartbeat rings store five words.
 * SharedPacketRing counts each slot's packets from the slot word at byte offset 8. HeartbeatOutbox
 * keeps fixed lanes and pops own pings ahead of echoes taken in turn. CAddressedPacketRing is a
 * deduplicating table rather than a ring.
 */
#include "queues/packet_rings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace kvo::peer {

namespace {

// The node layout of the voice record ring.
struct VoiceRecord {
    // Counts only the bytes of data in use; Pop hands it back to the caller.
    int32_t length;
    uint8_t data[MEDIA_RECORD_MAX];
};

} // namespace

SlotRingSet::SlotRingSet(std::size_t recordSize, RingBounds bounds)
{
    for (auto& ring : rings_)
        ring = std::make_unique<CRingQueue>(recordSize, bounds);
}

// Every SlotRingSet method goes through at, so an out-of-range slot yields null, which the callers
// turn into false or 0.
CRingQueue* SlotRingSet::at(int slot) { return slot >= 0 && slot < SLOT_COUNT ? rings_[slot].get() : nullptr; }

bool SlotRingSet::push(int slot, const void* record)
{
    CRingQueue* ring = at(slot);
    return ring && ring->Push(record);
}

std::size_t SlotRingSet::nodeCount(int slot)
{
    CRingQueue* ring = at(slot);
    return ring ? ring->nodeCount() : 0;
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

SharedPacketRing::SharedPacketRing(RingBounds bounds)
    : ring_(bounds)
    , share_(std::max<std::size_t>(bounds.entries / SLOT_COUNT, 1))
{
}

bool SharedPacketRing::Push(const void* packet)
{
    int32_t slot = -1;
    // memcpy reads bytes 8 to 11 without an unaligned access; a word naming no slot is refused
    // before the lock is taken.
    std::memcpy(&slot, static_cast<const uint8_t*>(packet) + 8, sizeof slot);
    if (slot < 0 || slot >= SLOT_COUNT)
        return false;
    std::lock_guard lock(mutex_);
    std::size_t& held = held_[std::size_t(slot)];
    // The share is checked before the ring, so a slot whose share is full never touches the ring.
    if (held >= share_ || !ring_.Push(packet))
        return false;
    ++held;
    return true;
}

int SharedPacketRing::Pop(void* out)
{
    std::lock_guard lock(mutex_);
    if (!ring_.Pop(out))
        return 0;
    int32_t slot = -1;
    std::memcpy(&slot, static_cast<const uint8_t*>(out) + 8, sizeof slot);
    // The slot is found again from the copied packet, and the check keeps its count from going
    // below zero.
    if (slot >= 0 && slot < SLOT_COUNT && held_[std::size_t(slot)] > 0)
        --held_[std::size_t(slot)];
    return 1;
}

bool HeartbeatOutbox::push(Lane& lane, std::size_t share, const void* record, std::size_t length)
{
    if (length > RECORD_SIZE || lane.count >= share)
        return false;
    // Lanes are circular: with first 8 and count 3 the record goes to (8 + 3) % 10 = 1. Echo lanes
    // have the same ten records of storage but stop at ECHO_SHARE, (64 - 10) / 9 = 6.
    Record& into = lane.records[(lane.first + lane.count) % lane.records.size()];
    // Zeroing first leaves the tail of a shorter record zero.
    into.fill(0);
    std::memcpy(into.data(), record, length);
    ++lane.count;
    return true;
}

void HeartbeatOutbox::pop(Lane& lane, void* out)
{
    // Copies the whole record with no check of its own; both callers pop only a lane whose count
    // is above zero.
    std::memcpy(out, lane.records[lane.first].data(), RECORD_SIZE);
    lane.first = (lane.first + 1) % lane.records.size();
    --lane.count;
}

bool HeartbeatOutbox::PushOwn(const void* record, std::size_t length)
{
    std::lock_guard lock(mutex_);
    return push(own_, OWN_SHARE, record, length);
}

bool HeartbeatOutbox::PushEcho(int slot, const void* record, std::size_t length)
{
    if (slot < 0 || slot >= SLOT_COUNT)
        return false;
    std::lock_guard lock(mutex_);
    return push(echoes_[std::size_t(slot)], ECHO_SHARE, record, length);
}

bool HeartbeatOutbox::OwnRoom()
{
    std::lock_guard lock(mutex_);
    return own_.count < OWN_SHARE;
}

bool HeartbeatOutbox::EchoRoom(int slot)
{
    if (slot < 0 || slot >= SLOT_COUNT)
        return false;
    std::lock_guard lock(mutex_);
    return echoes_[std::size_t(slot)].count < ECHO_SHARE;
}

int HeartbeatOutbox::Pop(void* out)
{
    std::lock_guard lock(mutex_);
    if (own_.count > 0) {
        pop(own_, out);
        return 1;
    }
    for (int i = 0; i < SLOT_COUNT; ++i) {
        // The search starts at nextSlot_ and wraps. Example: nextSlot_ 7, slots 7 and 8 empty,
        // slot 0 waiting: i is 2 and nextSlot_ becomes (7 + 2 + 1) % 9 = 1.
        Lane& lane = echoes_[std::size_t((nextSlot_ + i) % SLOT_COUNT)];
        if (lane.count == 0)
            continue;
        pop(lane, out);
        nextSlot_ = (nextSlot_ + i + 1) % SLOT_COUNT;
        return 1;
    }
    return 0;
}

std::size_t HeartbeatOutbox::waiting()
{
    std::lock_guard lock(mutex_);
    std::size_t n = own_.count;
    for (const Lane& lane : echoes_)
        n += lane.count;
    return n;
}

void CSlotPacketRings::Push(int slot, const void* packet) { rings_.push(slot, packet); }

int CSlotPacketRings::HasData(int slot) { return rings_.hasData(slot); }

int CSlotPacketRings::Pop(int slot, void* out) { return rings_.pop(slot, out); }

bool CSlotCommandRings::Push(int slot, const void* packet, uint32_t occupancy)
{
    // The record is the whole packet followed by the occupancy word, built in a temporary buffer
    // for each push.
    std::vector<uint8_t> record(PACKET_MAX_SIZE + sizeof occupancy);
    std::memcpy(record.data(), packet, PACKET_MAX_SIZE);
    std::memcpy(record.data() + PACKET_MAX_SIZE, &occupancy, sizeof occupancy);
    return rings_.push(slot, record.data());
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

CPacketRing::CPacketRing(RingBounds bounds)
    : ring_(PACKET_MAX_SIZE, bounds)
{
}

bool CPacketRing::Push(const void* packet) { return ring_.Push(packet); }

bool CPacketRing::PushPart(const void* record, std::size_t length) { return ring_.PushPart(record, length); }

int CPacketRing::HasData() { return ring_.HasData(); }

int CPacketRing::Pop(void* out) { return ring_.Pop(out); }

void CHeartbeatRings::Push(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5)
{
    // The unslotted forms all use ring 0, so Push, HasData and Pop meet there.
    PushToSlot(0, w1, w2, w3, w4, w5);
}

void CHeartbeatRings::PushToSlot(int slot, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5)
{
    const uint32_t words[] = {w1, w2, w3, w4, w5};
    static_assert(sizeof words == RECORD_SIZE);
    PushRecord(slot, words);
}

bool CHeartbeatRings::PushRecord(int slot, const void* record) { return rings_.push(slot, record); }

int CHeartbeatRings::HasData() { return rings_.hasData(0); }

int CHeartbeatRings::Pop(void* out) { return rings_.pop(0, out); }

int CHeartbeatRings::HasDataOfSlot(int slot) { return rings_.hasData(slot); }

int CHeartbeatRings::PopOfSlot(int slot, void* out) { return rings_.pop(slot, out); }

bool CAddressedPacketRing::Push(std::string_view address, std::span<const uint8_t> answer, bool member)
{
    if (address.size() > ADDRESS_MAX || answer.empty() || answer.size() > ANSWER_MAX)
        return false;
    std::lock_guard lock(busy_);
    Answer* free = nullptr;
    Answer* newestStranger = nullptr;
    // One pass finds the first free entry, an identical waiting answer, and the unused-by-members
    // entry with the highest order.
    for (Answer& a : answers_) {
        if (!a.used) {
            if (!free)
                free = &a;
            continue;
        }
        // Entries are zeroed and hold at most ADDRESS_MAX characters, so data() reads as a
        // terminated string. A duplicate only raises the member flag, and waiting_ stays as it
        // was.
        if (std::string_view(a.address.data()) == address && a.length == answer.size() &&
            std::equal(answer.begin(), answer.end(), a.packet.begin())) {
            a.member = a.member || member;
            return true;
        }
        if (!a.member && (!newestStranger || a.order > newestStranger->order))
            newestStranger = &a;
    }
    if (!free) {
        // With the table full, only a member's answer evicts, and only a stranger's entry;
        // waiting_ drops because the evicted answer is gone.
        if (!member || !newestStranger)
            return false;
        free = newestStranger;
        --waiting_;
    }
    *free = Answer{};
    free->used = true;
    free->member = member;
    free->length = static_cast<uint8_t>(answer.size());
    // The order is the age that both eviction and Pop compare.
    free->order = nextOrder_++;
    std::copy(address.begin(), address.end(), free->address.begin());
    std::copy(answer.begin(), answer.end(), free->packet.begin());
    ++waiting_;
    return true;
}

int CAddressedPacketRing::HasData()
{
    std::lock_guard lock(busy_);
    return waiting_ > 0 ? 1 : 0;
}

std::size_t CAddressedPacketRing::Pop(std::string& address, std::span<uint8_t> out)
{
    std::lock_guard lock(busy_);
    Answer* next = nullptr;
    for (Answer& a : answers_) {
        if (!a.used)
            continue;
        // Example: with a stranger's answer of order 3 and a member's of order 9 waiting, the
        // member's goes first.
        if (!next || (a.member && !next->member) || (a.member == next->member && a.order < next->order))
            next = &a;
    }
    // An out too small for the chosen answer leaves it waiting.
    if (!next || out.size() < next->length)
        return 0;
    address.assign(next->address.data());
    std::copy_n(next->packet.begin(), next->length, out.begin());
    const std::size_t length = next->length;
    *next = Answer{};
    --waiting_;
    return length;
}

int CAddressedPacketRing::Pop(std::string& address, void* out)
{
    // Pops into a local buffer, then zeroes PACKET_MAX_SIZE bytes of out before copying the answer
    // in.
    std::array<uint8_t, ANSWER_MAX> answer{};
    const std::size_t length = Pop(address, answer);
    if (length == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(out);
    std::fill_n(bytes, PACKET_MAX_SIZE, uint8_t{0});
    std::copy_n(answer.begin(), length, bytes);
    return 1;
}

std::size_t CAddressedPacketRing::waiting()
{
    std::lock_guard lock(busy_);
    return waiting_;
}

CVoiceRecordRing::CVoiceRecordRing()
    : ring_(sizeof(VoiceRecord), VOICE_RECORD_BOUNDS)
{
}

bool CVoiceRecordRing::Push(const void* data, std::size_t length)
{
    if (length == 0 || length > MEDIA_RECORD_MAX)
        return false;
    VoiceRecord record;
    record.length = static_cast<int32_t>(length);
    std::memcpy(record.data, data, length);
    // Only the length word and the bytes in use are passed to the ring.
    return ring_.PushPart(&record, offsetof(VoiceRecord, data) + length);
}

int CVoiceRecordRing::Pop(void* out, int& length)
{
    VoiceRecord record;
    if (!ring_.Pop(&record))
        return 0;
    // The whole data array is copied, so out must hold MEDIA_RECORD_MAX bytes whatever the length.
    std::memcpy(out, record.data, sizeof record.data);
    length = record.length;
    return 1;
}

void CVoiceRecordRing::Clear() { ring_.Clear(); }

} // namespace kvo::peer
