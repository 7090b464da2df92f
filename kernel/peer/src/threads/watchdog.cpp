#include "threads/watchdog.h"

#include "peer_intervals.h"
#include "peer_kernel.h"

namespace kvo::peer {

namespace {

// Every slot reset after a connected slot's activity stood still; the slot's window tells
// the managers.
void resetEverySlot(PeerKernel& kernel, int reportingSlot)
{
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        kernel.closeAndReset(slot);
    kernel.postToSlotWindow(reportingSlot, WM_PEERCONN_ALL_RESET);
}

} // namespace

void WatchdogCycle(PeerKernel& kernel)
{
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        PeerSlot s = kernel.slotTable.slot(slot);
        if (s.inUse && s.heartbeatMisses > WATCHDOG_MISS_LIMIT) {
            kernel.closeAndReset(slot);
            if (kernel.windows.comm.load() != 0)
                kernel.postPeerChange(PeerChange::Dead, slot);
            s = kernel.slotTable.slot(slot);
        }
        bool checkTimeouts = true;
        if (s.inUse) {
            const SlotSideRecord side = kernel.slotTable.side(slot);
            if (side.watchdogCycles <= WATCHDOG_ACTIVITY_CYCLES) {
                kernel.slotTable.updateSide(slot, [](SlotSideRecord& r) { ++r.watchdogCycles; });
            } else if (s.activityCount == side.watchdogActivity) {
                if (s.state != SLOT_CONNECTED) {
                    kernel.closeAndReset(slot);
                    checkTimeouts = false;
                } else {
                    resetEverySlot(kernel, slot);
                }
            } else {
                const int32_t activity = s.activityCount;
                kernel.slotTable.updateSide(slot, [activity](SlotSideRecord& r) {
                    r.watchdogCycles = 0;
                    r.watchdogActivity = activity;
                });
            }
        }
        if (checkTimeouts)
            kernel.timeouts.CheckExpired(slot);
    }
}

void RunWatchdog(PeerKernel& kernel, WorkerThread& thread)
{
    thread.markReady();
    while (thread.signal().pause(intervalMs(kWatchdogCycle)))
        WatchdogCycle(kernel);
}

} // namespace kvo::peer
