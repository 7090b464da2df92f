#include "push_queue.h"

#include "kvo/server_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kvo::server;

namespace {

ServerFrame numbered(uint32_t n)
{
    ServerFrame frame{};
    frame.length = sizeof n;
    std::memcpy(frame.payload, &n, sizeof n);
    return frame;
}

uint32_t numberOf(const ServerFrame& frame)
{
    uint32_t n = 0;
    std::memcpy(&n, frame.payload, sizeof n);
    return n;
}

} // namespace

// A burst of pushes past the queue's bound while nobody takes them: the queue holds its bound,
// the oldest first; once they are taken, what the burst grew is given back.
TEST(PushQueue, HoldsItsBoundAndGivesBackWhatABurstGrew)
{
    PushQueue queue;
    for (int round = 0; round < 2; ++round) {
        for (uint32_t i = 0; i < 3 * PUSH_QUEUE_LIMIT; ++i)
            EXPECT_EQ(queue.place(numbered(i), false, 0),
                      i < PUSH_QUEUE_LIMIT ? PushQueue::Placed::Queued : PushQueue::Placed::NoRoom)
                << i;
        EXPECT_LE(queue.nodeCount(), PUSH_QUEUE_LIMIT);
        ServerFrame frame{}, moved{};
        bool didMove = false;
        uint32_t taken = 0;
        while (queue.take(&frame, &moved, &didMove) == 1)
            EXPECT_EQ(numberOf(frame), taken++);
        EXPECT_EQ(taken, PUSH_QUEUE_LIMIT);
        EXPECT_LE(queue.nodeCount(), PUSH_QUEUE_KEPT) << "round " << round;
    }
}
