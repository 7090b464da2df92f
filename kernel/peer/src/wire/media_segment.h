#pragma once
// Media messages and the segments that carry them. A message is the caller's record followed
// by its CRC-32, most significant byte first; it travels in segments of at most 8164 data bytes,
// each a KernelPacket whose head is followed by index, count, sequence and private words.
#include "kvo/bounded_stream.h"
#include "wire/peer_protocol.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kvo::peer {

struct SegmentHead {
    int32_t type = 0;
    int32_t length = 0; // data bytes + 16
    int32_t slot = 0;
    int32_t index = 0;
    int32_t count = 0;
    uint32_t sequence = 0;
    int32_t privateFlag = 0;

    // Wide enough that no length field from the wire can overflow it.
    int64_t dataLength() const { return int64_t{length} - static_cast<int64_t>(SEGMENT_EXTRA_HEAD); }
};

void writeSegmentHead(BoundedWriter& out, const SegmentHead& head);
SegmentHead readSegmentHead(BoundedReader& in);

struct SegmentPlan {
    int count = 0;
    std::size_t lastDataSize = 0;
};

// How a message of m bytes is cut: below 8164 bytes one segment; otherwise full segments of
// 8164 bytes and, for a remainder, one last segment carrying it.
SegmentPlan planSegments(std::size_t messageLength);

// The most segments a message of up to messageMax bytes can have.
constexpr int maxSegmentsFor(std::size_t messageMax)
{
    return static_cast<int>((messageMax + SEGMENT_DATA_MAX - 1) / SEGMENT_DATA_MAX);
}

// Copies a record of n bytes into message and appends its CRC-32 big-endian; returns the
// message length n + 4, or 0 when message cannot hold it.
std::size_t sealMessage(const void* record, std::size_t n, std::span<uint8_t> message);

// True when the last four bytes of the message are the CRC-32 of the bytes before them.
bool messageIsIntact(std::span<const uint8_t> message);

} // namespace kvo::peer
