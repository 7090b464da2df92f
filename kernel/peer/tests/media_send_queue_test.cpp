/*
 * Checks the media send queue from put to segments. A record put into CMediaSendQueue or its video
 * variant CVideoSendQueue is cut into fixed-size segments, and each segment's head is read back
 * with readSegmentHead. The joined data must equal the record followed by its CRC, most
 * significant byte first. Messages are read through BeginMessage, MarkMessage, NextSegment and
 * EndMessage, either directly or through the takeMessage helper. The tests pin Put's return codes,
 * sequence numbering, video frame replacement and refusal, the private flag and targets, rewinding
 * for each target, ring growth and node reuse, and planSegments' split at 8164 data bytes.
 */
#include "segment_helpers.h"

#include "kvo/crc32.h"
#include "wire/media_segment.h"
#include "queues/media_send_queue.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kvo::peer;
using kvo::peer::testing::patternRecord;
using kvo::peer::testing::Segment;
using kvo::peer::testing::takeMessage;

namespace {

// Parses only the head at the front of a captured segment; callers read the data bytes themselves
// from SEGMENT_HEAD_SIZE onward.
SegmentHead headOf(const Segment& segment)
{
    kvo::BoundedReader in(segment.data(), segment.size());
    return readSegmentHead(in);
}

// Value-initialised, so its selective word and every target are zero; the private-flag test shows
// that such info yields privateFlag 0.
const SelectiveSendInfo everybody{};

} // namespace

TEST(MediaSendQueue, SegmentationTable)
{
    // Each row gives the length field of every segment, which is the segment's data size plus 16.
    // For example, 8161 bytes plus 4 CRC bytes make 8165, split as 8164 and 1, giving 8180 and 17;
    // 8192 plus 4 splits as 8164 and 32, giving 8180 and 48.
    struct Case {
        std::size_t record;
        bool video;
        std::vector<int32_t> lengthFields;
    } cases[] = {
        {1, false, {21}},
        {4096, false, {4116}},
        {4096, true, {4116}},
        {8160, true, {8180}},
        {8161, true, {8180, 17}},
        {8192, true, {8180, 48}},
    };
    for (const Case& c : cases) {
        // A CVideoSendQueue converts to a CMediaSendQueue pointer, so it derives from it. The
        // video rows need it because 8161 and 8192 bytes are over the plain queue's 4096-byte
        // limit, as PutResults shows.
        std::unique_ptr<CMediaSendQueue> queue = c.video ? std::make_unique<CVideoSendQueue>() : std::make_unique<CMediaSendQueue>();
        queue->SetMediaType(c.video ? PACKET_VIDEO : PACKET_TEXT);
        const auto record = patternRecord(c.record);
        // A first accepted put returns 1, for either queue type.
        ASSERT_EQ(queue->Put(record.data(), static_cast<int>(record.size()), &everybody), 1) << c.record;
        const auto segments = takeMessage(*queue);
        ASSERT_EQ(segments.size(), c.lengthFields.size()) << c.record;

        std::vector<uint8_t> message;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const SegmentHead head = headOf(segments[i]);
            EXPECT_EQ(head.type, c.video ? PACKET_VIDEO : PACKET_TEXT);
            EXPECT_EQ(head.length, c.lengthFields[i]) << c.record << " segment " << i;
            EXPECT_EQ(head.slot, 0);
            // All segments of one message share sequence 0 and the total count, while index climbs
            // from 0.
            EXPECT_EQ(head.index, static_cast<int32_t>(i));
            EXPECT_EQ(head.count, static_cast<int32_t>(segments.size()));
            EXPECT_EQ(head.sequence, 0u);
            // Only dataLength bytes after the head belong to the message; the rest of the
            // fixed-size segment is padding.
            message.insert(message.end(), segments[i].begin() + SEGMENT_HEAD_SIZE,
                           segments[i].begin() + SEGMENT_HEAD_SIZE + head.dataLength());
            // Nothing but zeros behind the segment's data.
            EXPECT_TRUE(std::all_of(segments[i].begin() + SEGMENT_HEAD_SIZE + head.dataLength(), segments[i].end(),
                                    [](uint8_t b) { return b == 0; }));
        }
        // The four extra bytes are the appended CRC, so a one-byte record gives the 5 data bytes
        // behind its length field of 21.
        ASSERT_EQ(message.size(), c.record + 4);
        EXPECT_TRUE(std::equal(record.begin(), record.end(), message.begin()));
        // The CRC of the record (its first four bytes not covered), most significant byte first.
        const uint32_t crc = CCrc32::Compute(record.data(), static_cast<std::ptrdiff_t>(record.size()));
        const uint8_t* tail = message.data() + c.record;
        EXPECT_EQ(uint32_t(tail[0]) << 24 | uint32_t(tail[1]) << 16 | uint32_t(tail[2]) << 8 | tail[3], crc) << c.record;
        // The one-byte record is pinned to a fixed CRC, so any change in how CCrc32::Compute
        // treats a record shorter than the uncovered prefix shows up.
        if (c.record == 1) {
            EXPECT_EQ(crc, 0xFFFFFFFFu);
        }
        // takeMessage drained the whole message, so nothing stays queued.
        EXPECT_EQ(queue->HasData(), 0);
    }
}

