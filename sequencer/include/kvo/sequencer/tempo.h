#pragma once
// The tempi a song plays at, in microseconds per quarter note.
#include <cstdint>

namespace kvo::midi {

// Tempi outside this range (1000 down to about 3.6 beats per minute, the largest value the
// 24-bit field holds) are brought to its nearest end: a zero tempo would stop time.
constexpr uint32_t kMinTempo = 60000;
constexpr uint32_t kMaxTempo = 0xFFFFFF;
uint32_t clampTempo(uint64_t microsecondsPerQuarter);

} // namespace kvo::midi
