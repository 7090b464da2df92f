/*
 * Writes and reads the 12-byte packet head, accepts or refuses a received packet, and builds and
 * parses heartbeats. parsePacket runs first; only a packet it accepts has a payload span of
 * exactly the bytes its length field claims, and parseHeartbeat reads from that span.
 */
#include "wire/wire_packet.h"

namespace kvo::peer {

void writePacketHead(BoundedWriter& out, const PacketHead& head)
{
    out.i32(head.type);
    out.i32(head.length);
    out.i32(head.slot);
}

PacketHead readPacketHead(BoundedReader& in)
{
    PacketHead head;
    head.type = in.i32();
    head.length = in.i32();
    head.slot = in.i32();
    return head;
}

std::size_t minimumPayload(int32_t type)
{
    if (type == PACKET_CONTROL)
        return PACKET_MIN_PAYLOAD;
    if (type == PACKET_HEARTBEAT)
        return HEARTBEAT_PAYLOAD;
    if (isMediaType(type))
        return SEGMENT_EXTRA_HEAD;
    // Other types get 0, but parsePacket refuses them before this minimum is asked for.
    return 0;
}

std::optional<PacketView> parsePacket(std::span<const uint8_t> received)
{
    BoundedReader in(received);
    PacketView view;
    view.head = readPacketHead(in);
    if (!in.ok())
        return std::nullopt;
    const int32_t type = view.head.type;
    if (type != PACKET_CONTROL && type != PACKET_HEARTBEAT && !isMediaType(type))
        return std::nullopt;
    const int32_t length = view.head.length;
    // The negative check comes first so the casts cannot turn a negative length into a huge one.
    // Example: 20 received bytes with length 8 pass as a heartbeat; length 9 with 8 bytes left
    // fails.
    if (length < 0 || static_cast<std::size_t>(length) > PACKET_MAX_PAYLOAD
        || static_cast<std::size_t>(length) != in.remaining() || static_cast<std::size_t>(length) < minimumPayload(type))
        return std::nullopt;
    view.payload = in.rest();
    return view;
}

void setSlotWord(std::span<uint8_t> packet, int32_t slot)
{
    if (packet.size() < PACKET_HEAD_SIZE)
        return;
    // Bytes 8 to 11 of the head hold the slot word.
    BoundedWriter out(packet.subspan(8, 4));
    out.i32(slot);
}

std::size_t buildHeartbeat(std::span<uint8_t> out, const Heartbeat& beat, int32_t slotWord)
{
    BoundedWriter w(out);
    writePacketHead(w, {PACKET_HEARTBEAT, static_cast<int32_t>(HEARTBEAT_PAYLOAD), slotWord});
    w.i32(beat.code);
    w.u32(beat.tick);
    // A write that ran out of room gives 0, never a partial size.
    return w.ok() ? w.size() : 0;
}

std::optional<Heartbeat> parseHeartbeat(const PacketView& packet)
{
    if (packet.head.type != PACKET_HEARTBEAT)
        return std::nullopt;
    BoundedReader in(packet.payload);
    Heartbeat beat;
    beat.code = in.i32();
    beat.tick = in.u32();
    if (!in.ok() || (beat.code != HEARTBEAT_PING && beat.code != HEARTBEAT_ECHO))
        return std::nullopt;
    return beat;
}

} // namespace kvo::peer
