// The display draws into real windows: a peer's decoded frame lands in its pane's rectangle the
// right way up, with the peer's alias written over the pane, on the pane's own (GUI) thread
// while the worker decodes on its thread. Probed on a picture of the window, offscreen.
#include "kvo/testing/event_loop.h"
#include "kvo/testing/screenshot.h"
#include "kvo/window.h"
#include "video_display.h"
#include "video_fakes.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace kvo::video {
namespace {

class Pane final : public QWidget, public MessageTarget {
public:
    Pane()
    {
        resize(200, 160);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0, 128, 0)); // green: neither the picture nor the alias
        setPalette(p);
        hwnd = createWindow(this);
        show();
    }
    ~Pane() override { destroyWindow(hwnd); }
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    KvoHWnd hwnd = 0;
};

// Top half of the scene red, bottom half blue; rows stored bottom-up.
std::vector<uint8_t> redOverBlueFrame()
{
    test::Picture p{test::formatOf(160, 120, 24, kCompressionRgb), std::vector<uint8_t>(160 * 3 * 120)};
    for (int r = 0; r < 120; ++r)
        for (int x = 0; x < 160; ++x) {
            uint8_t* px = p.pixels.data() + std::size_t(r) * 480 + 3 * std::size_t(x);
            const bool top = r >= 60;
            px[0] = top ? 0 : 255, px[1] = 0, px[2] = top ? 255 : 0;
        }
    std::vector<uint8_t> frame(kMaxPictureBytes);
    frame.resize(std::size_t(encodeVideoFrame(p.format, p.pixels, CaptureSize{}, kInputCamera, kDefaultQuality, frame)));
    return frame;
}

bool near(QRgb c, int r, int g, int b, int tolerance = 40)
{
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance && std::abs(qBlue(c) - b) <= tolerance;
}

int countNear(const QImage& image, QRect area, int r, int g, int b)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(image.pixel(x, y), r, g, b, 10);
    return n;
}

TEST(DisplayWindow, APeerFrameAndItsAliasAreDrawnIntoThePane)
{
    Pane pane;
    VideoDisplay display(std::make_unique<WindowPainter>());
    PeerAliasTable aliases{};
    test::setAlias(aliases, 4, "Mira");
    display.targets().setAliases(aliases);
    display.targets().setSlotDisplay(4, pane.hwnd, FrameRect{20, 20, 180, 140});
    display.start();
    display.show(4, redOverBlueFrame(), {}, 0);

    QImage shot;
    ASSERT_TRUE(kvo::test::waitUntil([&] {
        shot = pane.grab().toImage();
        return near(shot.pixel(100, 50), 255, 0, 0) && countNear(shot, QRect(3, 3, 40, 14), 255, 255, 255) > 0;
    })) << "saved " << shot.save(kvo::test::screenshotPath(QStringLiteral("video_pane.png")));
    display.stop();
    shot.save(kvo::test::screenshotPath(QStringLiteral("video_pane.png")));

    EXPECT_TRUE(near(shot.pixel(100, 30), 255, 0, 0));   // the scene's top, at the rectangle's top
    EXPECT_TRUE(near(shot.pixel(100, 130), 0, 0, 255));  // the scene's bottom
    EXPECT_TRUE(near(shot.pixel(25, 100), 0, 0, 255));
    EXPECT_TRUE(near(shot.pixel(190, 150), 0, 128, 0));  // outside the rectangle: the pane itself
    EXPECT_TRUE(near(shot.pixel(10, 100), 0, 128, 0));
    // The alias: white letters at (3, 3) with their black shadow one pixel lower right.
    const QRect aliasArea(3, 3, 40, 14);
    EXPECT_GT(countNear(shot, aliasArea, 255, 255, 255), 5);
    EXPECT_GT(countNear(shot, aliasArea, 0, 0, 0), 0);
    EXPECT_EQ(countNear(shot, QRect(60, 3, 40, 14), 255, 255, 255), 0); // "Mira" is short
}

TEST(DisplayWindow, AnExplicitWindowWithTheWholeClientAreaIsFilled)
{
    Pane pane;
    VideoDisplay display(std::make_unique<WindowPainter>());
    display.start();
    display.show(kSourcePhoto, redOverBlueFrame(), {}, pane.hwnd);
    QImage shot;
    ASSERT_TRUE(kvo::test::waitUntil([&] {
        shot = pane.grab().toImage();
        return near(shot.pixel(100, 150), 0, 0, 255);
    }));
    display.stop();
    EXPECT_TRUE(near(shot.pixel(2, 2), 255, 0, 0));
    EXPECT_TRUE(near(shot.pixel(197, 40), 255, 0, 0));
    EXPECT_TRUE(near(shot.pixel(197, 157), 0, 0, 255));
    EXPECT_EQ(countNear(shot, QRect(3, 3, 40, 14), 255, 255, 255), 0); // the photo has no alias
}

