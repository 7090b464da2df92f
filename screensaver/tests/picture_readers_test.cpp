/*
 * Tests the picture readers (DIB/BMP, GIF, JPEG, PNG) and the BMP writer by decoding files saved
 * by helpers or bytes built by hand, turning each decoded DIB into a QImage with dibToImage and
 * comparing its pixels or result codes. The Readers fixture installs captureTrace as the trace
 * sink in SetUp, so trace lines the readers emit land in the shared traced vector. Tests then look
 * for exact lines with tracedLine. Each test writes its files into the fixture's temporary
 * directory, and the helpers in the anonymous namespaces build DIB headers, PNG chunks and GIF
 * heads for variants no saving tool produces.
 */
#include "bitmap_ex.h"
#include "byte_order.h"
#include "dib_image.h"
#include "picture_readers.h"
#include "progress.h"
#include "test_pictures.h"
#include "trace_log.h"

#include <kvo/testing/temp_dir.h>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <mutex>

using namespace vistrelle;
using namespace vistrelle::test;

namespace {

// Guards traced, which the trace sink appends to.
std::mutex traceLock;
// Every trace line seen since the current test's SetUp cleared it.
std::vector<std::string> traced;
// Installed as the trace sink; the lock serializes appends to the shared vector.
void captureTrace(const std::string& line)
{
    std::lock_guard<std::mutex> lock(traceLock);
    traced.push_back(line);
}

class Readers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears before installing the sink so lines from an earlier test cannot satisfy this
        // test's checks.
        traced.clear();
        setTraceSink(captureTrace);
    }
    // Detaches the sink so trace output after the test no longer collects into traced.
    void TearDown() override { setTraceSink(nullptr); }
    // Matches whole lines only, so a line with extra text after the expected words does not count.
    bool tracedLine(const std::string& line) const
    {
        return std::find(traced.begin(), traced.end(), line) != traced.end();
    }
    // Temporary directory that every saved or written file in a test goes into.
    kvo::test::TempDir dir;
};

// Largest difference of any channel between two pictures of the same size, and the mean.
struct Difference {
    // Largest absolute difference of one colour channel, 0 to 255.
    int largest = 0;
    // Mean absolute channel difference over all 3 × width × height red, green and blue values;
    // alpha is not compared.
    double mean = 0;
};
// Sums channel differences pixel by pixel; for a 2 × 1 pair differing by 6 in one channel, largest
// is 6 and mean is 6 / 6 = 1.0.
Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    EXPECT_EQ(a.size(), b.size());
    // Sizes that differ already fail the expectation above; returning 255 for both fields also
    // makes every tolerance check of the caller fail.
    if (a.size() != b.size())
        return {255, 255};
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            int diffs[3] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))};
            for (int c : diffs) {
                d.largest = std::max(d.largest, c);
                sum += c;
            }
        }
    d.mean = sum / (3.0 * a.width() * a.height());
    return d;
}

// The picture as the JPEG luminance a greyscale decode gives.
QImage lumaOf(const QImage& image)
{
    QImage grey = image;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb c = image.pixel(x, y);
            // Weights 0.299, 0.587 and 0.114 with +0.5 for rounding; pure red 255 gives 76.245 +
            // 0.5, truncated to 76.
            int l = int(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c) + 0.5);
            grey.setPixel(x, y, qRgb(l, l, l));
        }
    return grey;
}

// A DIB header and its fields, built by hand for the variants no tool writes.
std::vector<uint8_t> infoHeader(int32_t w, int32_t h, int bits, uint32_t compression = 0, uint32_t colors = 0)
{
    // Forty bytes: header size, width and height, one plane, bit count, compression and colours
    // used at 32; the image size, resolution and important-colour fields stay zero. A negative h
    // is stored in two's complement, which marks a top-down picture.
    std::vector<uint8_t> v(40, 0);
    putLe32(&v[0], 40);
    putLe32(&v[4], uint32_t(w));
    putLe32(&v[8], uint32_t(h));
    putLe16(&v[12], 1);
    putLe16(&v[14], uint16_t(bits));
    putLe32(&v[16], compression);
    putLe32(&v[32], colors);
    return v;
}
// Prepends the 14-byte 'BM' header with the total size at 2 and the pixel offset at 10; 54 is 14 +
// 40, the offset when there is no colour table.
std::vector<uint8_t> withFileHeader(const std::vector<uint8_t>& dib, uint32_t pixelOffset)
{
    std::vector<uint8_t> v(14, 0);
    v[0] = 'B';
    v[1] = 'M';
    putLe32(&v[2], uint32_t(dib.size() + 14));
    putLe32(&v[10], pixelOffset);
    v.insert(v.end(), dib.begin(), dib.end());
    return v;
}
void append(std::vector<uint8_t>& v, std::initializer_list<uint8_t> bytes) { v.insert(v.end(), bytes); }

} // namespace

