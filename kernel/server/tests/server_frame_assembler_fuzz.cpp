// Feeds arbitrary bytes to the frame assembler in reads of arbitrary sizes: the first input
// byte seeds the read sizes. Every frame must respect the payload limit and end in zeros.
#include "kvo/server_frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    unsigned seed = data[0];
    std::span<const uint8_t> input(data + 1, size - 1);
    kvo::server::ServerFrameAssembler assembler;
    while (!input.empty()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t readSize = std::min<std::size_t>(input.size(), 1 + (seed >> 16) % 5000);
        std::span<const uint8_t> read = input.first(readSize);
        input = input.subspan(readSize);
        while (!read.empty()) {
            const std::size_t before = read.size();
            const auto result = assembler.take(read);
            if (result == kvo::server::ServerFrameAssembler::Result::Oversize)
                return 0;
            if (read.size() >= before && result == kvo::server::ServerFrameAssembler::Result::NeedMore)
                std::abort(); // took nothing yet asks for more: would spin forever
            if (result == kvo::server::ServerFrameAssembler::Result::FrameReady) {
                const ServerFrame& frame = assembler.frame();
                if (frame.length > kvo::server::FRAME_MAX_PAYLOAD)
                    std::abort();
                static const uint8_t zeros[sizeof frame.payload] = {};
                if (std::memcmp(frame.payload + frame.length, zeros, sizeof frame.payload - frame.length) != 0)
                    std::abort();
            }
        }
    }
    return 0;
}
