#pragma once
// Stream buffers: what the file reader writes and the MIDI stream plays. Each event is 12 bytes
// {delta ticks, stream id 0, event}, little-endian; the event's top byte is its type and the low
// 24 bits a short message (status | data1 << 8 | data2 << 16), a tempo in microseconds per
// quarter note, or the length of a long message whose bytes follow, padded to a multiple of 4.
// A buffer is owned by whoever holds it: the sequencer's free list, or the stream while it plays.
#include <cstdint>
#include <vector>

namespace kvo::midi {

constexpr uint8_t MEVT_SHORTMSG = 0x00;
constexpr uint8_t MEVT_TEMPO = 0x01;
constexpr uint8_t MEVT_LONGMSG = 0x80;
constexpr uint32_t kStreamEventSize = 12;

struct StreamBuffer {
    explicit StreamBuffer(uint32_t capacity = 0) : data(capacity) {}
    uint32_t capacity() const { return uint32_t(data.size()); }
    uint32_t freeBytes() const { return capacity() - used; }
    std::vector<uint8_t> data;
    uint32_t used = 0;
    StreamBuffer* next = nullptr; // the free list's link
    bool prepared = false;
};

struct StreamEvent {
    uint32_t delta = 0;
    uint8_t type = 0;
    uint32_t value = 0; // short message, tempo, or long message length
    const uint8_t* longData = nullptr;
};

// Appends an event head; the caller has checked that 12 bytes are free.
void putStreamEvent(StreamBuffer& buffer, uint32_t delta, uint8_t type, uint32_t value);
// Reads the event at offset and moves offset past it; false at the end or on a torn event.
bool nextStreamEvent(const StreamBuffer& buffer, uint32_t& offset, StreamEvent& event);

} // namespace kvo::midi