// Lossless formats must match exactly, while JPEG is allowed a channel difference of 60, or 70 in
// fast mode. Every case must keep a mean below 4.
TEST_F(Readers, SamePictureInEveryFormatDecodesToNearEqualPixels)
{
    // An odd width exercises the row padding of every format.
    const QImage original = blockPicture(61, 37);
    ASSERT_TRUE(saveBmpWithQt(original, dir.file("p.bmp")));
    ASSERT_TRUE(saveGif(original, dir.file("p.gif"), false));
    ASSERT_TRUE(saveJpeg(original, dir.file("p.jpg"), 95));
    ASSERT_TRUE(savePng(original, dir.file("p.png"), PngOptions{}));

    struct Case {
        const char* name;
        std::function<int(CDib&)> read;
        // Largest channel difference the case tolerates against the original.
        int largest;
    } cases[] = {
        {"bmp", [&](CDib& d) { return DibRead(dir.file("p.bmp"), d); }, 0},
        {"gif", [&](CDib& d) { return GifRead(dir.file("p.gif"), d); }, 0},
        {"png", [&](CDib& d) { return PngRead(dir.file("p.png"), d); }, 0},
        {"jpeg", [&](CDib& d) { return JpegRead(dir.file("p.jpg"), 0, d); }, 60},
        {"jpeg fast", [&](CDib& d) { return JpegRead(dir.file("p.jpg"), kJpegFast, d); }, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDib dib;
        ASSERT_EQ(c.read(dib), kPictureOk);
        ASSERT_TRUE(dib.wellFormed());
        Difference d = compare(dibToImage(dib), original);
        EXPECT_LE(d.largest, c.largest);
        EXPECT_LT(d.mean, 4.0);
    }
}

TEST_F(Readers, JpegGreyscaleOutputIsEightBitsWithGreyPalette)
{
    const QImage original = blockPicture(40, 24);
    ASSERT_TRUE(saveJpeg(original, dir.file("c.jpg"), 95));
    ASSERT_TRUE(saveJpeg(original, dir.file("g.jpg"), 95, true));
    for (const char* name : {"c.jpg", "g.jpg"}) {
        CDib dib;
        // Both a colour file and a greyscale file, read with the greyscale flag, must give one
        // byte per pixel indexed into an identity grey ramp.
        ASSERT_EQ(JpegRead(dir.file(name), kJpegGreyscale, dib), kPictureOk);
        EXPECT_EQ(dib.bitCount(), 8);
        EXPECT_EQ(dib.tableEntries(), 256u);
        // Table entries are four bytes, so entry 200 starts at byte 800; its first byte must be
        // 200.
        EXPECT_EQ(dib.colorTable()[200 * 4], 200);
        // Compared with lumaOf rather than the original, since only luminance survives.
        EXPECT_LT(compare(dibToImage(dib), lumaOf(original)).mean, 2.0);
    }
    // A greyscale file without the flag still comes out as 8 bits of grey.
    CDib dib;
    ASSERT_EQ(JpegRead(dir.file("g.jpg"), 0, dib), kPictureOk);
    EXPECT_EQ(dib.bitCount(), 8);
}

TEST_F(Readers, InterlacedGifRowsLandInTheirPlaces)
{
    const QImage original = blockPicture(33, 29);
    ASSERT_TRUE(saveGif(original, dir.file("i.gif"), true));
    CDib dib;
    ASSERT_EQ(GifRead(dir.file("i.gif"), dib), kPictureOk);
    // Interlaced row order must be undone exactly: the check requires no channel difference at
    // all.
    EXPECT_EQ(compare(dibToImage(dib), original).largest, 0);
    EXPECT_TRUE(tracedLine("GifRead: reading interlaced image"));
}

TEST_F(Readers, GifExtensionsAreSkippedAndTheTransparentColourShows)
{
    const QImage original = blockPicture(24, 16);
    ASSERT_TRUE(saveGif(original, dir.file("t.gif"), false));
    auto bytes = readAll(dir.file("t.gif"));
    // A graphic control block making index 0 (black, present in the picture) transparent,
    // and a comment, before the image.
    const std::size_t image = 13 + 256 * 3;
    // The offset is the 13-byte screen header plus a 256-entry global table of three bytes each;
    // the assertion confirms the image descriptor really starts there.
    ASSERT_EQ(bytes[image], ',');
    // Graphic control: size 4, packed byte 1 (transparency flag), a zero delay, transparent index
    // 0 and a terminator. Comment: one sub-block of 3 bytes, then a terminator.
    const std::vector<uint8_t> extensions = {'!', 0xF9, 4, 1, 0, 0, 0, 0, '!', 0xFE, 3, 'a', 'b', 'c', 0};
    bytes.insert(bytes.begin() + std::ptrdiff_t(image), extensions.begin(), extensions.end());
    CDib dib;
    ASSERT_EQ(decodeGif(bytes.data(), bytes.size(), dib), kPictureOk);
    QImage got = dibToImage(dib);
    // The transparent index still shows its palette colour, black, rather than being dropped.
    EXPECT_EQ(got.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(compare(got, original).largest, 0);
}

TEST_F(Readers, PngTransformationsGiveTwentyFourBitPictures)
{
    // Converted to ARGB32 so the loop below can store partial alpha.
    QImage original = blockPicture(23, 17).convertToFormat(QImage::Format_ARGB32);
    // Half the picture is transparent: without a background chunk its colours still show.
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 11; ++x)
            original.setPixel(x, y, (original.pixel(x, y) & 0x00FFFFFF) | 0x40000000);
    // The expected result is the same colours with full alpha, since no background chunk is
    // written and the reader is expected to ignore alpha.
    QImage opaque = original.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x)
            opaque.setPixel(x, y, original.pixel(x, y) | 0xFF000000);
    QImage grey = opaque;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x)
            grey.setPixel(x, y, qRgb(qGray(opaque.pixel(x, y)), qGray(opaque.pixel(x, y)), qGray(opaque.pixel(x, y))));

    // Two bits of grey, expanded back to eight: 0, 85, 170, 255.
    QImage grey2 = grey;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            // Keeps the top two bits and scales by 85; a grey of 200 gives 3 × 85 = 255, and a
            // grey of 100 gives 1 × 85 = 85.
            int v = (qGray(opaque.pixel(x, y)) >> 6) * 85;
            grey2.setPixel(x, y, qRgb(v, v, v));
        }

    // The options hold colour type, bit depth and, where given, interlacing; every variant must
    // decode to 24 bits within one step of its expected picture.
    struct Case {
        const char* name;
        PngOptions options;
        QImage expected;
    } cases[] = {
        {"grey 2-bit interlaced", {PNG_COLOR_TYPE_GRAY, 2, true}, grey2},
        {"rgb", {PNG_COLOR_TYPE_RGB, 8}, opaque},
        {"rgb interlaced", {PNG_COLOR_TYPE_RGB, 8, true}, opaque},
        {"rgb 16-bit", {PNG_COLOR_TYPE_RGB, 16}, opaque},
        {"rgba without background", {PNG_COLOR_TYPE_RGB_ALPHA, 8}, opaque},
        {"rgba 16-bit", {PNG_COLOR_TYPE_RGB_ALPHA, 16}, opaque},
        {"palette", {PNG_COLOR_TYPE_PALETTE, 8}, opaque},
        {"grey", {PNG_COLOR_TYPE_GRAY, 8}, grey},
        {"grey alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(savePng(original, dir.file("t.png"), c.options));
        CDib dib;
        ASSERT_EQ(PngRead(dir.file("t.png"), dib), kPictureOk);
        EXPECT_EQ(dib.bitCount(), 24);
        EXPECT_LE(compare(dibToImage(dib), c.expected).largest, 1);
    }
}

