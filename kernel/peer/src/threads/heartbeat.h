#pragma once
// Heartbeats: the generator makes a ping every period, the relay moves pings and the slot
// windows' echoes to the outgoing heartbeat ring for the main sender. A slot window answers a
// peer's ping with an echo and turns an echo into the slot's traffic level.
#include <cstdint>

namespace kvo::peer {

class PeerKernel;
class WorkerThread;

// Queues one ping carrying the tick it was made at.
void MakePing(PeerKernel& kernel);
// Moves at most one ping and one echo per slot to the outgoing ring; returns how many moved.
int RelayHeartbeats(PeerKernel& kernel);

void RunHeartbeatGenerator(PeerKernel& kernel, WorkerThread& thread);
void RunHeartbeatRelay(PeerKernel& kernel, WorkerThread& thread);

// The traffic level of a round trip: whole units of 100 ms.
int32_t TrafficLevel(uint32_t now, uint32_t echoedTick);

// What a slot window does with one received heartbeat record (20 bytes): a ping of a
// connected slot is echoed, an echo sets the slot's traffic level and clears its misses.
void HandleHeartbeat(PeerKernel& kernel, int slot, const uint8_t* record, uint32_t now);

} // namespace kvo::peer
