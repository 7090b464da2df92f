// Whatever peers send to the data and voice ports, through the receive dispatch: each chunk is
// one arrival, its first byte choosing the port, the sender's address and the reader's slot.
#include "fuzz_chunks.h"
#include "peer_kernel.h"
#include "transport/receive_dispatcher.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace kvo::peer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string sources[] = {"10.0.0.7", "10.0.0.8", "10.0.0.9", "10.0.0.10"};
    PeerKernel kernel;
    SlotClaim connected;
    connected.state = SLOT_REQUESTED;
    connected.userId = "bob";
    connected.address = sources[0];
    kernel.slotTable().SetSlotState(kernel.slotTable().TakeSlot(connected), SLOT_CONNECTED);
    SlotClaim requested;
    requested.state = SLOT_CONNECT_BACK;
    requested.userId = "carol";
    requested.address = sources[1];
    requested.tcpMode = 1;
    kernel.slotTable().TakeSlot(requested);
    kernel.slotTable().SetMaxCnctUsers(3);

    testing::forEachChunk(data, size, [&](const std::vector<uint8_t>& chunk) {
        if (chunk.empty())
            return;
        const uint8_t selector = chunk[0];
        const std::span<const uint8_t> packet(chunk.data() + 1, chunk.size() - 1);
        const std::string& source = sources[(selector >> 1) & 3];
        const int hint = int((selector >> 3) % 11) - 1;
        if (selector & 1)
            kernel.dispatcher().DispatchAudioPacket(packet, source, AcceptedConn{}, hint);
        else
            kernel.dispatcher().DispatchDataPacket(packet, source, AcceptedConn{}, hint);
    });
    kernel.dispatcher().DispatchReceived();
    return 0;
}
