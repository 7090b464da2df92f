#pragma once
// The receive side of the data and voice ports: every packet a reader takes off a socket comes
// here with its source address. The handlers find the sending slot (never trusting the slot
// word on the wire), answer or take connection requests, file control commands for the slot's
// window and media for the dispatcher thread, which hands heartbeats to the slot windows and
// segments to the reassembly queues.
#include "transfer/file_block_inlet.h"
#include "slots/slot_table.h"
#include "transport/socket_readers.h"
#include "wire/peer_protocol.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::peer {

class PeerKernel;
struct PacketView;

// Pings of one peer echoed per heartbeat period: his own one, the probes' and room for a late
// one; a flood beyond it costs no echo, no window message and no room in the shared rings.
inline constexpr uint32_t PING_SHARE_PER_PERIOD = 8;

// The accepted connections that no slot owns yet, kept by the core window. The dispatch calls
// them holding no lock of its own: adopting a connection joins the slot's previous reader
// thread, which may be in the middle of a dispatch itself.
class AcceptedLinks {
public:
    virtual ~AcceptedLinks() = default;
    // The connection of node becomes the slot's data or voice connection.
    virtual bool AdoptAccepted(int node, int slot) = 0;
    virtual void RefuseAccepted(int node) = 0;
    virtual bool SendOnAccepted(int node, const void* data, std::size_t length) = 0;
    // The slot's TCP voice connection is up.
    virtual bool voiceConnected(int slot) = 0;
    // Node still holds an accepted connection from that address.
    virtual bool acceptedFrom(int node, const std::string& address) = 0;
};

// Called by the socket readers of every port at once (each on its own thread) and by the
// accepted connections' window; every call works on its own copy of the packet.
class ReceiveDispatcher {
public:
    explicit ReceiveDispatcher(PeerKernel& kernel);
    // In place of the core window's accepted connections (tests).
    void SetAcceptedLinks(AcceptedLinks* links) { links_ = links; }

    // packet holds the bytes received (a datagram, or one packet cut from a stream).
    void DispatchDataPacket(std::span<const uint8_t> packet, const std::string& source, const AcceptedConn& conn,
                            int slotHint);
    void DispatchAudioPacket(std::span<const uint8_t> packet, const std::string& source, const AcceptedConn& conn,
                             int slotHint);

    // One cycle of the dispatcher thread: files every packet waiting in the received-packet
    // ring. Returns the number of packets handled.
    int DispatchReceived();
    // The dispatcher thread's loop (blocks while nothing arrives).
    void run(class WorkerThread& thread);

    // A peer's request that waited for the answer of a probe of his connection (window
    // thread): carried out now that the connection is gone, or answered "already connected".
    void answerParked(const struct ParkedRequest& request, bool carryOut);

private:
    // The slot a packet from source belongs to: the reader's own slot when it names one (which
    // must then be in use, and connected when required), else the first slot with that address.
    int senderSlot(const std::string& source, int slotHint, bool connectedOnly);
    // A datagram from an address no slot holds that is no connect request (when those are
    // welcome on the port): dropped before it is copied or parsed, so a flood of strangers'
    // datagrams costs the readers next to nothing.
    bool strayDatagram(std::span<const uint8_t> packet, const std::string& source, const AcceptedConn& conn, int slotHint,
                       bool connectRequestsWelcome);
    void toSlotWindow(int slot, std::span<uint8_t> packet);
    // What a request in the name of a user who holds a slot comes to: answered "already
    // connected", a wait while his connection is asked whether it stands, his slot giving way
    // first (the server gives the request's address for him and no longer the slot's), or taken
    // as a request of a user who holds none.
    enum class HeldRequest { Answer, Ask, GiveWay, Take };
    HeldRequest heldUserRequest(const UserHold& hold, std::string_view userId, const std::string& source);
    // True when the packet came from the peer of a slot that waits for its window to take his
    // acceptance: it waits there too (or is dropped once that wait is full).
    bool heldBehindAcceptance(std::span<uint8_t> copy, std::size_t size, const std::string& source, int slotHint);
    void connectRequest(const PacketView& packet, std::span<uint8_t> copy, int32_t code, const std::string& source,
                        const AcceptedConn& conn, int slotHint);
    // An echo on the slot's connection that may answer a probe of it; it goes on to measure the
    // round trip like any echo.
    void probeEcho(const PacketView& packet, int slot);
    // Whether a ping from the slot's peer is still within his share of this period; the rest
    // are dropped unechoed, so a flood costs no more than his share of echoes.
    bool pingAllowed(int slot, uint32_t now);
    void reverseRequest(const PacketView& packet, std::span<uint8_t> copy, int slot);
    void answerSlotless(int32_t code, const std::string& source, const AcceptedConn& conn);
    void voiceLink(const PacketView& packet, const std::string& source, const AcceptedConn& conn);

    AcceptedLinks* accepted();

    PeerKernel& kernel_;
    AcceptedLinks* links_ = nullptr;
    std::vector<uint8_t> work_;   // the dispatcher thread's
    FileBlockInlet fileInlet_;    // the dispatcher thread's
    struct PingShare {
        uint32_t periodStart = 0;
        uint32_t count = 0;
    };
    std::mutex pingShareMutex_;
    std::array<PingShare, SLOT_COUNT> pingShares_{};
};

} // namespace kvo::peer