TEST_F(Readers, PngBackgroundChunkAndTransparencyAreComposited)
{
    QImage original = blockPicture(16, 8).convertToFormat(QImage::Format_ARGB32);
    // Fully transparent, so it can only take the background colour in the result.
    original.setPixel(0, 0, qRgba(255, 255, 255, 0));
    original.setPixel(1, 0, qRgba(255, 0, 0, 255));
    PngOptions rgba{PNG_COLOR_TYPE_RGB_ALPHA, 8};
    rgba.background = true;
    ASSERT_TRUE(savePng(original, dir.file("bg.png"), rgba));
    CDib dib;
    ASSERT_EQ(PngRead(dir.file("bg.png"), dib), kPictureOk);
    QImage got = dibToImage(dib);
    // With no background colour set in the options, this expectation takes their default
    // background to be pure blue.
    EXPECT_EQ(got.pixel(0, 0), qRgb(0, 0, 255));  // the transparent pixel shows the background
    EXPECT_EQ(got.pixel(1, 0), qRgb(255, 0, 0));

    // A palette picture whose entry 0 is transparent composited on a green background.
    PngOptions indexed{PNG_COLOR_TYPE_PALETTE, 8};
    indexed.transparentIndex0 = true;
    indexed.background = true;
    indexed.backgroundRgb[0] = 0;
    indexed.backgroundRgb[1] = 255;
    indexed.backgroundRgb[2] = 0;
    // An opaque copy whose first pixel is black is written with palette entry 0 transparent, so
    // that pixel must come out as the green background.
    QImage black = original.convertToFormat(QImage::Format_RGB32);
    black.setPixel(0, 0, qRgb(0, 0, 0));
    ASSERT_TRUE(savePng(black, dir.file("trns.png"), indexed));
    // The same DIB is reused; the second read must replace what the first one left.
    ASSERT_EQ(PngRead(dir.file("trns.png"), dib), kPictureOk);
    EXPECT_EQ(dibToImage(dib).pixel(0, 0), qRgb(0, 255, 0));
}

TEST_F(Readers, BmpVariantsLoad)
{
    // 2 x 2 pictures: top row red, blue; bottom row green, white.
    const QRgb expected[2][2] = {{qRgb(255, 0, 0), qRgb(0, 0, 255)}, {qRgb(0, 255, 0), qRgb(255, 255, 255)}};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        // Bottom-up rows: green and white come first in blue-green-red order, with two zero bytes
        // padding the 6-byte row to 8.
        auto dib = infoHeader(2, 2, 24);  // bottom-up, no file header
        append(dib, {0, 255, 0, 255, 255, 255, 0, 0});
        append(dib, {0, 0, 255, 255, 0, 0, 0, 0});
        cases.push_back({"24-bit without file header", dib});
        // 54 = 14 + 40, since this variant has no colour table.
        cases.push_back({"24-bit with file header", withFileHeader(dib, 54)});
    }
    {
        // A negative height makes the first stored row the top one, so red and blue are stored
        // first.
        auto dib = infoHeader(2, -2, 24);  // top-down
        append(dib, {0, 0, 255, 255, 0, 0, 0, 0});
        append(dib, {0, 255, 0, 255, 255, 255, 0, 0});
        cases.push_back({"top-down", withFileHeader(dib, 54)});
    }
    {
        // Four colours in blue-green-red-zero order: red, blue, green, white. The bottom row uses
        // indices 2 and 3, the top row 0 and 1, and each row is padded to 4 bytes.
        auto dib = infoHeader(2, 2, 8, 0, 4);
        append(dib, {0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0});
        append(dib, {2, 3, 0, 0, 0, 1, 0, 0});
        cases.push_back({"8-bit with 4 colours", withFileHeader(dib, 54 + 16)});
    }
    {
        auto dib = infoHeader(2, 2, 4);
        // Colours used of 0 implies the full 16 entries for 4 bits, 64 bytes, of which only the
        // first four are filled.
        std::vector<uint8_t> table(64, 0);
        const uint8_t colors[4][3] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}};
        for (int i = 0; i < 4; ++i)
            std::memcpy(&table[std::size_t(i) * 4], colors[i], 3);
        dib.insert(dib.end(), table.begin(), table.end());
        // The high nibble is the left pixel: 0x23 gives green then white for the bottom row, 0x01
        // gives red then blue for the top.
        append(dib, {0x23, 0, 0, 0, 0x01, 0, 0, 0});
        cases.push_back({"4-bit natural table", dib});
    }
    {
        auto dib = infoHeader(2, 2, 8, 1, 4);  // run-length, 8 bits
        append(dib, {0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0});
        // An absolute run of three (the third past the right edge), then two runs of one.
        append(dib, {0, 3, 2, 3, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1});
        // After the absolute run, 0 0 ends the line and 0 1 ends the picture; the pixel offset
        // skips the 16-byte table.
        cases.push_back({"8-bit run-length", withFileHeader(dib, 54 + 16)});
    }
    {
        auto dib = infoHeader(2, 2, 4, 2, 4);  // run-length, 4 bits
        append(dib, {0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0});
        // A run of 2 alternates the nibbles of 0x23, giving green and white. After 0 0 ends the
        // line, the runs of 1 give red and blue, and 0 1 ends the picture.
        append(dib, {2, 0x23, 0, 0, 1, 0x00, 1, 0x11, 0, 1});
        cases.push_back({"4-bit run-length", dib});
    }
    {
        auto dib = infoHeader(2, 2, 16);  // 5-5-5
        // Little-endian 5-5-5 values: 0x03E0 is full green and 0x7FFF is white; 0x7C00 and 0x001F
        // in the next row are red and blue.
        append(dib, {0xE0, 0x03, 0xFF, 0x7F});
        append(dib, {0x00, 0x7C, 0x1F, 0x00});
        cases.push_back({"16-bit 555", dib});
    }
    {
        auto dib = infoHeader(2, 2, 16, 3);  // 5-6-5 bit fields
        // Three little-endian masks 0xF800, 0x07E0 and 0x001F follow the header, so the pixels
        // start 12 bytes later.
        append(dib, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});
        append(dib, {0xE0, 0x07, 0xFF, 0xFF});
        append(dib, {0x00, 0xF8, 0x1F, 0x00});
        cases.push_back({"16-bit 565 bit fields", withFileHeader(dib, 54 + 12)});
    }
    {
        auto dib = infoHeader(2, 2, 32, 3);  // X8R8G8B8 by masks, different order
        // Masks 0xFF000000 red, 0x00FF0000 green and 0x0000FF00 blue; the low byte is unused. The
        // pixel 0xFFFFFF00 then reads as white.
        append(dib, {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0});
        append(dib, {0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF});
        append(dib, {0, 0, 0, 0xFF, 0, 0xFF, 0, 0});
        cases.push_back({"32-bit bit fields", dib});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDib dib;
        ASSERT_EQ(decodeDib(c.bytes.data(), c.bytes.size(), dib), kPictureOk);
        ASSERT_TRUE(dib.wellFormed());
        // The top-down input must also come out with a positive height.
        EXPECT_GT(dib.height(), 0);
        QImage image = dibToImage(dib);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(image.pixel(x, y), expected[y][x]) << x << "," << y;
    }
}

TEST_F(Readers, Os2BmpWidensToTheFortyByteHeader)
{
    // The 12-byte core header: 16-bit width 3, height 1, one plane and 1 bit per pixel.
    std::vector<uint8_t> dib(12, 0);
    putLe32(&dib[0], 12);
    putLe16(&dib[4], 3);
    putLe16(&dib[6], 1);
    putLe16(&dib[8], 1);
    putLe16(&dib[10], 1);
    append(dib, {0, 0, 255, 255, 255, 0});  // red, cyan as blue-green-red triples
    append(dib, {0xA0, 0, 0, 0});           // 1 0 1
    // The pixel offset skips the file header, the core header and the two 3-byte table entries.
    auto file = withFileHeader(dib, 14 + 12 + 6);
    CDib out;
    ASSERT_EQ(decodeDib(file.data(), file.size(), out), kPictureOk);
    // The stored header is 40 bytes, and the two table entries must survive the conversion.
    EXPECT_EQ(getLe32(out.bytes().data()), 40u);
    EXPECT_EQ(out.tableEntries(), 2u);
    QImage image = dibToImage(out);
    // Bits 1 0 1 from 0xA0 select cyan, red and cyan.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(0, 255, 255));
}

TEST_F(Readers, TruncatedBmpKeepsWhatArrivedAndLeavesTheRestBlack)
{
    const QImage original = blockPicture(16, 16);
    ASSERT_TRUE(saveBmpWithQt(original, dir.file("full.bmp")));
    auto bytes = readAll(dir.file("full.bmp"));
    // Keep the bottom 10 rows (stored first) of the 16.
    uint32_t offset = getLe32(&bytes[10]);
    bytes.resize(offset + 16 * 3 * 10);
    CDib dib;
    ASSERT_EQ(decodeDib(bytes.data(), bytes.size(), dib), kPictureOk);
    QImage image = dibToImage(dib);
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(image.pixel(5, y), y < 6 ? qRgb(0, 0, 0) : original.pixel(5, y)) << y;

    // Even with no pixel bytes at all the read succeeds, but it must trace the read error.
    bytes.resize(offset);
    ASSERT_EQ(decodeDib(bytes.data(), bytes.size(), dib), kPictureOk);
    EXPECT_TRUE(tracedLine("DibRead: Error reading file"));
}

