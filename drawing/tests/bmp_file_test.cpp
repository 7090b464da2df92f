/*
 * Tests the bitmap writer, reader and rotation against exact bytes and pixel-by-pixel
 * expectations. pixel reads one pixel from a stored row, counting rows in file order with the
 * bottom row first. randomDib makes a bitmap of any depth with a grey palette. The turn tests
 * compute where each new pixel samples the source in single precision, and the refusal test
 * damages header fields of a valid file and cuts it at every length.
 */
#include "kvo/drawing/bmp_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

using namespace kvo::drawing;

namespace {

uint32_t pixel(const Dib& d, int x, int y)
{
    const uint8_t* row = d.pixels.data() + size_t(y) * d.rowBytes();
    switch (d.bits) {
    case 1:
        // Packed depths hold the leftmost pixel in the high bits (bit 7 at 1 bit, the high nibble
        // at 4 bits), and wider pixels are little-endian.
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    case 8:
        return row[x];
    case 16:
        return uint32_t(row[2 * x] | row[2 * x + 1] << 8);
    case 24:
        return uint32_t(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
    default:
        return uint32_t(row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 | uint32_t(row[4 * x + 3]) << 24);
    }
}

Dib randomDib(int bits, int w, int h, unsigned seed)
{
    Dib d;
    d.width = w;
    d.height = h;
    d.bits = uint16_t(bits);
    if (bits <= 8)
        for (uint32_t i = 0; i < (1u << bits); ++i)
            d.palette.push_back(i * 0x010101);
    d.pixels.resize(size_t(d.rowBytes()) * size_t(h));
    std::mt19937 rng(seed);
    for (auto& b : d.pixels)
        b = uint8_t(rng() | 0x11); // never all zero, unlike the background
    return d;
}

} // namespace

TEST(BmpFile, ThreeByTwoCaptureIsExact)
{
    const uint32_t px[6] = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
    // 24-bit rows of 9 bytes are padded to 12, so the file is 14 + 40 + 2 * 12 = 78 bytes, with
    // pixels at 54.
    const std::vector<uint8_t> expect = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                    // file header
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,     // info header
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        //
        0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0,     // bottom row first
        0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0,
    };
    EXPECT_EQ(writeBmp24(3, 2, px), expect);
    const auto back = readBmp(expect);
    ASSERT_TRUE(back);
    // Row 1 is the top row, stored last, so its first pixel is px[0].
    EXPECT_EQ(pixel(*back, 0, 1), 0x010203u);
}

TEST(BmpFile, QuarterTurnOfEveryDepth)
{
    // Degrees times this factor give radians.
    const float quarter = float(90 * 0.017453292519444445), back = float(270 * 0.017453292519444445);
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        const Dib src = randomDib(bits, 13, 9, unsigned(bits));
        const auto file = writeBmp(src);
        const auto read = readBmp(file);
        ASSERT_TRUE(read) << bits;
        ASSERT_EQ(read->pixels, src.pixels) << bits;
        const auto turned = rotateDib(*read, quarter);
        ASSERT_TRUE(turned) << bits;
        EXPECT_EQ(turned->width, 9) << bits;
        EXPECT_EQ(turned->height, 13) << bits;
        // Rows grow upwards: a quarter turn by +90 takes source (x, y) to about (h - y, x). Each
        // new pixel reads the source where the single-precision turn lands, truncated.
        const float c = std::cos(quarter), s = std::sin(quarter);
        for (int j = 0; j < turned->height; ++j)
            for (int i = 0; i < turned->width; ++i) {
                // i is shifted back by the new width, 9, before the inverse turn: i = 8, j = 0
                // samples source (0, 1).
                const float X = float(-9 + i), Y = float(j);
                const int sx = int(X * c + Y * s), sy = int(Y * c - X * s);
                // Samples outside the source read as 0, the background.
                const bool inside = sx >= 0 && sy >= 0 && sx < 13 && sy < 9;
                ASSERT_EQ(pixel(*turned, i, j), inside ? pixel(src, sx, sy) : 0u) << bits << " at " << i << "," << j;
            }
        const auto again = rotateDib(*turned, back);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->width, 13) << bits;
        EXPECT_EQ(again->height, 9) << bits;
        // The palette survives both turns.
        EXPECT_EQ(again->palette, src.palette);
    }
}

TEST(BmpFile, TurnDirectionOnTheScreen)
{
    // A mark near the top-right corner (rows grow upwards, so the top is the last row).
    Dib src = randomDib(24, 20, 10, 3);
    std::fill(src.pixels.begin(), src.pixels.end(), 0x40);
    for (int y : {7, 8})
        for (int x : {16, 17})
            std::fill_n(src.pixels.begin() + y * src.rowBytes() + 3 * x, 3, 0xFF);
    auto markCentre = [](const Dib& d) {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                if (pixel(d, x, y) == 0xFFFFFF)
                    sx += x, sy += y, ++n;
        return std::pair(sx / n, sy / n);
    };
    // 270 degrees is the clockwise quarter turn: the mark goes to the bottom-right.
    const auto cw = rotateDib(src, float(270 * 0.017453292519444445));
    ASSERT_TRUE(cw);
    auto [cx, cy] = markCentre(*cw);
    EXPECT_GT(cx, cw->width / 2.0);
    EXPECT_LT(cy, cw->height / 2.0);
    const auto ccw = rotateDib(src, float(90 * 0.017453292519444445));
    ASSERT_TRUE(ccw);
    std::tie(cx, cy) = markCentre(*ccw);
    EXPECT_LT(cx, ccw->width / 2.0) << "counter-clockwise: to the top-left";
    EXPECT_GT(cy, ccw->height / 2.0);
}

TEST(BmpFile, RefusedPictures)
{
    Dib topDown = randomDib(24, 4, 4, 1);
    topDown.height = -4;
    EXPECT_FALSE(rotateDib(topDown, 1.0f));
    auto file = writeBmp(randomDib(8, 4, 4, 2));
    EXPECT_TRUE(readBmp(file));
    auto rle = file;
    // Offsets count from the start of the file. The info header begins at 14, so 28 is bits per
    // pixel, 30 the compression field and 18 the width, here set to 0x0FFFFFFF.
    rle[30] = 1;
    EXPECT_FALSE(readBmp(rle)) << "compressed";
    auto bits = file;
    bits[28] = 3;
    EXPECT_FALSE(readBmp(bits)) << "3 bits per pixel";
    auto huge = file;
    huge[18] = huge[19] = huge[20] = 0xFF, huge[21] = 0x0F;
    EXPECT_FALSE(readBmp(huge)) << "rows past the file";
    // Every cut short of the full file is refused, including 0 bytes.
    for (size_t n = 0; n < file.size(); ++n)
        EXPECT_FALSE(readBmp(std::span(file.data(), n))) << n;
}
