/*
 * Tests CBitmapRegion, which turns a picture into a QRegion of its non-key pixels and applies it
 * as a widget mask, along with CSkinBitmap's loading and drawing and CSkinFrameRects' eight slots.
 * A pixel counts as key only when its RGB equals the key exactly; alpha is ignored. rowOf builds
 * one-row pictures for exact rectangle lists. naiveRegion unites one rectangle per run as a slow
 * reference, which the random test compares point for point through xored. Other tests cover empty
 * and all-key pictures, a mask that hides everything, and failed loads that keep the earlier
 * state.
 */
#include "kvo/skin/skin_bitmap.h"
#include "skin_test_support.h"

#include <QPainter>
#include <QRandomGenerator>

using namespace skintest;

namespace {

// The colour the region code treats as see-through.
constexpr QRgb kKey = 0xFFFF00FF;
constexpr QRgb kRed = 0xFFFF0000;

QImage rowOf(std::initializer_list<QRgb> pixels)
{
    QImage image(static_cast<int>(pixels.size()), 1, QImage::Format_RGB32);
    int x = 0;
    for (QRgb p : pixels)
        image.setPixel(x++, 0, p);
    return image;
}

// The region the hard way: one rectangle per run, united one by one.
QRegion naiveRegion(const QImage& image)
{
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width();) {
            // Masking to the low 24 bits compares RGB only, the same rule BitmapToRegion is
            // expected to follow.
            if ((image.pixel(x, y) & 0xFFFFFF) == 0xFF00FF) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && (image.pixel(x, y) & 0xFFFFFF) != 0xFF00FF)
                ++x;
            // Each run becomes one rectangle one pixel high; QRegion merges these into bands of
            // its own.
            region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

} // namespace

class RegionTest : public SkinTest {};

TEST_F(RegionTest, RunsOfNonKeyPixelsBecomeRectangles)
{
    struct Case {
        const char* name;
        QImage picture;
        QList<QRect> rects;
    } cases[] = {
        {"key red red key", rowOf({kKey, kRed, kRed, kKey}), {QRect(1, 0, 2, 1)}},
        {"no key at all", rowOf({kRed, kRed, kRed}), {QRect(0, 0, 3, 1)}},
        {"two runs", rowOf({kRed, kKey, kRed, kRed, kKey}), {QRect(0, 0, 1, 1), QRect(2, 0, 2, 1)}},
        {"only key", rowOf({kKey, kKey}), {}},
        {"near key is not key", rowOf({0xFFFE00FF, kKey, 0xFFFF01FF}), {QRect(0, 0, 1, 1), QRect(2, 0, 1, 1)}},
    };
    for (const Case& c : cases) {
        // The rectangles are compared in order, so BitmapToRegion must produce the same banding
        // and order as these lists.
        const QRegion region = CBitmapRegion::BitmapToRegion(c.picture);
        EXPECT_EQ(QList<QRect>(region.begin(), region.end()), c.rects) << c.name;
    }
}

TEST_F(RegionTest, ThreeThousandRunsInOneRowAllCount)
{
    QImage row(6000, 1, QImage::Format_RGB32);
    // Red at even x and key at odd x give 3000 one-pixel runs, the last starting at 5998.
    for (int x = 0; x < 6000; ++x)
        row.setPixel(x, 0, x % 2 ? kKey : kRed);
    const QRegion region = CBitmapRegion::BitmapToRegion(row);
    ASSERT_EQ(region.rectCount(), 3000);
    EXPECT_EQ(*(region.begin() + 2999), QRect(5998, 0, 1, 1));
    // x = 2000 is even and so red; 2001 is key.
    EXPECT_TRUE(region.contains(QPoint(2000, 0)));
    EXPECT_FALSE(region.contains(QPoint(2001, 0)));
}

TEST_F(RegionTest, EqualsTheUnionOfEveryRunOnRandomPictures)
{
    // A fixed seed makes every run draw the same pictures.
    QRandomGenerator random(7);
    for (int round = 0; round < 20; ++round) {
        // Both sides run from 1 to 40 pixels, so one-pixel pictures are included.
        QImage picture(1 + random.bounded(40), 1 + random.bounded(40), QImage::Format_RGB32);
        // Repeated rows make bands, random rows make many runs.
        QList<QRgb> previous;
        for (int y = 0; y < picture.height(); ++y) {
            const bool repeat = y > 0 && random.bounded(2) == 0;
            for (int x = 0; x < picture.width(); ++x) {
                // About one new pixel in three is key.
                const QRgb p = repeat ? previous[x] : (random.bounded(3) == 0 ? kKey : kRed);
                picture.setPixel(x, y, p);
            }
            // previous is rebuilt from the row just written, so a repeated row copies it exactly.
            previous.clear();
            for (int x = 0; x < picture.width(); ++x)
                previous.append(picture.pixel(x, y));
        }
        // Same points, whatever banding each representation chose.
        EXPECT_TRUE(CBitmapRegion::BitmapToRegion(picture).xored(naiveRegion(picture)).isEmpty()) << round;
    }
}

