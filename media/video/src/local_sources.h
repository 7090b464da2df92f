#pragma once
// The local picture's other sources: a scaled part of the screen (the screen view) and a still
// picture of the user's own (the character picture, a bitmap file). Plain functions over bytes;
// the local video manager codes and sends what they give.
#include "packed_bitmap.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvo::video {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size a screen rectangle is sent at: unchanged up to 57600 bytes at 24 bits, else scaled
// so that width + height stay within 308 (width a multiple of 16, height of 12). The width is
// then cropped to a multiple of 4 so that the picture's rows need no padding. Nothing for an
// empty or inverted rectangle, or one that crops to nothing.
std::optional<PictureSize> screenViewSize(int x1, int y1, int x2, int y2);

// A character picture read from a bitmap file: 16 or 24 bits, 1..320 x 1..240, rows
// bottom-up as the codec takes them.
struct CharacterPicture {
    BitmapFormat format;
    std::vector<uint8_t> pixels;
};

enum class CharacterStatus { Ok, NotBitmap, BadHeader, BadBitCount, BadSize, Truncated };

// Validates the bytes of a bitmap file and takes its picture out. A top-down file (negative
// height) is turned bottom-up.
CharacterStatus readCharacterPicture(std::span<const uint8_t> file, CharacterPicture& out);

// The largest character picture the codec takes.
inline constexpr int kMaxCharacterWidth = 320;
inline constexpr int kMaxCharacterHeight = 240;
// The most character pictures sent after one request, one a second.
inline constexpr int kMaxCharacterSends = 20;

} // namespace kvo::video
