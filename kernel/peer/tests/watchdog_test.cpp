/*
 * Tests the kernel's watchdog and heartbeat threads on a KernelFixture. Single WatchdogCycle calls
 * show when a slot is dropped: for missed heartbeats, for never connecting, or when a connected
 * slot falls silent, along with which notices follow. The last test starts the real threads with
 * short intervals and reads per-thread context-switch counts from the Linux /proc task files,
 * showing that both threads rest while idle and wake for a slot or a reply.
 */
#include "kernel_test_support.h"
#include "peer_intervals.h"
#include "queues/reply_timeout_messages.h"
#include "threads/heartbeat.h"
#include "threads/watchdog.h"
#include "threads/worker_thread.h"

#include "kvo/testing/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace kvo::peer;
using namespace kvo::peer::testing;

namespace {

class WatchdogTest : public KernelFixture, public ::testing::Test {
protected:
    WatchdogTest()
    {
        // Points every slot's window at slotWindow, so notices posted to any slot window, such as
        // the all-reset, can be counted.
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            kernel.slotTable().updateSide(slot, [&](SlotSideRecord& r) { r.slotWindow = slotWindow.hwnd(); });
    }
    RecordingWindow slotWindow;
};

TEST_F(WatchdogTest, PeerThatMissedMoreThanFortyPingsIsDead)
{
    takeSlot("alice", "10.0.0.6", SLOT_CONNECTED);
    const int slot = takeSlot("bob", "10.0.0.7", SLOT_CONNECTED);
    // Exactly at the limit the slot must survive; one more miss below removes it.
    kernel.slotTable().update(slot, [](PeerSlot& s) { s.heartbeatMisses = WATCHDOG_MISS_LIMIT; });
    WatchdogCycle(kernel.watchdogLinks());
    EXPECT_TRUE(kernel.slotTable().slot(slot).inUse) << "40 misses are still tolerated";

    kernel.slotTable().update(slot, [](PeerSlot& s) { s.heartbeatMisses = WATCHDOG_MISS_LIMIT + 1; });
    WatchdogCycle(kernel.watchdogLinks());
    EXPECT_FALSE(kernel.slotTable().slot(slot).inUse);
    // The other connected slot is untouched; only the slot over the limit goes.
    EXPECT_TRUE(kernel.slotTable().slot(0).inUse);
    // Notices are posted, so they are pumped before checking: peers-changed comes before
    // peer-dead, whose lParam carries the slot.
    pumpPosted();
    EXPECT_EQ(comm.messages(), (std::vector<uint32_t>{WM_COMMMNGR_PEERS_CHANGED, WM_COMMMNGR_PEER_DEAD}));
    EXPECT_EQ(comm.posted[1].lParam, slot);
    EXPECT_EQ(as.count(WM_ASMNGR_PEERS_CHANGED), 1u);
}

TEST_F(WatchdogTest, SlotThatNeverConnectsIsGivenUpAfterTheActivityCheck)
{
    const int slot = takeSlot("bob", "10.0.0.7", SLOT_REQUESTED);
    // The loop runs WATCHDOG_ACTIVITY_CYCLES + 1 cycles, and a requested slot survives them; the
    // next cycle gives it up, and since it never connected nothing goes to comm.
    for (int cycle = 0; cycle <= WATCHDOG_ACTIVITY_CYCLES; ++cycle)
        WatchdogCycle(kernel.watchdogLinks());
    EXPECT_TRUE(kernel.slotTable().slot(slot).inUse);
    WatchdogCycle(kernel.watchdogLinks());
    EXPECT_FALSE(kernel.slotTable().slot(slot).inUse);
    pumpPosted();
    EXPECT_TRUE(comm.posted.empty());
}

TEST_F(WatchdogTest, ConnectedSlotStaysWhileActiveAndTakesAllWithItWhenSilent)
{
    const int quiet = takeSlot("alice", "10.0.0.6", SLOT_REQUESTED);
    const int busy = takeSlot("bob", "10.0.0.7", SLOT_CONNECTED);
    // Both slots show activity in each of the WATCHDOG_ACTIVITY_CYCLES + 2 cycles, so neither is
    // dropped.
    for (int cycle = 0; cycle <= WATCHDOG_ACTIVITY_CYCLES + 1; ++cycle) {
        kernel.slotTable().update(busy, [](PeerSlot& s) { ++s.activityCount; });
        kernel.slotTable().update(quiet, [](PeerSlot& s) { ++s.activityCount; });
        WatchdogCycle(kernel.watchdogLinks());
    }
    EXPECT_TRUE(kernel.slotTable().slot(busy).inUse);
    EXPECT_TRUE(kernel.slotTable().slot(quiet).inUse);

    // Now only the requested slot stays active; the silent connected slot drops both slots and
    // posts one all-reset to the slot window.
    for (int cycle = 0; cycle <= WATCHDOG_ACTIVITY_CYCLES + 1; ++cycle) {
        kernel.slotTable().update(quiet, [](PeerSlot& s) { ++s.activityCount; });
        WatchdogCycle(kernel.watchdogLinks());
    }
    EXPECT_FALSE(kernel.slotTable().slot(busy).inUse);
    EXPECT_FALSE(kernel.slotTable().slot(quiet).inUse) << "a silent connected slot means the network is gone";
    pumpPosted();
    EXPECT_EQ(slotWindow.count(WM_PEERCONN_ALL_RESET), 1u);
}



// Context switches so far of this process's thread with that name: how often it woke.
long switchesOfThread(const std::string& name)
{
    // Returns the counts of the first task whose comm file holds the name, or -1 if none matches;
    // voluntary plus involuntary switches grow each time the thread is scheduled.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name)
            continue;
        std::ifstream status(task.path() / "status");
        long n = 0;
        // rfind at position 0 is a prefix test; the count is the text after the colon.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                n += std::stol(line.substr(line.find(':') + 1));
        return n;
    }
    return -1;
}

