/*
 * Tests CDibDialog's background modes (Tile, Stretch, Centre, Frame) by grabbing the dialog into
 * an image and probing pixel colours. The fixture pictures and colours come from
 * skin_test_support.h. TestDialog exposes the protected frameRects_ so a test can set the eight
 * frame pieces, and countPixels counts exact matches. The fixture's window field is the palette
 * window colour, which shows wherever no background is drawn.
 */
#include "kvo/skin/dib_dialog.h"
#include "skin_test_support.h"

#include <QLabel>
#include <QSlider>
#include <QTest>

using namespace skintest;

namespace {

class TestDialog : public CDibDialog {
public:
    using CDibDialog::CDibDialog;
    CSkinFrameRects& frameRects() { return frameRects_; }
    void usePanelFrame()
    {
        // Right and bottom are passed as left+width and top+height, one past QRect::right() and
        // bottom().
        for (int i = 0; i < 8; ++i) {
            const QRect r = kPanelFrameRects[i];
            frameRects_.SetFrameRect(i, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
        }
    }
};

int countPixels(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += rgbAt(image, x, y) == colour;
    }
    return count;
}

} // namespace

class DibDialogTest : public SkinTest {
protected:
    TestDialog dialog;
    QRgb window = 0;

    void SetUp() override
    {
        dialog.resize(250, 120);
        // Alpha is forced opaque so the value compares equal with grabbed pixels.
        window = dialog.palette().color(QPalette::Window).rgb() | 0xFF000000;
    }
};

TEST_F(DibDialogTest, TileRepeatsThePictureFromTheTopLeft)
{
    ASSERT_TRUE(dialog.SetBackground(kTile, CDibDialog::Tile));
    const QImage shot = dialog.grab().toImage();
    // 100 x 50 into 250 x 120: three rows of three.
    EXPECT_EQ(countPixels(shot, kTileOrigin), 9);
    // Tiles of 100 x 50 start at x 0, 100, 200 and y 0, 50, 100. The third column and row are cut
    // by the 250 x 120 size, but each still shows its origin pixel.
    for (int y : {0, 50, 100}) {
        for (int x : {0, 100, 200})
            EXPECT_EQ(rgbAt(shot, x, y), kTileOrigin) << x << "," << y;
    }
    // The bottom-right pixel falls inside a cut tile, where the tile's fill colour shows.
    EXPECT_EQ(rgbAt(shot, 249, 119), kTileColour);
}

TEST_F(DibDialogTest, StretchFillsTheClientArea)
{
    ASSERT_TRUE(dialog.SetBackground(kQuarters, CDibDialog::Stretch));
    const QImage shot = dialog.grab().toImage();
    // Stretch maps the picture's four quarters onto the four corners of the client area.
    EXPECT_EQ(rgbAt(shot, 0, 0), kQuarterColours[0]);
    EXPECT_EQ(rgbAt(shot, 249, 0), kQuarterColours[1]);
    EXPECT_EQ(rgbAt(shot, 0, 119), kQuarterColours[2]);
    EXPECT_EQ(rgbAt(shot, 249, 119), kQuarterColours[3]);
}

TEST_F(DibDialogTest, CentreMayStartAboveAndLeftOfTheWindow)
{
    ASSERT_TRUE(dialog.SetBackground(kTile, CDibDialog::Centre));
    QImage shot = dialog.grab().toImage();
    // A 100 x 50 picture in 250 x 120 starts at ((250-100)/2, (120-50)/2) = (75, 35). Its last
    // pixel is (174, 84), and the window colour shows just outside that.
    EXPECT_EQ(rgbAt(shot, 75, 35), kTileOrigin);
    EXPECT_EQ(rgbAt(shot, 74, 35), window);
    EXPECT_EQ(rgbAt(shot, 174, 84), kTileColour);
    EXPECT_EQ(rgbAt(shot, 175, 84), window);

    // 300 x 200 into 250 x 120 starts at (-25, -40).
    ASSERT_TRUE(dialog.SetBackground(kCentreLarge, CDibDialog::Centre));
    shot = dialog.grab().toImage();
    // The marker is shifted by the negative origin. The picture covers the whole window, so every
    // other pixel is the fill colour.
    EXPECT_EQ(rgbAt(shot, kCentreMarker.x() - 25, kCentreMarker.y() - 40), kCentreOrigin);
    EXPECT_EQ(countPixels(shot, kCentreOrigin), 1);
    EXPECT_EQ(countPixels(shot, kCentreColour), 250 * 120 - 1);
}

