// Received and replayed video frames go through the decoder: any bytes must be decoded or
// refused without touching memory they do not own.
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
    return 0;
}
