// The bitmap reader on any bytes; a bitmap it takes is turned both ways and written again.
#include "kvo/drawing/bmp_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace kvo::drawing;
    const auto dib = readBmp(std::span(data, size));
    if (!dib)
        return 0;
    if (dib->pixels.size() != std::size_t(dib->rowBytes()) * std::size_t(dib->height < 0 ? -int64_t(dib->height) : dib->height))
        __builtin_trap();
    if (int64_t(dib->width) * (dib->height < 0 ? -int64_t(dib->height) : dib->height) > 1 << 20)
        return 0; // turning is linear in the area: keep runs fast
    for (float angle : {1.5707964f, 4.712389f}) {
        if (auto turned = rotateDib(*dib, angle))
            writeBmp(*turned);
    }
    return 0;
}
