/*
 * Tests the picture code: placement by `fitWholeRect`, CBitmapEx taking and drawing DIBs,
 * conversion between DIB and screen form on pretended displays, median-cut palettes,
 * nearest-colour lookup and progress reports. `gradient` makes a repeatable RGB32 picture, and
 * `dibOf` turns it into a DIB, failing the test if the conversion does not succeed. Tests that
 * change the display use the `Imaging` fixture, which puts back the default display after each
 * one.
 */
#include "bitmap_ex.h"
#include "byte_order.h"
#include "dib_image.h"
#include "palette_reduction.h"
#include "progress.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace vistrelle;

namespace {

QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / std::max(w - 1, 1), y * 255 / std::max(h - 1, 1), (x + y) * 255 / std::max(w + h - 2, 1)));
    return image;
}

CDib dibOf(const QImage& image)
{
    CDib dib;
    EXPECT_EQ(imageToDib(image, dib), kPictureOk);
    return dib;
}

// Restores the true-colour display after a test that pretends otherwise.
class Imaging : public ::testing::Test {
protected:
    void TearDown() override { setDisplayInfo(DisplayInfo{}); }
};

} // namespace

TEST(FitWholeRect, StretchKeepsTheAspectRatioRoundingHalvesUp)
{
    struct Case {
        QRect rect;
        int w, h, flags;
        QRect expected;
    } cases[] = {
        // Wider window than picture: the width follows from the height.
        {{0, 0, 800, 600}, 400, 400, kDrawStretch, {0, 0, 600, 600}},
        {{0, 0, 800, 600}, 400, 400, kDrawStretch | kDrawCentre, {100, 0, 600, 600}},
        // 600 x 3 / 2 = 900 exactly; 601 x 3 / 2 = 901.5 rounds up to 902.
        {{0, 0, 1000, 600}, 300, 200, kDrawStretch, {0, 0, 900, 600}},
        {{0, 0, 1000, 601}, 300, 200, kDrawStretch, {0, 0, 902, 601}},
        // 1001 x 1 / 3 = 333.67 -> 334; 1000 x 1 / 3 = 333.33 -> 333.
        {{0, 0, 1001, 2000}, 3, 1, kDrawStretch, {0, 0, 1001, 334}},
        {{0, 0, 1000, 2000}, 3, 1, kDrawStretch | kDrawCentre, {0, 833, 1000, 333}},
        // Shrink only: a small picture keeps its size, centred; a large one is fitted.
        {{0, 0, 800, 600}, 100, 50, kDrawStretch | kDrawShrinkOnly | kDrawCentre, {350, 275, 100, 50}},
        {{0, 0, 800, 600}, 1600, 600, kDrawStretch | kDrawShrinkOnly | kDrawCentre, {0, 150, 800, 300}},
        // No stretch: at the corner, or centred where smaller.
        {{10, 20, 800, 600}, 100, 50, 0, {10, 20, 100, 50}},
        {{10, 20, 800, 600}, 1000, 50, kDrawCentre, {10, 295, 1000, 50}},
    };
    // On failure, the message shows the picture size and flags of the case.
    for (const Case& c : cases)
        EXPECT_EQ(fitWholeRect(c.rect, c.w, c.h, c.flags), c.expected) << c.w << "x" << c.h << " flags " << c.flags;
}

TEST_F(Imaging, TakeDibRefusesMalformedBlocksAndCompletesColourCounts)
{
    CBitmapEx picture;
    // Ten bytes are too few for any header, so the take is refused.
    EXPECT_FALSE(picture.TakeDib(CDib(std::vector<uint8_t>(10, 0))));
    CDib dib;
    ASSERT_EQ(CreateDib(4, 4, 24, 0, nullptr, dib), kPictureOk);
    auto bytes = dib.release();
    bytes.resize(bytes.size() - 1);  // one byte short of its rows
    EXPECT_FALSE(picture.TakeDib(CDib(bytes)));
    // A refused take leaves the picture empty, with a width of 0.
    EXPECT_TRUE(picture.isEmpty());
    EXPECT_EQ(picture.width(), 0);

    // An 8-bit DIB saying 0 colours with a full table gets 256 written in.
    ASSERT_EQ(CreateDib(4, 2, 8, 0, nullptr, dib), kPictureOk);
    // Bytes 32 and 36 of the standard info header are the colours-used and colours-important
    // counts; both are cleared here.
    putLe32(dib.bytes().data() + 32, 0);
    putLe32(dib.bytes().data() + 36, 0);
    ASSERT_TRUE(picture.TakeDib(std::move(dib)));
    EXPECT_EQ(picture.dib().colorsUsed(), 256u);
    EXPECT_EQ(picture.width(), 4);
    EXPECT_EQ(picture.height(), 2);
}