// The watchdog and the heartbeat generator have nothing to do while no slot is taken: each
// rests instead of waking every cycle, and taking a slot (or, for the watchdog, awaiting a reply)
// sets it going again.
TEST_F(WatchdogTest, TheRunningWatchdogAndPingerRestWithNothingToDoAndWakeForASlotOrAReply)
{
    kvo::setIntervalOverride(kWatchdogCycle.name, 10);
    kvo::setIntervalOverride(kHeartbeatPeriod.name, 10);
    // Each thread must start within 5000 ms and runs the real loop with the kernel's links.
    ASSERT_TRUE(kernel.threads().start(
        KernelThread::Watchdog, [this](WorkerThread& t) { RunWatchdog(kernel.watchdogLinks(), t); }, 5000));
    ASSERT_TRUE(kernel.threads().start(
        KernelThread::HeartbeatGenerator, [this](WorkerThread& t) { RunHeartbeatGenerator(kernel.heartbeatLinks(), t); },
        5000));
    const char* const names[] = {"kvo-watchdog", "kvo-hb-gen"};
    long before[2];
    // The baseline is taken after both threads started, so start-up switches are not counted.
    for (int i = 0; i < 2; ++i)
        ASSERT_GE(before[i] = switchesOfThread(names[i]), 0) << names[i];
    // Thirty cycles' time, and not one of them is run.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 2; ++i)
        EXPECT_LE(switchesOfThread(names[i]) - before[i], 2) << names[i] << " woke with nothing to do";
    uint8_t ping[CHeartbeatRings::RECORD_SIZE];
    // No ping was queued while no slot was taken.
    EXPECT_FALSE(kernel.rings().pings.Pop(ping));

    // A slot that never connects is given up by the cycles that taking it started, and it was
    // pinged meanwhile.
    const int slot = takeSlot("bob", "10.0.0.7", SLOT_REQUESTED);
    // Taking the slot must wake the watchdog, which frees the slot within ten seconds.
    EXPECT_TRUE(kvo::test::waitUntil([&] { return !kernel.slotTable().slot(slot).inUse; }, std::chrono::seconds(10)));
    EXPECT_TRUE(kernel.rings().pings.Pop(ping));

    // Resting again; a reply awaited with no slot taken still runs out and is told.
    kernel.timeouts().SetSlotWindow(slot, slotWindow.hwnd());
    // The slot is already free; the time-out is armed for it anyway, with its window set so the
    // expiry message can be counted.
    kernel.timeouts().Arm(slot, KEY_CONNECT_ANSWER, 20);
    EXPECT_TRUE(kvo::test::waitUntil([&] { return slotWindow.count(WM_PEERCONN_REQUEST_TIMEOUT) == 1; },
                                     std::chrono::seconds(10)));
    EXPECT_TRUE(kernel.threads().stop(KernelThread::Watchdog, 5000));
    EXPECT_TRUE(kernel.threads().stop(KernelThread::HeartbeatGenerator, 5000));
    kvo::clearIntervalOverrides();
}

} // namespace
