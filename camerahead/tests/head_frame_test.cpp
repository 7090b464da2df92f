/*
 * Checks that encodeHeadFrame places a command and its two parameters between fixed bytes, and
 * that HeadFrameReader, fed one byte at a time, returns a HeadReply only for whole frames while
 * skipping noise, a bad start pair, short frames and overlong runs.
 */
#include "head_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvo::head {
namespace {

// Feeds the bytes one at a time, the way the stream arrives, and keeps every reply that feed
// returns; a byte that completes no frame gives an empty optional.
std::vector<HeadReply> readAll(const std::vector<uint8_t>& bytes)
{
    HeadFrameReader reader;
    std::vector<HeadReply> out;
    for (uint8_t b : bytes)
        if (auto r = reader.feed(b))
            out.push_back(*r);
    return out;
}

TEST(HeadFrame, CommandFrameHasTheHeadsLayout)
{
    const HeadFrameBytes f = encodeHeadFrame(0x30, 41, 0xFE);
    EXPECT_EQ(f, (HeadFrameBytes{0x00, 0x01, 0x02, 0x01, 0x30, 0x02, 41, 0xFE, 0x03, 0x04}));
}

struct ReaderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<HeadReply> replies;
};

TEST(HeadFrame, ReaderCutsTheStreamIntoReplies)
{
    // 0xD0 read as a signed byte is -48, the second parameter the signed case expects.
    const std::vector<uint8_t> frame = {0x01, 0x02, 0x01, 0x92, 0x02, 0x2A, 0xD0, 0x03, 0x04};
    std::vector<uint8_t> tooLong = {0x01, 0x02};
    // 300 filler bytes follow a start pair and no end byte comes; the case expects them dropped
    // and the whole frame after them still read.
    tooLong.insert(tooLong.end(), 300, 0x11);
    tooLong.insert(tooLong.end(), frame.begin(), frame.end());
    const ReaderCase cases[] = {
        {"one reply", {0x01, 0x02, 0x01, 0x80, 0x02, 0x00, 0x04, 0x03, 0x04}, {{0x80, 0, 4}}},
        {"noise before", {0x55, 0x01, 0x7F, 0x01, 0x02, 0x01, 0x91, 0x02, 40, 46, 0x03, 0x04}, {{0x91, 40, 46}}},
        {"wrong second start byte", {0x01, 0x05, 0x01, 0x02, 0x01, 0x90, 0x02, 'A', 'B', 0x03, 0x04}, {{0x90, 'A', 'B'}}},
        {"signed parameters", frame, {{0x92, 42, -48}}},
        // A frame that ends before its parameters must not show the last frame's.
        {"short frame after a full one", {0x01, 0x02, 0x01, 0x92, 0x02, 5, 6, 0x03, 0x04, 0x01, 0x02, 0x01, 0x03, 0x04},
         {{0x92, 5, 6}}},
        {"too long without an end is dropped", tooLong, {{0x92, 42, -48}}},
    };
    for (const ReaderCase& c : cases)
        EXPECT_EQ(readAll(c.bytes), c.replies) << c.name;
}

} // namespace
} // namespace kvo::head
