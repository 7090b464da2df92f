#pragma once
// Heartbeats: the generator makes a ping every period, the relay moves pings and the slot
// windows' echoes to the outgoing heartbeat ring for the main sender. A slot window answers a
// peer's ping with an echo and turns an echo into the slot's traffic level.
#include <cstdint>

namespace kvo::peer {

class KernelThreads;
class SlotTable;
class WorkerThread;
struct ThreadRings;

// What the heartbeat units work on: the slots, the heartbeat rings, and the threads they wake.
struct HeartbeatLinks {
    SlotTable& table;
    ThreadRings& rings;
    KernelThreads& threads;
};

// Queues one ping carrying the tick it was made at.
void MakePing(const HeartbeatLinks& links);
// Moves at most one ping and one echo per slot to the outgoing ring; returns how many moved.
int RelayHeartbeats(const HeartbeatLinks& links);

void RunHeartbeatGenerator(const HeartbeatLinks& links, WorkerThread& thread);
void RunHeartbeatRelay(const HeartbeatLinks& links, WorkerThread& thread);

// The traffic level of a round trip: whole units of 100 ms.
int32_t TrafficLevel(uint32_t now, uint32_t echoedTick);

// What a slot window does with one received heartbeat record (20 bytes): a ping of a
// connected slot is echoed, an echo sets the slot's traffic level and clears its misses.
void HandleHeartbeat(const HeartbeatLinks& links, int slot, const uint8_t* record, uint32_t now);

} // namespace kvo::peer
