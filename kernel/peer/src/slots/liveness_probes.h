#pragma once
// Whether a peer's connection still stands is asked of the connection itself. A request in
// his name proves nothing of itself (a second program behind his address, a forged source), and
// neither does any packet from his address: only his program, which received our ping on the
// connection, can echo the value that ping carried. So when a request names a peer whose
// connection looks alive, the connection gets a ping of its own with a fresh unpredictable value
// in place of the tick, and the request waits here. His echo of that value means the connection
// stands (the request is answered "already connected"); no echo within the probe's window means
// it is gone (it ends, and the request is carried out).
#include "slots/connect_requests.h"
#include "transport/socket_readers.h"
#include "wire/peer_protocol.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kvo::peer {

// To a slot window: the probe of its slot's connection may be settled (its echo came, or its
// window passed).
inline constexpr uint32_t WM_PEERCONN_PROBE_SETTLE = 32978;

// A request that waits for the answer of a probe: a peer's request as it arrived, or an own
// request to him.
struct ParkedRequest {
    enum Kind { Received, Own };
    Kind kind = Received;
    std::vector<uint8_t> packet; // Received: the packet as it arrived
    std::string source;
    AcceptedConn conn;
    int slotHint = -1;
    ConnectRequest own; // Own
};

struct SettledProbe {
    enum Outcome { Stands, Gone };
    Outcome outcome = Gone;
    uint32_t occupancy = 0; // the taking of the probed slot
    ParkedRequest request;
};

class LivenessProbes {
public:
    LivenessProbes();

    // Parks request on the connection of slot (its taking occupancy). Returns the value a new
    // ping must carry, or nothing when a probe of that connection is already under way (its
    // ping left; its answer settles this request too). A request that waited there already
    // is handed back in displaced (a peer's request wins over an own one, a newer over an older
    // of the same kind; the loser is the caller's to answer or drop).
    std::optional<uint32_t> Park(int slot, uint32_t occupancy, ParkedRequest request, uint32_t now,
                                 std::optional<ParkedRequest>* displaced);
    // An echo of value arrived on the slot's connection. True when it answers a probe (the
    // current one or one already settled): the echo is the probe's, not a measure of traffic.
    // settle is set when it answered the current probe, which may now be settled.
    bool Echo(int slot, uint32_t value, bool* settle);
    // Slots whose probe wants its window's attention now: echoed, silent past windowMs, or
    // silent half of it with its ping not yet repeated.
    std::vector<int> Due(uint32_t now, uint32_t windowMs);
    // The value to ping again when the slot's probe has heard nothing for half its window: one
    // lost datagram must not end a live connection. Once per probe.
    std::optional<uint32_t> Repeat(int slot, uint32_t now, uint32_t windowMs);
    // Takes the slot's probe when it is settled: echoed on the connection it asked (Stands);
    // silent past windowMs, or its connection no longer the one asked (Gone). currentOccupancy
    // and connected describe the slot now.
    std::optional<SettledProbe> Settle(int slot, uint32_t now, uint32_t windowMs, uint32_t currentOccupancy,
                                       bool connected);
    bool anyArmed();
    // The slot's connection (that taking) echoed a probe within windowMs before now: a request
    // that comes so soon after is answered by that proof, so requests in his name, however many,
    // ask his connection at most about once a window.
    bool StoodWithin(int slot, uint32_t occupancy, uint32_t now, uint32_t windowMs);

private:
    struct Probe {
        bool armed = false;
        bool echoed = false;
        bool repeated = false;
        uint32_t value = 0;
        uint32_t occupancy = 0;
        uint32_t sentAt = 0;
        ParkedRequest request;
        // The value of the slot's last settled probe: a late echo of it is still the probe's.
        std::optional<uint32_t> lastValue;
        // When the connection of that taking last answered.
        std::optional<uint32_t> stoodAt;
        uint32_t stoodOccupancy = 0;
    };

    std::mutex mutex_;
    std::array<Probe, SLOT_COUNT> probes_{};
    std::mt19937 random_;
};

} // namespace kvo::peer
