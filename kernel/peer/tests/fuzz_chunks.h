#pragma once
// Fuzz inputs that stand for several arrivals (segments, TCP receives): each chunk is preceded
// by a two-byte little-endian size, taken modulo one packet's size plus one.
#include "wire/peer_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvo::peer::testing {

template <class Each>
void forEachChunk(const uint8_t* data, std::size_t size, Each&& each)
{
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        std::size_t n = (std::size_t{data[pos]} | std::size_t{data[pos + 1]} << 8) % (PACKET_MAX_SIZE + 1);
        pos += 2;
        n = std::min(n, size - pos);
        // A copy of exactly the chunk: a read past it is caught by the sanitizer.
        std::vector<uint8_t> chunk(data + pos, data + pos + n);
        each(chunk);
        pos += n;
    }
}

} // namespace kvo::peer::testing
