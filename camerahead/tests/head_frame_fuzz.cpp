// The head's byte stream is outside input: any bytes must leave the reader sound.
#include "head_frame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvo::head::HeadFrameReader reader;
    for (size_t i = 0; i < size; ++i)
        (void)reader.feed(data[i]);
    return 0;
}
