/*
 * Exercises the rings that hand packets and records between threads. CPacketRing and the per-slot
 * CSlotPacketRings keep first-in first-out order, grow while a reader lags, zero-fill short pushes
 * and ignore slots outside their table. CHeartbeatRings stores five-word records and keeps its
 * unslotted records apart from slotted ones. CAddressedPacketRing pairs each small answer with an
 * address, keeps one per address and kind up to ANSWER_LIMIT, and lets a member's answer go first.
 * A shared case table checks that five bounded rings keep their oldest entries under a burst, and
 * further tests cover CVoiceRecordRing lengths and clearing and HeartbeatOutbox's per-slot echo
 * share.
 */
#include "queues/packet_rings.h"

#include "kvo/bounded_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace kvo::peer;

namespace {

using Packet = std::vector<uint8_t>;

// The last byte is the complement of the fill, so a copy cut short, or one that misses the tail,
// fails the comparison. The bound test reads byte 0 back as the packet's mark.
Packet packet(uint8_t fill)
{
    Packet p(PACKET_MAX_SIZE, fill);
    p[0] = fill; // distinct head and tail so a partial copy shows
    p[PACKET_MAX_SIZE - 1] = static_cast<uint8_t>(~fill);
    return p;
}

// Checks every byte of the range from..to against value; an empty range passes.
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
        // The bursts push 5, 3 and 8 packets with two pops after each, so 3, then 4, then 10
        // packets wait. The final loop drains the 10, and expect reaches next at 17.
        for (int i = 0; i < burst; ++i)
            ring.Push(packet(next++).data());
        for (int i = 0; i < 2; ++i) {
            // Two pops per burst always succeed, since every burst adds at least three packets.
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
    // A full packet of 0xEE goes through first, so the node that PushPart reuses still holds
    // non-zero bytes.
    ring.Push(packet(0xEE).data());
    ASSERT_EQ(ring.Pop(out.data()), 1);

    const uint8_t heartbeat[20] = {2, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, '=', 0, 0, 0, 1, 2, 3, 4};
    // PushPart copies only the given bytes into a PACKET_MAX_SIZE packet, and Pop must hand back
    // zeros after them.
    ASSERT_TRUE(ring.PushPart(heartbeat, sizeof heartbeat));
    ASSERT_EQ(ring.Pop(out.data()), 1);
    EXPECT_EQ(std::memcmp(out.data(), heartbeat, sizeof heartbeat), 0);
    EXPECT_TRUE(allBytes(out.data() + sizeof heartbeat, out.data() + out.size(), 0));

    // One byte over PACKET_MAX_SIZE is refused, and nothing is queued.
    std::vector<uint8_t> tooLong(PACKET_MAX_SIZE + 1, 1);
    EXPECT_FALSE(ring.PushPart(tooLong.data(), tooLong.size()));
    EXPECT_EQ(ring.HasData(), 0);
}

TEST(SlotPacketRings, SlotsOutsideTheTableDoNothing)
{
    CSlotPacketRings rings;
    // -1 and 9 lie outside the slots used elsewhere, 0 to 8. Push ignores them, HasData reports 0,
    // and Pop returns 0 without touching the 0x5A buffer.
    for (int slot : {-1, 9, 100}) {
        rings.Push(slot, packet(1).data());
        Packet out(PACKET_MAX_SIZE, 0x5A);
        EXPECT_EQ(rings.HasData(slot), 0) << slot;
        EXPECT_EQ(rings.Pop(slot, out.data()), 0) << slot;
        EXPECT_TRUE(allBytes(out.data(), out.data() + out.size(), 0x5A)) << slot;
    }
    // The ignored pushes reached no valid slot.
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        EXPECT_EQ(rings.HasData(slot), 0);
}

TEST(SlotPacketRings, EachSlotKeepsItsOwnQueue)
{
    CSlotPacketRings rings;
    // Slot 8's two packets keep their order while slot 0's is popped between them, and slot 4 sees
    // none.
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
    // Push without a slot feeds the ring that Pop reads; 0xFFFFFFF0 shows the fifth word kept at
    // full 32-bit width.
    rings.Push(2, 8, 0, '=', 0xFFFFFFF0u);
    rings.PushToSlot(3, 2, 8, 3, '>', 77);
    const uint32_t record[] = {2, 8, 3, '>', 78};
    // PushRecord queues the same five words as PushToSlot, here behind slot 3's record that ends
    // in 77.
    rings.PushRecord(3, record);
    // Slot 9 is outside the table, so this record is dropped.
    rings.PushToSlot(9, 1, 1, 1, 1, 1);

    std::array<uint32_t, 5> out{};
    // A record is exactly five 32-bit words, so out holds one.
    static_assert(sizeof out == CHeartbeatRings::RECORD_SIZE);
    // Pop yields only the unslotted record and is then empty, while slot 3's two records still
    // wait.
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

// A bare answer {1, 4, 0, code} as the dispatcher builds it.
std::vector<uint8_t> bareAnswer(int32_t code)
{
    // The four host-order words fill 16 bytes and the rest of ANSWER_MAX stays zero, so a pushed
    // answer and its expected copy compare whole.
    std::vector<uint8_t> p(CAddressedPacketRing::ANSWER_MAX, 0);
    const int32_t words[] = {PACKET_CONTROL, 4, 0, code};
    std::memcpy(p.data(), words, sizeof words);
    return p;
}

std::string strangerAddress(int i)
{
    // Gives each i below 1000 a distinct address; for example, 251 gives 10.1.1.2. strangerIndex
    // inverts it by a linear search and returns -1 for any other address.
    return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

int strangerIndex(const std::string& address)
{
    for (int i = 0; i < 1000; ++i)
        if (strangerAddress(i) == address)
            return i;
    return -1;
}

TEST(AddressedPacketRing, GivesBackAddressAndPacket)
{
    CAddressedPacketRing ring;
    std::string address = "unchanged";
    Packet out(PACKET_MAX_SIZE, 0x5A);
    // An empty ring returns 0 and leaves both the address and the buffer as they were.
    EXPECT_EQ(ring.Pop(address, out.data()), 0);
    EXPECT_EQ(address, "unchanged");
    EXPECT_TRUE(allBytes(out.data(), out.data() + out.size(), 0x5A));

    // Push checks both inputs: the malformed dotted address and the full-size packet are refused,
    // while the two valid answers are taken.
    ASSERT_TRUE(ring.Push("255.255.255.255", bareAnswer(CTRL_REJECTED), false));
    ASSERT_TRUE(ring.Push("127.0.0.2", bareAnswer(CTRL_NO_FREE_LINE), false));
    EXPECT_FALSE(ring.Push("1234.1234.1234.1", bareAnswer(CTRL_REJECTED), false));
    EXPECT_FALSE(ring.Push("127.0.0.3", packet(9), false)) << "an answer is a bare command, no more";

    // Popping into a full packet buffer copies the answer and zero-fills the rest.
    ASSERT_EQ(ring.Pop(address, out.data()), 1);
    EXPECT_EQ(address, "255.255.255.255");
    Packet expected(PACKET_MAX_SIZE, 0);
    const auto rejected = bareAnswer(CTRL_REJECTED);
    std::copy(rejected.begin(), rejected.end(), expected.begin());
    EXPECT_EQ(out, expected);
    std::array<uint8_t, CAddressedPacketRing::ANSWER_MAX> small{};
    // The array overload returns the byte count, ANSWER_MAX, and answers come out in push order.
    ASSERT_EQ(ring.Pop(address, small), CAddressedPacketRing::ANSWER_MAX);
    EXPECT_EQ(address, "127.0.0.2");
    EXPECT_TRUE(std::equal(small.begin(), small.end(), bareAnswer(CTRL_NO_FREE_LINE).begin()));
    EXPECT_EQ(ring.HasData(), 0);
}

// Requests flood in from one address and from many: at most one answer waits per address and
// kind, never more than the table holds, and what waits is what the first requests were owed.
TEST(AddressedPacketRing, FloodsOfAnswersStayWithinTheTable)
{
    // waiting is the count expected after 100 rounds of identical pushes: one per distinct address
    // and kind. Ten addresses with three kinds give 30, and a thousand addresses stop at
    // ANSWER_LIMIT.
    struct Case {
        const char* what;
        int addresses;
        std::vector<int32_t> kinds;
        std::size_t waiting;
    } cases[] = {
        {"one address, one kind", 1, {CTRL_NO_FREE_LINE}, 1},
        {"one address, every kind", 1, {CTRL_NO_FREE_LINE, CTRL_REJECTED, CTRL_ALREADY_CONNECTED}, 3},
        {"ten addresses, every kind", 10, {CTRL_NO_FREE_LINE, CTRL_REJECTED, CTRL_ALREADY_CONNECTED}, 30},
        {"a thousand addresses", 1000, {CTRL_REJECTED}, CAddressedPacketRing::ANSWER_LIMIT},
    };
    for (const Case& c : cases) {
        CAddressedPacketRing ring;
        for (int round = 0; round < 100; ++round)
            for (int a = 0; a < c.addresses; ++a)
                for (int32_t kind : c.kinds)
                    ring.Push(strangerAddress(a), bareAnswer(kind), false);
        EXPECT_EQ(ring.waiting(), c.waiting) << c.what;
        std::set<std::pair<std::string, int32_t>> seen;
        std::string address;
        std::array<uint8_t, CAddressedPacketRing::ANSWER_MAX> answer{};
        // Pop returns 0 when the ring is empty, which ends the loop. Each answer must be a new
        // pair of address and code, from one of the first ANSWER_LIMIT strangers.
        while (std::size_t n = ring.Pop(address, answer)) {
            ASSERT_EQ(n, CAddressedPacketRing::ANSWER_MAX) << c.what;
            int32_t code;
            // The code is the fourth word, which sits at PACKET_HEAD_SIZE.
            std::memcpy(&code, answer.data() + PACKET_HEAD_SIZE, sizeof code);
            EXPECT_TRUE(seen.emplace(address, code).second) << c.what << ": a second " << code << " to " << address;
            EXPECT_LT(strangerIndex(address), int(CAddressedPacketRing::ANSWER_LIMIT))
                << c.what << ": a later stranger's answer pushed out an earlier one";
        }
        EXPECT_EQ(seen.size(), c.waiting) << c.what;
    }
}

// A member's answer finds room however many strangers fill the table, and goes out first.
TEST(AddressedPacketRing, MembersAnswerGoesBeforeAStrangersFlood)
{
    CAddressedPacketRing ring;
    const std::string member = "10.0.0.7";
    // A thousand strangers fill the table to ANSWER_LIMIT.
    for (int a = 0; a < 1000; ++a)
        ring.Push(strangerAddress(a), bareAnswer(CTRL_NO_FREE_LINE), false);
    ASSERT_EQ(ring.waiting(), CAddressedPacketRing::ANSWER_LIMIT);
    // Pushed with true, the member's answer is taken although the table is full; the count staying
    // at ANSWER_LIMIT means a stranger's answer gave way.
    ASSERT_TRUE(ring.Push(member, bareAnswer(CTRL_ALREADY_CONNECTED), true));
    EXPECT_EQ(ring.waiting(), CAddressedPacketRing::ANSWER_LIMIT);
    std::string address;
    std::array<uint8_t, CAddressedPacketRing::ANSWER_MAX> answer{};
    // The member pops first, and stranger 0 comes next, so the answer that gave way was not the
    // oldest.
    ASSERT_GT(ring.Pop(address, answer), 0u);
    EXPECT_EQ(address, member);
    ASSERT_GT(ring.Pop(address, answer), 0u);
    EXPECT_EQ(address, strangerAddress(0)) << "then the strangers, oldest first";
}

// Every ring of packets or records that the kernel's threads hand on holds at most its bound,
// keeps the oldest when a burst runs past it, and gives back what the burst grew once drained.
TEST(PacketRings, EveryRingHoldsItsBoundAndGivesBackABurst)
{
    CSlotCommandRings commands;
    CSlotPacketRings slotPackets;
    CPacketRing received;
    // Built with HEARTBEAT_OUT_BOUNDS, whereas received is default-built and is still expected to
    // hold RECEIVED_RING_BOUNDS.
    CPacketRing heartbeatsOut(HEARTBEAT_OUT_BOUNDS);
    CHeartbeatRings heartbeats;
    CVoiceRecordRing voiceRecord;
    Packet buffer(PACKET_MAX_SIZE);
    struct Case {
        const char* what;
        RingBounds bounds;
        std::function<bool(uint8_t)> push;    // a record marked with its number
        std::function<int(uint8_t&)> pop;     // gives the mark back
    } cases[] = {
        {"control commands of a slot", CONTROL_RING_BOUNDS,
         [&](uint8_t m) {
             // This Push returns no result, so the case counts every push as made.
             commands.Push(4, packet(m).data(), 0);
             return true;
         },
         [&](uint8_t& m) { return commands.Pop(4, buffer.data()) ? (m = buffer[0], 1) : 0; }},
        {"received packets", RECEIVED_RING_BOUNDS, [&](uint8_t m) { return received.Push(packet(m).data()); },
         [&](uint8_t& m) { return received.Pop(buffer.data()) ? (m = buffer[0], 1) : 0; }},
        {"outgoing heartbeats", HEARTBEAT_OUT_BOUNDS, [&](uint8_t m) { return heartbeatsOut.Push(packet(m).data()); },
         [&](uint8_t& m) { return heartbeatsOut.Pop(buffer.data()) ? (m = buffer[0], 1) : 0; }},
        {"heartbeats of a slot", HEARTBEAT_RING_BOUNDS,
         [&](uint8_t m) {
             // Only the first word carries the mark; PushToSlot returns no result.
             heartbeats.PushToSlot(2, m, 0, 0, 0, 0);
             return true;
         },
         [&](uint8_t& m) { return heartbeats.PopOfSlot(2, buffer.data()) ? (m = buffer[0], 1) : 0; }},
        {"voice records", VOICE_RECORD_BOUNDS,
         [&](uint8_t m) {
             // The mark is the first of eight bytes; the other seven are zero.
             const uint8_t voice[8] = {m};
             return voiceRecord.Push(voice, sizeof voice);
         },
         [&](uint8_t& m) {
             // Pop fills length, but this case does not check it.
             int length = 0;
             return voiceRecord.Pop(buffer.data(), length) ? (m = buffer[0], 1) : 0;
         }},
    };
    for (const Case& c : cases) {
        // A second round checks that a drained ring still takes and bounds a new burst.
        for (int round = 0; round < 2; ++round) {
            // A burst three times the bound must leave exactly the first entries records, marked 0
            // upward; for a bound of 10, 30 are pushed and marks 0 to 9 come out.
            const std::size_t burst = c.bounds.entries * 3;
            for (std::size_t i = 0; i < burst; ++i)
                c.push(uint8_t(i));
            std::size_t taken = 0;
            uint8_t mark = 0;
            while (c.pop(mark)) {
                EXPECT_EQ(mark, uint8_t(taken)) << c.what << ": the oldest go on, in order";
                ++taken;
            }
            EXPECT_EQ(taken, c.bounds.entries) << c.what << ": holds its bound, no more";
        }
    }
    // Only the slot-4 command ring and the received ring are checked against kept.
    EXPECT_LE(commands.nodeCount(4), CONTROL_RING_BOUNDS.kept) << "what the burst grew was given back";
    EXPECT_LE(received.nodeCount(), RECEIVED_RING_BOUNDS.kept) << "what the burst grew was given back";
}

TEST(VoiceRecordRing, StoresRecordsOfOneTo4096Bytes)
{
    CVoiceRecordRing ring;
    // One byte over MEDIA_RECORD_MAX tests refusal, while out holds exactly the maximum.
    std::vector<uint8_t> voice(MEDIA_RECORD_MAX + 1, 0x33);
    std::vector<uint8_t> out(MEDIA_RECORD_MAX, 0x5A);
    int length = -1;
    // A record too long for the send queue is not kept for the recording either.
    for (std::size_t refused : {std::size_t{0}, MEDIA_RECORD_MAX + 1})
        EXPECT_FALSE(ring.Push(voice.data(), refused)) << refused;
    // Both refused pushes left the ring empty, so Pop returns 0 and leaves length at -1 and out
    // unchanged.
    EXPECT_EQ(ring.Pop(out.data(), length), 0);
    EXPECT_EQ(length, -1);
    EXPECT_TRUE(allBytes(out.data(), out.data() + out.size(), 0x5A));

    // Exactly MEDIA_RECORD_MAX bytes are accepted and fill out completely.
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
    // Clear drops all five records, and afterward the ring still takes and returns a new 2-byte
    // record with its length.
    ring.Clear();
    std::vector<uint8_t> out(MEDIA_RECORD_MAX);
    int length = 0;
    EXPECT_EQ(ring.Pop(out.data(), length), 0);
    ring.Push(voice, 2);
    ASSERT_EQ(ring.Pop(out.data(), length), 1);
    EXPECT_EQ(length, 2);
}

namespace {

// One member's echoes fill only his share of the outgoing heartbeats: the user's own ping goes
// next whatever waits, and another member's echo is not behind more than one of his.
TEST(HeartbeatOutboxTest, OneSlotsEchoesTakeNeitherTheUsersPingsNorAnotherSlotsTurn)
{
    // Echoes are pushed per slot against ECHO_SHARE, the user's own pings go through PushOwn, and
    // Pop hands back one record at a time.
    HeartbeatOutbox outbox;
    // Builds a record of five words in RECORD_SIZE bytes: the heartbeat type, the payload size,
    // the slot word, the code and a zero.
    const auto record = [](int32_t code, int32_t slotWord) {
        uint8_t r[HeartbeatOutbox::RECORD_SIZE] = {};
        kvo::BoundedWriter out(r, sizeof r);
        out.i32(PACKET_HEARTBEAT);
        out.i32(int32_t(HEARTBEAT_PAYLOAD));
        out.i32(slotWord);
        out.i32(code);
        out.u32(0);
        return std::vector<uint8_t>(r, r + sizeof r);
    };
    std::size_t placed = 0;
    // Of 200 echoes from slot 0, only ECHO_SHARE are placed; slot 0 then has no room while slot 1
    // still does.
    for (int i = 0; i < 200; ++i)
        placed += outbox.PushEcho(0, record(HEARTBEAT_ECHO, 0).data(), 20) ? 1 : 0;
    EXPECT_EQ(placed, HeartbeatOutbox::ECHO_SHARE);
    EXPECT_FALSE(outbox.EchoRoom(0));
    EXPECT_TRUE(outbox.EchoRoom(1));
    ASSERT_TRUE(outbox.PushEcho(1, record(HEARTBEAT_ECHO, 1).data(), 20));
    ASSERT_TRUE(outbox.OwnRoom());
    ASSERT_TRUE(outbox.PushOwn(record(HEARTBEAT_PING, 0).data(), HeartbeatOutbox::RECORD_SIZE));

    std::vector<std::pair<int32_t, int32_t>> taken;
    Packet out(PACKET_MAX_SIZE);
    // Each popped record is read past its first two words, to its slot word and its code.
    while (outbox.Pop(out.data())) {
        kvo::BoundedReader in(out.data(), HeartbeatOutbox::RECORD_SIZE);
        in.skip(8);
        const int32_t slotWord = in.i32();
        taken.emplace_back(in.i32(), slotWord);
    }
    // Every placed record comes out once: slot 0's share, slot 1's echo and the ping; only the
    // first three are checked for order.
    ASSERT_EQ(taken.size(), HeartbeatOutbox::ECHO_SHARE + 2);
    EXPECT_EQ(taken[0], std::make_pair(HEARTBEAT_PING, 0)) << "the user's ping waits behind the echoes";
    EXPECT_EQ(taken[1], std::make_pair(HEARTBEAT_ECHO, 0));
    EXPECT_EQ(taken[2], std::make_pair(HEARTBEAT_ECHO, 1)) << "the other slot's echo waits behind the first's";
    EXPECT_EQ(outbox.waiting(), 0u);
}

} // namespace
