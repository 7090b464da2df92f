#include "queues/packet_rings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace kvo::peer;

namespace {

using Packet = std::vector<uint8_t>;

Packet packet(uint8_t fill)
{
    Packet p(PACKET_MAX_SIZE, fill);
    p[0] = fill; // distinct head and tail so a partial copy shows
    p[PACKET_MAX_SIZE - 1] = static_cast<uint8_t>(~fill);
    return p;
}

bool allBytes(const uint8_t* from, const uint8_t* to, uint8_t value)
{
    return std::all_of(from, to, [=](uint8_t b) { return b == value; });
}

} // namespace

TEST(PacketRing, SlowConsumerGetsPacketsInArrivalOrder)
{
    CPacketRing ring;
    uint8_t next = 1, expect = 1;
    Packet out(PACKET_MAX_SIZE);
    // The dispatcher falls behind twice, so the ring grows while it holds older packets.
    for (int burst : {5, 3, 8}) {
        for (int i = 0; i < burst; ++i)
            ring.Push(packet(next++).data());
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(ring.Pop(out.data()), 1);
            EXPECT_EQ(out, packet(expect++));
        }
    }
    while (ring.Pop(out.data()) == 1)
        EXPECT_EQ(out, packet(expect++));
    EXPECT_EQ(expect, next);
    EXPECT_EQ(ring.HasData(), 0);
}

TEST(PacketRing, PartialPacketIsZeroFilledEvenInAReusedNode)
{
    CPacketRing ring;
    Packet out(PACKET_MAX_SIZE);
    ring.Push(packet(0xEE).data());
    ASSERT_EQ(ring.Pop(out.data()), 1);

    const uint8_t heartbeat[20] = {2, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, '=', 0, 0, 0, 1, 2, 3, 4};
    ASSERT_TRUE(ring.PushPart(heartbeat, sizeof heartbeat));
    ASSERT_EQ(ring.Pop(out.data()), 1);
    EXPECT_EQ(std::memcmp(out.data(), heartbeat, sizeof heartbeat), 0);
    EXPECT_TRUE(allBytes(out.data() + sizeof heartbeat, out.data() + out.size(), 0));

    std::vector<uint8_t> tooLong(PACKET_MAX_SIZE + 1, 1);
    EXPECT_FALSE(ring.PushPart(tooLong.data(), tooLong.size()));
    EXPECT_EQ(ring.HasData(), 0);
}

TEST(SlotPacketRings, SlotsOutsideTheTableDoNothing)
{
    CSlotPacketRings rings;
    for (int slot : {-1, 9, 100}) {
        rings.Push(slot, packet(1).data());
        Packet out(PACKET_MAX_SIZE, 0x5A);
        EXPECT_EQ(rings.HasData(slot), 0) << slot;
        EXPECT_EQ(rings.Pop(slot, out.data()), 0) << slot;
        EXPECT_TRUE(allBytes(out.data(), out.data() + out.size(), 0x5A)) << slot;
    }
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        EXPECT_EQ(rings.HasData(slot), 0);
}

TEST(SlotPacketRings, EachSlotKeepsItsOwnQueue)
{
    CSlotPacketRings rings;
    rings.Push(8, packet(81).data());
    rings.Push(0, packet(1).data());
    rings.Push(8, packet(82).data());
    Packet out(PACKET_MAX_SIZE);
    EXPECT_EQ(rings.HasData(4), 0);
    ASSERT_EQ(rings.Pop(8, out.data()), 1);
    EXPECT_EQ(out, packet(81));
    ASSERT_EQ(rings.Pop(0, out.data()), 1);
    EXPECT_EQ(out, packet(1));
    ASSERT_EQ(rings.Pop(8, out.data()), 1);
    EXPECT_EQ(out, packet(82));
    EXPECT_EQ(rings.Pop(8, out.data()), 0);
}

