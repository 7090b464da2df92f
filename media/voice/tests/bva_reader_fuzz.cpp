// A voice recording file read chunk by chunk to its end, as the playback thread plays it.
#include "sound_file_reader.h"
#include "voice_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kvo::voice::VoiceCodec codec;
    static const bool created = codec.Create();
    // In $TMPDIR, which the fuzz smoke points into the build tree.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/kvo-bva-fuzz-" + std::to_string(getpid()) + ".bva";
    }();
    if (!created)
        return 0;
    codec.SetPlaybackFormat(kvo::pcmWaveFormat(8000, 16, 1), 3200);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    kvo::voice::SoundFileReader reader(codec);
    std::vector<uint8_t> pcm;
    if (reader.OpenRecording(path, pcm)) {
        while (reader.ReadNextChunk(pcm)) {
        }
    }
    std::remove(path.c_str());
    return 0;
}
