#pragma once
// The voice level of a captured buffer in decibels against the reference that the format probe
// computes, and the level state the library shares: the current level and its range.
#include "kvo/wave_format.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kvo::voice {

inline constexpr int kLevelMinimum = -100;
inline constexpr int kLevelMaximum = 0;

// Written by the microphone's callback, read by the dialogs and the sender.
struct LevelMeter {
    std::atomic<double> current{kLevelMinimum};
    std::atomic<int> minimum{kLevelMinimum};
    std::atomic<int> maximum{kLevelMaximum};
};

// The sum over one 3200-byte buffer of a 1000 Hz sine of amplitude 127, offset as the level
// measure's sums are: the level of 0 dB.
double levelReference(const WaveFormat& format);

// 20 log10(sum / reference), sum being that of |byte - 128| (8-bit) or |sample| (16-bit) over
// the buffer. Above 0 for buffers louder than the reference, not clamped; silence, an unknown
// width or a missing reference give the bottom of the range, never -inf or NaN.
double measureLevel(const WaveFormat& format, double reference, const uint8_t* data, std::size_t bytes);

} // namespace kvo::voice