TEST_F(DibDialogTest, FrameDrawsEdgesAndCornersAndLeavesTheMiddle)
{
    // Probes use pieces 0 to 3 for the top, bottom, left and right edges and 4 to 7 for the
    // top-left, top-right, bottom-left and bottom-right corners. Neighbouring pixel pairs pin
    // where each corner ends and the edge begins.
    dialog.resize(300, 260);
    dialog.usePanelFrame();
    ASSERT_TRUE(dialog.SetBackground(kFramePieces, CDibDialog::Frame));
    const QImage shot = dialog.grab().toImage();
    struct Probe {
        QPoint at;
        QRgb colour;
    } probes[] = {
        {{150, 10}, kPieceColours[0]},  {{150, 255}, kPieceColours[1]}, {{5, 130}, kPieceColours[2]},
        {{295, 130}, kPieceColours[3]}, {{5, 5}, kPieceColours[4]},     {{295, 5}, kPieceColours[5]},
        {{5, 255}, kPieceColours[6]},   {{295, 255}, kPieceColours[7]}, {{150, 130}, window},
        // The edges run from 0 and the corners are drawn over their ends.
        {{11, 32}, kPieceColours[4]},   {{12, 32}, kPieceColours[0]},   {{287, 0}, kPieceColours[0]},
        {{288, 0}, kPieceColours[5]},   {{0, 247}, kPieceColours[6]},   {{0, 246}, kPieceColours[2]},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(rgbAt(shot, p.at.x(), p.at.y()), p.colour) << p.at.x() << "," << p.at.y();
    // No pixel of the frame picture's interior may reach the dialog. The middle shows the window
    // colour.
    EXPECT_EQ(countPixels(shot, kFrameInterior), 0);

    // A piece without extent along its edge is skipped rather than repeated forever.
    dialog.frameRects().SetFrameRect(0, 12, 0, 12, 33);
    dialog.frameRects().SetFrameRect(2, 0, 33, 12, 33);
    const QImage again = dialog.grab().toImage();
    EXPECT_EQ(rgbAt(again, 150, 10), window);
    EXPECT_EQ(rgbAt(again, 5, 130), window);
    EXPECT_EQ(rgbAt(again, 295, 130), kPieceColours[3]);
}

TEST_F(DibDialogTest, WithoutBackgroundItIsAPlainDialog)
{
    // 31337 is not a fixture resource, so SetBackground fails and the dialog paints only the
    // window colour.
    EXPECT_FALSE(dialog.SetBackground(31337, CDibDialog::Tile));
    EXPECT_FALSE(dialog.HasBackground());
    EXPECT_EQ(countPixels(dialog.grab().toImage(), window), 250 * 120);

    ASSERT_TRUE(dialog.SetBackground(kTile, CDibDialog::Stretch));
    // ClearBackground removes the picture and also resets the mode to Tile.
    dialog.ClearBackground();
    EXPECT_EQ(dialog.BackgroundMode(), CDibDialog::Tile);
    EXPECT_EQ(countPixels(dialog.grab().toImage(), window), 250 * 120);
}

TEST_F(DibDialogTest, TextsShowTheSkinWhileASliderKeepsItsOwnBackground)
{
    auto* label = new QLabel(QStringLiteral(" "), &dialog);
    label->setGeometry(10, 60, 80, 30);
    auto* slider = new QSlider(Qt::Horizontal, &dialog);
    slider->setGeometry(120, 60, 120, 30);
    ASSERT_TRUE(dialog.SetBackground(kTile, CDibDialog::Tile));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    // The label is transparent, so the tile shows through it. The slider fills its own rectangle
    // with the window colour.
    EXPECT_EQ(rgbAt(shot, 12, 62), kTileColour);
    EXPECT_EQ(rgbAt(shot, 121, 61), window);
    EXPECT_TRUE(slider->autoFillBackground());

    // A control added after SetBackground must get autoFillBackground once it is shown and events
    // are processed. ClearBackground turns it off again.
    auto* later = new QSlider(Qt::Horizontal, &dialog);
    later->show();
    QApplication::processEvents();
    EXPECT_TRUE(later->autoFillBackground()) << "controls added later are treated alike";
    dialog.ClearBackground();
    EXPECT_FALSE(slider->autoFillBackground());
}
