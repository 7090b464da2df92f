#include "kvo/server_frame.h"

#include <algorithm>
#include <cstring>

namespace kvo::server {

std::size_t encodeServerFrame(const ServerFrame& frame, std::span<uint8_t> out)
{
    const std::size_t size = FRAME_HEAD_SIZE + frame.length;
    if (frame.length > FRAME_MAX_PAYLOAD || out.size() < size)
        return 0;
    out[0] = frame.code;
    out[1] = frame.sub;
    out[2] = static_cast<uint8_t>(frame.length >> 8);
    out[3] = static_cast<uint8_t>(frame.length & 0xFF);
    if (frame.length)
        std::memcpy(out.data() + FRAME_HEAD_SIZE, frame.payload, frame.length);
    return size;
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
    // The head is gathered in place: code and sub land in their fields, the two length bytes
    // are kept in the first payload bytes until both are in.
    while (have_ < FRAME_HEAD_SIZE && !bytes.empty()) {
        const uint8_t byte = bytes.front();
        bytes = bytes.subspan(1);
        switch (have_++) {
        case 0: frame_.code = byte; break;
        case 1: frame_.sub = byte; break;
        case 2: frame_.payload[0] = byte; break;
        case 3: {
            const std::size_t length = std::size_t(frame_.payload[0]) << 8 | byte;
            frame_.payload[0] = 0;
            if (length > FRAME_MAX_PAYLOAD) {
                broken_ = true;
                return Result::Oversize;
            }
            frame_.length = static_cast<uint16_t>(length);
            wanted_ = FRAME_HEAD_SIZE + length;
            break;
        }
        }
    }
    if (have_ < FRAME_HEAD_SIZE)
        return Result::NeedMore;
    const std::size_t n = std::min(wanted_ - have_, bytes.size());
    if (n) {
        std::memcpy(frame_.payload + (have_ - FRAME_HEAD_SIZE), bytes.data(), n);
        bytes = bytes.subspan(n);
        have_ += n;
    }
    if (have_ < wanted_)
        return Result::NeedMore;
    ready_ = true;
    return Result::FrameReady;
}

} // namespace kvo::server
