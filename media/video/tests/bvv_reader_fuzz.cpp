// Recordings are files from anywhere: the record reader takes any bytes, and every frame it
// hands over is decoded or refused.
#include "bvv_file.h"
#include "frame_codec.h"

#include <cstdint>
#include <cstdio>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    auto record = std::make_unique<kvo::video::VideoRecord>();
    kvo::video::PackedBitmap picture;
    for (int i = 0; i < 64 && kvo::video::readRecord(file, *record); ++i)
        kvo::video::decodeVideoFrame(record->bytes(), picture);
    std::fclose(file);
    return 0;
}
