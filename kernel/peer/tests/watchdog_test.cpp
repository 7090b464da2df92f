#include "kernel_test_support.h"
#include "threads/watchdog.h"

#include <gtest/gtest.h>

using namespace kvo::peer;
using namespace kvo::peer::testing;

namespace {

class WatchdogTest : public KernelFixture, public ::testing::Test {
protected:
    WatchdogTest()
    {
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            kernel.slotTable().updateSide(slot, [&](SlotSideRecord& r) { r.slotWindow = slotWindow.hwnd(); });
    }
    RecordingWindow slotWindow;
};

TEST_F(WatchdogTest, PeerThatMissedMoreThanFortyPingsIsDead)
{
    takeSlot("alice", "10.0.0.6", SLOT_CONNECTED);
    const int slot = takeSlot("bob", "10.0.0.7", SLOT_CONNECTED);
    kernel.slotTable().update(slot, [](PeerSlot& s) { s.heartbeatMisses = WATCHDOG_MISS_LIMIT; });
    WatchdogCycle(kernel.watchdogLinks());
    EXPECT_TRUE(kernel.slotTable().slot(slot).inUse) << "40 misses are still tolerated";

    kernel.slotTable().update(slot, [](PeerSlot& s) { s.heartbeatMisses = WATCHDOG_MISS_LIMIT + 1; });
    WatchdogCycle(kernel.watchdogLinks());
    EXPECT_FALSE(kernel.slotTable().slot(slot).inUse);
    EXPECT_TRUE(kernel.slotTable().slot(0).inUse);
    pumpPosted();
    EXPECT_EQ(comm.messages(), (std::vector<uint32_t>{WM_COMMMNGR_PEERS_CHANGED, WM_COMMMNGR_PEER_DEAD}));
    EXPECT_EQ(comm.posted[1].lParam, slot);
    EXPECT_EQ(as.count(WM_ASMNGR_PEERS_CHANGED), 1u);
}

TEST_F(WatchdogTest, SlotThatNeverConnectsIsGivenUpAfterTheActivityCheck)
{
    const int slot = takeSlot("bob", "10.0.0.7", SLOT_REQUESTED);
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
    for (int cycle = 0; cycle <= WATCHDOG_ACTIVITY_CYCLES + 1; ++cycle) {
        kernel.slotTable().update(busy, [](PeerSlot& s) { ++s.activityCount; });
        kernel.slotTable().update(quiet, [](PeerSlot& s) { ++s.activityCount; });
        WatchdogCycle(kernel.watchdogLinks());
    }
    EXPECT_TRUE(kernel.slotTable().slot(busy).inUse);
    EXPECT_TRUE(kernel.slotTable().slot(quiet).inUse);

    for (int cycle = 0; cycle <= WATCHDOG_ACTIVITY_CYCLES + 1; ++cycle) {
        kernel.slotTable().update(quiet, [](PeerSlot& s) { ++s.activityCount; });
        WatchdogCycle(kernel.watchdogLinks());
    }
    EXPECT_FALSE(kernel.slotTable().slot(busy).inUse);
    EXPECT_FALSE(kernel.slotTable().slot(quiet).inUse) << "a silent connected slot means the network is gone";
    pumpPosted();
    EXPECT_EQ(slotWindow.count(WM_PEERCONN_ALL_RESET), 1u);
}

} // namespace
