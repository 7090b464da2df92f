#pragma once
// The 8-bit voice codes: a mu-law companding of 16-bit samples (full scale 32256). Codes 0..127
// rise from -32256 to 0 and 128..255 fall from +32256 to 0; the compression table maps a sample
// taken as unsigned and shifted right by 3 to the code whose expansion lies nearest to it.
#include <array>
#include <cstdint>

namespace kvo::voice {

namespace detail {

// G.711 mu-law expansion of a code (range -32124..32124), scaled to a full scale of 32256.
constexpr int16_t expandCode(uint8_t code)
{
    const int u = uint8_t(~code);
    const int exponent = (u >> 4) & 7;
    const int mantissa = u & 0x0F;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    const int scaled = (magnitude * 32256 + 32124 / 2) / 32124;
    return int16_t((u & 0x80) ? -scaled : scaled);
}

constexpr std::array<int16_t, 256> makeExpansion()
{
    std::array<int16_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = expandCode(uint8_t(c));
    return table;
}

inline constexpr std::array<int16_t, 256> kExpansion = makeExpansion();

constexpr int distance(int a, int b) { return a > b ? a - b : b - a; }

// Nearest code to (int16)(index << 3). Within each half the expansion is monotonic, so one walk
// per half finds every entry.
constexpr std::array<uint8_t, 8192> makeCompression()
{
    std::array<uint8_t, 8192> table{};
    // Samples 0..32760: codes 255 (0) down to 128 (+32256), rising values.
    int code = 255;
    for (int index = 0; index < 4096; ++index) {
        const int sample = index << 3;
        while (code > 128 && distance(kExpansion[code - 1], sample) <= distance(kExpansion[code], sample) &&
               kExpansion[code - 1] != kExpansion[code])
            --code;
        table[index] = uint8_t(code);
    }
    // Samples -32768..-8: codes 0 (-32256) up to 127 (0), rising values.
    code = 0;
    for (int index = 4096; index < 8192; ++index) {
        const int sample = int16_t(uint16_t(index << 3));
        while (code < 126 && distance(kExpansion[code + 1], sample) < distance(kExpansion[code], sample))
            ++code;
        table[index] = uint8_t(code);
    }
    return table;
}

inline constexpr std::array<uint8_t, 8192> kCompression = makeCompression();

} // namespace detail

inline constexpr const std::array<int16_t, 256>& kExpansionTable = detail::kExpansion;
inline constexpr const std::array<uint8_t, 8192>& kCompressionTable = detail::kCompression;

// The code of silence (linear 0) as the decoder pads with it.
inline constexpr uint8_t kSilenceCode = 255;

inline int16_t expandCode(uint8_t code) { return kExpansionTable[code]; }
inline uint8_t compressSample(int16_t sample) { return kCompressionTable[uint16_t(sample) >> 3]; }

} // namespace kvo::voice
