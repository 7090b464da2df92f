// Received and replayed video frames go through the decoders (to a bitmap, and to the pixels a
// pane shows): any bytes must be decoded or refused without touching memory they do not own.
#include "frame_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvo::video::PackedBitmap picture;
    if (kvo::video::decodeVideoFrame({data, size}, picture) == kvo::video::DecodeStatus::Ok) {
        // Every row of the picture is there and readable.
        volatile uint8_t sink = 0;
        for (int r = 0; r < picture.height(); ++r)
            sink = sink + picture.row(r)[picture.stride() - 1];
    }
    // The display's decoding, at full size and scaled down while decoding as a pane asks.
    for (const int cover : {0, 80}) {
        kvo::video::ShownPixels shown;
        if (kvo::video::decodeVideoFrameToShow({data, size}, cover, cover * 3 / 4, shown) == kvo::video::DecodeStatus::Ok) {
            volatile uint32_t sink = 0;
            if (shown.pixels.size() != std::size_t(shown.width) * std::size_t(shown.height))
                __builtin_trap();
            for (std::size_t i = 0; i < shown.pixels.size(); i += std::size_t(shown.width))
                sink = sink + shown.pixels[i + std::size_t(shown.width) - 1];
        }
    }
    return 0;
}
