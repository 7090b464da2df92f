// The first bytes a connection to the sharing or board port brings.
#include "channels/channel_links.h"
#include "wire/peer_protocol.h"

#include <cstdlib>

using namespace kvo::peer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> received(data, size);
    const int needed = ChannelFirstPacketSize(received);
    // A negative size, or one larger than the input, ends this run without checks.
    if (needed < 0 || std::size_t(needed) > size)
        return 0;
    // A positive size below the head plus the smallest identity aborts, so the fuzzer reports it.
    if (needed > 0 && needed < int(PACKET_HEAD_SIZE + CONTROL_IDENTITY_MIN))
        std::abort();
    for (ChannelKind kind : {ChannelKind::Sharing, ChannelKind::Board}) {
        // The same leading bytes are parsed for each kind; any user id returned must be non-empty
        // and under 64 characters.
        const auto userId = ParseChannelFirstPacket(received.first(std::size_t(needed)), kind);
        if (userId && (userId->empty() || userId->size() >= 64))
            std::abort();
    }
    return 0;
}
