// The WAV reader with what a sound file goes through before it is mixed: parse, then conversion
// to the speaker's format.
#include "kvo/wave_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto view = kvo::parseWaveFile({data, size});
    if (view && view->data.size() <= 1 << 20)
        (void)kvo::convertPcm(view->format, view->data, kvo::pcmWaveFormat(8000, 16, 1));
    return 0;
}
