#pragma once
// The chat record as it travels between peers, and the text style it carries. Both layouts are
// fixed: peers and the user settings file hold these bytes as they stand. Decoding never
// trusts a peer: the face name is terminated, the point size clamped and an odd text length
// loses its last byte, so a record always yields whole UTF-16 code units.
#include "kvo/peer_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvo::text {

inline constexpr std::size_t kLogFontSize = 60;
inline constexpr std::size_t kTextFormatSize = 68;
inline constexpr std::size_t kTextRecordHeaderSize = 72;
inline constexpr std::size_t kTextRecordMaxSize = 4096;
inline constexpr std::size_t kTextRecordMaxTextBytes = kTextRecordMaxSize - kTextRecordHeaderSize;
inline constexpr int32_t kBoldWeight = 700;
// Sizes a chat box can show sensibly; a peer's size outside them is brought inside.
inline constexpr int32_t kMinPointSize = 1;
inline constexpr int32_t kMaxPointSize = 72;

// The font description the style keeps (a LOGFONTA as the settings file and peers store it).
struct LogFont {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
static_assert(sizeof(LogFont) == kLogFontSize);
static_assert(offsetof(LogFont, lfWeight) == 16);
static_assert(offsetof(LogFont, lfItalic) == 20);
static_assert(offsetof(LogFont, lfStrikeOut) == 22);
static_assert(offsetof(LogFont, lfFaceName) == 28);

struct TextFormat {
    LogFont logFont;
    uint32_t color = 0; // 0x00BBGGRR
    int32_t pointSize = 0;

    bool bold() const { return logFont.lfWeight == kBoldWeight; }
    std::string faceName() const;
    void setFaceName(std::string_view face);
    bool operator==(const TextFormat& other) const;
};
static_assert(sizeof(TextFormat) == kTextFormatSize);
static_assert(offsetof(TextFormat, color) == 60);
static_assert(offsetof(TextFormat, pointSize) == 64);

using Utf16 = std::u16string;

struct TextRecord {
    int32_t addressee = SELF_SLOT;
    TextFormat format;
    Utf16 text;
};

// The exact bytes of a format, little-endian.
std::array<uint8_t, kTextFormatSize> encodeTextFormat(const TextFormat& format);
// Reads a format as stored, without checking it (the settings file's own copy).
TextFormat decodeTextFormatRaw(std::span<const uint8_t> bytes);
// Makes a format from elsewhere safe to show: face terminated, point size in range or 0 (none:
// the text keeps the default size).
TextFormat sanitizeTextFormat(const TextFormat& format);

// The record's bytes; nullopt when the text does not fit a record.
std::optional<std::vector<uint8_t>> encodeTextRecord(const TextRecord& record);
// A record from a peer; nullopt when it is shorter than its header or longer than a record.
std::optional<TextRecord> decodeTextRecord(std::span<const uint8_t> bytes);

} // namespace kvo::text