TEST(MediaSendQueue, PutResults)
{
    CMediaSendQueue queue;
    const auto record = patternRecord(4097);
    EXPECT_EQ(queue.Put(record.data(), 10, &everybody), 0); // no media type yet
    queue.SetMediaType(PACKET_BOARD);
    // Once a type is set, every refused put returns that type instead of a count and queues
    // nothing, as HasData shows. Refused puts here are a zero or negative length, more than 4096
    // bytes, or null data.
    EXPECT_EQ(queue.Put(record.data(), 0, &everybody), PACKET_BOARD);
    EXPECT_EQ(queue.Put(record.data(), -1, &everybody), PACKET_BOARD);
    EXPECT_EQ(queue.Put(record.data(), 4097, &everybody), PACKET_BOARD);
    EXPECT_EQ(queue.Put(nullptr, 10, &everybody), PACKET_BOARD);
    EXPECT_EQ(queue.HasData(), 0);
    // Accepted puts return a running count, 1 then 2; a null info pointer is still accepted.
    EXPECT_EQ(queue.Put(record.data(), 4096, &everybody), 1);
    EXPECT_EQ(queue.Put(record.data(), 1, nullptr), 2);

    CVideoSendQueue video;
    video.SetMediaType(PACKET_VIDEO);
    // The video queue allows 8192 bytes, as the table's two-segment rows show, and refuses 8193 by
    // returning its type.
    EXPECT_EQ(video.Put(record.data(), 8193, &everybody), PACKET_VIDEO);
}

TEST(MediaSendQueue, NewVideoFrameReplacesWaitingFrames)
{
    CVideoSendQueue video;
    video.SetMediaType(PACKET_VIDEO);
    // Three 8192-byte frames are queued before any read; only the last survives.
    for (uint8_t seed = 1; seed <= 3; ++seed) {
        const auto frame = patternRecord(8192, seed);
        video.Put(frame.data(), static_cast<int>(frame.size()), &everybody);
    }
    const auto segments = takeMessage(video);
    ASSERT_EQ(segments.size(), 2u);
    // Sequence 2 means the replaced frames still used up numbers 0 and 1, and the first data byte
    // matches the seed-3 pattern.
    EXPECT_EQ(headOf(segments[0]).sequence, 2u);
    EXPECT_EQ(segments[0][SEGMENT_HEAD_SIZE], patternRecord(1, 3)[0]);
    EXPECT_EQ(video.HasData(), 0);
    // Only the two nodes of one two-segment frame exist, so the replaced frames' nodes were reused
    // rather than added.
    EXPECT_EQ(video.nodeCount(), 2u);
}

TEST(MediaSendQueue, VideoPutWhileAFrameIsWrittenOutIsRefused)
{
    CVideoSendQueue video;
    video.SetMediaType(PACKET_VIDEO);
    const auto frame = patternRecord(100, 1);
    const auto other = patternRecord(100, 2);
    ASSERT_EQ(video.Put(frame.data(), 100, &everybody), 1);

    SelectiveSendInfo info{};
    // BeginMessage followed by MarkMessage starts writing out the waiting frame. Until EndMessage,
    // a new video put is refused and returns the count so far.
    video.BeginMessage(&info);
    video.MarkMessage();
    EXPECT_EQ(video.Put(other.data(), 100, &everybody), 1); // refused: 1, nothing queued
    Segment segment{};
    // The 100-byte frame fits in one segment, so NextSegment yields it once and then returns 0.
    ASSERT_EQ(video.NextSegment(segment.data()), 1);
    EXPECT_EQ(segment[SEGMENT_HEAD_SIZE], frame[0]);
    EXPECT_EQ(video.NextSegment(segment.data()), 0);
    video.EndMessage();
    EXPECT_EQ(video.HasData(), 0);
    // Once the frame is out, puts are taken again and the refused one did not use a number.
    EXPECT_EQ(video.Put(other.data(), 100, &everybody), 2);
}

TEST(MediaSendQueue, ReplaceReusesThePreviousSequenceNumber)
{
    CMediaSendQueue queue;
    queue.SetMediaType(PACKET_FILE_DATA);
    const auto block = patternRecord(4096);
    for (uint32_t i = 0; i < 7; ++i) {
        queue.Put(block.data(), 4096, &everybody);
        EXPECT_EQ(headOf(takeMessage(queue).at(0)).sequence, i);
    }
    // The block is sent again under its own number, so the receiver takes it as the next one.
    EXPECT_EQ(queue.Put(block.data(), 4096, &everybody, 1), 7);
    // Put's return keeps counting, 7 then 8, even though the replacement's head carries 6.
    EXPECT_EQ(headOf(takeMessage(queue).at(0)).sequence, 6u);
    EXPECT_EQ(queue.Put(block.data(), 4096, &everybody), 8);
}

