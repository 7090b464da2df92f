/*
 * Keeps the queue's state in two cursors over the growing ring: write_ is the next node to fill,
 * read_ the oldest occupied one, and a node's used flag says whether it holds a record. Every
 * method that touches the ring or the cursors takes busy_ first, so pushes, pops and clears from
 * any thread see the cursors consistent.
 */
#include "kvo/ring_queue.h"

#include <cstring>

// Members initialise in declaration order. recordSize_ is raised to 4 for the first-word layout
// before the node factory captures it, and both cursors start on the anchor only after ring_
// exists.
CRingQueue::CRingQueue(std::size_t recordSize, OccupiedWord layout, RingBounds bounds)
    : recordSize_(recordSize < 4 && layout == OccupiedWord::FirstWordOfRecord ? 4 : recordSize)
    , layout_(layout)
    , ring_([size = recordSize_] { return std::unique_ptr<uint8_t[]>(new uint8_t[size]()); })
    , write_(ring_.anchor())
    , read_(ring_.anchor())
{
    ring_.setBounds(bounds);
}

void CRingQueue::Clear()
{
    std::lock_guard lock(busy_);
    write_ = read_ = ring_.reset();
}

bool CRingQueue::Push(const void* record) { return PushPart(record, recordSize_); }

bool CRingQueue::PushPart(const void* record, std::size_t length)
{
    if (length > recordSize_)
        return false;
    std::lock_guard lock(busy_);
    Ring::Node* node = ring_.claimFree(write_);
    if (node == nullptr)
        return false;
    uint8_t* area = node->payload.get();
    // The tail is zeroed before the copy. In the first-word layout, whatever the caller put in the
    // first four bytes is then overwritten with 1.
    std::memset(area + length, 0, recordSize_ - length);
    if (length > 0)
        std::memcpy(area, record, length);
    if (layout_ == OccupiedWord::FirstWordOfRecord) {
        const uint32_t one = 1;
        std::memcpy(area, &one, sizeof one);
    }
    // The node is marked occupied only after its bytes are in place; then write_ moves on to the
    // following node.
    node->used = true;
    write_ = node->next;
    return true;
}

int CRingQueue::HasData()
{
    std::lock_guard lock(busy_);
    return read_->used ? 1 : 0;
}

int CRingQueue::Pop(void* out)
{
    std::lock_guard lock(busy_);
    if (!read_->used)
        return 0;
    std::memcpy(out, read_->payload.get(), recordSize_);
    read_->used = false;
    if (layout_ == OccupiedWord::FirstWordOfRecord)
        std::memset(read_->payload.get(), 0, sizeof(uint32_t));
    read_ = read_->next;
    // Past the kept count, a free node goes back with each record taken, so the ring shrinks
    // back as the backlog of a burst drains.
    ring_.giveBackAfter(write_, read_, write_);
    return 1;
}

std::size_t CRingQueue::nodeCount()
{
    std::lock_guard lock(busy_);
    return ring_.size();
}
