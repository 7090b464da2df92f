#pragma once
// The watchdog frees slots whose peer went quiet and runs the reply time-outs. Each cycle it
// looks at every slot: a peer that missed more than 40 pings is dead; a slot whose activity
// stood still over 82 cycles is given up (a connected one takes every slot with it, since then
// the network itself is gone); then the slot's reply time-outs are checked.
#include <cstdint>

namespace kvo::peer {

class CReplyTimeouts;
class LivenessProbes;
class PeerNotices;
class SlotTable;
class WorkerThread;
struct SlotConnectionReset;

// What the watchdog works on, all used from its thread.
struct WatchdogLinks {
    SlotTable& table;
    CReplyTimeouts& timeouts;
    SlotConnectionReset& reset;
    PeerNotices& notices;
    // Connections asked whether they stand; their slot windows settle each probe once due.
    LivenessProbes* probes = nullptr;
};

inline constexpr int32_t WATCHDOG_MISS_LIMIT = 40;
inline constexpr int32_t WATCHDOG_ACTIVITY_CYCLES = 80;

void WatchdogCycle(const WatchdogLinks& links);
// A slot is taken or a reply is awaited: a cycle has something to look at.
bool WatchdogHasWork(const WatchdogLinks& links);
void RunWatchdog(const WatchdogLinks& links, WorkerThread& thread);

} // namespace kvo::peer
