#pragma once
// The PCM format record of wave devices, sound files and voice recordings: the 18-byte
// WAVEFORMATEX layout (little-endian when stored) that recording files carry at their start,
// and the result numbers that wave device operations report (the multimedia error numbers the
// voice library passes on as its last error).
#include "kvo/export.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kvo {

struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;

    bool operator==(const WaveFormat&) const = default;
    // The first 16 bytes (everything but the extra size): equal formats hold the same PCM.
    bool samePcm(const WaveFormat& other) const
    {
        return formatTag == other.formatTag && channels == other.channels &&
               samplesPerSec == other.samplesPerSec && avgBytesPerSec == other.avgBytesPerSec &&
               blockAlign == other.blockAlign && bitsPerSample == other.bitsPerSample;
    }
};

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::size_t kWaveFormatBytes = 18;

// PCM with the derived fields filled in; extra size as given.
KVO_EXPORT WaveFormat pcmWaveFormat(uint32_t samplesPerSec, uint16_t bitsPerSample, uint16_t channels,
                                    uint16_t extraSize = 0);
// Whether the format is PCM of 8 or 16 bits, 1 or 2 channels, with consistent derived fields
// and a rate a device can play (1000..192000).
KVO_EXPORT bool isPlainPcm(const WaveFormat& format);

KVO_EXPORT void encodeWaveFormat(const WaveFormat& format, std::span<uint8_t, kWaveFormatBytes> out);
KVO_EXPORT WaveFormat decodeWaveFormat(std::span<const uint8_t, kWaveFormatBytes> in);

// Results of wave device operations.
inline constexpr int MMSYSERR_NOERROR = 0;
inline constexpr int MMSYSERR_ERROR = 1;
inline constexpr int MMSYSERR_BADDEVICEID = 2;
inline constexpr int MMSYSERR_ALLOCATED = 4;
inline constexpr int MMSYSERR_INVALHANDLE = 5;
inline constexpr int MMSYSERR_NODRIVER = 6;
inline constexpr int MMSYSERR_NOMEM = 7;
inline constexpr int MMSYSERR_INVALPARAM = 11;
inline constexpr int WAVERR_BADFORMAT = 32;

} // namespace kvo