TEST_F(RegionTest, AllKeyGivesAnEmptyRegionAndAnInvisibleWindow)
{
    const QImage allKey = rowOf({kKey, kKey, kKey});
    EXPECT_TRUE(CBitmapRegion::BitmapToRegion(allKey).isEmpty());
    EXPECT_TRUE(CBitmapRegion::BitmapToRegion(QImage()).isEmpty());

    QWidget window;
    window.resize(10, 10);
    // Applying an all-key picture still succeeds and returns true.
    ASSERT_TRUE(CBitmapRegion::ApplyBitmapRegion(&window, allKey));
    EXPECT_FALSE(window.mask().isEmpty()) << "an empty mask would show the whole window";
    // The mask exists but covers none of the window's own rectangle.
    EXPECT_TRUE(window.mask().intersected(window.rect()).isEmpty());
}

TEST_F(RegionTest, AMissingPictureChangesNothing)
{
    QWidget window;
    window.resize(10, 10);
    const QRegion shape(2, 2, 3, 3);
    window.setMask(shape);
    // A null picture returns false and leaves the existing mask exactly as it was.
    EXPECT_FALSE(CBitmapRegion::ApplyBitmapRegion(&window, QImage()));
    EXPECT_EQ(window.mask(), shape);

    CSkinBitmap bitmap;
    ASSERT_EQ(bitmap.LoadFromResource(kTile), 1);
    // A failed load keeps the 100 by 50 tile loaded before.
    EXPECT_EQ(bitmap.LoadFromResource(99999), 0);
    EXPECT_EQ(bitmap.Width(), 100);
    EXPECT_EQ(bitmap.Height(), 50);
}

TEST_F(RegionTest, ShapeOfAPictureBecomesTheWidgetMask)
{
    QWidget window;
    window.resize(4, 1);
    ASSERT_TRUE(CBitmapRegion::ApplyBitmapRegion(&window, rowOf({kKey, kRed, kRed, kKey})));
    EXPECT_EQ(window.mask(), QRegion(1, 0, 2, 1));
}

TEST_F(RegionTest, SkinBitmapDrawsWholeOrPartAtItsSize)
{
    CSkinBitmap bitmap;
    ASSERT_EQ(bitmap.LoadFromResource(kTile), 1);
    QImage target(120, 70, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        // Width and height of -1 draw the whole 100 by 50 picture, covering x 5 to 104 and y 7 to
        // 56; the probes check its last pixel and the ones just past it.
        EXPECT_EQ(bitmap.Draw(painter, 5, 7, 0, 0, -1, -1), 1);
    }
    EXPECT_EQ(rgbAt(target, 5, 7), kTileOrigin);
    EXPECT_EQ(rgbAt(target, 104, 56), kTileColour);
    EXPECT_EQ(rgbAt(target, 105, 56), 0xFFFFFFFFu);
    EXPECT_EQ(rgbAt(target, 104, 57), 0xFFFFFFFFu);

    target.fill(Qt::white);
    {
        QPainter painter(&target);
        // Size 10 by 10 taken from source (1, 1) skips the origin marker and paints only x 0 to 9.
        bitmap.Draw(painter, 0, 0, 10, 10, 1, 1);
    }
    EXPECT_EQ(rgbAt(target, 0, 0), kTileColour) << "the source starts past the marker";
    EXPECT_EQ(rgbAt(target, 10, 0), 0xFFFFFFFFu);

    CSkinBitmap empty;
    QPainter painter(&target);
    // A bitmap with nothing loaded returns 0.
    EXPECT_EQ(empty.Draw(painter, 0, 0), 0);
}

TEST_F(RegionTest, FrameRectsIgnoreIndexesOutsideTheEight)
{
    CSkinFrameRects rects;
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(rects.FrameRect(i).isNull()) << i;
    rects.SetFrameRect(0, 12, 0, 80, 33);
    // The arguments act as left, top, right, bottom: 80 - 12 gives width 68 and 33 - 0 gives
    // height 33.
    EXPECT_EQ(rects.FrameRect(0), QRect(12, 0, 68, 33));
    // Index 8 and index -1 are ignored; slot 0 and the others stay as they were.
    rects.SetFrameRect(8, 1, 2, 3, 4);
    rects.SetFrameRect(-1, 1, 2, 3, 4);
    EXPECT_EQ(rects.FrameRect(0), QRect(12, 0, 68, 33));
    for (int i = 1; i < 8; ++i)
        EXPECT_TRUE(rects.FrameRect(i).isNull()) << i;
}
