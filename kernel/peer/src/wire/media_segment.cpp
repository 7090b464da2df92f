/*
 * Writes and reads the seven little-endian words of a media segment head in wire order, splits a
 * message length into a segment count and a last-segment size, and seals or checks a message whose
 * last four bytes are a big-endian CRC-32 of the bytes before them. Neither head function checks
 * the stream's state, so callers check it afterwards.
 */
#include "wire/media_segment.h"

#include "kvo/crc32.h"

#include <cstring>

namespace kvo::peer {

void writeSegmentHead(BoundedWriter& out, const SegmentHead& head)
{
    out.i32(head.type);
    out.i32(head.length);
    out.i32(head.slot);
    out.i32(head.index);
    out.i32(head.count);
    out.u32(head.sequence);
    out.i32(head.privateFlag);
}

SegmentHead readSegmentHead(BoundedReader& in)
{
    SegmentHead head;
    head.type = in.i32();
    head.length = in.i32();
    head.slot = in.i32();
    head.index = in.i32();
    head.count = in.i32();
    head.sequence = in.u32();
    head.privateFlag = in.i32();
    return head;
}

// Examples: 8164 bytes give {1, 8164}, 16328 give {2, 8164}, 8200 give {2, 36}, and 0 bytes still
// plan one empty segment.
SegmentPlan planSegments(std::size_t m)
{
    if (m < SEGMENT_DATA_MAX)
        return {1, m};
    const std::size_t remainder = m % SEGMENT_DATA_MAX;
    const int full = static_cast<int>(m / SEGMENT_DATA_MAX);
    if (remainder == 0)
        return {full, SEGMENT_DATA_MAX};
    return {full + 1, remainder};
}

std::size_t sealMessage(const void* record, std::size_t n, std::span<uint8_t> message)
{
    if (record == nullptr || n + CRC_SIZE > message.size())
        return 0;
    std::memcpy(message.data(), record, n);
    BoundedWriter crc(message.subspan(n, CRC_SIZE));
    // The CRC covers only the n copied record bytes.
    crc.u32BigEndian(CCrc32::Compute(message.data(), static_cast<std::ptrdiff_t>(n)));
    return n + CRC_SIZE;
}

bool messageIsIntact(std::span<const uint8_t> message)
{
    if (message.size() < CRC_SIZE)
        return false;
    const std::size_t n = message.size() - CRC_SIZE;
    BoundedReader crc(message.subspan(n));
    return crc.u32BigEndian() == CCrc32::Compute(message.data(), static_cast<std::ptrdiff_t>(n));
}

} // namespace kvo::peer
