#pragma once
// The fixed palettes of the palette-based pixel codes. Entries are 0x00RRGGBB, which is the
// byte layout of a bitmap palette entry (blue, green, red, 0) on a little-endian machine.
#include <cstdint>
#include <span>

namespace kvo::video {

// The palette a decoded frame of this pixel code carries; empty for the colour codes and for
// codes that do not exist.
std::span<const uint32_t> framePalette(uint8_t pixelCode);

// Palette A, with which the encoder turns the indexes of a 'A' picture into colours.
std::span<const uint32_t, 256> paletteA();

} // namespace kvo::video
