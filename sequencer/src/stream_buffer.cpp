/*
 * Writes and reads the 12-byte stream events laid out in stream_buffer.h: putStreamEvent appends a
 * head at used, and nextStreamEvent walks a filled buffer from an offset, stepping over a long
 * message's padded bytes.
 */
#include "stream_buffer.h"

namespace kvo::midi {
namespace {
void putU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

void putStreamEvent(StreamBuffer& buffer, uint32_t delta, uint8_t type, uint32_t value)
{
    uint8_t* p = buffer.data.data() + buffer.used;
    putU32(p, delta);
    putU32(p + 4, 0);
    // The value is cut to 24 bits: tempo 500000 gives the word 0x0107A120.
    putU32(p + 8, uint32_t(type) << 24 | (value & 0xFFFFFF));
    buffer.used += kStreamEventSize;
}

bool nextStreamEvent(const StreamBuffer& buffer, uint32_t& offset, StreamEvent& event)
{
    // Written as a subtraction so an offset near used cannot wrap.
    if (buffer.used < kStreamEventSize || offset > buffer.used - kStreamEventSize)
        return false;
    const uint8_t* p = buffer.data.data() + offset;
    event.delta = getU32(p);
    const uint32_t word = getU32(p + 8);
    event.type = uint8_t(word >> 24);
    event.value = word & 0xFFFFFF;
    event.longData = nullptr;
    uint32_t size = kStreamEventSize;
    if (event.type == MEVT_LONGMSG) {
        const uint32_t padded = (event.value + 3) & ~3u;
        if (padded > buffer.used - offset - kStreamEventSize)
            return false;
        // longData points into the buffer itself, so it is good only while the buffer's bytes stay
        // unchanged.
        event.longData = p + kStreamEventSize;
        size += padded;
    }
    offset += size;
    return true;
}

} // namespace kvo::midi
