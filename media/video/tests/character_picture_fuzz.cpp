// Character and background pictures are files the user picks: the bitmap reader takes any
// bytes, and what it accepts is coded as a character frame.
#include "frame_codec.h"
#include "local_sources.h"
#include "video_frame.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvo::video::CharacterPicture picture;
    if (kvo::video::readCharacterPicture({data, size}, picture) != kvo::video::CharacterStatus::Ok)
        return 0;
    const auto& h = picture.format.header;
    std::vector<uint8_t> frame(kvo::video::kMaxPictureBytes);
    kvo::video::encodeVideoFrame(picture.format, picture.pixels, kvo::video::CaptureSize{h.width, h.height, h.bitCount},
                                 kvo::video::kInputCharacter, kvo::video::kDefaultQuality, frame);
    return 0;
}
