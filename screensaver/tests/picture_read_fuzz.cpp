// One picture reader on arbitrary bytes; the decoded picture is then drawn into an image so
// that a DIB the reader accepted is also proven safe to read.
#include "dib_image.h"
#include "picture_readers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Four million pixels reach every path of the readers without spending the run on
    // zero-filling pictures that a few bytes of header ask for.
    vistrelle::setMaxPicturePixels(uint64_t(1) << 22);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace vistrelle;
    CDib dib;
#if defined(VISTRELLE_FUZZ_BMP)
    int result = decodeDib(data, size, dib);
#elif defined(VISTRELLE_FUZZ_GIF)
    int result = decodeGif(data, size, dib);
#elif defined(VISTRELLE_FUZZ_JPEG)
    int result = decodeJpeg(data, size, size > 0 ? data[size - 1] & 3 : 0, dib);
#else
    int result = decodePng(data, size, dib);
#endif
    if (result == kPictureOk && !dib.empty()) {
        if (!dib.wellFormed())
            __builtin_trap();
        (void)dibToImage(dib);
    } else if (result != kPictureOk && !dib.empty()) {
        __builtin_trap();
    }
    return 0;
}
