// A received voice packet through every decoder path: the codes, and the PCM of the speaker
// formats bounded by the playback thread's buffers.
#include "voice_codec.h"

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kvo::voice::VoiceCodec codec;
    static const bool created = codec.Create();
    if (!created)
        return 0;
    const std::span<const uint8_t> packet(data, size);
    std::array<uint8_t, kvo::voice::kMaxVoiceCodes> codes;
    (void)codec.Decode(0, packet, codes);
    std::array<uint8_t, 4096> pcm;
    for (const auto& format : {kvo::pcmWaveFormat(8000, 16, 1), kvo::pcmWaveFormat(11025, 8, 1), kvo::pcmWaveFormat(44100, 16, 1)}) {
        codec.SetPlaybackFormat(format, 3200);
        (void)codec.DecodeToPcm(1, packet, pcm);
    }
    return 0;
}
