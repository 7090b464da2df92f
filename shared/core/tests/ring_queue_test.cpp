/*
 * Exercises CRingQueue through its public calls: empty pops, growth only when every node is
 * occupied, order under interleaving, the first-word layout and Clear. It also runs four producers
 * against four consumers and bounded bursts that must drop the newest records and give their nodes
 * back. Records are four 32-bit words built by rec, and nodeCount is the only view of the ring's
 * size.
 */
#include "kvo/ring_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {
using Record = std::array<uint32_t, 4>;

// Word 1 carries the record's number, which the concurrent test reads back; word 0 stays 0.
Record rec(uint32_t a) { return Record{0, a, a + 1, a + 2}; }
}

TEST(RingQueue, PopOnEmptyLeavesBufferUntouched)
{
    CRingQueue q(sizeof(Record));
    Record out{7, 7, 7, 7};
    EXPECT_EQ(q.HasData(), 0);
    EXPECT_EQ(q.Pop(out.data()), 0);
    EXPECT_EQ(out, (Record{7, 7, 7, 7}));
}

TEST(RingQueue, GrowsOnlyWhenFullAndKeepsOrder)
{
    CRingQueue q(sizeof(Record));
    for (uint32_t i = 1; i <= 3; ++i)
        q.Push(rec(i * 10).data());
    // With no pop yet every node holds a record, so the test expects exactly one node per record.
    EXPECT_EQ(q.nodeCount(), 3u);
    Record out{};
    ASSERT_EQ(q.Pop(out.data()), 1);
    EXPECT_EQ(out, rec(10));
    q.Push(rec(40).data()); // reuses the freed node
    EXPECT_EQ(q.nodeCount(), 3u);
    q.Push(rec(50).data()); // full again: grows between newest and oldest
    EXPECT_EQ(q.nodeCount(), 4u);
    for (uint32_t want : {20u, 30u, 40u, 50u}) {
        ASSERT_EQ(q.Pop(out.data()), 1);
        EXPECT_EQ(out, rec(want));
    }
    EXPECT_EQ(q.Pop(out.data()), 0);
}

TEST(RingQueue, InterleavedPushPopNeverReorders)
{
    CRingQueue q(sizeof(Record));
    uint32_t next = 0, expect = 0;
    Record out{};
    // A pattern that makes the ring grow at different positions of its read node.
    for (int round = 0; round < 50; ++round) {
        // Round r pushes r % 7 + 1 records and pops up to r % 5, so the backlog and the read
        // node's place drift. For example, round 6 pushes 7 and pops 1.
        for (int i = 0; i < (round % 7) + 1; ++i)
            q.Push(rec(next++).data());
        for (int i = 0; i < (round % 5); ++i)
            if (q.Pop(out.data())) {
                EXPECT_EQ(out, rec(expect));
                ++expect;
            }
    }
    while (q.Pop(out.data())) {
        EXPECT_EQ(out, rec(expect));
        ++expect;
    }
    EXPECT_EQ(expect, next);
}

TEST(RingQueue, FirstWordLayoutReadsOneAfterPop)
{
    CRingQueue q(152, CRingQueue::OccupiedWord::FirstWordOfRecord);
    std::array<uint8_t, 152> in{};
    // The first word is filled too, which shows that a pop reads 1 there whatever was pushed.
    std::memset(in.data(), 0xAB, in.size());
    q.Push(in.data());
    std::array<uint8_t, 152> out{};
    ASSERT_EQ(q.Pop(out.data()), 1);
    uint32_t first;
    std::memcpy(&first, out.data(), 4);
    EXPECT_EQ(first, 1u);
    EXPECT_TRUE(std::all_of(out.begin() + 4, out.end(), [](uint8_t b) { return b == 0xAB; }));
    EXPECT_EQ(q.HasData(), 0);
}

TEST(RingQueue, ClearLeavesOneFreeNode)
{
    CRingQueue q(sizeof(Record));
    // Clear must bring a ring grown by twenty records back to one free node.
    for (uint32_t i = 0; i < 20; ++i)
        q.Push(rec(i).data());
    q.Clear();
    EXPECT_EQ(q.nodeCount(), 1u);
    EXPECT_EQ(q.HasData(), 0);
    q.Push(rec(5).data());
    Record out{};
    ASSERT_EQ(q.Pop(out.data()), 1);
    EXPECT_EQ(out, rec(5));
}

