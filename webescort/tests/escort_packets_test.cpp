/*
 * Checks the escort packet codecs byte by byte. Navigation packets are a 66-byte header followed
 * by 600-byte frame/address records. Draw packets are a head, then a payload copied from the
 * caller's bytes or zero-padded, then a zero tail. The tests pin the values of objectPayloadLength
 * and commandPayloadLength for each record kind and command, so that builders and parsers agree on
 * sizes.
 */
#include "escort_packets.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvo::wescort {
namespace {

// Reads a native-endian 32-bit field at a byte offset; memcpy avoids an unaligned read.
int32_t i32At(const std::vector<uint8_t>& p, int at)
{
    int32_t v;
    std::memcpy(&v, p.data() + at, 4);
    return v;
}

TEST(NavigationPacket, LayoutForEverybodyAndForOneUser)
{
    const UrlList list{WebUrlRecord::make("", "http://a/"), WebUrlRecord::make("right", "http://a/b.html")};
    const auto all = buildNavigationPacket(list, false, "ignored");
    // The packet is a 66-byte header plus one 600-byte record per entry, 1266 bytes here. The user
    // id is not written for a packet to everybody, so bytes 2 to 65 stay zero.
    ASSERT_EQ(all.size(), 66u + 2 * 600u);
    EXPECT_EQ(all[0], 6);
    EXPECT_EQ(all[1], 8);
    for (int i = 2; i < 66; ++i)
        ASSERT_EQ(all[size_t(i)], 0) << i;
    // Within a record the frame starts at offset 0 and the address at 100. The first record's
    // frame is empty, so only its address is checked.
    EXPECT_STREQ(reinterpret_cast<const char*>(all.data() + 66 + 100), "http://a/");
    EXPECT_STREQ(reinterpret_cast<const char*>(all.data() + 666), "right");
    EXPECT_STREQ(reinterpret_cast<const char*>(all.data() + 666 + 100), "http://a/b.html");

    // For one user the id starts at byte 2, and an empty list gives a bare header.
    const auto one = buildNavigationPacket({}, true, "bob");
    ASSERT_EQ(one.size(), 66u);
    EXPECT_EQ(one[1], 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(one.data() + 2), "bob");
}

TEST(NavigationPacket, NeverOutgrowsTheKernelMessage)
{
    // Nine records are given but only six fit: 66 + 6 × 600 = 3666 bytes, while a seventh would
    // make 4266, which is over 4096.
    UrlList many(9, WebUrlRecord::make("f", "http://x/"));
    const auto packet = buildNavigationPacket(many, false, {});
    EXPECT_EQ(packet.size(), 66u + 6 * 600u);
    EXPECT_LE(packet.size(), 4096u);
}

TEST(NavigationPacket, ParsingTakesWholeRecordsAndTerminatesFields)
{
    auto packet = buildNavigationPacket({WebUrlRecord::make("top", "http://a/")}, true, "alice");
    // A field filled to its end without a terminator, and a torn second record.
    std::memset(packet.data() + 66, 'n', 100);
    // The extra 300 bytes are half of a 600-byte record, so the parser must keep only the first
    // record.
    packet.resize(packet.size() + 300, 'z');
    NavigationPacket parsed;
    ASSERT_TRUE(parseNavigationPacket(packet.data(), unsigned(packet.size()), parsed));
    EXPECT_TRUE(parsed.toOne);
    EXPECT_EQ(parsed.userId, "alice");
    ASSERT_EQ(parsed.records.size(), 1u);
    // The 100-byte frame field was filled with no terminator, so it is cut to 99 characters.
    EXPECT_EQ(parsed.records[0].frame().size(), 99u);
    EXPECT_EQ(parsed.records[0].address(), "http://a/");

    // A buffer that starts with 99, the draw magic read back in the next test, is not a navigation
    // packet.
    const uint8_t draw[40] = {99};
    EXPECT_FALSE(parseNavigationPacket(draw, sizeof draw, parsed));
}

TEST(DrawPacket, HeadPayloadSlackAndTail)
{
    uint8_t record[8220] = {};
    record[0] = 2;  // pen
    record[24] = 3; // three points
    for (int i = 0; i < 60; ++i)
        record[i + 26] = uint8_t(i + 1);
    // For this pen with three points L comes to 39, so the packet is 39 + 38 = 77 bytes. That is a
    // 28-byte head of seven 32-bit fields, the 39 payload bytes, and a 10-byte zero tail.
    const int L = objectPayloadLength(record) + kDrawSlack;
    EXPECT_EQ(L, 4 * 3 + 27);
    const auto packet = buildDrawPacket({kDrawMagic, DRAW_OBJECT, 0, L, -1, 5, 7}, record, sizeof record);
    ASSERT_EQ(packet.size(), size_t(L + 38));
    EXPECT_EQ(i32At(packet, 0), 99);
    EXPECT_EQ(i32At(packet, 12), L);
    EXPECT_EQ(i32At(packet, 16), -1);
    EXPECT_EQ(i32At(packet, 20), 5);
    EXPECT_EQ(i32At(packet, 24), 7);
    EXPECT_EQ(0, std::memcmp(packet.data() + 28, record, size_t(L)));
    for (size_t i = size_t(28 + L); i < packet.size(); ++i)
        ASSERT_EQ(packet[i], 0);
}

TEST(DrawPacket, PayloadLengthsByKindAndCommand)
{
    uint8_t record[64] = {};
    const struct {
        int kind, points, payload;
    } kinds[] = {{0, 0, 0}, {1, 0, 0}, {2, 10, 48}, {3, 1, 12}, {4, 0, 16}, {5, 0, 328}, {9, 0, 16}, {10, 0, -1}};
    // A kind 2 record with ten points gives 48; kind 10 gives -1, and so do the unlisted commands
    // 0 and 21 below.
    for (const auto& k : kinds) {
        record[0] = uint8_t(k.kind);
        record[24] = uint8_t(k.points);
        EXPECT_EQ(objectPayloadLength(record), k.payload) << k.kind;
    }

    uint8_t block[80] = {};
    block[0] = 3; // count for 2 and 4
    block[4] = 2; // count for 1
    block[8] = 5; // count for 3
    block[66] = 1;
    const struct {
        int command, payload;
    } commands[] = {{1, 14}, {2, 14}, {3, 30}, {4, 26}, {5, 72}, {6, 8}, {7, -1}, {8, 0}, {12, 0}, {14, 2}, {16, 12}, {18, 0}, {20, 6}, {0, -1}, {21, -1}};
    for (const auto& c : commands)
        EXPECT_EQ(commandPayloadLength(c.command, block, 0), c.payload) << c.command;
    // Command 13 takes its length from the third argument, not from the block.
    EXPECT_EQ(commandPayloadLength(13, block, 11), 11);
    // Without a block, a command whose length depends on counts gives -1, while command 8, whose
    // payload is empty, still gives 0.
    EXPECT_EQ(commandPayloadLength(2, nullptr, 0), -1);
    EXPECT_EQ(commandPayloadLength(8, nullptr, 0), 0);
}

TEST(DrawPacket, ShortSourceIsPaddedWithZerosAndOversizeRefused)
{
    const uint8_t block[4] = {1, 0, 0, 0}; // delete one id... whose bytes the caller did not give
    const auto packet = buildDrawPacket({kDrawMagic, DRAW_DELETE, 0, 6 + kDrawSlack, 0, 0, 0}, block, sizeof block);
    // The packet keeps the declared 6 + kDrawSlack payload although only four source bytes exist;
    // every byte after them is zero.
    ASSERT_EQ(packet.size(), size_t(6 + kDrawSlack + 38));
    EXPECT_EQ(packet[28], 1);
    for (size_t i = 32; i < packet.size(); ++i)
        ASSERT_EQ(packet[i], 0);
    // A length whose packet would reach 8192 bytes is refused and one byte less is built; a
    // negative length is refused as well.
    EXPECT_TRUE(buildDrawPacket({kDrawMagic, 0, 0, 8192 - 38, 0, 0, 0}, nullptr, 0).empty());
    EXPECT_FALSE(buildDrawPacket({kDrawMagic, 0, 0, 8192 - 39, 0, 0, 0}, nullptr, 0).empty());
    EXPECT_TRUE(buildDrawPacket({kDrawMagic, 0, 0, -5, 0, 0, 0}, nullptr, 0).empty());
}

} // namespace
} // namespace kvo::wescort
