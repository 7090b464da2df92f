/*
 * Mixes PCM by widening each sample to a signed int, summing the output sample with every source's
 * sample and clamping once on store.
 */
#include "voice_mixer.h"

#include <algorithm>

namespace kvo::voice {

namespace {

int sampleAt(int bits, const uint8_t* p, std::size_t i)
{
    if (bits == 8)
        return int(p[i]) - 128;
    return int16_t(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
}

void storeAt(int bits, uint8_t* p, std::size_t i, int value)
{
    if (bits == 8) {
        // For example, an 8-bit sum of 200 becomes 328 and is clamped to 255.
        p[i] = uint8_t(std::clamp(value + 128, 0, 255));
        return;
    }
    const auto v = uint16_t(int16_t(std::clamp(value, -32768, 32767)));
    p[2 * i] = uint8_t(v);
    p[2 * i + 1] = uint8_t(v >> 8);
}

} // namespace

void mixSources(int bits, uint8_t* out, std::size_t bytes, std::span<const std::span<const uint8_t>> sources)
{
    const std::size_t width = bits == 8 ? 1 : 2;
    const std::size_t samples = bytes / width;
    for (std::size_t i = 0; i < samples; ++i) {
        int sum = sampleAt(bits, out, i);
        for (const auto& source : sources)
            if ((i + 1) * width <= source.size())
                sum += sampleAt(bits, source.data(), i);
        storeAt(bits, out, i, sum);
    }
}

void mixInto(int bits, uint8_t* out, const uint8_t* in, std::size_t n)
{
    const std::span<const uint8_t> source(in, n);
    mixSources(bits, out, n, std::span(&source, 1));
}

} // namespace kvo::voice
