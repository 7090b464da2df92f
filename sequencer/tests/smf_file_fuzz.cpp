// The MIDI file reader on any bytes: open, seek into the song and stream it all out through
// small buffers, reading back every event written.
#include "smf_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace kvo::midi;
    std::unique_ptr<SmfFile> file;
    if (SmfFile::openImage(std::vector<uint8_t>(data, data + size), file) != SMF_SUCCESS)
        return 0;
    for (uint32_t start : {0u, file->lengthTicks() / 2}) {
        StreamBuffer preroll(4096);
        if (file->smfSeek(start, preroll) != SMF_SUCCESS)
            continue;
        for (int round = 0; round < 100000; ++round) {
            StreamBuffer buffer(64);
            const int r = file->smfReadEvents(buffer, file->lengthTicks());
            uint32_t offset = 0;
            StreamEvent event;
            while (nextStreamEvent(buffer, offset, event)) {
            }
            if (offset != buffer.used)
                __builtin_trap();
            if (r != SMF_SUCCESS)
                break;
        }
    }
    (void)file->tickToUs(file->lengthTicks());
    return 0;
}
