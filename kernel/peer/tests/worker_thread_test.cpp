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

TEST(WorkerThreadTest, ThreadThatDoesNotEndIsLeftAfterTheBound)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto stuck = std::make_unique<WorkerThread>("stuck");
    ASSERT_TRUE(stuck->start([release](WorkerThread&) {
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    EXPECT_FALSE(stuck->stopAndJoin(50));
    release->store(true);
    // The detached body still refers to its thread object, which therefore stays alive.
    static WorkerThread* kept = stuck.release();
    while (!kept->ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace
