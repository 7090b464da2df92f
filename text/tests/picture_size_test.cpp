/*
 * Checks readPictureSize against files built byte by byte, headers only, in each format it reads.
 * sizeOf hands the reader a callback that serves any byte range of such a file. Each case gives
 * the size expected, or none where the file must be refused, and whether the whole image is
 * expected to be held. The last cases move the end of the header's read onto a JPEG comment's
 * start, marker and length.
 */
#include "picture_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using namespace kvo::text;

namespace {

using Bytes = std::vector<uint8_t>;

// Writers of 16- and 32-bit values, most significant byte first (be) or last (le).
void append(Bytes& to, std::initializer_list<uint8_t> bytes) { to.insert(to.end(), bytes); }
void be16(Bytes& to, unsigned v) { append(to, {uint8_t(v >> 8), uint8_t(v)}); }
void be32(Bytes& to, uint32_t v) { append(to, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
void le16(Bytes& to, unsigned v) { append(to, {uint8_t(v), uint8_t(v >> 8)}); }
void le32(Bytes& to, uint32_t v) { append(to, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// The markers of a JPEG up to its first scan: application segments of the given lengths, the
// frame (marker, size, components) and a scan of scanComponents; no entropy data.
Bytes jpeg(uint8_t frameMarker, unsigned width, unsigned height, int components = 3, int scanComponents = 3,
           std::vector<unsigned> applications = {}, bool withScan = true)
{
    Bytes b = {0xFF, 0xD8};
    // An application segment's length counts its own two length bytes, so length minus 2 bytes of
    // padding follow: 65535 makes 65537 bytes with the marker.
    for (unsigned length : applications) {
        append(b, {0xFF, 0xE1});
        be16(b, length);
        b.resize(b.size() + length - 2, 0x20);
    }
    append(b, {0xFF, frameMarker});
    // The frame's length covers itself (2), precision (1), height and width (4), the count (1) and
    // three bytes per component: 17 for three components.
    be16(b, 8 + 3 * components);
    append(b, {8});
    be16(b, height);
    be16(b, width);
    b.push_back(uint8_t(components));
    for (int c = 1; c <= components; ++c)
        append(b, {uint8_t(c), 0x11, 0});
    if (withScan) {
        append(b, {0xFF, 0xFF, 0xDA}); // a fill byte before the marker
        // The scan's length counts itself, the count, two bytes per component and three closing
        // bytes: 12 for three components.
        be16(b, 6 + 2 * scanComponents);
        b.push_back(uint8_t(scanComponents));
        for (int c = 1; c <= scanComponents; ++c)
            append(b, {uint8_t(c), 0});
        append(b, {0, 63, 0});
    }
    append(b, {0xFF, 0xD9});
    return b;
}

Bytes png(uint32_t width, uint32_t height)
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    be32(b, 13);
    append(b, {'I', 'H', 'D', 'R'});
    be32(b, width);
    be32(b, height);
    // Bit depth 8 and colour type 6, zero compression, filter and interlace, then four zero bytes
    // in the CRC's place; nothing follows the header.
    append(b, {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

Bytes gif(unsigned screenWidth, unsigned screenHeight, unsigned left, unsigned top, unsigned width, unsigned height)
{
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    le16(b, screenWidth);
    le16(b, screenHeight);
    append(b, {0x81, 0, 0});              // a global table of 4 colours
    b.resize(b.size() + 12, 0);
    append(b, {0x21, 0xF9, 4, 0, 0, 0, 0, 0}); // a graphic control extension
    b.push_back(0x2C);
    le16(b, left);
    le16(b, top);
    le16(b, width);
    le16(b, height);
    // No local table, LZW minimum code size 2, an empty sub-block ending the image data, then the
    // trailer.
    append(b, {0, 2, 0, 0x3B});
    return b;
}

Bytes dibHeader(int32_t width, int32_t height)
{
    Bytes b;
    // A 40-byte header: width and height as signed values, one plane of 32 bits per pixel, the
    // rest zero.
    le32(b, 40);
    le32(b, uint32_t(width));
    le32(b, uint32_t(height));
    le16(b, 1);
    le16(b, 32);
    b.resize(40, 0);
    return b;
}

Bytes bmp(int32_t width, int32_t height)
{
    Bytes b = {'B', 'M'};
    // The 14-byte file header stays zero after its signature.
    b.resize(14, 0);
    const Bytes dib = dibHeader(width, height);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

// An icon (type 1) or cursor (2) of one image, whose directory gives the size listed.
Bytes icon(uint16_t type, uint8_t listedWidth, uint8_t listedHeight, const Bytes& image)
{
    // The 6-byte header and one 16-byte directory entry put the image at offset 22.
    const uint32_t offset = 22;
    Bytes b;
    le16(b, 0);
    le16(b, type);
    le16(b, 1);
    // Listed width and height (0 stands for 256), no palette, a reserved byte.
    append(b, {listedWidth, listedHeight, 0, 0});
    le16(b, 1);
    le16(b, 32);
    le32(b, uint32_t(image.size()));
    le32(b, offset);
    b.insert(b.end(), image.begin(), image.end());
    return b;
}

std::optional<PictureSize> sizeOf(const char* format, const Bytes& file)
{
    return readPictureSize(format, [&file](uint64_t offset, std::size_t length) {
        // Past the end the read gets nothing; a range running over the end is cut at it.
        if (offset >= file.size())
            return Bytes{};
        return Bytes(file.begin() + std::ptrdiff_t(offset),
                     file.begin() + std::ptrdiff_t(std::min<uint64_t>(file.size(), offset + length)));
    });
}

} // namespace

// A JPEG whose frame is followed by comments, the header's read ending `into` bytes into a
// comment's marker and length (0: at its start), then its first scan.
Bytes jpegWithCommentsAcrossTheHead(unsigned into)
{
    // The frame alone, its end marker dropped so that comments can follow it.
    Bytes b = jpeg(0xC0, 640, 480, 3, 3, {}, false);
    b.resize(b.size() - 2); // no end yet
    auto comment = [&b](std::size_t length) {
        append(b, {0xFF, 0xFE});
        be16(b, unsigned(length));
        b.resize(b.size() + length - 2, 0x20);
    };
    // Whole comments up to a little before the end of the read, one that ends where the next
    // must start, then comments past the read.
    while (b.size() + 4 + 65533 + 8 < kPictureHeadBytes)
        comment(65533);
    // This comment ends `into` bytes before kPictureHeadBytes, so the read takes exactly `into`
    // bytes of the next comment: none, its 0xFF, or its marker and first length byte.
    comment(kPictureHeadBytes - into - b.size() - 2);
    for (int i = 0; i < 3; ++i)
        comment(60000);
    const Bytes scanned = jpeg(0xC0, 640, 480);
    // The last 15 bytes before the end marker are the scan: fill byte and marker (3), length (2),
    // count (1), components (6) and closing bytes (3).
    b.insert(b.end(), scanned.end() - 2 - 15, scanned.end()); // the scan and the end
    return b;
}

// wholeImageHeld is expected false only for Huffman-coded sequential JPEGs (0xC0, 0xC1) whose
// first scan covers every component; a JPEG whose frame lies past the read, whose height is 0, or
// which holds a second frame is refused.
TEST(PictureSize, IsWhatTheDecoderWillMakeReadFromTheFilesOwnHeader)
{
    // Cut at 20 bytes, the PNG ends inside its header's width; with its second byte changed, its
    // signature no longer matches.
    const Bytes cutPng = [] { Bytes b = png(40, 40); b.resize(20); return b; }();
    const Bytes notPng = [] { Bytes b = png(40, 40); b[1] = 'X'; return b; }();
    // A GIF spans its screen and any frame past it (100 + 5000 = 5100 wide); a cursor's bitmap of
    // 3000 x 6000 counts as 3000 x 3000; an icon gets the larger of its listed and held sizes.
    struct Case {
        const char* name;
        const char* format;
        Bytes file;
        std::optional<PictureSize> size; // none: refused
    } cases[] = {
        {"progressive JPEG", "jpeg", jpeg(0xC2, 16000, 16000), PictureSize{16000, 16000, true}},
        {"baseline JPEG, one interleaved scan", "jpeg", jpeg(0xC0, 4000, 3000), PictureSize{4000, 3000, false}},
        {"extended sequential JPEG", "jpeg", jpeg(0xC1, 640, 480), PictureSize{640, 480, false}},
        {"baseline JPEG, a scan per component", "jpeg", jpeg(0xC0, 4000, 3000, 3, 1), PictureSize{4000, 3000, true}},
        {"arithmetic-coded JPEG", "jpeg", jpeg(0xC9, 800, 600), PictureSize{800, 600, true}},
        {"frame after two thumbnails", "jpeg", jpeg(0xC0, 64, 48, 1, 1, {65535, 65535}), PictureSize{64, 48, false}},
        {"frame past the bytes read", "jpeg", jpeg(0xC0, 64, 48, 1, 1, {65535, 65535, 65535, 65535, 65535}), std::nullopt},
        {"JPEG cut before its scan", "jpeg", jpeg(0xC0, 64, 48, 3, 3, {}, false), std::nullopt},
        {"JPEG whose height comes later", "jpeg", jpeg(0xC0, 64, 0), std::nullopt},
        {"JPEG with two frames", "jpeg", [] { Bytes b = jpeg(0xC0, 64, 48, 1, 1, {}, false); b.resize(b.size() - 2);
                                               // The second frame, of 9000 x 9000, follows the
                                               // first without its start marker.
                                               const Bytes second = jpeg(0xC2, 9000, 9000); b.insert(b.end(), second.begin() + 2, second.end()); return b; }(),
         std::nullopt},
        {"PNG", "png", png(5600, 5600), PictureSize{5600, 5600, true}},
        {"PNG cut in its header", "png", cutPng, std::nullopt},
        {"PNG without its signature", "png", notPng, std::nullopt},
        {"GIF frame past its screen", "gif", gif(16, 16, 100, 0, 5000, 4), PictureSize{5100, 16, true}},
        {"GIF frame inside its screen", "gif", gif(300, 200, 0, 0, 10, 10), PictureSize{300, 200, true}},
        {"BMP drawn top-down", "bmp", bmp(300, -200), PictureSize{300, 200, true}},
        {"BMP of an unknown header", "bmp", [] { Bytes b = bmp(3, 3); b[14] = 20; return b; }(), std::nullopt},
        {"icon listed 16 x 16 holding a large PNG", "ico", icon(1, 16, 16, png(5600, 5600)), PictureSize{5600, 5600, true}},
        {"cursor listed 16 x 16 holding a large bitmap", "cur", icon(2, 16, 16, dibHeader(3000, 6000)), PictureSize{3000, 3000, true}},
        {"icon listed 0 x 0 (256) holding a small bitmap", "ico", icon(1, 0, 0, dibHeader(32, 64)), PictureSize{256, 256, true}},
        {"icon whose image lies past its end", "ico", [] { Bytes b = icon(1, 16, 16, png(16, 16)); b[19] = 0x10; return b; }(),
         std::nullopt},
        {"icon of no known type", "ico", icon(3, 16, 16, png(16, 16)), std::nullopt},
        {"a format read elsewhere", "xpm", png(16, 16), std::nullopt},
        // The first scan past the header's read, which ends at a segment's start or in its
        // marker or length: the frame is known, the scans' layout taken at its worst.
        {"JPEG whose header's read ends where a comment starts", "jpeg", jpegWithCommentsAcrossTheHead(0), PictureSize{640, 480, true}},
        {"JPEG whose header's read ends in a comment's marker", "jpeg", jpegWithCommentsAcrossTheHead(1), PictureSize{640, 480, true}},
        {"JPEG whose header's read ends in a comment's length", "jpeg", jpegWithCommentsAcrossTheHead(3), PictureSize{640, 480, true}},
    };
    // Presence must match before the sides and wholeImageHeld are compared; a refused case
    // compares nothing more.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PictureSize> size = sizeOf(c.format, c.file);
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (!size)
            continue;
        EXPECT_EQ(size->width, c.size->width);
        EXPECT_EQ(size->height, c.size->height);
        EXPECT_EQ(size->wholeImageHeld, c.size->wholeImageHeld);
    }
}
