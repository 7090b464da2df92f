#pragma once
// Whether a peer's connection still stands is asked of the connection itself. A request in
// his name proves nothing of itself (a second program behind his address), and neither does any
// packet from his address: his program, which received our ping on the connection, echoes the
// tick that ping carried. So when a request names a peer whose connection looks alive, the
// connection gets a ping of its own, carrying the tick at which it was made as every ping does,
// and the request waits here. His echo of that tick means the connection stands (the request is
// answered "already connected"); no echo within the probe's window means it is gone (it ends,
// and the request is carried out).
#include "slots/connect_requests.h"
#include "transport/socket_readers.h"
#include "wire/peer_protocol.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvo::peer {

// To a slot window: the probe of its slot's connection may be settled (its echo came, or its
// window passed).
inline constexpr uint32_t WM_PEERCONN_PROBE_SETTLE = 32978;

// A request that waits for the answer of a probe: a peer's request as it arrived, an own
// request to him, or nothing (a request already answered: only a connection found gone ends).
struct ParkedRequest {
    enum Kind { Received, Own, Nothing };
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
    // Parks request on the connection of slot (its taking occupancy). Returns the tick the new
    // ping carries (now), or nothing when a probe of that connection is already under way (its
    // ping left; its answer settles this request too). A request that waited there already
    // is handed back in displaced (a peer's request wins over an own one, a newer over an older
    // of the same kind, any over nothing; the loser is the caller's to answer or drop).
    std::optional<uint32_t> Park(int slot, uint32_t occupancy, ParkedRequest request, uint32_t now,
                                 std::optional<ParkedRequest>* displaced);
    // An echo of tick arrived on the slot's connection. True when it answers the slot's probe
    // under way (the tick of its ping or of its repeat), which may now be settled.
    bool Echo(int slot, uint32_t tick);
    // Slots whose probe wants its window's attention now: echoed, silent past windowMs, or
    // silent half of it with its ping not yet repeated.
    std::vector<int> Due(uint32_t now, uint32_t windowMs);
    // The tick to ping again with (now) when the slot's probe has heard nothing for half its
    // window: one lost datagram must not end a live connection. Once per probe.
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
        uint32_t sentAt = 0;   // the tick its ping carries
        uint32_t repeatAt = 0; // the tick its repeated ping carries
        uint32_t occupancy = 0;
        ParkedRequest request;
        // When the connection of that taking last answered.
        std::optional<uint32_t> stoodAt;
        uint32_t stoodOccupancy = 0;
    };

    std::mutex mutex_;
    std::array<Probe, SLOT_COUNT> probes_{};
};

} // namespace kvo::peer