namespace {

// Builds a big-endian length, the four type letters, the data, and a CRC-32 over type and data,
// written high byte first.
std::vector<uint8_t> pngChunk(const char* type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> c(4);
    c[0] = uint8_t(data.size() >> 24);
    c[1] = uint8_t(data.size() >> 16);
    c[2] = uint8_t(data.size() >> 8);
    c[3] = uint8_t(data.size());
    for (int i = 0; i < 4; ++i)
        c.push_back(uint8_t(type[i]));
    c.insert(c.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, data.data(), uInt(data.size()));
    for (int s = 24; s >= 0; s -= 8)
        c.push_back(uint8_t(crc >> s));
    return c;
}

std::vector<uint8_t> pngWithHeader(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // IHDR fields: width, height, bit depth 8, colour type 2 (RGB), then zero compression, filter
    // and interlace. No data or end chunk follows.
    std::vector<uint8_t> ihdr = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
        uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h), 8, 2, 0, 0, 0};
    auto chunk = pngChunk("IHDR", ihdr);
    v.insert(v.end(), chunk.begin(), chunk.end());
    return v;
}

std::vector<uint8_t> gifHead(uint16_t w, uint16_t h, uint8_t flags = 0)
{
    // A 4 × 4 screen whose packed byte 0x80 sets the global table flag with size field 0, meaning
    // two entries, written below as black and white.
    std::vector<uint8_t> v = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0};
    for (int i = 0; i < 2; ++i)
        append(v, {uint8_t(i * 255), uint8_t(i * 255), uint8_t(i * 255)});
    // Image descriptor at position 0,0 with little-endian width and height; flags 0x87 declares a
    // local table of 2^(7+1) = 256 entries.
    append(v, {',', 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), flags});
    return v;
}

} // namespace

