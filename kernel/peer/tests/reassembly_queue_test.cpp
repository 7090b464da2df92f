/*
 * Tests the receive side of segment reassembly. A real send queue cuts each record into segments,
 * which are stamped with the receiver's slot and a sequence number. They are fed to a receive
 * queue in chosen orders, and the results are read back through Get, GetStats and the messages
 * posted to a recording poster. Every queue is built through make, which gives the manager window
 * MANAGER and slot n the window SLOT_WINDOW + n, so posted handles show which slot was told. Heads
 * written by rawSegment cover segments no sender would make; these must be dropped without
 * touching statistics or posting anything.
 */
#include "recording_poster.h"
#include "segment_helpers.h"

#include "kvo/peer_messages.h"
#include "wire/media_segment.h"
#include "queues/reassembly_queue.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kvo::peer;
using kvo::peer::testing::patternRecord;
using kvo::peer::testing::Posted;
using kvo::peer::testing::RecordingPoster;
using kvo::peer::testing::Segment;
using kvo::peer::testing::takeMessage;

namespace {

constexpr KvoHWnd MANAGER = 0x500;
constexpr KvoHWnd SLOT_WINDOW = 0x600;

// Segments of one record as they arrive from a peer: cut by a real send queue, numbered as
// the peer's queue would number them, with the receiver's slot written in.
std::vector<Segment> segmentsOf(const std::vector<uint8_t>& record, int32_t type, int slot, uint32_t sequence,
                                int privateFlag = 0)
{
    // Video records need the video send queue because only it cuts segments the video receive
    // queue accepts. Every other type goes through the plain media queue.
    std::unique_ptr<CMediaSendQueue> queue =
        type == PACKET_VIDEO ? std::make_unique<CVideoSendQueue>() : std::make_unique<CMediaSendQueue>();
    queue->SetMediaType(type);
    SelectiveSendInfo info{};
    info.selective = privateFlag;
    queue->Put(record.data(), static_cast<int>(record.size()), &info);
    auto segments = takeMessage(*queue);
    for (Segment& s : segments) {
        // The writer only moves forward from offset 8. To reach the sequence word at offset 20, it
        // writes the slot and then rewrites index and count with their own values, which are read
        // just before each write.
        kvo::BoundedWriter w(s.data() + 8, 16);
        w.i32(slot);
        w.i32(kvo::BoundedReader(s.data() + 12, 4).i32()); // index unchanged
        w.i32(kvo::BoundedReader(s.data() + 16, 4).i32()); // count unchanged
        w.u32(sequence);
    }
    return segments;
}

// A segment head written field by field, for segments no sender would make.
Segment rawSegment(int32_t slot, int32_t index, int32_t count, uint32_t sequence, int32_t dataLength)
{
    Segment s{};
    kvo::BoundedWriter w(s.data(), s.size());
    // The second head field is the data length plus 16. Because the Segment is value-initialised,
    // every byte past the head stays zero.
    writeSegmentHead(w, {PACKET_VIDEO, dataLength + 16, slot, index, count, sequence, 0});
    return s;
}

// Holds what one Get call returned: its result, the length it reported, the private flag and the
// bytes it wrote.
struct Taken {
    int result;
    unsigned length;
    int privateFlag;
    std::vector<uint8_t> record;
};

Taken get(CMediaReceiveQueue& queue, int slot)
{
    // The length starts at the sentinel 12345, so a test can tell whether Get wrote a length at
    // all. For example, an empty slot must report 0.
    Taken t{};
    // The buffer is pre-filled with 0xEE and sized to the queue's record limit. The copy below is
    // clipped to that size, so a wrong length cannot read past the buffer.
    std::vector<uint8_t> out(queue.recordLimit(), 0xEE);
    t.length = 12345;
    t.result = queue.Get(slot, out.data(), &t.length, &t.privateFlag);
    t.record.assign(out.begin(), out.begin() + std::min<std::size_t>(t.length, out.size()));
    return t;
}

class ReassemblyTest : public ::testing::Test {
protected:
    template <class Queue>
    std::unique_ptr<Queue> make(uint32_t dataMessage, uint32_t slotMessage, int pendingLimit)
    {
        // The queue posts through the fixture's poster, so every announcement lands in
        // poster.take() in the order it was made.
        auto queue = std::make_unique<Queue>(poster);
        queue->SetDataMessage(dataMessage);
        queue->SetSlotMessage(slotMessage);
        queue->SetPendingLimit(pendingLimit);
        queue->SetManagerWindow(MANAGER);
        // Every slot gets its own window, which lets an expected Posted entry name the slot by
        // handle.
        for (int i = 0; i < SLOT_COUNT; ++i)
            queue->SetSlotWindow(i, SLOT_WINDOW + static_cast<KvoHWnd>(i));
        return queue;
    }
    static void put(CMediaReceiveQueue& queue, const std::vector<Segment>& segments)
    {
        for (const Segment& s : segments)
            queue.Put(s.data());
    }

