/*
 * Encodes frames as a code byte, a sub byte, a big-endian 16-bit payload length and the payload,
 * and rebuilds them from a stream that arrives in pieces of any size. The assembler gathers the
 * head in head_, then copies the payload straight into frame_ until have_ reaches wanted_. A
 * delivered frame stays readable until the next take clears it. A declared length over
 * FRAME_MAX_PAYLOAD sets broken_, and every later take returns Oversize until reset.
 */
#include "kvo/server_frame.h"

#include "kvo/bounded_stream.h"

#include <algorithm>
#include <cstring>

namespace kvo::server {

std::size_t encodeServerFrame(const ServerFrame& frame, std::span<uint8_t> out)
{
    // Checked before writing: a buffer too small for the whole frame gets none of it.
    if (frame.length > FRAME_MAX_PAYLOAD || out.size() < FRAME_HEAD_SIZE + frame.length)
        return 0;
    BoundedWriter wire(out);
    wire.u8(frame.code);
    wire.u8(frame.sub);
    wire.u16BigEndian(frame.length);
    wire.bytes(frame.payload, frame.length);
    // The size check above already rules out a short buffer; a writer that still failed gives 0,
    // the same as too large.
    return wire.ok() ? wire.size() : 0;
}

ServerFrameAssembler::ServerFrameAssembler()
{
    std::memset(&frame_, 0, sizeof frame_);
}

void ServerFrameAssembler::reset()
{
    std::memset(&frame_, 0, sizeof frame_);
    have_ = wanted_ = 0;
    ready_ = broken_ = false;
}

ServerFrameAssembler::Result ServerFrameAssembler::take(std::span<const uint8_t>& bytes)
{
    if (broken_)
        return Result::Oversize;
    if (ready_) {
        // Only the payload of the frame just delivered is dirty; clearing it keeps every byte
        // after the next frame's payload zero.
        std::memset(frame_.payload, 0, frame_.length);
        frame_.code = frame_.sub = 0;
        frame_.length = 0;
        have_ = wanted_ = 0;
        ready_ = false;
    }
    if (have_ < FRAME_HEAD_SIZE) {
        // If a read ends after two head bytes, have_ is 2 and the take returns NeedMore; the next
        // take copies only the missing head bytes before it starts the payload.
        const std::size_t part = std::min(FRAME_HEAD_SIZE - have_, bytes.size());
        if (part) {
            std::memcpy(head_.data() + have_, bytes.data(), part);
            bytes = bytes.subspan(part);
            have_ += part;
        }
        if (have_ < FRAME_HEAD_SIZE)
            return Result::NeedMore;
        BoundedReader head(head_);
        frame_.code = head.u8();
        frame_.sub = head.u8();
        const uint16_t length = head.u16BigEndian();
        if (length > FRAME_MAX_PAYLOAD) {
            broken_ = true;
            return Result::Oversize;
        }
        frame_.length = length;
        wanted_ = FRAME_HEAD_SIZE + length;
    }
    const std::size_t n = std::min(wanted_ - have_, bytes.size());
    if (n) {
        // have_ counts the head bytes too, so the payload offset is have_ minus the head size.
        std::memcpy(frame_.payload + (have_ - FRAME_HEAD_SIZE), bytes.data(), n);
        bytes = bytes.subspan(n);
        have_ += n;
    }
    if (have_ < wanted_)
        return Result::NeedMore;
    // ready_ makes the next take clear this frame first, so the caller must read frame() before
    // calling take again.
    ready_ = true;
    return Result::FrameReady;
}

} // namespace kvo::server
