#pragma once
// The frames the server pushed for one manager that the manager has not taken yet. The first
// PUSH_QUEUE_LIMIT wait in the ring, each with its one notice posted to the manager. Behind
// them, while a request waits for its reply, the receive thread parks further frames in their
// wire form, bounded in bytes and not yet announced: a reply never sits behind pushes that only
// the waiting thread could take. A parked frame moves into the ring, and gets its notice, as
// the manager takes one, so the manager's thread never holds more than PUSH_QUEUE_LIMIT
// notices and its other work goes on between them.
//
// place() and dropParked() run on the receive thread (dropParked() also on whichever thread
// ends the connection), take() on the manager's thread, the rest on any thread.
#include "kvo/ring_queue.h"
#include "kvo/server_frame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kvo::server {

class PushQueue {
public:
    PushQueue();

    enum class Placed {
        Queued,  // in the ring: post its notice to the manager
        Parked,  // behind the ring, announced later by take()
        NoRoom,  // the ring is full (or frames are parked) and parking was not allowed
        OverBound, // parking would pass the byte allowance: the server is flooding
        Dropped, // no memory for it
    };
    // Without mayPark the frame only goes into a ring with room. parkAllowance: the bytes that
    // parked frames of this queue may take in all.
    Placed place(const ServerFrame& frame, bool mayPark, std::size_t parkAllowance);

    // Takes the oldest frame. When a parked frame moved into the ring meanwhile, moved holds
    // it, so that its notice can be posted.
    int take(ServerFrame* out, ServerFrame* moved, bool* didMove);

    // Parked frames are forgotten (the connection ended: nothing behind its end is announced).
    void dropParked();
    // Empties the ring and the parked frames and gives the ring's nodes back.
    void clear();

    std::size_t queued() const { return queued_; }
    std::size_t parkedBytes() const { return parkedBytes_; }
    std::size_t parkedFrames();
    std::size_t nodeCount() { return ring_.nodeCount(); }
    // Frames taken so far: the receive thread waits for it to move.
    uint64_t takes() const { return takes_; }

private:
    bool popParked(ServerFrame& out); // with mutex_ held

    std::mutex mutex_; // the ring's count against the parked frames, in one step
    CRingQueue ring_;
    std::atomic<std::size_t> queued_{0};
    std::deque<uint8_t> parked_; // wire frames back to back
    std::size_t parkedCount_ = 0;
    std::atomic<std::size_t> parkedBytes_{0};
    std::atomic<uint64_t> takes_{0};
};

} // namespace kvo::server
