#include "threads/heartbeat.h"

#include "kvo/bounded_stream.h"
#include "kvo/clock.h"
#include "peer_intervals.h"
#include "peer_kernel.h"

namespace kvo::peer {

void MakePing(PeerKernel& kernel)
{
    kernel.rings().pings.Push(PACKET_HEARTBEAT, HEARTBEAT_PAYLOAD, 0, HEARTBEAT_PING, tickCount());
    kernel.wakeHeartbeatRelay();
}

int RelayHeartbeats(PeerKernel& kernel)
{
    uint8_t record[CHeartbeatRings::RECORD_SIZE];
    int moved = 0;
    if (kernel.rings().pings.Pop(record)) {
        kernel.rings().heartbeatsOut.PushPart(record, sizeof record);
        ++moved;
    }
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (kernel.rings().echoes.PopOfSlot(slot, record)) {
            kernel.rings().heartbeatsOut.PushPart(record, sizeof record);
            ++moved;
        }
    }
    if (moved)
        kernel.wakeMainSender();
    return moved;
}

void RunHeartbeatGenerator(PeerKernel& kernel, WorkerThread& thread)
{
    thread.markReady();
    while (thread.signal().pause(intervalMs(kHeartbeatPeriod)))
        MakePing(kernel);
}

void RunHeartbeatRelay(PeerKernel& kernel, WorkerThread& thread)
{
    do {
        while (RelayHeartbeats(kernel) > 0) {
        }
        thread.markReady();
    } while (thread.signal().wait());
}

int32_t TrafficLevel(uint32_t now, uint32_t echoedTick)
{
    return int32_t((now - echoedTick) / 100u);
}

void HandleHeartbeat(PeerKernel& kernel, int slot, const uint8_t* record, uint32_t now)
{
    BoundedReader in(record, CHeartbeatRings::RECORD_SIZE);
    in.skip(PACKET_HEAD_SIZE);
    const int32_t code = in.i32();
    const uint32_t tick = in.u32();
    const PeerSlot s = kernel.slotTable.slot(slot);
    if (!s.inUse || s.state != SLOT_CONNECTED)
        return;
    if (code == HEARTBEAT_PING) {
        kernel.rings().echoes.PushToSlot(slot, PACKET_HEARTBEAT, HEARTBEAT_PAYLOAD, uint32_t(slot), HEARTBEAT_ECHO, tick);
        kernel.wakeHeartbeatRelay();
    } else if (code == HEARTBEAT_ECHO) {
        const int32_t level = TrafficLevel(now, tick);
        kernel.slotTable.update(slot, [level](PeerSlot& p) {
            p.heartbeatMisses = 0;
            p.trafficLevel = level;
        });
    }
}

} // namespace kvo::peer