TEST_F(Imaging, DrawCopiesOrStretchesRectanglesOfEitherForm)
{
    const QImage source = gradient(32, 16);
    CBitmapEx asDib, asDdb;
    ASSERT_TRUE(asDib.TakeDib(dibOf(source)));
    asDdb.TakeDdb(source);
    for (CBitmapEx* picture : {&asDib, &asDdb}) {
        QImage screen(64, 32, QImage::Format_RGB32);
        screen.fill(Qt::black);
        QPainter painter(&screen);
        // Draw gives 1 when it drew. The source and destination are the same 8 x 8 rectangle,
        // covering x 8 to 15 and y 4 to 11.
        EXPECT_EQ(picture->Draw(painter, QRect(8, 4, 8, 8), QRect(8, 4, 8, 8), 0), 1);
        // Stretch: a 2 x 2 source block doubled.
        picture->Draw(painter, QRect(40, 0, 4, 4), QRect(0, 0, 2, 2), kDrawStretch);
        painter.end();
        EXPECT_EQ(screen.pixel(8, 4), source.pixel(8, 4));
        EXPECT_EQ(screen.pixel(15, 11), source.pixel(15, 11));
        // The pixel just right of the copied block stays black.
        EXPECT_EQ(screen.pixel(16, 11), qRgb(0, 0, 0));
        // (43,3) is the lower-right pixel of the 4 x 4 destination, which comes from source pixel
        // (1,1).
        EXPECT_EQ(screen.pixel(43, 3), source.pixel(1, 1));
        EXPECT_EQ(screen.pixel(40, 0), source.pixel(0, 0));
    }
    CBitmapEx empty;
    QImage screen(4, 4, QImage::Format_RGB32);
    QPainter painter(&screen);
    // An empty picture draws nothing and gives 0, both for Draw and DrawWhole.
    EXPECT_EQ(empty.Draw(painter, QRect(0, 0, 4, 4), QRect(0, 0, 4, 4), 0), 0);
    EXPECT_EQ(empty.DrawWhole(painter, QRect(0, 0, 4, 4), kDrawStretch), 0);
}

TEST_F(Imaging, TrueColourDisplayDrawsDirectlyAndConvertsBothWays)
{
    const QImage source = gradient(37, 21);
    CBitmapEx picture;
    ASSERT_TRUE(picture.TakeDib(dibOf(source)));
    // 0 means success; afterwards only the screen form is held, and it matches the source exactly
    // on a true-colour display.
    ASSERT_EQ(picture.DibToDdb(), 0);
    EXPECT_TRUE(picture.hasDdb());
    EXPECT_FALSE(picture.hasDib());
    EXPECT_EQ(picture.ddb(), source);
    // There is no palette to realise on a true-colour display, so the count is 0.
    EXPECT_EQ(picture.RealizePalette(), 0);
    ASSERT_EQ(picture.DdbToDib(), 0);
    EXPECT_EQ(picture.dib().bitCount(), 24);
    EXPECT_EQ(dibToImage(picture.dib()), source);

    EXPECT_EQ(picture.CreateBlank(0, 4), 0);
    CBitmapEx blank;
    // 1 means a blank was made; it is filled with white.
    ASSERT_EQ(blank.CreateBlank(5, 3), 1);
    EXPECT_EQ(blank.ddb().pixel(4, 2), qRgb(255, 255, 255));
    EXPECT_EQ(blank.CreateBlank(5, 3), 0);  // already holds a screen picture
}

TEST_F(Imaging, PaletteDisplayGetsMedianCutColoursPlusReservedOnes)
{
    // With 256 entries and 20 reserved, the picture's own colours take slots 0 to 235.
    setDisplayInfo(DisplayInfo{8, true, 256, 20});
    const QImage source = gradient(96, 64);
    CBitmapEx picture;
    ASSERT_TRUE(picture.TakeDib(dibOf(source)));
    ASSERT_EQ(picture.DibToDdb(), 0);
    ASSERT_EQ(picture.ddb().format(), QImage::Format_Indexed8);
    const QList<QRgb> palette = picture.palette();
    ASSERT_EQ(palette.size(), 256);
    // The reserved colours close the palette: black first of them, white last.
    EXPECT_EQ(palette[236], qRgb(0, 0, 0));
    EXPECT_EQ(palette[255], qRgb(255, 255, 255));
    EXPECT_EQ(picture.RealizePalette(), 256);
    // Dithered, yet close on average.
    QImage shown = picture.ddb().convertToFormat(QImage::Format_RGB32);
    double error = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            error += std::abs(qRed(shown.pixel(x, y)) - qRed(source.pixel(x, y))) +
                std::abs(qGreen(shown.pixel(x, y)) - qGreen(source.pixel(x, y)));
    // The mean absolute error per red and green sample, over 96 x 64 pixels and two channels, must
    // stay under 12; blue is not compared.
    EXPECT_LT(error / (96 * 64 * 2), 12.0);
}

