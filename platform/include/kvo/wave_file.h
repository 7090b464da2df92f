#pragma once
// WAV (RIFF/WAVE) files: a bounded parser of the file's bytes, the header of a PCM file, and
// conversion of 8/16-bit PCM between formats (channels, width, rate), used by the sound file
// reader and the virtual wave devices. Sizes in the file are never trusted beyond its bytes.
#include "kvo/export.h"
#include "kvo/wave_format.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvo {

struct WaveFileView {
    WaveFormat format;                 // extra size as stored (0 for PCM)
    std::span<const uint8_t> extra;    // the format's extra bytes (non-PCM formats)
    std::span<const uint8_t> data;     // the "data" chunk, cut to the bytes present
};

// The view of a WAV file held in bytes, or nullopt with the reason in *error: not RIFF/WAVE, no
// "fmt " of at least 16 bytes, a format's extra bytes past its chunk, or no "data" chunk.
// A data chunk that claims more than the file holds is cut to what is there.
KVO_EXPORT std::optional<WaveFileView> parseWaveFile(std::span<const uint8_t> bytes, std::string* error = nullptr);

// The 44-byte header of a PCM WAV file holding dataBytes of PCM.
KVO_EXPORT std::vector<uint8_t> waveFileHeader(const WaveFormat& format, uint32_t dataBytes);
// Offsets of the two sizes in that header, for writers that patch them as the data grows.
inline constexpr long kWaveRiffSizeOffset = 4;
inline constexpr long kWaveDataSizeOffset = 40;

// Converts whole blocks of PCM from one plain PCM format to another (isPlainPcm both): stereo
// is averaged to mono or mono doubled to stereo, widths are rescaled, and the rate is changed by
// linear interpolation. nullopt when either format is not plain PCM.
KVO_EXPORT std::optional<std::vector<uint8_t>> convertPcm(const WaveFormat& from, std::span<const uint8_t> pcm,
                                                          const WaveFormat& to);

// The whole file in memory, or nullopt when it cannot be read.
KVO_EXPORT std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path);

} // namespace kvo
