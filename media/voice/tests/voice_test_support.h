/*
 * Makes 16-bit little-endian sine PCM for the voice tests, reads such PCM back as samples, and
 * measures it by the power at one frequency or by its root mean square.
 */
#pragma once
// Signals and measures shared by the voice tests.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace kvo::voice::signal {

// Sample i is amplitude times sin(2π·hz·(i + from)/rate), rounded; from lets a later call carry on
// the same wave, and at 500 Hz and 8000 Hz one period is 16 samples.
inline std::vector<uint8_t> sine16(double hz, double amplitude, std::size_t samples, double rate = 8000, std::size_t from = 0)
{
    std::vector<uint8_t> pcm(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        const auto v = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i + from) / rate)));
        pcm[2 * i] = uint8_t(v);
        pcm[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return pcm;
}

inline std::vector<int16_t> samples16(const std::vector<uint8_t>& pcm)
{
    std::vector<int16_t> s(pcm.size() / 2);
    // Copies raw bytes into int16_t, which matches sine16's byte order only on a little-endian
    // host; an odd last byte is dropped.
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

// Power of one frequency.
inline double goertzel(const std::vector<int16_t>& s, double hz, double rate = 8000)
{
    // Runs c = x + k·a − b over every sample and returns a² + b² − k·a·b, the unnormalised squared
    // magnitude at hz, so only ratios between calls mean anything.
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double a = 0, b = 0;
    for (int16_t x : s) {
        const double c = x + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

inline double rms(const std::vector<int16_t>& s)
{
    double sum = 0;
    for (int16_t x : s)
        sum += double(x) * x;
    // An empty input gives 0 instead of dividing by zero.
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

} // namespace kvo::voice::signal