    // Shared by all queues a test makes. take() returns and clears what has been recorded so far.
    RecordingPoster poster;
};

} // namespace

TEST_F(ReassemblyTest, SingleSegmentTextMessageIsAnnouncedAndHandedOutWithoutItsCrc)
{
    auto text = make<CMediaReceiveQueue>(WM_TEXTMNGR_DATA_ARRIVED, WM_PEERCONN_TEXT_STATS, PENDING_LIMIT_SMALL);
    const auto record = patternRecord(300);
    put(*text, segmentsOf(record, PACKET_TEXT, 2, 7, 1));
    // A completed message produces two posts. The manager gets the data message with the slot (2)
    // as its last word, and that slot's window gets the statistics message.
    EXPECT_EQ(poster.take(), (std::vector<Posted>{{MANAGER, WM_TEXTMNGR_DATA_ARRIVED, 0, 2},
                                                  {SLOT_WINDOW + 2, WM_PEERCONN_TEXT_STATS, 0, 0}}));
    EXPECT_EQ(get(*text, 1).result, 0);
    const Taken t = get(*text, 2);
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.length, 300u);
    EXPECT_EQ(t.privateFlag, 1);
    EXPECT_EQ(t.record, record);
    const Taken none = get(*text, 2);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.length, 0u);
    ReceiveStats stats{};
    text->GetStats(2, &stats);
    EXPECT_EQ(stats.completed, 1);
    // The size statistic counts the message as sent, record plus its 4-byte check: 300 + 4 = 304.
    // Get, by contrast, reported only the 300 record bytes.
    EXPECT_EQ(stats.size, 304);
}

TEST_F(ReassemblyTest, VideoSegmentsCompleteInEitherOrder)
{
    struct Case {
        std::size_t record;
        std::vector<int> order;
        int32_t messageLength;
    } cases[] = {
        {8176, {0, 1}, 8180},
        {8176, {1, 0}, 8180},
        {8192, {1, 0}, 8196},
        {8160, {0}, 8164},
    };
    auto video = make<CVideoReceiveQueue>(WM_RMTVIDEOMNGR_DATA_ARRIVED, WM_PEERCONN_VIDEO_STATS, PENDING_LIMIT_VIDEO);
    uint32_t sequence = 0;
    for (const Case& c : cases) {
        const auto record = patternRecord(c.record, static_cast<uint8_t>(sequence));
        const auto segments = segmentsOf(record, PACKET_VIDEO, 4, sequence++);
        ASSERT_EQ(segments.size(), c.order.size());
        // Feeding index 1 before index 0 checks that completion depends only on the set of
        // segments present, not on their order.
        for (int i : c.order)
            video->Put(segments[static_cast<std::size_t>(i)].data());
        ReceiveStats stats{};
        video->GetStats(4, &stats);
        EXPECT_EQ(stats.size, c.messageLength) << c.record;
        const Taken t = get(*video, 4);
        EXPECT_EQ(t.result, 1) << c.record;
        EXPECT_EQ(t.record, record) << c.record;
    }
}

