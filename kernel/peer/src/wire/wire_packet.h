#pragma once
// The KernelPacket head and the heartbeat records.
#include "kvo/bounded_stream.h"
#include "wire/peer_protocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kvo::peer {

struct PacketHead {
    int32_t type = 0;
    int32_t length = 0; // payload bytes behind the head
    int32_t slot = 0;   // never trusted from the wire: the receiver writes the sender's slot here
};

struct PacketView {
    PacketHead head;
    std::span<const uint8_t> payload;
};

void writePacketHead(BoundedWriter& out, const PacketHead& head);
PacketHead readPacketHead(BoundedReader& in);

// The least payload a packet of this type carries (control 4, heartbeat 8, media segment 16).
std::size_t minimumPayload(int32_t type);

// One packet as received: a datagram, or a packet cut from a TCP stream. Refuses a packet
// whose length field does not match the bytes received, that exceeds 8180 payload bytes, that is
// below its type's minimum, or whose type is none of 1 to 11 (10 included: it is never sent).
std::optional<PacketView> parsePacket(std::span<const uint8_t> received);

// Overwrites the slot word of a packet in place (the receiver's own index of the sender).
void setSlotWord(std::span<uint8_t> packet, int32_t slot);

struct Heartbeat {
    int32_t code = 0; // HEARTBEAT_PING or HEARTBEAT_ECHO
    uint32_t tick = 0;
};

// A 20-byte heartbeat packet; returns its size, 0 when out is too small.
std::size_t buildHeartbeat(std::span<uint8_t> out, const Heartbeat& beat, int32_t slotWord);
// A heartbeat of a packet of type 2; refuses codes other than ping and echo.
std::optional<Heartbeat> parseHeartbeat(const PacketView& packet);

} // namespace kvo::peer