TEST(MediaSendQueue, PrivateFollowsTheSelectiveWordAndTargetsTravelWithTheMessage)
{
    CMediaSendQueue queue;
    queue.SetMediaType(PACKET_TEXT);
    const auto record = patternRecord(20);
    SelectiveSendInfo notSelective{};
    // Both infos name a target, but only the second has its selective word set, so only that
    // message is marked private.
    notSelective.target[3] = 1;
    SelectiveSendInfo selective{};
    selective.selective = 1;
    selective.target[4] = 1;
    queue.Put(record.data(), 20, &notSelective);
    queue.Put(record.data(), 20, &selective);

    SelectiveSendInfo info{};
    // After each take, info holds the SelectiveSendInfo given with that message's put, so the
    // targets come back with the message, in put order.
    auto segments = takeMessage(queue, &info);
    EXPECT_EQ(headOf(segments.at(0)).privateFlag, 0);
    EXPECT_EQ(info.target[3], 1);
    segments = takeMessage(queue, &info);
    EXPECT_EQ(headOf(segments.at(0)).privateFlag, 1);
    EXPECT_EQ(info.selective, 1);
    EXPECT_EQ(info.target[4], 1);
}

TEST(MediaSendQueue, EachTargetReadsTheSameSegmentsAndMessagesStayApart)
{
    CVideoSendQueue queue; // two-segment messages show the rewind
    queue.SetMediaType(PACKET_VIDEO);
    const auto frame = patternRecord(8192);
    queue.Put(frame.data(), 8192, &everybody);

    SelectiveSendInfo info{};
    queue.BeginMessage(&info);
    queue.MarkMessage();
    Segment segment{};
    // Without a new MarkMessage, reading until NextSegment returns 0 and then reading again
    // restarts at index 0, so each of three targets gets both segments.
    for (int target = 0; target < 3; ++target) {
        std::vector<int32_t> indexes;
        while (queue.NextSegment(segment.data()))
            indexes.push_back(headOf(segment).index);
        EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1})) << target;
    }
    queue.EndMessage();

    CMediaSendQueue text;
    text.SetMediaType(PACKET_TEXT);
    const auto record = patternRecord(10);
    text.Put(record.data(), 10, &everybody);
    text.BeginMessage(&info);
    text.MarkMessage();
    // A put between begin and end queues behind the message being written and is left alone.
    text.Put(record.data(), 10, &everybody);
    std::vector<uint32_t> sequences;
    while (text.NextSegment(segment.data()))
        sequences.push_back(headOf(segment).sequence);
    text.EndMessage();
    // Only sequence 0 came out between begin and end; the second put, sequence 1, still waits
    // afterward.
    EXPECT_EQ(sequences, std::vector<uint32_t>{0});
    EXPECT_EQ(text.HasData(), 1);
    EXPECT_EQ(headOf(takeMessage(text).at(0)).sequence, 1u);
    EXPECT_EQ(text.HasData(), 0);
}

TEST(MediaSendQueue, RingGrowsWhileTheSenderLagsAndKeepsOrder)
{
    CMediaSendQueue queue;
    queue.SetMediaType(PACKET_MIDI);
    const auto record = patternRecord(30);
    uint32_t next = 0, expect = 0;
    // Each round puts 1 to 4 records and takes 0 to 2, so puts outrun takes and the ring must grow
    // while holding older records. The sequences must still come out 0, 1, 2 and onward in order.
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < round % 4 + 1; ++i, ++next)
            queue.Put(record.data(), 30, &everybody);
        for (int i = 0; i < round % 3 && queue.HasData(); ++i, ++expect)
            EXPECT_EQ(headOf(takeMessage(queue).at(0)).sequence, expect);
    }
    while (queue.HasData())
        EXPECT_EQ(headOf(takeMessage(queue).at(0)).sequence, expect++);
    EXPECT_EQ(expect, next);
    // The count is taken after the drain, when every node is free.
    const std::size_t grown = queue.nodeCount();
    queue.Put(record.data(), 30, &everybody);
    EXPECT_EQ(queue.nodeCount(), grown); // freed nodes are reused
}

TEST(MediaSegment, PlanMatchesTheSegmentLimit)
{
    struct Case {
        std::size_t message;
        int count;
        std::size_t last;
    } cases[] = {{5, 1, 5}, {8163, 1, 8163}, {8164, 1, 8164}, {8165, 2, 1}, {8196, 2, 32}, {16328, 2, 8164}};
    for (const Case& c : cases) {
        const SegmentPlan plan = planSegments(c.message);
        EXPECT_EQ(plan.count, c.count) << c.message;
        EXPECT_EQ(plan.lastDataSize, c.last) << c.message;
    }
}