TEST_F(ReassemblyTest, PendingLimitGivesUpTheOldestIncompleteMessage)
{
    auto video = make<CVideoReceiveQueue>(WM_RMTVIDEOMNGR_DATA_ARRIVED, 0, PENDING_LIMIT_SMALL);
    std::vector<std::vector<Segment>> frames;
    // With PENDING_LIMIT_SMALL, 18 incomplete messages may wait. The 19th first half gives up the
    // oldest, sequence 100, and counts one dropDelay.
    for (uint32_t seq = 0; seq < 19; ++seq) {
        frames.push_back(segmentsOf(patternRecord(8192, static_cast<uint8_t>(seq)), PACKET_VIDEO, 1, 100 + seq));
        video->Put(frames.back()[0].data()); // first halves only
    }
    ReceiveStats stats{};
    video->GetStats(1, &stats);
    EXPECT_EQ(stats.dropDelay, 1);
    EXPECT_EQ(video->pendingNodes(1), 18u);
    // The others complete; the given-up one (the smallest sequence) never does.
    video->Put(frames[18][1].data());
    video->Put(frames[1][1].data());
    video->Put(frames[0][1].data());
    // Messages come out in the order they completed: 18 before 1. Frame 0's second half arrives
    // after its message was given up, so it completes nothing.
    EXPECT_EQ(get(*video, 1).record, patternRecord(8192, 18));
    EXPECT_EQ(get(*video, 1).record, patternRecord(8192, 1));
    EXPECT_EQ(get(*video, 1).result, 0);
    video->GetStats(1, &stats);
    // The late half of a given-up message does not count as another drop.
    EXPECT_EQ(stats.dropDelay, 1);
}

TEST_F(ReassemblyTest, VoiceIsCappedPerSlotAndPolled)
{
    auto voice = make<CMediaReceiveQueue>(0, WM_PEERCONN_AUDIO_STATS, PENDING_LIMIT_DEFAULT);
    voice->SetDataMessage(WM_AUDIOMNGR_DATA_ARRIVED); // even with an id set, voice is never announced
    voice->SetVoice();
    for (uint32_t seq = 0; seq < 6; ++seq)
        put(*voice, segmentsOf(patternRecord(33, static_cast<uint8_t>(seq)), PACKET_VOICE, 0, seq));
    // Only 5 voice messages wait per slot. The sixth, sequence 5, is discarded, which is why
    // current stays at 4.
    EXPECT_EQ(voice->PendingVoiceCount(0), 5);
    // Every post must be a statistics message. No data-arrived message is posted for voice, even
    // though one is set.
    for (const Posted& p : poster.take())
        EXPECT_EQ(p.message, WM_PEERCONN_AUDIO_STATS);
    ReceiveStats stats{};
    voice->GetStats(0, &stats);
    EXPECT_EQ(stats.completed, 5);
    EXPECT_EQ(stats.current, 4); // the sixth message was not counted
    EXPECT_EQ(get(*voice, 0).record, patternRecord(33, 0));
    EXPECT_EQ(voice->PendingVoiceCount(0), 4);
    // Other slots are not held back by slot 0's backlog.
    put(*voice, segmentsOf(patternRecord(33), PACKET_VOICE, 3, 0));
    EXPECT_EQ(voice->PendingVoiceCount(3), 1);
}