TEST_F(Imaging, SixteenColourDisplayDithersToTheSystemColours)
{
    setDisplayInfo(DisplayInfo{4, false, 0, 0});
    CBitmapEx picture;
    ASSERT_TRUE(picture.TakeDib(dibOf(gradient(40, 40))));
    ASSERT_EQ(picture.DibToDdb(), 0);
    const QImage& ddb = picture.ddb();
    ASSERT_EQ(ddb.format(), QImage::Format_Indexed8);
    std::set<QRgb> allowed;
    for (const Rgb& c : systemColors(4))
        allowed.insert(qRgb(c.red, c.green, c.blue));
    std::set<int> used;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Every shown pixel must be one of the 4-bit system colours.
            EXPECT_TRUE(allowed.count(ddb.pixel(x, y)));
            used.insert(ddb.pixelIndex(x, y));
        }
    EXPECT_GT(used.size(), 4u);  // error diffusion mixes several of them

    // An 8-bit picture is reduced too on a display below 8 bits.
    CDib eight;
    const Rgb grey[2] = {{100, 100, 100}, {200, 200, 200}};
    // Even a two-colour 8-bit picture is reduced on a 4-bit display.
    ASSERT_EQ(CreateDib(8, 8, 8, 2, grey, eight), kPictureOk);
    ASSERT_TRUE(picture.TakeDib(std::move(eight)));
    ASSERT_EQ(picture.DibToDdb(), 0);
    EXPECT_EQ(picture.ddb().format(), QImage::Format_Indexed8);
}

TEST(MedianCut, OneColourPerBoxWithLowBitsSet)
{
    QImage image(8, 2, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(32, 64, 128)};
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y)
            image.setPixel(x, y, colours[x % 4]);
    // The view gives the pixel pointer, the width, the height, the bytes per row and 4 bytes per
    // pixel.
    PixelView view{image.constBits(), 8, 2, std::ptrdiff_t(image.bytesPerLine()), 4};
    // Up to 236 colours are allowed, but only 4 distinct ones are present, so 4 come back.
    auto palette = buildMedianCutPalette(view, 236);
    ASSERT_EQ(palette.size(), 4u);  // no more boxes than distinct colours
    std::set<std::tuple<int, int, int>> got;
    for (const Rgb& c : palette)
        got.insert({c.red, c.green, c.blue});
    EXPECT_TRUE(got.count({0, 0, 0}));
    EXPECT_TRUE(got.count({255, 0, 0}));
    EXPECT_TRUE(got.count({0, 255, 0}));
    // Black, red and green come back exact; the fourth colour comes back as 47, 79, 143.
    EXPECT_TRUE(got.count({47, 79, 143}));
    // A limit of 2 caps the palette at 2 colours.
    EXPECT_EQ(buildMedianCutPalette(view, 2).size(), 2u);
}

TEST(NearestColour, AgreesWithAFullSearchOfTheCellCentre)
{
    // A fixed seed gives the same 200-colour palette on every run.
    std::mt19937 random(7);
    std::vector<Rgb> palette;
    for (int i = 0; i < 200; ++i)
        palette.push_back(Rgb{uint8_t(random()), uint8_t(random()), uint8_t(random())});
    NearestColor nearest(palette);
    // Every 7th of the 4096 cells is checked.
    for (int cell = 0; cell < 4096; cell += 7) {
        // The 12-bit cell splits into three 4-bit levels, and each channel is its level times 16
        // plus 8, the centre of the cell. Cell 7 gives r 8, g 8, b 120.
        int r = (cell >> 8) << 4 | 8, g = ((cell >> 4) & 15) << 4 | 8, b = (cell & 15) << 4 | 8;
        int best = INT32_MAX;
        for (const Rgb& c : palette)
            best = std::min(best, 3 * (c.red - r) * (c.red - r) + 4 * (c.green - g) * (c.green - g) + 2 * (c.blue - b) * (c.blue - b));
        // The query moves off the centre (red -3, green +2) but stays inside the same 16-wide
        // cell. The colour returned must still be as close to the centre as the best one found by
        // the full search.
        const Rgb& got = palette[nearest.find(r - 3, g + 2, b)];
        EXPECT_EQ(3 * (got.red - r) * (got.red - r) + 4 * (got.green - g) * (got.green - g) + 2 * (got.blue - b) * (got.blue - b), best);
    }
}

namespace {
struct Calls {
    // One counter per progress kind, six in all, all starting at zero.
    int positions[6] = {};
};
void countPositions(int event, int, const char*, int kind, void* context)
{
    // Only position events are counted, by their kind; the other arguments are ignored.
    if (event == kProgressPosition)
        ++static_cast<Calls*>(context)->positions[kind];
}
} // namespace

TEST_F(Imaging, ReductionReportsAtMostTwentyStepsPerOperation)
{
    setDisplayInfo(DisplayInfo{8, true, 256, 20});
    Calls calls;
    // The callback is set just for the conversion and cleared right after, so nothing later
    // reports into the local counters.
    setProgressCallback(countPositions, &calls);
    CBitmapEx picture;
    ASSERT_TRUE(picture.TakeDib(dibOf(gradient(300, 400))));
    ASSERT_EQ(picture.DibToDdb(), 0);
    setProgressCallback(nullptr, nullptr);
    // A 300 x 400 picture is large enough that the histogram, palette and mapping stages each
    // report at least once; each must stay at 21 position reports or fewer.
    for (int kind : {kProgressHistogram, kProgressPalette, kProgressMapping}) {
        EXPECT_GT(calls.positions[kind], 0) << kind;
        EXPECT_LE(calls.positions[kind], 21) << kind;
    }
}
