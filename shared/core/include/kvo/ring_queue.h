#pragma once
#include "kvo/growing_ring.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// A first-in first-out queue of fixed-size records shared by the threads of one process.
// The ring grows by one node whenever a record arrives while every node is occupied, up to its
// bound in records, and keeps freed nodes for reuse up to its kept count, so a steady backlog
// allocates nothing and what a burst grew is given back as the queue drains. A record that
// finds the queue at its bound is dropped: the newest gives way, what waits goes on.
class CRingQueue {
public:
    enum class OccupiedWord {
        // The occupied word stands in front of the record (the server kernel's frames).
        Separate,
        // The occupied word is the record's own first 32-bit word (the peer kernel's connect
        // requests): a popped record reads 1 there whatever was pushed.
        FirstWordOfRecord,
    };

    // Without bounds the queue grows as far as memory goes: every queue that another machine
    // fills gives its own.
    explicit CRingQueue(std::size_t recordSize, OccupiedWord layout = OccupiedWord::Separate, RingBounds bounds = {});
    CRingQueue(std::size_t recordSize, RingBounds bounds) : CRingQueue(recordSize, OccupiedWord::Separate, bounds) {}
    CRingQueue(const CRingQueue&) = delete;
    CRingQueue& operator=(const CRingQueue&) = delete;

    void Clear();
    // Copies one record of recordSize() bytes in. A record that cannot get a node (the queue is
    // at its bound, or out of memory) is dropped and false returned; the queue stays consistent.
    bool Push(const void* record);
    // Copies the first length bytes of a record in and zero-fills the rest of it. A length
    // above recordSize() is refused (false), as is a record that cannot get a node.
    bool PushPart(const void* record, std::size_t length);
    int HasData();
    // Copies the oldest record into out (recordSize() bytes) and returns 1; 0 leaves out untouched.
    int Pop(void* out);

    std::size_t recordSize() const { return recordSize_; }
    const RingBounds& bounds() const { return ring_.bounds(); }
    // Number of nodes in the ring (for tests and statistics).
    std::size_t nodeCount();

private:
    using Ring = GrowingRing<std::unique_ptr<uint8_t[]>>;

    const std::size_t recordSize_;
    const OccupiedWord layout_;
    std::mutex busy_;
    Ring ring_;
    Ring::Node* write_;
    Ring::Node* read_;
};
