// A slot's TCP stream as the reader receives it: each input is cut into receives by a two-byte
// size before each.
#include "fuzz_chunks.h"
#include "queues/tcp_stream_buffer.h"
#include "wire/wire_packet.h"

#include <array>
#include <cstdlib>
#include <vector>

using namespace kvo::peer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTcpStreamBuffer stream;
    std::array<uint8_t, PACKET_MAX_SIZE> out{};
    kvo::peer::testing::forEachChunk(data, size, [&](const std::vector<uint8_t>& received) {
        stream.Append(received.data(), static_cast<int>(received.size()));
        out.fill(0);
        while (stream.Extract(out.data())) {
            kvo::BoundedReader in(out.data(), out.size());
            const PacketHead head = readPacketHead(in);
            if (head.length < 4 || head.length > static_cast<int32_t>(PACKET_MAX_PAYLOAD))
                std::abort();
            out.fill(0);
        }
        if (stream.count() < 0 || stream.count() >= static_cast<int>(CTcpStreamBuffer::CAPACITY))
            std::abort();
    });
    return 0;
}
