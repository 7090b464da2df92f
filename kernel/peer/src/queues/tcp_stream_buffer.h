#pragma once
// Cuts the byte stream of a slot's TCP connection into KernelPackets by their length fields.
#include "wire/peer_protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvo::peer {

class CTcpStreamBuffer {
public:
    static constexpr std::size_t CAPACITY = 16384;
    // One receive: a reader takes at most a packet's worth of bytes at a time.
    static constexpr int APPEND_MAX = static_cast<int>(PACKET_MAX_SIZE);

    // Buffers 1 to 8192 received bytes and returns 1. Any other length, or bytes that would not
    // fit behind those buffered, change nothing and return 0.
    int Append(const void* data, int length);
    // Moves one whole packet from the front into out (8192 bytes) and returns 1; 0 when no whole
    // packet is buffered. A length field outside 4 to 8180 can never start a packet: everything
    // buffered is discarded and the next bytes start afresh.
    int Extract(void* out);

    int count() const { return count_; }

private:
    int count_ = 0;
    std::array<uint8_t, CAPACITY> buffer_{};
};

} // namespace kvo::peer
