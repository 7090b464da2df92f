#pragma once
// The byte level of the head's link: the 10-byte command frame and the reader that cuts the
// head's byte stream into replies. Plain code without threads; the serial link feeds it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kvo::head {

using HeadFrameBytes = std::array<uint8_t, 10>;
HeadFrameBytes encodeHeadFrame(uint8_t command, uint8_t p1, uint8_t p2);

struct HeadReply {
    uint8_t code = 0;
    int8_t p1 = 0, p2 = 0;
    bool operator==(const HeadReply&) const = default;
};

// Owner: the one thread that feeds it.
class HeadFrameReader {
public:
    static constexpr std::size_t kSlotSize = 256;
    // A frame is 01 02 <at least code, 02, p1, p2> ... 03 04; shorter ones carry no parameters.
    static constexpr std::size_t kMinFrame = 9;

    // Takes one byte; a reply when it completes one.
    std::optional<HeadReply> feed(uint8_t byte);
    void reset();

private:
    bool inFrame_ = false;
    int startCount_ = 0;
    std::size_t pos_ = 0;
    uint8_t end0_ = 0, end1_ = 0;
    int endCount_ = 0;
    std::array<uint8_t, kSlotSize> slot_{};
};

} // namespace kvo::head
