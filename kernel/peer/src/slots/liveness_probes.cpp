/*
 * Keeps at most one probe per slot, all under one mutex. Park starts a probe or adds a new request
 * to one already under way. Echo marks that the tick of its ping or repeat came back, Due lists
 * the slots whose window should act, and Repeat pings once more at half the window. Settle ends
 * the probe as Stands or Gone and returns the parked request. A Stands result records stoodAt,
 * which lets StoodWithin answer later requests for that taking without a new ping.
 */
#include "slots/liveness_probes.h"

#include "kvo/clock.h"

namespace kvo::peer {

std::optional<uint32_t> LivenessProbes::Park(int slot, uint32_t occupancy, ParkedRequest request, uint32_t now,
                                             std::optional<ParkedRequest>* displaced)
{
    if (slot < 0 || slot >= SLOT_COUNT)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    Probe& probe = probes_[std::size_t(slot)];
    // The same taking means the ping already sent also answers this request, so no new ping is
    // made and nullopt is returned.
    if (probe.armed && probe.occupancy == occupancy) {
        // One probe per connection: a request that comes while it is under way waits for the
        // same answer. The request kept is the one worth carrying out should the connection
        // be gone: a peer's own request before ours, the newest of its kind.
        // One over an accepted connection is answered on the window's thread only, where the
        // request that replaced it might not run.
        const bool keepWaiting =
            request.kind == ParkedRequest::Nothing ||
            (request.kind == ParkedRequest::Own && probe.request.kind == ParkedRequest::Received) ||
            (request.kind == ParkedRequest::Received && probe.request.kind == ParkedRequest::Received &&
             probe.request.conn.accepted() && !request.conn.accepted());
        // keepWaiting hands the new request back to the caller; otherwise the parked one is handed
        // back and replaced.
        if (keepWaiting) {
            if (displaced)
                *displaced = std::move(request);
        } else {
            if (displaced)
                *displaced = std::move(probe.request);
            probe.request = std::move(request);
        }
        return std::nullopt;
    }
    if (probe.armed && displaced)
        *displaced = std::move(probe.request); // asked a connection since gone from the slot
    probe.armed = true;
    probe.echoed = false;
    probe.repeated = false;
    probe.occupancy = occupancy;
    probe.sentAt = now;
    // Until a repeat happens, repeatAt equals sentAt, so Echo accepts only the first ping's tick.
    probe.repeatAt = now;
    probe.request = std::move(request);
    return now;
}

bool LivenessProbes::Echo(int slot, uint32_t tick)
{
    if (slot < 0 || slot >= SLOT_COUNT)
        return false;
    std::lock_guard lock(mutex_);
    Probe& probe = probes_[std::size_t(slot)];
    // An echo carrying any other tick, such as one from an ordinary ping, leaves the probe
    // unanswered.
    if (!probe.armed || (tick != probe.sentAt && tick != probe.repeatAt))
        return false;
    probe.echoed = true;
    return true;
}

std::vector<int> LivenessProbes::Due(uint32_t now, uint32_t windowMs)
{
    std::vector<int> due;
    std::lock_guard lock(mutex_);
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const Probe& probe = probes_[std::size_t(slot)];
        // With windowMs 4000 and sentAt 1000, the slot is due at 3000 for its repeat and at 5000
        // as silent. Unsigned subtraction keeps this right across a tick wrap.
        if (probe.armed && (probe.echoed || now - probe.sentAt >= windowMs ||
                            (!probe.repeated && now - probe.sentAt >= windowMs / 2)))
            due.push_back(slot);
    }
    return due;
}

std::optional<SettledProbe> LivenessProbes::Settle(int slot, uint32_t now, uint32_t windowMs, uint32_t currentOccupancy,
                                                   bool connected)
{
    if (slot < 0 || slot >= SLOT_COUNT)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    Probe& probe = probes_[std::size_t(slot)];
    if (!probe.armed)
        return std::nullopt;
    // An echo from a slot that was disconnected or taken again still counts as Gone.
    const bool sameConnection = connected && currentOccupancy == probe.occupancy;
    SettledProbe settled;
    if (probe.echoed && sameConnection)
        settled.outcome = SettledProbe::Stands;
    else if (!sameConnection || now - probe.sentAt >= windowMs)
        settled.outcome = SettledProbe::Gone;
    else
        return std::nullopt;
    settled.occupancy = probe.occupancy;
    settled.request = std::move(probe.request);
    if (settled.outcome == SettledProbe::Stands) {
        // Only a Stands result records proof of life for StoodWithin.
        probe.stoodAt = now;
        probe.stoodOccupancy = probe.occupancy;
    }
    probe.armed = false;
    probe.echoed = false;
    probe.request = ParkedRequest{};
    return settled;
}

std::optional<uint32_t> LivenessProbes::Repeat(int slot, uint32_t now, uint32_t windowMs)
{
    if (slot < 0 || slot >= SLOT_COUNT)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    Probe& probe = probes_[std::size_t(slot)];
    // At most one repeat, and only when no echo has come by half the window.
    if (!probe.armed || probe.echoed || probe.repeated || now - probe.sentAt < windowMs / 2)
        return std::nullopt;
    probe.repeated = true;
    probe.repeatAt = now;
    return now;
}

bool LivenessProbes::StoodWithin(int slot, uint32_t occupancy, uint32_t now, uint32_t windowMs)
{
    if (slot < 0 || slot >= SLOT_COUNT)
        return false;
    std::lock_guard lock(mutex_);
    const Probe& probe = probes_[std::size_t(slot)];
    // An unset stoodAt, or proof recorded for another taking, gives false.
    return probe.stoodAt && probe.stoodOccupancy == occupancy && now - *probe.stoodAt < windowMs;
}

bool LivenessProbes::anyArmed()
{
    std::lock_guard lock(mutex_);
    for (const Probe& probe : probes_)
        if (probe.armed)
            return true;
    return false;
}

} // namespace kvo::peer