TEST_F(ReassemblyTest, CorruptedMessageIsRemovedAndReportedEmpty)
{
    auto board = make<CMediaReceiveQueue>(WM_WBRDMNGR_DATA_ARRIVED, WM_PEERCONN_BOARD_STATS, PENDING_LIMIT_BOARD);
    auto damaged = segmentsOf(patternRecord(1000, 1), PACKET_BOARD, 5, 1);
    // The flipped byte sits 500 bytes into the data, inside the range the check covers. Get
    // therefore reports result 0 with length 0 and removes the message, so the next Get reaches
    // message 2.
    damaged[0][SEGMENT_HEAD_SIZE + 500] ^= 0x40;
    put(*board, damaged);
    put(*board, segmentsOf(patternRecord(1000, 2), PACKET_BOARD, 5, 2));
    const Taken bad = get(*board, 5);
    EXPECT_EQ(bad.result, 0);
    EXPECT_EQ(bad.length, 0u);
    EXPECT_EQ(get(*board, 5).record, patternRecord(1000, 2));
    // A damaged byte within the first four is not covered by the check: delivered as it is.
    auto head = segmentsOf(patternRecord(1000, 3), PACKET_BOARD, 5, 3);
    head[0][SEGMENT_HEAD_SIZE] ^= 1;
    put(*board, head);
    EXPECT_EQ(get(*board, 5).result, 1);
}

TEST_F(ReassemblyTest, InOrderModeDeliversOnlyTheNextMessage)
{
    auto files = make<CMediaReceiveQueue>(WM_PEERCONN_FILE_DATA, 0, PENDING_LIMIT_SMALL);
    // In-order mode hands out only the message whose sequence is next. AcceptAnyNext lets the
    // first message to arrive, here sequence 3, set where that count starts.
    files->SetInOrder();
    files->AcceptAnyNext();
    put(*files, segmentsOf(patternRecord(4096, 3), PACKET_FILE_DATA, 6, 3));
    // File data is announced to the slot window with a zero last word. The manager is not told.
    EXPECT_EQ(poster.take(), (std::vector<Posted>{{SLOT_WINDOW + 6, WM_PEERCONN_FILE_DATA, 0, 0}}));
    EXPECT_EQ(get(*files, 6).record, patternRecord(4096, 3));
    for (uint32_t seq : {4u, 6u, 5u})
        put(*files, segmentsOf(patternRecord(4096, static_cast<uint8_t>(seq)), PACKET_FILE_DATA, 6, seq));
    EXPECT_EQ(get(*files, 6).record, patternRecord(4096, 4));
    EXPECT_EQ(get(*files, 6).record, patternRecord(4096, 5));
    // Sequence 6 arrived ahead of 5 and is never handed out, even after 5 was taken.
    EXPECT_EQ(get(*files, 6).result, 0);
    // Calling AcceptAnyNext again lets the queue jump forward to sequence 9.
    files->AcceptAnyNext();
    put(*files, segmentsOf(patternRecord(4096, 9), PACKET_FILE_DATA, 6, 9));
    EXPECT_EQ(get(*files, 6).record, patternRecord(4096, 9));
}

TEST_F(ReassemblyTest, DuplicateSegmentsDoNotCountTowardCompletion)
{
    auto video = make<CVideoReceiveQueue>(WM_RMTVIDEOMNGR_DATA_ARRIVED, 0, PENDING_LIMIT_VIDEO);
    const auto record = patternRecord(8192);
    const auto segments = segmentsOf(record, PACKET_VIDEO, 0, 11);
    video->Put(segments[0].data());
    // The same index arriving twice still leaves one of the two segments missing, so nothing is
    // announced and Get finds nothing.
    video->Put(segments[0].data());
    EXPECT_TRUE(poster.take().empty());
    EXPECT_EQ(get(*video, 0).result, 0);
    video->Put(segments[1].data());
    EXPECT_EQ(get(*video, 0).record, record);
}