TEST_F(Readers, DamagedFilesGiveTheirResultCodes)
{
    const QImage original = blockPicture(96, 64);
    ASSERT_TRUE(saveJpeg(original, dir.file("ok.jpg"), 90));
    ASSERT_TRUE(savePng(original, dir.file("ok.png"), PngOptions{}));
    const auto jpeg = readAll(dir.file("ok.jpg"));
    const auto png = readAll(dir.file("ok.png"));

    enum Reader { Bmp, Gif, Jpeg, Png };
    struct Case {
        const char* name;
        Reader reader;
        std::vector<uint8_t> bytes;
        int expected;
    };
    // Each case pairs input bytes with the code its reader must return. In the checksum case, byte
    // 29 is the first CRC byte of IHDR: 8 signature + 4 length + 4 type + 13 data.
    std::vector<Case> cases = {
        {"bmp empty", Bmp, {}, kPictureReadError},
        {"bmp file header only", Bmp, {'B', 'M', 0, 0}, kPictureReadError},
        {"bmp header size 64", Bmp, [] { auto v = infoHeader(2, 2, 24); putLe32(&v[0], 64); return v; }(), kPictureBadFormat},
        {"bmp 7 bits", Bmp, infoHeader(2, 2, 7), kPictureBadFormat},
        {"bmp run-length on 24 bits", Bmp, infoHeader(2, 2, 24, 1), kPictureBadFormat},
        {"bmp run-length top-down", Bmp, infoHeader(2, -2, 8, 1), kPictureBadFormat},
        {"bmp run-length runs off the picture", Bmp, [] { auto v = infoHeader(3, 2, 8, 1, 2); append(v, {0, 0, 0, 0, 255, 255, 255, 0, 200, 1, 0, 2, 250, 250, 0, 9, 1, 2, 3}); return v; }(), kPictureOk},
        {"bmp run-length cut", Bmp, [] { auto v = infoHeader(9, 9, 4, 2, 2); append(v, {0, 0, 0, 0, 255, 255, 255, 0, 0, 200, 0x12}); return v; }(), kPictureOk},
        {"bmp bit fields on 24 bits", Bmp, infoHeader(2, 2, 24, 3), kPictureBadFormat},
        {"bmp zero width", Bmp, infoHeader(0, 2, 24), kPictureBadFormat},
        {"bmp negative width", Bmp, infoHeader(-4, 2, 24), kPictureBadFormat},
        {"bmp most negative height", Bmp, infoHeader(2, INT32_MIN, 24), kPictureBadFormat},
        {"bmp 300 colours in 8 bits", Bmp, infoHeader(2, 2, 8, 0, 300), kPictureBadFormat},
        {"bmp beyond the pixel cap", Bmp, infoHeader(70000, 70000, 32), kPictureNoMemory},
        {"bmp 2^31 wide 1 high", Bmp, infoHeader(INT32_MAX, 1, 32), kPictureNoMemory},
        {"bmp pixel offset past the end", Bmp, withFileHeader(infoHeader(2, 2, 24), 1u << 30), kPictureOk},
        {"bmp table cut short", Bmp, infoHeader(2, 2, 8), kPictureOk},
        {"gif short header", Gif, {'G', 'I', 'F', '8', '9'}, kPictureReadError},
        {"gif wrong signature", Gif, {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, kPictureBadFormat},
        {"gif version letter", Gif, {'G', 'I', 'F', '8', '9', '~', 1, 0, 1, 0, 0, 0, 0}, kPictureBadFormat},
        {"gif no image", Gif, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, '!', 0xF9, 2, 0, 0, 0, ';'}, kPictureUnsupported},
        {"gif descriptor cut", Gif, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0}, kPictureReadError},
        {"gif zero width", Gif, [] { auto v = gifHead(0, 4); append(v, {2, 0}); return v; }(), kPictureUnsupported},
        {"gif beyond the pixel cap", Gif, [] { auto v = gifHead(65535, 65535); append(v, {2, 0}); return v; }(), kPictureNoMemory},
        {"gif no code size", Gif, gifHead(4, 4), kPictureReadError},
        {"gif code size 1", Gif, [] { auto v = gifHead(4, 4); append(v, {1, 0}); return v; }(), kPictureUnsupported},
        {"gif code size 12", Gif, [] { auto v = gifHead(4, 4); append(v, {12, 0}); return v; }(), kPictureUnsupported},
        {"gif local table cut", Gif, [] { auto v = gifHead(4, 4, 0x87); append(v, {1, 2, 3}); return v; }(), kPictureReadError},
        {"gif codes beyond the table", Gif, [] { auto v = gifHead(4, 4); append(v, {2, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0}); return v; }(), kPictureOk},
        {"gif data cut", Gif, [] { auto v = gifHead(4, 4); append(v, {2, 200, 0x44, 0x01}); return v; }(), kPictureOk},
        {"jpeg empty", Jpeg, {}, kPictureDecoderFailed},
        {"jpeg not a jpeg", Jpeg, {'h', 'e', 'l', 'l', 'o'}, kPictureDecoderFailed},
        {"jpeg header cut", Jpeg, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 100), kPictureDecoderFailed},
        {"jpeg data cut", Jpeg, std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 100), kPictureOk},
        {"png short", Png, {0x89, 'P', 'N'}, kPictureReadError},
        {"png wrong signature", Png, {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, kPictureBadFormat},
        {"png header only", Png, pngWithHeader(4, 4), kPictureDecoderFailed},
        {"png beyond the pixel cap", Png, [] { auto v = pngWithHeader(20000, 20000); auto idat = pngChunk("IDAT", {0, 0}); v.insert(v.end(), idat.begin(), idat.end()); return v; }(), kPictureNoMemory},
        {"png data cut", Png, std::vector<uint8_t>(png.begin(), png.end() - 40), kPictureDecoderFailed},
        {"png bad header checksum", Png, [&] { auto v = png; v[29] ^= 0xFF; return v; }(), kPictureDecoderFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDib dib;
        int result = 0;
        switch (c.reader) {
        case Bmp:
            result = decodeDib(c.bytes.data(), c.bytes.size(), dib);
            break;
        case Gif:
            result = decodeGif(c.bytes.data(), c.bytes.size(), dib);
            break;
        case Jpeg:
            // JPEG is decoded with no option flags in every case.
            result = decodeJpeg(c.bytes.data(), c.bytes.size(), 0, dib);
            break;
        case Png:
            result = decodePng(c.bytes.data(), c.bytes.size(), dib);
            break;
        }
        EXPECT_EQ(result, c.expected);
        // Whatever the input, a DIB is left filled exactly when the result is kPictureOk; a
        // failing read leaves it empty.
        EXPECT_EQ(result == kPictureOk, !dib.empty());
        if (result == kPictureOk) {
            EXPECT_TRUE(dib.wellFormed());
            EXPECT_FALSE(dibToImage(dib).isNull());
        }
    }
    // At least one BMP case must have traced the unsupported-format line.
    EXPECT_TRUE(tracedLine("DibRead: Unsupported file format"));
}

