#pragma once
// What the tests of the kernel's sockets, threads and windows share: a kernel with recording
// manager windows, and packet builders.
#include "wire/control_commands.h"
#include "wire/identity_record.h"
#include "kvo/peer_messages.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"
#include "wire/media_segment.h"
#include "peer_kernel.h"
#include "wire/wire_packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvo::peer::testing {

using kvo::test::pumpPosted;
using kvo::test::RecordingWindow;

inline std::vector<uint8_t> bareCommand(int32_t code, int32_t slotWord = 0)
{
    std::vector<uint8_t> p(PACKET_HEAD_SIZE + 4);
    p.resize(buildBareCommand(p, slotWord, code));
    return p;
}

inline std::vector<uint8_t> identityCommand(int32_t code, const std::string& alias, const std::string& userId)
{
    std::vector<uint8_t> p(PACKET_MAX_SIZE);
    p.resize(buildIdentityCommand(p, 0, code, alias, makeSelfString(userId)));
    return p;
}

inline std::vector<uint8_t> heartbeat(int32_t code, uint32_t tick, int32_t slotWord = 0)
{
    std::vector<uint8_t> p(PACKET_HEAD_SIZE + HEARTBEAT_PAYLOAD);
    p.resize(buildHeartbeat(p, Heartbeat{code, tick}, slotWord));
    return p;
}

// A single-segment media packet carrying the record.
inline std::vector<uint8_t> mediaSegment(int32_t type, const std::string& record, uint32_t sequence = 0)
{
    std::vector<uint8_t> message(record.size() + CRC_SIZE);
    const std::size_t m = sealMessage(record.data(), record.size(), message);
    std::vector<uint8_t> p(PACKET_MAX_SIZE);
    BoundedWriter out(p);
    writeSegmentHead(out, SegmentHead{type, int32_t(m + SEGMENT_EXTRA_HEAD), 0, 0, 1, sequence, 0});
    out.bytes(message.data(), m);
    p.resize(out.size());
    return p;
}

inline int32_t wordAt(const uint8_t* packet, std::size_t offset)
{
    BoundedReader in(packet + offset, 4);
    return in.i32();
}

// A kernel without windows, sockets or threads, whose managers are recording windows.
class KernelFixture {
public:
    KernelFixture()
    {
        kernel.windows().comm = comm.hwnd();
        kernel.windows().text = text.hwnd();
        kernel.windows().as = as.hwnd();
        kernel.windows().locVideo = locVideo.hwnd();
    }

    // A slot taken for a peer and moved to state.
    int takeSlot(const std::string& userId, const std::string& address, int32_t state, int32_t tcpMode = 0)
    {
        SlotClaim claim;
        claim.state = state == SLOT_CONNECTED ? SLOT_REQUESTED : state;
        claim.userId = userId;
        claim.address = address;
        claim.alias = userId;
        claim.tcpMode = tcpMode;
        const int slot = kernel.slotTable().TakeSlot(claim);
        if (state == SLOT_CONNECTED)
            kernel.slotTable().SetSlotState(slot, SLOT_CONNECTED);
        return slot;
    }

    // Every control command queued for the slot, by code.
    std::vector<int32_t> sentCommands(int slot)
    {
        std::vector<int32_t> codes;
        std::vector<uint8_t> packet(PACKET_MAX_SIZE);
        while (kernel.rings().controlOut.Pop(slot, packet.data()))
            codes.push_back(wordAt(packet.data(), PACKET_HEAD_SIZE));
        return codes;
    }

    RecordingWindow comm, text, as, locVideo;
    PeerKernel kernel;
};

} // namespace kvo::peer::testing