TEST_F(ReassemblyTest, InconsistentSegmentsAreDropped)
{
    struct Case {
        const char* what;
        bool video;
        Segment segment;
        std::size_t size;
    } cases[] = {
        {"slot 9", true, rawSegment(9, 0, 1, 0, 100), PACKET_MAX_SIZE},
        {"slot -1", true, rawSegment(-1, 0, 1, 0, 100), PACKET_MAX_SIZE},
        {"count 0", true, rawSegment(0, 0, 0, 0, 100), PACKET_MAX_SIZE},
        {"count above what 8196 bytes allow", true, rawSegment(0, 2, 3, 0, 100), PACKET_MAX_SIZE},
        {"count 2 in a 4100-byte queue", false, rawSegment(0, 1, 2, 0, 4), PACKET_MAX_SIZE},
        {"index equal to count", true, rawSegment(0, 1, 1, 0, 100), PACKET_MAX_SIZE},
        {"negative index", true, rawSegment(0, -1, 1, 0, 100), PACKET_MAX_SIZE},
        {"negative data length", true, rawSegment(0, 0, 1, 0, -1), PACKET_MAX_SIZE},
        {"data length above 8164", true, rawSegment(0, 0, 1, 0, 8165), PACKET_MAX_SIZE},
        {"record past the message buffer", false, rawSegment(0, 0, 1, 0, 4101), PACKET_MAX_SIZE},
        {"last segment past 8196", true, rawSegment(0, 1, 2, 0, 33), PACKET_MAX_SIZE},
        {"short segment before the last", true, rawSegment(0, 0, 2, 0, 8000), PACKET_MAX_SIZE},
        {"length past the bytes received", true, rawSegment(0, 0, 1, 0, 100), SEGMENT_HEAD_SIZE + 99},
        {"head cut short", true, rawSegment(0, 0, 1, 0, 0), SEGMENT_HEAD_SIZE - 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CMediaReceiveQueue> queue;
        if (c.video)
            queue = make<CVideoReceiveQueue>(WM_RMTVIDEOMNGR_DATA_ARRIVED, 0, PENDING_LIMIT_VIDEO);
        else
            queue = make<CMediaReceiveQueue>(WM_TEXTMNGR_DATA_ARRIVED, 0, PENDING_LIMIT_SMALL);
        queue->Put(c.segment.data(), c.size);
        ReceiveStats stats{};
        queue->GetStats(0, &stats);
        // reset stays at 1, as for a slot whose statistics have never counted a segment. A dropped
        // segment starts no counting.
        EXPECT_EQ(stats.reset, 1) << c.what; // not even counted
        EXPECT_TRUE(poster.take().empty()) << c.what;
    }

    // A segment whose count disagrees with the message it claims to belong to.
    auto video = make<CVideoReceiveQueue>(WM_RMTVIDEOMNGR_DATA_ARRIVED, 0, PENDING_LIMIT_VIDEO);
    const auto record = patternRecord(8192);
    const auto segments = segmentsOf(record, PACKET_VIDEO, 0, 5);
    video->Put(segments[0].data());
    // This segment reuses the pending message's sequence 5 but claims a count of 1 instead of 2.
    // It must be dropped, without completing or spoiling the real message.
    Segment stray = rawSegment(0, 0, 1, 5, 10);
    video->Put(stray.data());
    EXPECT_TRUE(poster.take().empty());
    video->Put(segments[1].data());
    EXPECT_EQ(get(*video, 0).record, record);
}

TEST_F(ReassemblyTest, MessageOfASlotWithoutManagerIsDiscarded)
{
    // The queue is built without make, so it has no manager window and no slot windows. A
    // completed message has nowhere to be announced and is discarded instead of kept.
    auto midi = std::make_unique<CMediaReceiveQueue>(poster);
    midi->SetDataMessage(WM_MIDIMNGR_DATA_ARRIVED);
    put(*midi, segmentsOf(patternRecord(50), PACKET_MIDI, 0, 0));
    EXPECT_TRUE(poster.take().empty());
    EXPECT_EQ(get(*midi, 0).result, 0);
    midi->SetManagerWindow(0); // a zero handle changes nothing
    // Only slot 0 gets a manager. Slot 1's message still goes unannounced and is discarded.
    midi->SetManagerWindowOfSlot(0, MANAGER);
    put(*midi, segmentsOf(patternRecord(50), PACKET_MIDI, 0, 1));
    put(*midi, segmentsOf(patternRecord(50), PACKET_MIDI, 1, 1));
    // Camera head and MIDI queues have no slot windows: only the manager hears of it.
    EXPECT_EQ(poster.take(), (std::vector<Posted>{{MANAGER, WM_MIDIMNGR_DATA_ARRIVED, 0, 0}}));
    // The slot 0 message found here is sequence 1; the sequence 0 one was discarded earlier.
    EXPECT_EQ(get(*midi, 0).result, 1);
}

TEST_F(ReassemblyTest, StatisticsRestartAndSnapshotsTakeDifferences)
{
    auto text = make<CMediaReceiveQueue>(WM_TEXTMNGR_DATA_ARRIVED, 0, PENDING_LIMIT_SMALL);
    text->ResetStats(3);
    put(*text, segmentsOf(patternRecord(10), PACKET_TEXT, 3, 100));
    // An older sequence is counted as completed but does not move current back below 100.
    put(*text, segmentsOf(patternRecord(10), PACKET_TEXT, 3, 90));
    ReceiveStats stats{};
    text->GetStats(3, &stats);
    EXPECT_EQ(stats.reset, 0);
    EXPECT_EQ(stats.start, 100);
    EXPECT_EQ(stats.current, 100);
    EXPECT_EQ(stats.completed, 2);

    ReceiveStatsDelta delta{};
    text->TakeSnapshot(3);
    text->GetSnapshot(3, &delta);
    EXPECT_EQ(delta.completed, 2);
    put(*text, segmentsOf(patternRecord(10), PACKET_TEXT, 3, 101));
    text->TakeSnapshot(3);
    text->GetSnapshot(3, &delta);
    // After the second snapshot, completed is the difference from the first: 3 - 2 = 1.
    EXPECT_EQ(delta.taken, 1);
    EXPECT_EQ(delta.completed, 1);
    EXPECT_EQ(delta.previousCompleted, 3);

    // lost = current - dropDelay - start - completed - pending (this one) + 2: a gap of one.
    text->ResetStats(3);
    put(*text, segmentsOf(patternRecord(10), PACKET_TEXT, 3, 10));
    put(*text, segmentsOf(patternRecord(10), PACKET_TEXT, 3, 12));
    text->GetStats(3, &stats);
    // Traced: current 12, dropDelay 0, start 10, completed 2, pending 1, which gives 12 - 0 - 10 -
    // 2 - 1 + 2 = 1, the missing sequence 11.
    EXPECT_EQ(stats.lost, 1);
}

// A peer's messages pile up while its manager takes none: the slot keeps the oldest up to the
// bound, in order, and the others count as lost; another slot's messages still find room.
TEST_F(ReassemblyTest, CompletedMessagesWaitUpToTheBound)
{
    auto board = make<CMediaReceiveQueue>(WM_WBRDMNGR_DATA_ARRIVED, WM_PEERCONN_BOARD_STATS, PENDING_LIMIT_BOARD);
    // The bound is read from the queue's own constant, so the test follows it if it changes.
    const auto bound = static_cast<uint32_t>(COMPLETED_MESSAGE_BOUNDS.entries);
    for (uint32_t i = 0; i < 3 * bound; ++i)
        put(*board, segmentsOf(patternRecord(100, uint8_t(i)), PACKET_BOARD, 4, i + 1));
    // Slot 5's message comes after slot 4 has filled up, and it must still be kept.
    put(*board, segmentsOf(patternRecord(50, 9), PACKET_BOARD, 5, 1));
    for (uint32_t i = 0; i < bound; ++i) {
        const Taken t = get(*board, 4);
        ASSERT_EQ(t.result, 1) << i;
        EXPECT_EQ(t.record, patternRecord(100, uint8_t(i))) << "the oldest wait, in order";
    }
    EXPECT_EQ(get(*board, 4).length, 0u) << "nothing past the bound was kept";
    EXPECT_EQ(get(*board, 5).record, patternRecord(50, 9));
    ReceiveStats stats{};
    board->GetStats(4, &stats);
    // Messages past the bound are not counted as completed, so the total equals the bound and not
    // 3 × bound.
    EXPECT_EQ(uint32_t(stats.completed), bound);
}
