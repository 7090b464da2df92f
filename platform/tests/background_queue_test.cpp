#include "kvo/background_queue.h"

#include "kvo/program_end.h"
#include "kvo/testing/event_loop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using kvo::BackgroundQueue;

namespace {

// A job that runs until it is told to stop (or a generous bound passes), and says whether it was.
BackgroundQueue::Job untilStopped(std::atomic<bool>& started, std::atomic<bool>& sawStop, bool& delivered)
{
    return [&](const BackgroundQueue::Stopped& stopped) -> BackgroundQueue::Done {
        started = true;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stopped() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStop = stopped();
        return [&delivered] { delivered = true; };
    };
}

} // namespace

TEST(BackgroundQueue, RunsJobsOffTheOwnersThreadAndHandsTheirResultsBackInOrder)
{
    const std::thread::id owner = std::this_thread::get_id();
    BackgroundQueue queue("test-queue", 8);
    std::mutex mutex;
    std::vector<std::thread::id> ranOn; // guarded by mutex
    std::vector<int> results;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(queue.post([i, &mutex, &ranOn, &results, owner](const BackgroundQueue::Stopped&) {
            {
                std::lock_guard lock(mutex);
                ranOn.push_back(std::this_thread::get_id());
            }
            return [i, &results, owner] {
                EXPECT_EQ(std::this_thread::get_id(), owner);
                results.push_back(i);
            };
        }));
    ASSERT_TRUE(kvo::test::waitUntil([&] { return results.size() == 5; })) << results.size() << " results came back";
    EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(queue.unfinished(), 0u);
    std::lock_guard lock(mutex);
    ASSERT_EQ(ranOn.size(), 5u);
    for (const std::thread::id& id : ranOn) {
        EXPECT_NE(id, owner);
        EXPECT_EQ(id, ranOn[0]) << "one thread of its own";
    }
}

// What a job writes on the queue's thread and its result reads on the owner's must be handed over
// under a lock both threads take, or a ThreadSanitizer build reports the race. Nothing else here
// orders the two threads: every job runs after the owner's last post (whose lock would order
// them), the owner learns that they ran from a relaxed count, and it takes the results from its
// posted events without polling, as a poll reads the wake-up that the post wrote.
TEST(BackgroundQueue, EachResultIsHandedToTheOwnerThreadWithWhatItsJobWrote)
{
    constexpr int kJobs = 64;
    constexpr int kValues = 256;
    BackgroundQueue queue("test-queue", kJobs);
    std::promise<void> allPosted;
    const std::shared_future<void> posted = allPosted.get_future().share();
    std::atomic<bool> gaveUpWaiting{false};
    std::atomic<int> ran{0};
    std::vector<int> order;
    int wrong = 0;
    for (int i = 0; i < kJobs; ++i)
        ASSERT_TRUE(queue.post([i, posted, &gaveUpWaiting, &ran, &order, &wrong](const BackgroundQueue::Stopped&) {
            if (i == 0 && posted.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                gaveUpWaiting = true;
            std::vector<int> values(kValues);
            std::iota(values.begin(), values.end(), i * kValues);
            ran.fetch_add(1, std::memory_order_relaxed);
            return [i, values = std::move(values), &order, &wrong] {
                for (int k = 0; k < kValues; ++k)
                    if (values[static_cast<std::size_t>(k)] != i * kValues + k)
                        ++wrong;
                order.push_back(i);
            };
        }));
    allPosted.set_value();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ran.load(std::memory_order_relaxed) < kJobs && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    ASSERT_EQ(ran.load(std::memory_order_relaxed), kJobs) << "the jobs did not run";
    while (order.size() < kJobs && std::chrono::steady_clock::now() < bound) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::yield();
    }
    ASSERT_EQ(order.size(), std::size_t{kJobs}) << "results did not come back";
    EXPECT_FALSE(gaveUpWaiting) << "the first job ran on before every job was posted";
    EXPECT_EQ(wrong, 0) << "values written on the queue's thread read otherwise on the owner's";
    std::vector<int> expected(kJobs);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(queue.unfinished(), 0u);
}

TEST(BackgroundQueue, HoldsABoundedNumberAndGoingStopsTheRunningJobWithoutItsResult)
{
    std::atomic<bool> started{false}, sawStop{false};
    bool delivered = false;
    int waitingRan = 0;
    const auto waiting = [&waitingRan](const BackgroundQueue::Stopped&) -> BackgroundQueue::Done {
        ++waitingRan;
        return {};
    };
    {
        BackgroundQueue queue("test-queue", 2);
        ASSERT_TRUE(queue.post(untilStopped(started, sawStop, delivered)));
        ASSERT_TRUE(kvo::test::waitUntil([&] { return started.load(); })) << "the job never started";
        EXPECT_TRUE(queue.post(waiting));
        EXPECT_TRUE(queue.post(waiting));
        EXPECT_FALSE(queue.post(waiting)) << "past its capacity";
        EXPECT_EQ(queue.unfinished(), 3u);
    }
    EXPECT_TRUE(sawStop) << "the running job was not told to stop";
    kvo::test::pumpPosted();
    EXPECT_FALSE(delivered) << "a result arrived after the queue went";
    EXPECT_EQ(waitingRan, 0) << "waiting jobs ran after the queue went";
}

// In a child: a job running when the program ends is told to stop, its result never arrives,
// and no job is taken after.
[[noreturn]] void endTheProgramWhileAJobRuns()
{
    std::atomic<bool> started{false}, sawStop{false};
    bool delivered = false;
    BackgroundQueue queue("test-queue", 2);
    if (!queue.post(untilStopped(started, sawStop, delivered)) || !kvo::test::waitUntil([&] { return started.load(); }))
        std::_Exit(2);
    kvo::endProgram();
    if (queue.post([](const BackgroundQueue::Stopped&) { return BackgroundQueue::Done(); }))
        std::_Exit(3);
    if (!kvo::test::waitUntil([&] { return sawStop.load(); }))
        std::_Exit(4);
    kvo::test::pumpPosted();
    std::_Exit(delivered ? 5 : 0);
}

TEST(BackgroundQueue, StopsWhenTheProgramEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endTheProgramWhileAJobRuns(), ::testing::ExitedWithCode(0), "");
}
