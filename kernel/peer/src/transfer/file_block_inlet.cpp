#include "transfer/file_block_inlet.h"

#include "kvo/bounded_stream.h"
#include "wire/media_segment.h"

namespace kvo::peer {

int FileBlockInlet::Put(const uint8_t* segment)
{
    BoundedReader in(segment, PACKET_MAX_SIZE);
    const SegmentHead head = readSegmentHead(in);
    const bool single = in.ok() && head.slot >= 0 && head.slot < SLOT_COUNT && head.count == 1 && head.index == 0;
    if (!single) {
        queue_.Put(segment);
        return -1;
    }
    // The queue counts every message it completes: a count that moved means this block was
    // handed out, one that did not means it was dropped.
    ReceiveStats before, after;
    queue_.GetStats(head.slot, &before);
    queue_.Put(segment);
    queue_.GetStats(head.slot, &after);
    Last& last = last_[std::size_t(head.slot)];
    // A reset count starts again from zero with this segment.
    const int32_t countBefore = before.reset ? 0 : before.completed;
    if (after.completed != countBefore) {
        last.known = true;
        last.sequence = head.sequence;
        return -1;
    }
    return last.known && last.sequence == head.sequence ? head.slot : -1;
}

} // namespace kvo::peer
