/*
 * Measures a buffer's loudness in decibels by comparing its sum of absolute samples with a
 * reference sum computed once per format from a 1000 Hz sine.
 */
#include "voice_level.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace kvo::voice {

double levelReference(const WaveFormat& format)
{
    if (format.blockAlign == 0 || format.samplesPerSec == 0)
        return 0;
    // A 3200-byte buffer holds 3200 samples at 8 bits and 1600 at 16 bits.
    const int samples = 3200 / format.blockAlign;
    const int offset = format.blockAlign == 1 ? 255 : 32767;
    double reference = 0;
    for (int i = 0; i < samples; ++i) {
        const int v = int(127 * std::sin(2 * std::numbers::pi * 1000 * i / format.samplesPerSec));
        reference += (v & 0xFF) + offset;
    }
    return reference;
}

double measureLevel(const WaveFormat& format, double reference, const uint8_t* data, std::size_t bytes)
{
    int64_t sum = 0;
    if (format.blockAlign == 1) {
        for (std::size_t i = 0; i < bytes; ++i)
            sum += std::abs(int(data[i]) - 128);
    } else if (format.blockAlign == 2) {
        for (std::size_t i = 0; i + 1 < bytes; i += 2)
            sum += std::abs(int(int16_t(uint16_t(data[i] | data[i + 1] << 8))));
    }
    // The negated test also rejects a NaN reference; a sum equal to the reference gives 0 dB, and
    // ten times it gives +20 dB.
    if (sum == 0 || !(reference > 0))
        return kLevelMinimum;
    return double(-20.0L * std::log10(static_cast<long double>(reference) / static_cast<long double>(sum)));
}

} // namespace kvo::voice