// A picture and an alias drawn for a pane that is gone land nowhere: not in the window that
// lives on beside it (handles are never reused), which shows them only when drawn for it.
TEST(DisplayWindow, DrawingIntoAWindowThatIsGoneDoesNothing)
{
    KvoHWnd gone = 0;
    {
        Pane pane;
        gone = pane.hwnd;
    }
    ASSERT_FALSE(isWindow(gone));
    Pane living;
    kvo::test::pumpPosted();
    const QRect whole(0, 0, 200, 160);
    ASSERT_EQ(countNear(living.grab().toImage(), whole, 0, 128, 0), whole.width() * whole.height())
        << "the pane does not start all green";

    WindowPainter painter;
    const ShownPixels red{16, 12, std::vector<uint32_t>(16 * 12, 0xFFFF0000u)};
    painter.drawPicture(gone, red, {}, "Mira");
    painter.drawAlias(gone, "Mira");
    kvo::test::pumpPosted();
    const QImage after = living.grab().toImage();
    EXPECT_EQ(countNear(after, whole, 0, 128, 0), whole.width() * whole.height()) << "something was drawn";

    // The same drawing for the window that lives shows there: the look above would have seen it.
    painter.drawPicture(living.hwnd, red, {}, "Mira");
    QImage shot;
    EXPECT_TRUE(kvo::test::waitUntil([&] {
        shot = living.grab().toImage();
        return near(shot.pixel(100, 100), 255, 0, 0) && countNear(shot, QRect(3, 3, 40, 14), 255, 255, 255) > 0;
    })) << "the drawing for the living pane did not show";
}

// A pane as the program's are: its paint asks for the slot's picture again and writes the
// alias, as BvVideo_ReDrawVideoImage and BvVideo_UserAliasDisplay do.
class RedrawingPane final : public QWidget, public MessageTarget {
public:
    RedrawingPane(VideoDisplay& display, int slot) : display_(display), slot_(slot)
    {
        resize(187, 150);
        hwnd = createWindow(this);
        show();
    }
    ~RedrawingPane() override { destroyWindow(hwnd); }
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    KvoHWnd hwnd = 0;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        display_.redraw(slot_);
        WindowPainter().drawAlias(hwnd, display_.targets().alias(slot_));
    }

private:
    VideoDisplay& display_;
    int slot_;
};

// A picture that differs from redOverBlueFrame: the colours swapped.
std::vector<uint8_t> blueOverRedFrame()
{
    test::Picture p{test::formatOf(160, 120, 24, kCompressionRgb), std::vector<uint8_t>(160 * 3 * 120)};
    for (int r = 0; r < 120; ++r)
        for (int x = 0; x < 160; ++x) {
            uint8_t* px = p.pixels.data() + std::size_t(r) * 480 + 3 * std::size_t(x);
            const bool top = r >= 60;
            px[0] = top ? 255 : 0, px[1] = 0, px[2] = top ? 0 : 255;
        }
    std::vector<uint8_t> frame(kMaxPictureBytes);
    frame.resize(std::size_t(encodeVideoFrame(p.format, p.pixels, CaptureSize{}, kInputCamera, kDefaultQuality, frame)));
    return frame;
}

// A paint never causes another paint: rounds of the window thread's events and of the display
// worker's pass (driven by hand), counting the pane's paints: none while no picture arrives,
// about one per picture while they do.
TEST(DisplayWindow, APaneThatRedrawsOnPaintIsPaintedOncePerPictureAndNotWhileNoneArrives)
{
    VideoDisplay display(std::make_unique<WindowPainter>());
    PeerAliasTable aliases{};
    test::setAlias(aliases, 2, "Mira");
    display.targets().setAliases(aliases);
    RedrawingPane pane(display, 2);
    display.targets().setSlotDisplay(2, pane.hwnd, FrameRect{2, 2, 173, 130});
    const auto rounds = [&](int n, const std::vector<std::vector<uint8_t>>& pictures) {
        for (int i = 0; i < n; ++i) {
            if (!pictures.empty())
                display.show(2, pictures[std::size_t(i) % pictures.size()], {}, 0);
            display.worker().runPass();
            kvo::test::pumpPosted();
        }
    };
    display.show(2, redOverBlueFrame(), {}, 0);
    rounds(5, {});

    const int settled = pane.paints;
    rounds(40, {});
    EXPECT_EQ(pane.paints, settled) << "the pane's paint makes it paint again";

    rounds(40, {blueOverRedFrame(), redOverBlueFrame()});
    EXPECT_GE(pane.paints - settled, 40);
    EXPECT_LE(pane.paints - settled, 50) << "more than one paint per picture";

    const int after = pane.paints;
    rounds(40, {});
    EXPECT_LE(pane.paints - after, 1);
    const QImage shot = pane.grab().toImage();
    EXPECT_TRUE(near(shot.pixel(100, 30), 255, 0, 0)); // the last picture, in the rectangle
    EXPECT_TRUE(near(shot.pixel(100, 125), 0, 0, 255));
    EXPECT_GT(countNear(shot, QRect(3, 3, 40, 14), 255, 255, 255), 5);
}

} // namespace
} // namespace kvo::video
