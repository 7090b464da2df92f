// The community's pictures have the sizes and frame layouts its windows are built around,
// carry the exact key colour and nothing translucent; a contact sheet of them lands in
// <build>/screenshots/comm_pictures.png.
#include "comm_pictures.h"

#include "kvo/artwork/artwork.h"
#include "kvo/skin/skin_bitmap.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/testing/screenshot.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

using namespace comm_pictures;

namespace {

constexpr QRgb kKey = 0xFFFF00FF;

QImage load(int id) { return kvo::skin::loadBitmapResource(id); }

int keyPixels(const QImage& picture)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            count += (picture.pixel(x, y) | 0xFF000000) == kKey;
    }
    return count;
}

struct Expected {
    int id;
    QSize size;
    int frames; // for button strips: 4; 0 for anything else
    bool keyed; // drawn with the key colour around it
};

const Expected kPictures[] = {
    {kPanelFrame, {92, 197}, 0, false},
    {kTopRoomTitle, {150, 22}, 0, true},
    {kRoomTitle, {150, 22}, 0, true},
    {kUserTitle, {150, 22}, 0, true},
    {kFriendTitle, {150, 22}, 0, true},
    {kMenuButton, {120, 21}, 4, true},
    {kHideButton, {120, 21}, 4, true},
    {kLogoutButton, {96, 21}, 4, true},
    {kRoomHideButton, {100, 21}, 4, true},
    {kTopRoomButton, {120, 21}, 4, true},
    {kInviteButton, {120, 21}, 4, true},
    {kAddFriendButton, {100, 21}, 4, true},
    {kDeleteFriendButton, {100, 21}, 4, true},
    {kRefreshButton, {100, 21}, 4, true},
    {kCloseButton, {120, 21}, 4, true},
    {kUserStatusIcons, {12 * 13, 12}, 0, true},
    {kRoomIcons, {2 * 12, 12}, 0, true},
    {kDialogBackground, {100, 100}, 0, false},
    {kLoginCaption, {44, 19}, 0, true},
    {kMemberCaption, {257, 19}, 0, true},
    {kCreateRoomCaption, {104, 15}, 0, true},
    {kRoomSettingsCaption, {218, 19}, 0, true},
    {kRoomInfoCaption, {150, 16}, 0, true},
    {kAnnouncementCaption, {160, 19}, 0, true},
    {kWelcomePicture, {186, 157}, 0, false},
};

class CommPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "comm_pictures_test";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
        kvo::skin::setResourceModule(QStringLiteral("comm"));
    }
};

} // namespace

TEST_F(CommPictures, SizesFramesAndKeyAsTheWindowsExpect)
{
    for (const Expected& e : kPictures) {
        const QImage picture = load(e.id);
        ASSERT_FALSE(picture.isNull()) << e.id;
        EXPECT_EQ(picture.size(), e.size) << e.id;
        EXPECT_FALSE(picture.hasAlphaChannel()) << e.id;
        EXPECT_EQ(keyPixels(picture) > 0, e.keyed) << e.id;
        if (e.frames == 0)
            continue;
        // The region is cut from the first frame: every frame has its shape, and the shape
        // spans the whole height the panels lay the buttons out with.
        const int width = e.size.width() / e.frames;
        const QRegion first = CBitmapRegion::BitmapToRegion(picture.copy(0, 0, width, e.size.height()));
        EXPECT_EQ(first.boundingRect().height(), 21) << e.id;
        for (int f = 1; f < e.frames; ++f)
            EXPECT_EQ(CBitmapRegion::BitmapToRegion(picture.copy(f * width, 0, width, e.size.height())), first) << e.id << " frame " << f;
    }
}

TEST_F(CommPictures, FramePiecesTileSeamlessly)
{
    // Each edge piece repeats along its edge, so it must look the same at every step.
    const QImage frame = load(kPanelFrame);
    ASSERT_FALSE(frame.isNull());
    for (int y = 0; y < 33; ++y) {
        for (int x = 12; x < 80; ++x)
            ASSERT_EQ(frame.pixel(x, y), frame.pixel(12, y)) << "top " << x << "," << y;
    }
    for (int x = 0; x < 12; ++x) {
        for (int y = 33; y < 184; ++y)
            ASSERT_EQ(frame.pixel(x, y), frame.pixel(x, 33)) << "left " << x << "," << y;
    }
}

TEST_F(CommPictures, HandCursorAndContactSheet)
{
    const auto cursor = kvo::skin::loadCursorResource(kHandCursor);
    ASSERT_TRUE(cursor.has_value());
    EXPECT_EQ(cursor->shape(), Qt::PointingHandCursor);

    // Every picture on the colour it is drawn on, at twice its size, for people to look at.
    QImage sheet(1000, 1240, QImage::Format_RGB32);
    sheet.fill(0xFFE5E7EB);
    QPainter p(&sheet);
    int x = 10;
    int y = 10;
    int rowHeight = 0;
    for (const Expected& e : kPictures) {
        const QImage picture = load(e.id);
        const QSize shown = picture.size() * 2;
        if (x + shown.width() > sheet.width() - 10) {
            x = 10;
            y += rowHeight + 12;
            rowHeight = 0;
        }
        const QRgb matte = e.id == kUserStatusIcons || e.id == kRoomIcons ? kvo::artwork::theme::content
            : e.keyed && (e.frames || e.id == kTopRoomTitle || e.id == kRoomTitle || e.id == kUserTitle || e.id == kFriendTitle)
            ? kvo::artwork::theme::chrome
            : kvo::artwork::theme::surface;
        p.fillRect(QRect(QPoint(x, y), shown), QColor::fromRgb(matte));
        p.drawPixmap(QRect(QPoint(x, y), shown), kvo::skin::keyedPixmap(picture));
        x += shown.width() + 12;
        rowHeight = qMax(rowHeight, shown.height());
    }
    p.end();
    EXPECT_TRUE(sheet.save(kvo::test::screenshotPath(QStringLiteral("comm_pictures.png"))));
}
