// The skin kit's test pictures: plain colours that pixel probes can tell apart, and a sample
// panel drawn the way the deliverables draw theirs.
#include "kvo/artwork/artwork.h"
#include "test_picture_ids.h"

using namespace kvo::artwork;

namespace {

// Frames are laid side by side; frame i fills columns i * width to i * width + width - 1 with its
// colour.
QImage stripOf(const std::vector<QRgb>& frames, QSize frame)
{
    QImage strip(frame.width() * static_cast<int>(frames.size()), frame.height(), QImage::Format_RGB32);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x)
                strip.setPixel(static_cast<int>(i) * frame.width() + x, y, frames[i]);
        }
    }
    return strip;
}

QImage solid(QSize size, QRgb colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

} // namespace

// Registers each picture under its number from test_picture_ids.h, the numbers the tests hand to
// LoadFromResource.
void kvo::artwork::describePictures(PictureSet& set)
{
    using namespace skintest;
    const QSize frame(kFrameWidth, kFrameHeight);
    // Four 20 by 12 frames give an 80 by 12 strip.
    QImage four = stripOf({kFrameColours[0], kFrameColours[1], kFrameColours[2], kFrameColours[3]}, frame);
    // The first frame's shape starts one column in.
    for (int y = 0; y < kFrameHeight; ++y)
        four.setPixel(0, y, kKey);
    set.bitmap(kStrip4, four);
    set.bitmap(kStrip3, stripOf({kFrameColours[0], kFrameColours[1], kFrameColours[2]}, frame));
    set.bitmap(kStrip2, stripOf({kFrameColours[0], kFrameColours[1]}, frame));
    set.bitmap(kStrip1, stripOf({kFrameColours[0]}, frame));
    set.bitmap(kStripOther, stripOf({kOtherColour, kOtherColour, kOtherColour, kOtherColour}, frame));
    // A picture made only of key pixels, for cases whose region comes out empty.
    set.bitmap(kAllKey, solid(QSize(8, 8), kKey));

    QImage tile = solid(QSize(100, 50), kTileColour);
    // The marker at the origin lets probes tell the top-left pixel from the rest of the tile.
    tile.setPixel(0, 0, kTileOrigin);
    set.bitmap(kTile, tile);

    QImage large = solid(QSize(300, 200), kCentreColour);
    large.setPixel(kCentreMarker.x(), kCentreMarker.y(), kCentreOrigin);
    set.bitmap(kCentreLarge, large);

    // A 2 by 2 picture, so a stretch turns each pixel into one quadrant of the target.
    QImage quarters(2, 2, QImage::Format_RGB32);
    quarters.setPixel(0, 0, kQuarterColours[0]);
    quarters.setPixel(1, 0, kQuarterColours[1]);
    quarters.setPixel(0, 1, kQuarterColours[2]);
    quarters.setPixel(1, 1, kQuarterColours[3]);
    set.bitmap(kQuarters, quarters);

    // Each of the eight frame pieces in its own colour; the middle is never drawn.
    QImage frameTest = solid(QSize(92, 197), kFrameInterior);
    QPainter p(&frameTest);
    for (int i = 0; i < 8; ++i)
        p.fillRect(kPanelFrameRects[i], QColor::fromRgb(kPieceColours[i]));
    // Painting is ended before the picture is handed to the set.
    p.end();
    set.bitmap(kFramePieces, frameTest);

    // Index (x + y) % 3 shifts each row by one, so the bottom row (y = 2) starts with index 2,
    // which the dib test reads as the first stored byte.
    QImage indexed(5, 3, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)});
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            indexed.setPixel(x, y, static_cast<uint>((x + y) % 3));
    }
    set.bitmap(kIndexed, indexed);

    set.cursorShape(kHandCursor, QStringLiteral("PointingHandCursor"));
    QImage arrow = solid(QSize(16, 16), kKey);
    for (int i = 0; i < 12; ++i)
        arrow.setPixel(i, i, qRgb(0, 0, 0));
    // A diagonal of twelve black pixels on key, with (3, 4) given alongside it.
    set.cursorPicture(kPictureCursor, arrow, QPoint(3, 4));

    // The sample panel, as a list panel of the community looks.
    set.bitmap(kSampleFrame, panelFrame(QSize(92, 197), 33, 12, 13));
    const Glyph title = Glyph::People;
    set.bitmap(kSampleTitle, captionPicture(QSize(150, 22), QStringLiteral("Sample Panel"), QColor::fromRgb(theme::onChrome),
                                           QColor::fromRgb(theme::chrome), 13, &title, QColor::fromRgb(theme::accent)));
    // Each button strip holds four 30 by 21 frames.
    set.bitmap(kSampleMenu, buttonStrip(QSize(30, 21), 4, Glyph::Menu));
    set.bitmap(kSampleHide, buttonStrip(QSize(30, 21), 4, Glyph::Minimise));
    set.bitmap(kSampleExit, buttonStrip(QSize(30, 21), 4, Glyph::Close, dangerButtonLook()));
    set.bitmap(kSampleIcons, iconStrip(QSize(13, 12), QColor::fromRgb(theme::content), {
        [](QPainter& q, const QRectF& b) { drawGlyph(q, Glyph::Camera, b, QColor::fromRgb(theme::camera)); },
        [](QPainter& q, const QRectF& b) { drawGlyph(q, Glyph::Microphone, b, QColor::fromRgb(theme::voice)); },
        [](QPainter& q, const QRectF& b) { drawGlyph(q, Glyph::Man, b, QColor::fromRgb(theme::man)); },
        [](QPainter& q, const QRectF& b) { drawGlyph(q, Glyph::Woman, b, QColor::fromRgb(theme::woman)); },
    }));
}
