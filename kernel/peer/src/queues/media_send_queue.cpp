/*
 * Implements the segmented send queue behind one mutex, busy_. Put seals a record, splits it into
 * segments and files them on consecutive ring nodes that share one sequence number. A sender reads
 * one message with BeginMessage, MarkMessage, NextSegment repeated until 0 for each target, then
 * EndMessage. While a message is being read, sending_ makes the video queue refuse new frames
 * rather than overwrite the one in flight.
 */
#include "queues/media_send_queue.h"

#include "kvo/bounded_stream.h"
#include "wire/media_segment.h"

#include <array>
#include <cstring>

namespace kvo::peer {

CMediaSendQueue::CMediaSendQueue() : CMediaSendQueue(MEDIA_RECORD_MAX, false) {}

CMediaSendQueue::CMediaSendQueue(std::size_t recordLimit, bool replacesWaitingFrames)
    : recordLimit_(recordLimit), replacesWaiting_(replacesWaitingFrames), message_(recordLimit + CRC_SIZE)
{
    // All four cursors start on the anchor node; first_ stays there and is where the video queue
    // restarts for each frame.
    first_ = mark_ = write_ = read_ = ring_.anchor();
}

CVideoSendQueue::CVideoSendQueue() : CMediaSendQueue(VIDEO_RECORD_MAX, true) {}

void CMediaSendQueue::SetMediaType(int type)
{
    std::lock_guard lock(busy_);
    mediaType_ = type;
}

int CMediaSendQueue::mediaType()
{
    std::lock_guard lock(busy_);
    return mediaType_;
}

int CMediaSendQueue::Put(const void* record, int length, const SelectiveSendInfo* sendInfo, int replace)
{
    std::lock_guard lock(busy_);
    if (mediaType_ == 0)
        return 0;
    if (record == nullptr || length < 1 || static_cast<std::size_t>(length) > recordLimit_)
        return mediaType_;
    if (replacesWaiting_ && sending_)
        return 1;

    // A message put again (a file block sent anew) keeps the number of the one before it.
    const uint32_t sequence = replace ? nextSequence_ - 1 : nextSequence_;
    // Zeroing first leaves no bytes of an earlier, longer record in the buffer past the new
    // message.
    std::memset(message_.data(), 0, message_.size());
    const std::size_t messageLength = sealMessage(record, static_cast<std::size_t>(length), message_);
    const SegmentPlan plan = planSegments(messageLength);

    if (replacesWaiting_) {
        // A frame that has not gone out yet is stale: only the newest one is worth sending.
        ring_.walkOnce(first_, [](Node& node) {
            node.used = false;
            return false;
        });
        write_ = read_ = first_;
    }

    SelectiveSendInfo info{};
    if (sendInfo)
        info = *sendInfo;
    Node* firstOfMessage = write_;
    for (int i = 0; i < plan.count; ++i) {
        Node* node = ring_.claimFree(write_);
        if (!node) {
            // Out of memory: take back the segments already filed (they sit on consecutive
            // nodes) so that no peer receives a message that can never complete.
            Node* filed = firstOfMessage;
            // Example: a failure at i = 2 frees the two nodes already filed and puts write_ back
            // on the first of them.
            for (int k = 0; k < i; ++k, filed = filed->next)
                filed->used = false;
            write_ = firstOfMessage;
            return mediaType_;
        }
        if (i == 0)
            firstOfMessage = node;
        // Example: with plan.count 3, segments 0 and 1 carry SEGMENT_DATA_MAX bytes and segment 2
        // carries plan.lastDataSize; head.length adds SEGMENT_EXTRA_HEAD to each.
        const std::size_t dataSize = i + 1 == plan.count ? plan.lastDataSize : SEGMENT_DATA_MAX;
        QueuedSegment& segment = node->payload;
        segment.packet.fill(0);
        BoundedWriter w(segment.packet.data(), segment.packet.size());
        SegmentHead head;
        head.type = mediaType_;
        head.length = static_cast<int32_t>(dataSize + SEGMENT_EXTRA_HEAD);
        head.index = i;
        head.count = plan.count;
        head.sequence = sequence;
        head.privateFlag = info.selective != 0 ? 1 : 0;
        writeSegmentHead(w, head);
        // Segment i takes the message bytes starting at offset i * SEGMENT_DATA_MAX.
        w.bytes(message_.data() + static_cast<std::size_t>(i) * SEGMENT_DATA_MAX, dataSize);
        segment.sendInfo = info;
        segment.sequence = sequence;
        node->used = true;
        write_ = node->next;
    }
    nextSequence_ = sequence + 1;
    // The return is one past the sequence used, so the first plain put on a fresh queue returns 1.
    return static_cast<int>(nextSequence_);
}

int CMediaSendQueue::HasData()
{
    std::lock_guard lock(busy_);
    return read_->used ? 1 : 0;
}

void CMediaSendQueue::BeginMessage(SelectiveSendInfo* sendInfo)
{
    std::lock_guard lock(busy_);
    sending_ = 1;
    // On an empty queue currentSequence_ stays 0, and NextSegment then finds no used node and
    // returns 0.
    currentSequence_ = 0;
    if (read_->used) {
        currentSequence_ = read_->payload.sequence;
        if (sendInfo)
            *sendInfo = read_->payload.sendInfo;
    }
}

void CMediaSendQueue::MarkMessage()
{
    std::lock_guard lock(busy_);
    atEnd_ = 0;
    mark_ = read_;
}

int CMediaSendQueue::NextSegment(void* out)
{
    std::lock_guard lock(busy_);
    // Reading stops at a free node or at the first segment of the next message, because its
    // sequence differs.
    if (!atEnd_ && read_->used && read_->payload.sequence == currentSequence_) {
        std::memcpy(out, read_->payload.packet.data(), read_->payload.packet.size());
        read_ = read_->next;
        // Arriving back at the mark means the whole ring was read; atEnd_ makes the next call
        // rewind instead of reading the same nodes again.
        if (read_ == mark_)
            atEnd_ = 1;
        return 1;
    }
    atEnd_ = 0;
    // Rewinding to the mark lets the next target slot read the same segments from the start.
    read_ = mark_;
    return 0;
}

void CMediaSendQueue::EndMessage()
{
    std::lock_guard lock(busy_);
    // Frees exactly the current message's segments, leaving read_ on the next message.
    while (read_->used && read_->payload.sequence == currentSequence_) {
        read_->used = false;
        read_ = read_->next;
    }
    // Clearing sending_ lets the video queue accept frames again.
    sending_ = 0;
}

std::size_t CMediaSendQueue::nodeCount()
{
    std::lock_guard lock(busy_);
    return ring_.size();
}

} // namespace kvo::peer
