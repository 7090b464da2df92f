/*
 * Holds, per slot, the packets that arrive between an acceptance being filed and the window taking
 * it. All slot state sits under one mutex, and an atomic count of waiting slots is kept in step
 * only through end(). Expect opens a wait for one taking, Hold files copies while that taking
 * matches, and Release or Forget return the slot to its empty default.
 */
#include "queues/early_data.h"

#include <utility>

namespace kvo::peer {

namespace {

bool inRange(int slot) { return slot >= 0 && slot < SLOT_COUNT; }

} // namespace

void EarlyData::Expect(int slot, uint32_t taking)
{
    if (!inRange(slot))
        return;
    std::lock_guard lock(mutex_);
    Waiting& w = slots_[std::size_t(slot)];
    // Expecting the same taking again keeps what is already held; a different taking discards it
    // through end() and starts over.
    if (w.expecting && w.taking == taking)
        return;
    end(w);
    waiting_.fetch_add(1, std::memory_order_release);
    w.expecting = true;
    w.taking = taking;
}

EarlyData::Park EarlyData::Hold(int slot, uint32_t taking, std::span<const uint8_t> packet)
{
    if (!inRange(slot))
        return Park::NotWaiting;
    std::lock_guard lock(mutex_);
    Waiting& w = slots_[std::size_t(slot)];
    if (!w.expecting || w.taking != taking)
        return Park::NotWaiting;
    // Example: with 250 KiB held, a 10 KiB packet would make 260 KiB, over the 256 KiB limit, so
    // it is refused as Dropped rather than sent its usual way.
    if (w.packets.size() >= MAX_PACKETS || w.bytes + packet.size() > MAX_BYTES)
        return Park::Dropped;
    w.packets.emplace_back(packet.begin(), packet.end());
    w.bytes += packet.size();
    return Park::Held;
}

void EarlyData::Release(int slot, uint32_t taking, const std::function<void(std::span<const uint8_t>)>& deliver)
{
    if (!inRange(slot))
        return;
    std::lock_guard lock(mutex_);
    Waiting& w = slots_[std::size_t(slot)];
    if (!w.expecting || w.taking != taking)
        return;
    for (const auto& packet : w.packets)
        deliver(packet);
    end(w);
}

void EarlyData::Forget(int slot)
{
    if (!inRange(slot))
        return;
    std::lock_guard lock(mutex_);
    end(slots_[std::size_t(slot)]);
}

void EarlyData::end(Waiting& w)
{
    // Only a slot that was expecting was counted, so the counter never drops for an idle slot or
    // on a second end().
    if (w.expecting)
        waiting_.fetch_sub(1, std::memory_order_release);
    w = Waiting{};
}

} // namespace kvo::peer
