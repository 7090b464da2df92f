#pragma once
// Device PCM to voice codes at 8000 per second and back. Capture at 8000 is taken sample by
// sample; capture at 11025 is thinned (8 of every 11 samples, less one in 580) and playback at
// 11025 stretched the other way (8000 codes give 11025 samples), the counters starting afresh
// with every call; other rates are converted by averaging (capture) or repeating (playback).
// Capture and playback are mono, 8 or 16 bits; other formats give nothing.
#include "kvo/wave_format.h"

#include <cstddef>
#include <cstdint>

namespace kvo::voice {

// Codes written (at most capacity).
std::size_t pcmToCodes(const WaveFormat& capture, const uint8_t* pcm, std::size_t bytes, uint8_t* codes,
                       std::size_t capacity);
// PCM bytes written (at most capacity, whole samples).
std::size_t codesToPcm(const WaveFormat& playback, const uint8_t* codes, std::size_t count, uint8_t* pcm,
                       std::size_t capacity);

} // namespace kvo::voice
