#include "threads/heartbeat.h"

#include "kvo/bounded_stream.h"
#include "kvo/clock.h"
#include "peer_intervals.h"
#include "queues/kernel_queues.h"
#include "slots/slot_table.h"
#include "threads/kernel_threads.h"

namespace kvo::peer {

void MakePing(const HeartbeatLinks& links)
{
    links.rings.pings.Push(PACKET_HEARTBEAT, HEARTBEAT_PAYLOAD, 0, HEARTBEAT_PING, tickCount());
    links.threads.wake(KernelThread::HeartbeatRelay);
}

int RelayHeartbeats(const HeartbeatLinks& links)
{
    uint8_t record[CHeartbeatRings::RECORD_SIZE];
    int moved = 0;
    // What finds its share of the outbox full waits in its ring for the sender to make room.
    if (links.rings.heartbeatsOut.OwnRoom() && links.rings.pings.Pop(record)) {
        links.rings.heartbeatsOut.PushOwn(record, sizeof record);
        ++moved;
    }
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (links.rings.heartbeatsOut.EchoRoom(slot) && links.rings.echoes.PopOfSlot(slot, record)) {
            links.rings.heartbeatsOut.PushEcho(slot, record, sizeof record);
            ++moved;
        }
    }
    if (moved)
        links.threads.wake(KernelThread::MainSender);
    return moved;
}

void RunHeartbeatGenerator(const HeartbeatLinks& links, WorkerThread& thread)
{
    thread.markReady();
    // A ping goes only to connected peers: with no slot in use it would be dropped unsent,
    // after waking the relay and the main sender for nothing. So with no slot taken the thread
    // rests until one is (taking a slot notifies its signal), then pings a period later.
    for (;;) {
        if (!links.table.anyInUse() && !thread.signal().wait())
            return;
        if (!thread.signal().pause(intervalMs(kHeartbeatPeriod)))
            return;
        if (links.table.anyInUse())
            MakePing(links);
    }
}

void RunHeartbeatRelay(const HeartbeatLinks& links, WorkerThread& thread)
{
    do {
        while (RelayHeartbeats(links) > 0) {
        }
        thread.markReady();
    } while (thread.signal().wait());
}

int32_t TrafficLevel(uint32_t now, uint32_t echoedTick)
{
    return int32_t((now - echoedTick) / 100u);
}

void HandleHeartbeat(const HeartbeatLinks& links, int slot, const uint8_t* record, uint32_t now)
{
    BoundedReader in(record, CHeartbeatRings::RECORD_SIZE);
    in.skip(PACKET_HEAD_SIZE);
    const int32_t code = in.i32();
    const uint32_t tick = in.u32();
    const PeerSlot s = links.table.slot(slot);
    if (!s.inUse || s.state != SLOT_CONNECTED)
        return;
    if (code == HEARTBEAT_PING) {
        links.rings.echoes.PushToSlot(slot, PACKET_HEARTBEAT, HEARTBEAT_PAYLOAD, uint32_t(slot), HEARTBEAT_ECHO, tick);
        links.threads.wake(KernelThread::HeartbeatRelay);
    } else if (code == HEARTBEAT_ECHO) {
        const int32_t level = TrafficLevel(now, tick);
        links.table.update(slot, [level](PeerSlot& p) {
            p.heartbeatMisses = 0;
            p.trafficLevel = level;
        });
    }
}

} // namespace kvo::peer
