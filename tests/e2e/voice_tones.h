#pragma once
// Tones for the virtual microphone and what the virtual speaker wrote, for the voice scenarios:
// a talker's microphone file holds a steady tone of its own frequency, and a listener's speaker
// file tells by frequency whose voices it heard.
#include "kvo/wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace kvo::e2e {

// The voice library's rate: 16-bit mono samples, 8000 a second.
inline constexpr int kToneRate = 8000;

// One second of a sine tone (the microphone loops it).
inline void writeTone(const std::string& path, double hz)
{
    std::vector<uint8_t> pcm(kToneRate * 2);
    for (int i = 0; i < kToneRate; ++i) {
        const auto v = int16_t(std::lround(6000 * std::sin(2 * std::numbers::pi * hz * i / kToneRate)));
        pcm[2 * i] = uint8_t(v);
        pcm[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    std::vector<uint8_t> file = waveFileHeader(pcmWaveFormat(kToneRate, 16, 1, 0), uint32_t(pcm.size()));
    file.insert(file.end(), pcm.begin(), pcm.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
}

// The samples a speaker file holds so far (16-bit mono at 8000 per second).
inline std::vector<int16_t> speakerSamples(const std::string& path)
{
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return {};
    const auto view = parseWaveFile(*bytes);
    if (!view || view->format.bitsPerSample != 16)
        return {};
    std::vector<int16_t> s(view->data.size() / 2);
    if (!s.empty())
        std::memcpy(s.data(), view->data.data(), s.size() * 2);
    return s;
}

// Power of one frequency (Goertzel) relative to the window's total power: about 1 for that
// tone alone, 1/n for one of n equal tones, near 0 for a tone that is not there.
inline double toneShare(const std::vector<int16_t>& s, std::size_t from, std::size_t to, double hz)
{
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / kToneRate);
    double a = 0, b = 0, total = 0;
    for (std::size_t i = from; i < to && i < s.size(); ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
        total += double(s[i]) * s[i];
    }
    const double n = double(std::min(to, s.size()) - std::min(from, s.size()));
    if (n <= 0 || total <= 0)
        return 0;
    return (a * a + b * b - k * a * b) / (total * n / 2);
}

} // namespace kvo::e2e
