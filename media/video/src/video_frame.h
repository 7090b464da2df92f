#pragma once
// The video frame: a six-byte header (pixel code, source, width, height; little-endian)
// followed by a baseline JPEG stream. Every picture the library sends, records or shows is one.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kvo::video {

inline constexpr int kFrameHeaderBytes = 6;
// The most the peer kernel carries as one video message, and the size of every frame slot.
inline constexpr int kMaxFrameBytes = 8192;
// Frames up to this size may be kept as the snapshot.
inline constexpr int kMaxSnapshotBytes = 4096;
// The largest picture the encoder takes: 320 x 240 at 24 bits.
inline constexpr int kMaxPictureBytes = 230400;
inline constexpr int kDefaultQuality = 45;

// How the JPEG samples are read back.
inline constexpr uint8_t kPixelColourFromPaletteA = 'A'; // 3 components, 24-bit picture
inline constexpr uint8_t kPixelPaletteB = 'B';           // 1 component, 8-bit, palette B
inline constexpr uint8_t kPixelPaletteC = 'C';           // 1 component, 8-bit, palette C (64)
inline constexpr uint8_t kPixelPaletteD = 'D';           // 1 component, 4-bit, palette D (16)
inline constexpr uint8_t kPixelPaletteE = 'E';           // 1 component, 8-bit, palette E
inline constexpr uint8_t kPixelColour = 'F';             // 3 components, 24-bit picture

inline constexpr uint8_t kSourceCamera = 'A';
inline constexpr uint8_t kSourceScreenView = 'B';
inline constexpr uint8_t kSourceCharacter = 'C';

// The input types of the local picture, which give the header's source byte.
inline constexpr int kInputCamera = 0;
inline constexpr int kInputScreenView = 1;
inline constexpr int kInputCharacter = 2;

struct VideoFrameHeader {
    uint8_t pixelCode = 0;
    uint8_t source = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// False when fewer than six bytes are given.
bool readFrameHeader(std::span<const uint8_t> frame, VideoFrameHeader& header);
// Writes the six header bytes; out must hold them.
void writeFrameHeader(std::span<uint8_t, kFrameHeaderBytes> out, const VideoFrameHeader& header);

// The picture sizes that camera and character frames may have.
bool IsSupportedFrameSize(int width, int height);

} // namespace kvo::video
