#pragma once
// Saturating mixes of PCM in the speaker's format: 8-bit samples are unsigned around 128,
// 16-bit ones signed little-endian.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kvo::voice {

// out[i] := out[i] + the sum over the sources of their sample i (each offset by 128 for 8-bit),
// clamped once at the end; a source shorter than out adds nothing beyond its end. bits is 8 or
// 16; bytes is the length of out.
void mixSources(int bits, uint8_t* out, std::size_t bytes, std::span<const std::span<const uint8_t>> sources);

// out := out + in over n bytes, clamped.
void mixInto(int bits, uint8_t* out, const uint8_t* in, std::size_t n);

} // namespace kvo::voice