TEST(RingQueue, FourProducersFourConsumersLoseAndDuplicateNothing)
{
    constexpr uint32_t perProducer = 5000;
    CRingQueue q(sizeof(Record));
    std::atomic<uint32_t> popped{0};
    std::vector<std::vector<uint32_t>> seen(4);
    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < 4; ++p)
        threads.emplace_back([&, p] {
            for (uint32_t i = 0; i < perProducer; ++i)
                q.Push(rec(p * perProducer + i).data());
        });
    for (int c = 0; c < 4; ++c)
        threads.emplace_back([&, c] {
            Record out{};
            // The shared atomic total ends each consumer, not an empty queue, because producers
            // may still be pushing when the queue runs dry.
            while (popped.load() < 4 * perProducer) {
                if (q.Pop(out.data())) {
                    // Each consumer appends only to its own vector, so seen needs no lock.
                    seen[c].push_back(out[1]);
                    ++popped;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    for (auto& t : threads)
        t.join();
    std::vector<uint32_t> all;
    for (auto& s : seen) {
        // Within one consumer the records of each producer come out in push order.
        std::array<int64_t, 4> last{-1, -1, -1, -1};
        for (uint32_t v : s) {
            // v / perProducer is the producer's index: record 12345 came from producer 2.
            EXPECT_GT(static_cast<int64_t>(v), last[v / perProducer]);
            last[v / perProducer] = v;
        }
        all.insert(all.end(), s.begin(), s.end());
    }
    // After sorting, all[i] == i for all 20000 values shows that no record was lost or popped
    // twice.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 4 * perProducer);
    for (uint32_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i);
}

// A burst past the bound keeps the oldest records in order and drops the newest; once it has
// drained, the ring is back to the nodes it keeps, and the next burst meets the same bound.
TEST(RingQueue, BurstPastTheBoundDropsTheNewestAndIsGivenBack)
{
    struct Case {
        const char* what;
        RingBounds bounds;
        uint32_t burst;
    } cases[] = {
        {"a burst of ten times the bound", {16, 4}, 160},
        {"a burst just past the bound", {16, 4}, 17},
        {"a burst within the bound", {64, 2}, 40},
        {"a bound of one record", {1, 1}, 5},
    };
    for (const Case& c : cases) {
        CRingQueue q(sizeof(Record), c.bounds);
        uint32_t next = 0;
        Record out{};
        for (int round = 0; round < 3; ++round) {
            const uint32_t first = next;
            // Only the first bounds.entries pushes of a burst fit. For {16, 4} and 160 records,
            // records 0 to 15 go in and 16 to 159 are refused.
            const uint32_t stored = std::min<uint32_t>(c.burst, uint32_t(c.bounds.entries));
            for (uint32_t i = 0; i < c.burst; ++i)
                EXPECT_EQ(q.Push(rec(next++).data()), i < stored) << c.what << ", record " << i << " of round " << round;
            EXPECT_LE(q.nodeCount(), c.bounds.entries) << c.what;
            for (uint32_t i = 0; i < stored; ++i) {
                ASSERT_EQ(q.Pop(out.data()), 1) << c.what;
                EXPECT_EQ(out, rec(first + i)) << c.what << ": the oldest records go on, in order";
            }
            EXPECT_EQ(q.Pop(out.data()), 0) << c.what;
            // After the drain at most bounds.kept nodes remain, which is 4 for the first two
            // cases.
            EXPECT_LE(q.nodeCount(), c.bounds.kept) << c.what << ": the burst's nodes were given back";
        }
    }
}

// Nodes given back while records come and go never cost or reorder a record.
TEST(RingQueue, GivingBackNodesKeepsOrderUnderInterleaving)
{
    // Keeping only two nodes means pops past that count give nodes back while later rounds grow
    // the ring again, so order is tested across both.
    CRingQueue q(sizeof(Record), RingBounds{1000, 2});
    uint32_t next = 0, expect = 0;
    Record out{};
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < (round * 7) % 23; ++i)
            q.Push(rec(next++).data());
        for (int i = 0; i < (round * 5) % 19; ++i)
            if (q.Pop(out.data())) {
                ASSERT_EQ(out, rec(expect)) << "round " << round;
                ++expect;
            }
    }
    while (q.Pop(out.data())) {
        ASSERT_EQ(out, rec(expect));
        ++expect;
    }
    EXPECT_EQ(expect, next);
    // Once drained, the ring must be back within its kept count.
    EXPECT_LE(q.nodeCount(), 2u);
}
