/*
 * Writes TextFormat and TextRecord in their fixed little-endian layouts through BoundedWriter and
 * reads them back through BoundedReader. writeFormat and readFormat share one field order, used
 * both alone for a format and inside a record after its 4-byte addressee. Formats from peers pass
 * through sanitizeTextFormat; the settings copy is read raw.
 */
#include "text_records.h"

#include "kvo/bounded_stream.h"

#include <algorithm>
#include <cstring>

namespace kvo::text {

std::string TextFormat::faceName() const
{
    const char* face = logFont.lfFaceName;
    // strnlen bounds the read to the 32-byte array, so an unterminated name yields all 32 bytes
    // and no more.
    return std::string(face, strnlen(face, sizeof(logFont.lfFaceName)));
}

void TextFormat::setFaceName(std::string_view face)
{
    std::memset(logFont.lfFaceName, 0, sizeof(logFont.lfFaceName));
    // Zeroing first and copying at most 31 bytes keeps the name terminated; a longer name is
    // truncated.
    std::memcpy(logFont.lfFaceName, face.data(), std::min(face.size(), sizeof(logFont.lfFaceName) - 1));
}

bool TextFormat::operator==(const TextFormat& other) const
{
    // Compares encoded bytes, so every field counts, including face-name bytes after the
    // terminator.
    return encodeTextFormat(*this) == encodeTextFormat(other);
}

namespace {

void writeFormat(BoundedWriter& out, const TextFormat& f)
{
    const LogFont& lf = f.logFont;
    out.i32(lf.lfHeight);
    out.i32(lf.lfWidth);
    out.i32(lf.lfEscapement);
    out.i32(lf.lfOrientation);
    out.i32(lf.lfWeight);
    // The eight byte fields go out in struct order; readFormat must read them in the same order.
    for (uint8_t b : {lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet, lf.lfOutPrecision,
             lf.lfClipPrecision, lf.lfQuality, lf.lfPitchAndFamily})
        out.u8(b);
    out.bytes(lf.lfFaceName, sizeof(lf.lfFaceName));
    out.u32(f.color);
    out.i32(f.pointSize);
}

TextFormat readFormat(BoundedReader& in)
{
    TextFormat f;
    LogFont& lf = f.logFont;
    lf.lfHeight = in.i32();
    lf.lfWidth = in.i32();
    lf.lfEscapement = in.i32();
    lf.lfOrientation = in.i32();
    lf.lfWeight = in.i32();
    for (uint8_t* b : {&lf.lfItalic, &lf.lfUnderline, &lf.lfStrikeOut, &lf.lfCharSet, &lf.lfOutPrecision,
             &lf.lfClipPrecision, &lf.lfQuality, &lf.lfPitchAndFamily})
        *b = in.u8();
    in.bytes(lf.lfFaceName, sizeof(lf.lfFaceName));
    f.color = in.u32();
    f.pointSize = in.i32();
    return f;
}

} // namespace

std::array<uint8_t, kTextFormatSize> encodeTextFormat(const TextFormat& format)
{
    std::array<uint8_t, kTextFormatSize> bytes{};
    BoundedWriter out(bytes.data(), bytes.size());
    writeFormat(out, format);
    return bytes;
}

TextFormat decodeTextFormatRaw(std::span<const uint8_t> bytes)
{
    BoundedReader in(bytes);
    TextFormat f = readFormat(in);
    // A short input yields a default format rather than a partly filled one.
    return in.ok() ? f : TextFormat{};
}

TextFormat sanitizeTextFormat(const TextFormat& format)
{
    TextFormat f = format;
    f.logFont.lfFaceName[sizeof(f.logFont.lfFaceName) - 1] = 0;
    // 0 (or less) is "no size": the shown text keeps the default size.
    f.pointSize = f.pointSize <= 0 ? 0 : std::clamp(f.pointSize, kMinPointSize, kMaxPointSize);
    return f;
}

std::optional<std::vector<uint8_t>> encodeTextRecord(const TextRecord& record)
{
    // Two bytes per UTF-16 unit: 4096 - 72 = 4024 bytes, so at most 2012 units fit.
    const std::size_t textBytes = record.text.size() * 2;
    if (textBytes > kTextRecordMaxTextBytes)
        return std::nullopt;
    std::vector<uint8_t> bytes(kTextRecordHeaderSize + textBytes);
    BoundedWriter out(bytes.data(), bytes.size());
    out.i32(record.addressee);
    writeFormat(out, record.format);
    for (char16_t unit : record.text)
        out.u16(static_cast<uint16_t>(unit));
    if (!out.ok())
        return std::nullopt;
    return bytes;
}

std::optional<TextRecord> decodeTextRecord(std::span<const uint8_t> bytes)
{
    // A size of exactly kTextRecordMaxSize is refused too, so a peer record carries at most 4023
    // text bytes, which is 2011 whole units.
    if (bytes.size() < kTextRecordHeaderSize || bytes.size() >= kTextRecordMaxSize)
        return std::nullopt;
    BoundedReader in(bytes);
    TextRecord record;
    record.addressee = in.i32();
    record.format = sanitizeTextFormat(readFormat(in));
    // A trailing odd byte is half a code unit: it is dropped rather than shown as garbage.
    const std::size_t units = in.remaining() / 2;
    record.text.resize(units);
    for (std::size_t i = 0; i < units; ++i)
        record.text[i] = static_cast<char16_t>(in.u16());
    // Reports failure if any read ran past the input, so no partly read record is returned.
    if (!in.ok())
        return std::nullopt;
    return record;
}

} // namespace kvo::text
