#pragma once
// Voice recording files (.bva): the 18-byte format of the device whose PCM was recorded
// (little-endian, its extra size always 18), then VoicePackets back to back to the end of the
// file, with no count, index or trailer. Each packet's size follows from its own count.
#include "kvo/wave_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvo::voice {

inline constexpr std::size_t kBvaHeaderBytes = kWaveFormatBytes;
// The header's extra-size field always holds this.
inline constexpr uint16_t kBvaHeaderExtraSize = 18;
inline constexpr std::string_view kBvaExtension = ".bva";
// The path buffer that recording operations copy a path into, terminator included.
inline constexpr std::size_t kRecordingPathBytes = 260;

// base + ".bva", or nullopt when that would not fit the path buffer.
std::optional<std::string> recordingPath(std::string_view base);

bool writeBvaHeader(std::FILE* file, const WaveFormat& format);

// Calls onPacket for each whole packet at the start of bytes, in order, and returns the bytes
// they took. It stops at the first packet whose count is outside 1..3200 (its size cannot be
// known) or that is not whole in the bytes.
std::size_t forEachBvaPacket(std::span<const uint8_t> bytes, const std::function<void(std::span<const uint8_t>)>& onPacket);

} // namespace kvo::voice
