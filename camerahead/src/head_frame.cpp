/*
 * Builds head frames and cuts the head's byte stream into replies one byte at a time; the reader
 * keeps its place between feed calls, so it must see every byte in order.
 */
#include "head_frame.h"

namespace kvo::head {

HeadFrameBytes encodeHeadFrame(uint8_t command, uint8_t p1, uint8_t p2)
{
    return {0x00, 0x01, 0x02, 0x01, command, 0x02, p1, p2, 0x03, 0x04};
}

void HeadFrameReader::reset()
{
    inFrame_ = false;
    startCount_ = 0;
}

std::optional<HeadReply> HeadFrameReader::feed(uint8_t byte)
{
    if (!inFrame_) {
        if (startCount_ == 0) {
            if (byte == 0x01)
                startCount_ = 1;
            return std::nullopt;
        }
        startCount_ = 0;
        if (byte == 0x02) {
            inFrame_ = true;
            pos_ = 2;
            endCount_ = 0;
            // A short frame must not show the parameters of the one before.
            slot_.fill(0);
        }
        return std::nullopt;
    }
    // Body bytes land from slot_[2]: for 01 02 01 code 02 p1 p2 03 04 the code is slot_[3], p1 and
    // p2 are slot_[5] and slot_[6], and pos_ ends at 9, exactly kMinFrame.
    slot_[pos_++] = byte;
    end0_ = end1_;
    end1_ = byte;
    if (endCount_ < 2)
        ++endCount_;
    if (endCount_ == 2 && end0_ == 0x03 && end1_ == 0x04) {
        inFrame_ = false;
        if (pos_ < kMinFrame)
            return std::nullopt;
        return HeadReply{slot_[3], int8_t(slot_[5]), int8_t(slot_[6])};
    }
    if (pos_ >= kSlotSize)
        inFrame_ = false; // too long without an end: dropped
    return std::nullopt;
}

} // namespace kvo::head
