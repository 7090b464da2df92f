/*
 * Converts plain PCM between sample rates, channel counts and 8- or 16-bit depths. Each source
 * frame is first read as values on a 16-bit scale and mapped to the target channels at the source
 * rate, then resampled by linear interpolation in 16.16 fixed point and written at the target
 * depth. If either format fails isPlainPcm, the result is nullopt.
 */
#include "kvo/wave_file.h"

#include <algorithm>

namespace kvo {
namespace {

// One frame's samples scaled to 16 bits.
int readSample(const uint8_t* p, uint16_t bits)
{
    if (bits == 8)
        return (int(p[0]) - 128) * 256;
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

void writeSample(uint8_t* p, uint16_t bits, int v)
{
    v = std::clamp(v, -32768, 32767);
    if (bits == 8) {
        // This converts back to unsigned 8-bit: 18432 gives (18432 + 32768) >> 8 = 200.
        p[0] = uint8_t((v + 32768) >> 8);
        return;
    }
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint16_t(v) >> 8);
}

} // namespace

std::optional<std::vector<uint8_t>> convertPcm(const WaveFormat& from, std::span<const uint8_t> pcm, const WaveFormat& to)
{
    if (!isPlainPcm(from) || !isPlainPcm(to))
        return std::nullopt;
    // A trailing partial frame is ignored.
    const std::size_t frames = pcm.size() / from.blockAlign;
    const int inBytes = from.bitsPerSample / 8;

    // Channels first, at the source rate, as 16-bit values.
    std::vector<int> mapped(frames * to.channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const uint8_t* frame = pcm.data() + i * from.blockAlign;
        const int left = readSample(frame, from.bitsPerSample);
        const int right = from.channels == 2 ? readSample(frame + inBytes, from.bitsPerSample) : left;
        if (to.channels == 1) {
            // Stereo to mono averages the pair, and mono to stereo copies the single sample into
            // both channels.
            mapped[i] = from.channels == 2 ? (left + right) / 2 : left;
        } else {
            mapped[2 * i] = left;
            mapped[2 * i + 1] = right;
        }
    }

    // For example, 44100 frames at 44100 Hz converted to 8000 Hz give 8000 frames.
    const std::size_t outFrames =
        from.samplesPerSec == to.samplesPerSec ? frames : std::size_t(uint64_t(frames) * to.samplesPerSec / from.samplesPerSec);
    std::vector<uint8_t> out(outFrames * to.blockAlign);
    const int outBytes = to.bitsPerSample / 8;
    for (std::size_t j = 0; j < outFrames; ++j) {
        // Source position in 1/65536 frames.
        const uint64_t at = (uint64_t(j) << 16) * from.samplesPerSec / to.samplesPerSec;
        const std::size_t i = std::size_t(at >> 16);
        const int64_t frac = int64_t(at & 0xFFFF);
        // The last source frame is repeated rather than read past the end.
        const std::size_t next = std::min(i + 1, frames - 1);
        for (int c = 0; c < to.channels; ++c) {
            const int a = mapped[i * to.channels + c];
            const int b = mapped[next * to.channels + c];
            // For example, a = 0, b = 1000 and frac 32768 give 500.
            const int v = int(a + ((b - a) * frac) / 65536);
            writeSample(out.data() + j * to.blockAlign + c * outBytes, to.bitsPerSample, v);
        }
    }
    return out;
}

} // namespace kvo
