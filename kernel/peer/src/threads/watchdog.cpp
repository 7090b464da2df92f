#include "threads/watchdog.h"

#include "peer_intervals.h"
#include "kvo/clock.h"
#include "queues/reply_timeouts.h"
#include "slots/liveness_probes.h"
#include "slots/slot_table.h"
#include "status/peer_notices.h"
#include "threads/worker_thread.h"

namespace kvo::peer {

namespace {

// Every slot reset after a connected slot's activity stood still; the slot's window tells
// the managers.
void resetEverySlot(const WatchdogLinks& links, int reportingSlot)
{
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        links.reset.closeAndReset(slot);
    links.notices.postToSlotWindow(reportingSlot, WM_PEERCONN_ALL_RESET);
}

} // namespace

void WatchdogCycle(const WatchdogLinks& links)
{
    if (links.probes)
        for (const int slot : links.probes->Due(tickCount(), intervalMs(kLivenessProbeWindow)))
            links.notices.postToSlotWindow(slot, WM_PEERCONN_PROBE_SETTLE);
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        PeerSlot s = links.table.slot(slot);
        if (s.inUse && s.heartbeatMisses > WATCHDOG_MISS_LIMIT) {
            links.reset.closeAndReset(slot);
            if (links.notices.communityRegistered())
                links.notices.postPeerChange(PeerChange::Dead, slot);
            s = links.table.slot(slot);
        }
        bool checkTimeouts = true;
        if (s.inUse) {
            const SlotSideRecord side = links.table.side(slot);
            if (side.watchdogCycles <= WATCHDOG_ACTIVITY_CYCLES) {
                links.table.updateSide(slot, [](SlotSideRecord& r) { ++r.watchdogCycles; });
            } else if (s.activityCount == side.watchdogActivity) {
                if (s.state != SLOT_CONNECTED) {
                    links.reset.closeAndReset(slot);
                    checkTimeouts = false;
                } else {
                    resetEverySlot(links, slot);
                }
            } else {
                const int32_t activity = s.activityCount;
                links.table.updateSide(slot, [activity](SlotSideRecord& r) {
                    r.watchdogCycles = 0;
                    r.watchdogActivity = activity;
                });
            }
        }
        if (checkTimeouts)
            links.timeouts.CheckExpired(slot);
    }
}

bool WatchdogHasWork(const WatchdogLinks& links)
{
    return links.table.anyInUse() || links.timeouts.anyArmed() || (links.probes && links.probes->anyArmed());
}

void RunWatchdog(const WatchdogLinks& links, WorkerThread& thread)
{
    thread.markReady();
    // With no slot taken and no reply awaited a cycle finds nothing, so the thread rests until
    // a slot is taken or a reply armed (both notify its signal) instead of waking each cycle.
    for (;;) {
        if (!WatchdogHasWork(links) && !thread.signal().wait())
            return;
        if (!thread.signal().pause(intervalMs(kWatchdogCycle)))
            return;
        WatchdogCycle(links);
    }
}

} // namespace kvo::peer