TEST_F(Readers, MissingFileCannotBeOpened)
{
    CDib dib;
    const std::string missing = dir.file("missing");
    // Only the BMP reader's open failure is checked in the trace; the other readers are checked by
    // result code alone.
    EXPECT_EQ(DibRead(missing, dib), kPictureCannotOpen);
    EXPECT_TRUE(tracedLine("DibRead: Unable to open file " + missing));
    EXPECT_EQ(GifRead(missing, dib), kPictureCannotOpen);
    EXPECT_EQ(JpegRead(missing, 0, dib), kPictureCannotOpen);
    EXPECT_EQ(PngRead(missing, dib), kPictureCannotOpen);
}

TEST_F(Readers, JpegErrorIsTracedAndTheProcessGoesOn)
{
    CDib dib;
    // A start-of-image marker followed by a start-of-frame segment cut after two of its bytes.
    const std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xC0, 0, 4, 1, 2};
    EXPECT_EQ(decodeJpeg(bytes.data(), bytes.size(), 0, dib), kPictureDecoderFailed);
    // rfind at position 0 tests that a traced line starts with the prefix.
    EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [](const std::string& l) { return l.rfind("JpegRead Error: ", 0) == 0; }));
}

TEST_F(Readers, BmpWriterRoundTripsAndRefusesWhatItCannotDo)
{
    CBitmapEx picture;
    picture.TakeDdb(blockPicture(13, 7));
    // The written file must read back identical, and must also read identically with Qt's own
    // loader.
    ASSERT_EQ(DibWrite(dir.file("w.bmp"), picture), 0);
    CDib back;
    ASSERT_EQ(DibRead(dir.file("w.bmp"), back), kPictureOk);
    EXPECT_EQ(compare(dibToImage(back), picture.ddb()).largest, 0);
    // Qt reads what we wrote as the same picture.
    EXPECT_EQ(compare(QImage(QString::fromStdString(dir.file("w.bmp"))).convertToFormat(QImage::Format_RGB32), picture.ddb()).largest, 0);

    CBitmapEx empty;
    // An empty bitmap still returns 0 and leaves an empty file.
    EXPECT_EQ(DibWrite(dir.file("none.bmp"), empty), 0);
    EXPECT_TRUE(readAll(dir.file("none.bmp")).empty());
    // A path whose folder does not exist gives -1.
    EXPECT_EQ(DibWrite(dir.file("no/such/folder.bmp"), picture), -1);
}

namespace {
struct ProgressLog {
    int begins = 0, positions = 0, ends = 0, lastPercent = 0, kind = 0;
};
// Any event that is neither begin nor position is counted as an end.
void recordProgress(int event, int value, const char*, int kind, void* context)
{
    auto* log = static_cast<ProgressLog*>(context);
    if (event == kProgressBegin)
        ++log->begins, log->kind = kind;
    else if (event == kProgressPosition)
        ++log->positions, log->lastPercent = value;
    else
        ++log->ends;
}
} // namespace

TEST_F(Readers, ReadingReportsBoundedProgress)
{
    // A 400 × 300 picture is large enough for the readers to report several positions.
    ASSERT_TRUE(saveBmpWithQt(blockPicture(400, 300), dir.file("big.bmp")));
    ASSERT_TRUE(savePng(blockPicture(400, 300), dir.file("big.png"), PngOptions{}));
    for (const char* name : {"big.bmp", "big.png"}) {
        SCOPED_TRACE(name);
        ProgressLog log;
        setProgressCallback(recordProgress, &log);
        CDib dib;
        ASSERT_EQ(std::string(name) == "big.bmp" ? DibRead(dir.file(name), dib) : PngRead(dir.file(name), dib), kPictureOk);
        // Removed before the next iteration, because log goes out of scope while the callback
        // still holds its address as context.
        setProgressCallback(nullptr, nullptr);
        EXPECT_EQ(log.begins, 1);
        EXPECT_EQ(log.ends, 1);
        EXPECT_EQ(log.kind, kProgressRead);
        // Between 10 and 21 position reports, the last at 95 percent or more, and exactly one
        // begin and one end of the read kind.
        EXPECT_GE(log.positions, 10);
        EXPECT_LE(log.positions, 21);
        EXPECT_GE(log.lastPercent, 95);
    }
}