TEST(HeartbeatRings, UnslottedOperationsUseRingZero)
{
    CHeartbeatRings rings;
    rings.Push(2, 8, 0, '=', 0xFFFFFFF0u);
    rings.PushToSlot(3, 2, 8, 3, '>', 77);
    const uint32_t record[] = {2, 8, 3, '>', 78};
    rings.PushRecord(3, record);
    rings.PushToSlot(9, 1, 1, 1, 1, 1);

    std::array<uint32_t, 5> out{};
    static_assert(sizeof out == CHeartbeatRings::RECORD_SIZE);
    ASSERT_EQ(rings.Pop(out.data()), 1);
    EXPECT_EQ(out, (std::array<uint32_t, 5>{2, 8, 0, '=', 0xFFFFFFF0u}));
    EXPECT_EQ(rings.HasData(), 0);

    ASSERT_EQ(rings.PopOfSlot(3, out.data()), 1);
    EXPECT_EQ(out[4], 77u);
    ASSERT_EQ(rings.PopOfSlot(3, out.data()), 1);
    EXPECT_EQ(out, (std::array<uint32_t, 5>{2, 8, 3, '>', 78}));
    EXPECT_EQ(rings.HasDataOfSlot(3), 0);
    EXPECT_EQ(rings.HasDataOfSlot(9), 0);
    EXPECT_EQ(rings.PopOfSlot(9, out.data()), 0);
}

TEST(AddressedPacketRing, GivesBackAddressAndPacket)
{
    CAddressedPacketRing ring;
    std::string address = "unchanged";
    Packet out(PACKET_MAX_SIZE, 0x5A);
    EXPECT_EQ(ring.Pop(address, out.data()), 0);
    EXPECT_EQ(address, "unchanged");
    EXPECT_TRUE(allBytes(out.data(), out.data() + out.size(), 0x5A));

    ASSERT_TRUE(ring.Push("255.255.255.255", packet(7).data()));
    ASSERT_TRUE(ring.Push("127.0.0.2", packet(8).data()));
    EXPECT_FALSE(ring.Push("1234.1234.1234.1", packet(9).data()));

    ASSERT_EQ(ring.Pop(address, out.data()), 1);
    EXPECT_EQ(address, "255.255.255.255");
    EXPECT_EQ(out, packet(7));
    ASSERT_EQ(ring.Pop(address, out.data()), 1);
    EXPECT_EQ(address, "127.0.0.2");
    EXPECT_EQ(out, packet(8));
    EXPECT_EQ(ring.HasData(), 0);
}

TEST(VoiceRecordRing, StoresRecordsOfOneTo4096Bytes)
{
    CVoiceRecordRing ring;
    std::vector<uint8_t> voice(MEDIA_RECORD_MAX + 1, 0x33);
    std::vector<uint8_t> out(MEDIA_RECORD_MAX, 0x5A);
    int length = -1;
    // A record too long for the send queue is not kept for the recording either.
    for (std::size_t refused : {std::size_t{0}, MEDIA_RECORD_MAX + 1})
        EXPECT_FALSE(ring.Push(voice.data(), refused)) << refused;
    EXPECT_EQ(ring.Pop(out.data(), length), 0);
    EXPECT_EQ(length, -1);
    EXPECT_TRUE(allBytes(out.data(), out.data() + out.size(), 0x5A));

    ASSERT_TRUE(ring.Push(voice.data(), MEDIA_RECORD_MAX));
    ASSERT_EQ(ring.Pop(out.data(), length), 1);
    EXPECT_EQ(length, static_cast<int>(MEDIA_RECORD_MAX));
    EXPECT_TRUE(allBytes(out.data(), out.data() + out.size(), 0x33));

    // A shorter record in the node the long one left comes out zero-filled past its length.
    std::fill(voice.begin(), voice.end(), 0x44);
    ASSERT_TRUE(ring.Push(voice.data(), 33));
    ASSERT_EQ(ring.Pop(out.data(), length), 1);
    EXPECT_EQ(length, 33);
    EXPECT_TRUE(allBytes(out.data(), out.data() + 33, 0x44));
    EXPECT_TRUE(allBytes(out.data() + 33, out.data() + out.size(), 0));
}

TEST(VoiceRecordRing, ClearDropsEveryRecord)
{
    CVoiceRecordRing ring;
    const uint8_t voice[4] = {1, 2, 3, 4};
    for (int i = 0; i < 5; ++i)
        ring.Push(voice, sizeof voice);
    ring.Clear();
    std::vector<uint8_t> out(MEDIA_RECORD_MAX);
    int length = 0;
    EXPECT_EQ(ring.Pop(out.data(), length), 0);
    ring.Push(voice, 2);
    ASSERT_EQ(ring.Pop(out.data(), length), 1);
    EXPECT_EQ(length, 2);
}
