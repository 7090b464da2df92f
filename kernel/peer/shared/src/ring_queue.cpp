/*
 * A locked FIFO of fixed-size records held in a circular list of nodes. Push fills the node at
 * write_, Pop empties the one at read_, and each node's occupied word marks it as filled or free.
 * The ring grows when it is full and shrinks only in Clear, which rebuilds it as a single
 * self-linked node. With OccupiedWord::FirstWordOfRecord the first four bytes of each record
 * mirror that word: Push sets them to 1, so Pop hands them out as 1, and Pop then zeroes them in
 * the node.
 */
#include "kvo/ring_queue.h"

#include <cstring>
#include <new>

struct CRingQueue::Node {
    uint32_t occupied = 0;
    std::unique_ptr<uint8_t[]> record;
    Node* next = nullptr;
};

CRingQueue::CRingQueue(std::size_t recordSize, OccupiedWord layout)
    : recordSize_(recordSize < 4 && layout == OccupiedWord::FirstWordOfRecord ? 4 : recordSize)
    , layout_(layout)
{
    write_ = read_ = newNode();
    write_->next = write_;
}

CRingQueue::~CRingQueue() { freeRing(); }

CRingQueue::Node* CRingQueue::newNode()
{
    auto* node = new Node;
    node->record.reset(new uint8_t[recordSize_]());
    return node;
}

void CRingQueue::freeRing()
{
    if (read_ == nullptr)
        return;
    Node* start = read_;
    Node* node = start;
    do {
        Node* next = node->next;
        delete node;
        node = next;
    } while (node != start);
    read_ = write_ = nullptr;
}

void CRingQueue::Clear()
{
    std::lock_guard lock(busy_);
    freeRing();
    write_ = read_ = newNode();
    write_->next = write_;
}

void CRingQueue::Push(const void* record)
{
    std::lock_guard lock(busy_);
    Node* start = write_;
    // Worked case: nodes A and B are both full and read_ and write_ are at A. The walk goes A, B,
    // then back to A, leaving left at B, the newest. The fresh node is linked as B, fresh, A, so
    // pops come out as A, B, fresh.
    while (write_->occupied) {
        Node* left = write_;
        write_ = write_->next;
        if (write_ == start) {
            // Every node holds a record: insert a fresh one between the newest and the oldest,
            // which keeps pop order equal to push order.
            Node* fresh;
            try {
                fresh = newNode();
            } catch (const std::bad_alloc&) {
                // Without memory the record is dropped and the ring is left as it was.
                write_ = start;
                return;
            }
            fresh->next = start;
            left->next = fresh;
            write_ = fresh;
        }
    }
    std::memcpy(write_->record.get(), record, recordSize_);
    write_->occupied = 1;
    if (layout_ == OccupiedWord::FirstWordOfRecord) {
        const uint32_t one = 1;
        std::memcpy(write_->record.get(), &one, sizeof one);
    }
    write_ = write_->next;
}

int CRingQueue::HasData()
{
    std::lock_guard lock(busy_);
    return read_->occupied ? 1 : 0;
}

int CRingQueue::Pop(void* out)
{
    std::lock_guard lock(busy_);
    if (!read_->occupied)
        return 0;
    std::memcpy(out, read_->record.get(), recordSize_);
    read_->occupied = 0;
    if (layout_ == OccupiedWord::FirstWordOfRecord)
        std::memset(read_->record.get(), 0, sizeof(uint32_t));
    read_ = read_->next;
    return 1;
}

std::size_t CRingQueue::nodeCount()
{
    std::lock_guard lock(busy_);
    std::size_t count = 0;
    Node* node = read_;
    do {
        ++count;
        node = node->next;
    } while (node != read_);
    return count;
}
