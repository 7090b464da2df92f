/*
 * Tests the text record codec from the outside. Hand-laid bytes must decode into the expected
 * fields and encode back byte for byte. Encode and decode sizes are checked at their exact limits.
 * Out-of-range point sizes and unterminated face names must come out clamped on decode, and an odd
 * trailing text byte must be dropped. The settings-file format must round trip raw, without
 * clamping. The tests share handBuiltRecord, whose fields are written with putLe32 at offsets
 * counted from the 4-byte addressee.
 */
#include "text_records.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kvo::text;

namespace {

// Stores v as four little-endian bytes at b[at] to b[at+3], so 700 becomes BC 02 00 00. The caller
// must have sized b already, because the indexing is not checked.
void putLe32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bold red 14-point Arial line "Hi" to slot 3, laid out by hand from the record's table.
std::vector<uint8_t> handBuiltRecord()
{
    // A 72-byte header (the 4-byte addressee, then 68 bytes of format), followed by 4 bytes of
    // text, which hold two UTF-16 code units.
    std::vector<uint8_t> b(72 + 4, 0);
    putLe32(b, 0, 3);                      // addressee
    // -19 wraps to 0xFFFFFFED as unsigned, and the decoder must read it back as signed to get -19.
    putLe32(b, 4 + 0, static_cast<uint32_t>(-19)); // lfHeight
    putLe32(b, 4 + 16, 700);               // lfWeight
    b[4 + 20] = 1;                         // lfItalic
    b[4 + 22] = 1;                         // lfStrikeOut
    std::memcpy(&b[4 + 28], "Arial", 5);   // lfFaceName
    putLe32(b, 4 + 60, 0x0000FF);          // color: red
    putLe32(b, 4 + 64, 14);                // pointSize
    // Only the low byte of each little-endian UTF-16 unit is set; the high bytes stay zero.
    b[72] = 'H';
    b[74] = 'i';
    return b;
}

} // namespace

TEST(TextRecord, HandBuiltBytesDecodeAndOursEncodeToTheSame)
{
    const auto bytes = handBuiltRecord();
    const auto record = decodeTextRecord(bytes);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->addressee, 3);
    EXPECT_TRUE(record->format.bold());
    EXPECT_EQ(record->format.logFont.lfHeight, -19);
    EXPECT_EQ(record->format.logFont.lfItalic, 1);
    EXPECT_EQ(record->format.logFont.lfUnderline, 0);
    EXPECT_EQ(record->format.logFont.lfStrikeOut, 1);
    EXPECT_EQ(record->format.faceName(), "Arial");
    EXPECT_EQ(record->format.color, 0x0000FFu);
    EXPECT_EQ(record->format.pointSize, 14);
    EXPECT_EQ(record->text, u"Hi");

    const auto encoded = encodeTextRecord(*record);
    ASSERT_TRUE(encoded);
    // Equality with the hand-laid buffer shows that the encoder writes the same layout, including
    // zeros in every field left unset.
    EXPECT_EQ(*encoded, bytes);
}

TEST(TextRecord, LengthLimits)
{
    TextRecord record;
    // Half of kTextRecordMaxTextBytes in UTF-16 units fills the text area exactly, so one more
    // unit must make encoding fail.
    record.text.assign(kTextRecordMaxTextBytes / 2, u'x');
    const auto full = encodeTextRecord(record);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), kTextRecordMaxSize);
    record.text.push_back(u'x');
    EXPECT_FALSE(encodeTextRecord(record));

    // What a receiver accepts: a header, and less than a whole record buffer.
    EXPECT_FALSE(decodeTextRecord(std::vector<uint8_t>(71)));
    const auto empty = decodeTextRecord(std::vector<uint8_t>(72));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->text.empty());
    // 4095 bytes is accepted and 4096 is refused, so the decoder needs the size to be strictly
    // below a whole buffer.
    EXPECT_TRUE(decodeTextRecord(std::vector<uint8_t>(4095)));
    EXPECT_FALSE(decodeTextRecord(std::vector<uint8_t>(4096)));
    EXPECT_FALSE(decodeTextRecord({}));
}

TEST(TextRecord, HostileFormatIsMadeSafe)
{
    struct Case {
        int32_t pointSize;
        int32_t expected;
    } cases[] = {{14, 14}, {0, 0}, {-5, 0}, {1000000, kMaxPointSize}, {INT32_MIN, 0}, {1, 1}}; // 0: no size
    for (const Case& c : cases) {
        auto bytes = handBuiltRecord();
        putLe32(bytes, 4 + 64, static_cast<uint32_t>(c.pointSize));
        // Thirty-two 'A's fill the whole face field, so decoding must put a terminator at the last
        // byte, which leaves 31 characters.
        std::memset(&bytes[4 + 28], 'A', 32); // face without a terminator
        const auto record = decodeTextRecord(bytes);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->format.pointSize, c.expected) << c.pointSize;
        EXPECT_EQ(record->format.faceName(), std::string(31, 'A'));
    }
}

TEST(TextRecord, OddTextLengthDropsItsLastByte)
{
    auto bytes = handBuiltRecord();
    // The extra byte makes the text area 5 bytes long; only the two whole units survive.
    bytes.push_back('!');
    const auto record = decodeTextRecord(bytes);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text, u"Hi");
}

TEST(TextFormat, SettingsBytesRoundTripUnchanged)
{
    TextFormat f;
    // The face is cut to 31 bytes, which keeps a terminator inside the 32-byte field.
    f.setFaceName("A face name far longer than thirty-one bytes");
    EXPECT_EQ(f.faceName().size(), 31u);
    f.logFont.lfUnderline = 1;
    f.color = 0x123456;
    f.pointSize = 500; // the settings file's own copy is not clamped
    const auto bytes = encodeTextFormat(f);
    // The settings bytes have no addressee prefix, so colour starts at offset 60 and pointSize at
    // 64, both little-endian: 0x56 is the colour's low byte.
    EXPECT_EQ(bytes[60], 0x56);
    EXPECT_EQ(bytes[64], 500 & 0xFF);
    // The raw decoder must return 500 unchanged, so the whole struct compares equal.
    EXPECT_EQ(decodeTextFormatRaw(bytes), f);
}
