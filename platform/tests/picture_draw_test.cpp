// Pictures and texts drawn into a window from another thread land on the window's own thread,
// in the given rectangle, the right way up, and stay over the window's painting.
#include "kvo/picture_draw.h"
#include "kvo/window.h"

#include "kvo/testing/event_loop.h"

#include <QImage>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kvo {
namespace {

class Pane final : public QWidget, public MessageTarget {
public:
    Pane()
    {
        resize(40, 30);
        hwnd = createWindow(this);
        show();
    }
    ~Pane() override { destroyWindow(hwnd); }
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    KvoHWnd hwnd = 0;
};

// 4 x 2, bottom-up: the stored first row (the bottom) blue, the second (the top) red.
struct TwoRows {
    std::vector<uint8_t> bits = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    DibPicture picture() const { return DibPicture{4, 2, 24, 12, bits.data(), nullptr, 0}; }
};

TEST(PictureDraw, APictureFromAnotherThreadIsStretchedIntoTheRectangleTheRightWayUp)
{
    Pane pane;
    TwoRows rows;
    std::thread([&] { EXPECT_TRUE(drawPicture(pane.hwnd, rows.picture(), DrawRect{10, 10, 30, 30})); }).join();
    test::pumpPosted();
    const QImage shot = pane.grab().toImage();
    EXPECT_EQ(shot.pixel(20, 12), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(20, 28), qRgb(0, 0, 255));
    EXPECT_NE(shot.pixel(5, 5), qRgb(255, 0, 0));
}

TEST(PictureDraw, PalettePicturesAndNibblesUseTheirPalettes)
{
    Pane pane;
    const uint32_t palette[2] = {0x00FF0000, 0x0000FF00};
    const std::vector<uint8_t> indexes = {0, 1, 0, 0}; // one row of two pixels, padded to 4 bytes
    ASSERT_TRUE(drawPicture(pane.hwnd, DibPicture{2, 1, 8, 4, indexes.data(), palette, 2}, DrawRect{}));
    test::pumpPosted();
    QImage shot = pane.grab().toImage();
    EXPECT_EQ(shot.pixel(5, 15), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(35, 15), qRgb(0, 255, 0));
    const std::vector<uint8_t> nibbles = {0x10, 0, 0, 0}; // left pixel high: index 1, then 0
    ASSERT_TRUE(drawPicture(pane.hwnd, DibPicture{2, 1, 4, 4, nibbles.data(), palette, 2}, DrawRect{}));
    test::pumpPosted();
    shot = pane.grab().toImage();
    EXPECT_EQ(shot.pixel(5, 15), qRgb(0, 255, 0));
    EXPECT_EQ(shot.pixel(35, 15), qRgb(255, 0, 0));
}

TEST(PictureDraw, NoWindowOrAMalformedPictureDrawsNothing)
{
    TwoRows rows;
    EXPECT_FALSE(drawPicture(0, rows.picture(), {}));
    Pane pane;
    EXPECT_FALSE(drawPicture(pane.hwnd, DibPicture{4, 2, 32, 16, rows.bits.data(), nullptr, 0}, {}));
    EXPECT_FALSE(drawPicture(pane.hwnd, DibPicture{0, 2, 24, 12, rows.bits.data(), nullptr, 0}, {}));
    EXPECT_FALSE(drawWindowText(0, 0, 0, "x", 0, "Arial", 12));
    class Hidden final : public HiddenWindow {
        intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    } hidden; // not a widget: accepted and skipped
    EXPECT_TRUE(drawPicture(hidden.hwnd(), rows.picture(), {}));
    test::pumpPosted();
}

TEST(PictureDraw, TextIsWrittenWithItsTopLeftCornerAtThePoint)
{
    Pane pane;
    pane.resize(80, 30);
    ASSERT_TRUE(drawWindowText(pane.hwnd, 3, 3, "Mira", 0xFFFFFF, "Arial", 12));
    test::pumpPosted();
    const QImage shot = pane.grab().toImage();
    // The text's box: every pixel clearly lighter than the window's own background. Fonts that
    // stand in for the family smooth their edges differently, and some draw no pixel pure white,
    // so the box is found by luminance, not by counting white pixels.
    const int background = qGray(shot.pixel(79, 29));
    QRect ink;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            if (qGray(shot.pixel(x, y)) > background + 8)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 3);
    EXPECT_LE(ink.left(), 5);
    EXPECT_GE(ink.top(), 3);
    EXPECT_LE(ink.top(), 7);
    EXPECT_GT(ink.width(), 12); // four letters, not a stray pixel
    EXPECT_LT(ink.bottom(), 3 + 15); // within one line of the 12-pixel font below the point
}

// A window that asks for its picture again whenever it is painted, as a window must whose device
// keeps nothing (the video panes do): the layer's repainting of it must not make it ask again.
class RedrawingPane final : public QWidget, public MessageTarget {
public:
    RedrawingPane()
    {
        resize(40, 30);
        hwnd = createWindow(this);
        show();
    }
    ~RedrawingPane() override { destroyWindow(hwnd); }
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    KvoHWnd hwnd = 0;
    TwoRows rows;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        drawPicture(hwnd, rows.picture(), DrawRect{});
        drawWindowText(hwnd, 3, 3, "Mira", 0xFFFFFF, "Arial", 12);
    }
};

TEST(PictureDraw, DrawingTheSamePixelsAgainRepaintsNothingAndANewPictureIsShown)
{
    RedrawingPane pane;
    for (int i = 0; i < 5; ++i)
        test::pumpPosted();
    const int settled = pane.paints;
    EXPECT_GE(settled, 1);
    for (int i = 0; i < 20; ++i)
        test::pumpPosted();
    EXPECT_EQ(pane.paints, settled) << "the window repaints itself for ever";

    for (std::size_t i = 0; i < 12; i += 3)
        std::swap(pane.rows.bits[i], pane.rows.bits[i + 2]); // the bottom row turns red
    drawPicture(pane.hwnd, pane.rows.picture(), DrawRect{});
    for (int i = 0; i < 5; ++i)
        test::pumpPosted();
    EXPECT_GT(pane.paints, settled);
    // On the screen, not only in a rendering made for asking.
    EXPECT_EQ(pane.screen()->grabWindow(pane.winId()).toImage().pixel(20, 28), qRgb(255, 0, 0));
    EXPECT_EQ(pane.grab().toImage().pixel(20, 28), qRgb(255, 0, 0));
}

} // namespace
} // namespace kvo
