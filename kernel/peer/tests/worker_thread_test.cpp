/*
 * Tests WorkSignal's wake and stop rules, and WorkerThread's start, bounded stop and join,
 * including threads that outlast the time given to stopAndJoin.
 */
#include "threads/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kvo::peer;

namespace {

TEST(WorkSignalTest, NoticeBeforeTheWaitIsKeptAndStopWakesForGood)
{
    WorkSignal signal;
    signal.notify();
    EXPECT_TRUE(signal.wait()) << "a notice given while the worker was busy is not lost";
    EXPECT_TRUE(signal.waitFor(1)) << "times out without a stop";
    // stop comes from another thread while this one waits; wait then returns false.
    std::thread stopper([&] { signal.stop(); });
    EXPECT_FALSE(signal.wait());
    stopper.join();
    EXPECT_FALSE(signal.pause(10000)) << "a stopped signal ends pauses at once";
}

TEST(WorkerThreadTest, EndsWhenStoppedAndOnlyWaitsForThreadsThatStarted)
{
    WorkerThread never("never");
    EXPECT_TRUE(never.stopAndJoin(10)) << "a thread that never started is not waited for";

    std::atomic<int> cycles{0};
    WorkerThread worker("worker");
    ASSERT_TRUE(worker.start([&](WorkerThread& t) {
        // The body marks itself ready each cycle and loops until wait returns false, which
        // stopAndJoin brings about.
        do {
            ++cycles;
            t.markReady();
        } while (t.signal().wait());
    }));
    ASSERT_TRUE(worker.waitReady(5000));
    worker.signal().notify();
    EXPECT_TRUE(worker.stopAndJoin(5000));
    EXPECT_TRUE(worker.ended());
    EXPECT_GE(cycles.load(), 1);
}

TEST(WorkerThreadTest, ThreadThatOutlivesItsStopBoundIsWaitedForBeforeItsObjectGoes)
{
    std::atomic<bool> release{false}, returned{false};
    auto stuck = std::make_unique<WorkerThread>("stuck");
    ASSERT_TRUE(stuck->start([&](WorkerThread& t) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The body still uses its thread object after the bound ran out.
        t.markReady();
        returned = true;
    }));
    // The 20 ms bound runs out while the body still spins, so stopAndJoin returns false.
    EXPECT_FALSE(stuck->stopAndJoin(20));
    EXPECT_TRUE(stuck->started()) << "a thread that did not end is still the object's";
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    // Destroying the object must block until the releaser lets the body finish, about 50 ms later.
    stuck.reset();
    EXPECT_TRUE(returned.load()) << "the object was freed while its thread still ran";
    releaser.join();
}

TEST(WorkerThreadTest, LaterStopJoinsAThreadThatEndedAfterItsBound)
{
    std::atomic<bool> release{false};
    WorkerThread slow("slow");
    ASSERT_TRUE(slow.start([&](WorkerThread&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    // The first stop times out; the second, after release, joins the thread and clears started.
    EXPECT_FALSE(slow.stopAndJoin(10));
    release = true;
    EXPECT_TRUE(slow.stopAndJoin(5000));
    EXPECT_FALSE(slow.started());
    EXPECT_TRUE(slow.ended());
}

} // namespace
