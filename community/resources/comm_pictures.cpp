// The community library's pictures: list panel frame, titles and caption buttons, the status
// and room icons of its lists, and the background, captions and welcome picture of its dialogs.
#include "comm_pictures.h"

#include "kvo/artwork/artwork.h"

#include <QLinearGradient>
#include <QPainterPath>

using namespace kvo::artwork;
using namespace comm_pictures;

namespace {

using IconDraw = std::function<void(QPainter&, const QRectF&)>;

QColor colour(QRgb rgb) { return QColor::fromRgb(rgb); }

// The lambda captures the glyph, colour and cross flag by value, so the icon can be drawn after
// this call returns, once the strip paints its cell; a crossed icon gets the cross-out drawn over
// the glyph in the same box.
IconDraw glyphIcon(Glyph glyph, QRgb rgb, bool crossed = false)
{
    return [=](QPainter& p, const QRectF& box) {
        drawGlyph(p, glyph, box, colour(rgb));
        if (crossed)
            drawCrossOut(p, box);
    };
}

// Every list panel title is 150 x 22 with 13-pixel text on the chrome colour, so the four titles
// differ only in their text and glyph.
QImage panelTitle(const QString& text, Glyph glyph)
{
    return captionPicture(QSize(150, 22), text, colour(theme::onChrome), colour(theme::chrome), 13, &glyph,
                          colour(theme::accent));
}

// The same caption picture as a panel title, but in ink on the dialog surface, with its size and
// text size chosen by the caller.
QImage dialogCaption(QSize size, const QString& text, int pixelSize, Glyph glyph)
{
    return captionPicture(size, text, colour(theme::ink), colour(theme::surface), pixelSize, &glyph, colour(theme::accent));
}

QImage dialogBackground()
{
    // RGB32 carries no alpha channel, so the stretched background never shows anything
    // translucent.
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(theme::surface);
    // One accent row on top; stretched, it becomes a thin bar above the caption.
    for (int x = 0; x < 100; ++x)
        picture.setPixel(x, 0, theme::accent);
    return picture;
}

QImage welcomePicture()
{
    Canvas canvas(QSize(186, 157), colour(theme::surface));
    QPainter& p = canvas.painter();
    // The whole area is filled first so that the four corners left outside the rounded card show
    // the surface colour.
    p.fillRect(QRect(0, 0, 186, 157), colour(theme::surface));
    QPainterPath card;
    // The card is inset by one pixel on each side (184 x 155 in 186 x 157) and has 12-pixel corner
    // radii.
    card.addRoundedRect(QRectF(1, 1, 184, 155), 12, 12);
    QLinearGradient fill(0, 0, 0, 157);
    fill.setColorAt(0, colour(theme::accent));
    fill.setColorAt(1, colour(theme::accentDeep));
    p.fillPath(card, fill);

    // Three people in a call around a camera.
    const QColor bubble(255, 255, 255, 46);
    // The middle face sits 12 pixels higher than the two outer ones (46 against 58), and all three
    // are spaced 45 pixels apart.
    const QPointF faces[] = {{48, 58}, {93, 46}, {138, 58}};
    for (const QPointF& at : faces) {
        p.setPen(Qt::NoPen);
        p.setBrush(bubble);
        p.drawEllipse(at, 21, 21);
        // The 26 x 26 glyph box is centred on the face: for the first face it spans 35..61 across
        // and 45..71 down, inside the bubble of radius 21.
        drawGlyph(p, Glyph::Person, QRectF(at.x() - 13, at.y() - 13, 26, 26), Qt::white);
    }
    QPainterPath badge;
    badge.addEllipse(QPointF(93, 80), 11, 11);
    p.fillPath(badge, colour(theme::voice));
    // The 14 x 14 box is centred on the badge: 93 − 7 = 86 and 80 − 7 = 73.
    drawGlyph(p, Glyph::Camera, QRectF(86, 73, 14, 14), Qt::white);

    p.setPen(Qt::white);
    p.setFont(uiFont(15, true));
    // The two text lines stack directly, from 104 to 126 and from 126 to 144, in the space below
    // the faces and the badge.
    p.drawText(QRectF(0, 104, 186, 22), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Welcome to kavuno"));
    p.setPen(QColor(255, 255, 255, 210));
    p.setFont(uiFont(11));
    p.drawText(QRectF(0, 126, 186, 18), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Meet, talk and share together"));
    return canvas.flatten();
}

} // namespace

void kvo::artwork::describePictures(PictureSet& set)
{
    // Each picture is registered under its resource number from comm_pictures.h.
    set.bitmap(kPanelFrame, panelFrame(QSize(92, 197), 33, 12, 13));
    set.bitmap(kTopRoomTitle, panelTitle(QStringLiteral("Top Rooms"), Glyph::Grid));
    set.bitmap(kRoomTitle, panelTitle(QStringLiteral("Rooms"), Glyph::Door));
    set.bitmap(kUserTitle, panelTitle(QStringLiteral("Users"), Glyph::People));
    set.bitmap(kFriendTitle, panelTitle(QStringLiteral("Friends"), Glyph::Heart));

    const QSize wide(30, 21);
    const QSize narrow(25, 21);
    // Every button strip holds four frames side by side, so a wide button gives a 120 x 21 strip
    // and a narrow one 100 x 21.
    set.bitmap(kMenuButton, buttonStrip(wide, 4, Glyph::Menu));
    set.bitmap(kHideButton, buttonStrip(wide, 4, Glyph::Minimise));
    set.bitmap(kLogoutButton, buttonStrip(QSize(24, 21), 4, Glyph::Logout, dangerButtonLook()));
    set.bitmap(kRoomHideButton, buttonStrip(narrow, 4, Glyph::Minimise));
    set.bitmap(kTopRoomButton, buttonStrip(wide, 4, Glyph::Up));
    set.bitmap(kInviteButton, buttonStrip(wide, 4, Glyph::Invite));
    set.bitmap(kAddFriendButton, buttonStrip(narrow, 4, Glyph::AddPerson));
    set.bitmap(kDeleteFriendButton, buttonStrip(narrow, 4, Glyph::RemovePerson));
    set.bitmap(kRefreshButton, buttonStrip(narrow, 4, Glyph::Refresh));
    set.bitmap(kCloseButton, buttonStrip(wide, 4, Glyph::Close, dangerButtonLook()));
    set.cursorShape(kHandCursor, QStringLiteral("PointingHandCursor"));

    // The icons sit in the strip in this order, 13 pixels apart on the content colour, so their
    // position is the index a list picks them by.
    set.bitmap(kUserStatusIcons, iconStrip(QSize(13, 12), colour(theme::content), {
        glyphIcon(Glyph::Camera, theme::camera),
        glyphIcon(Glyph::Camera, theme::offline, true),
        glyphIcon(Glyph::Microphone, theme::voice),
        glyphIcon(Glyph::Microphone, theme::offline, true),
        glyphIcon(Glyph::Man, theme::man),
        glyphIcon(Glyph::Woman, theme::woman),
        glyphIcon(Glyph::ThumbUp, theme::gold),
        glyphIcon(Glyph::Lightning, theme::gold, true),
        glyphIcon(Glyph::Envelope, theme::inkMuted, true),
        glyphIcon(Glyph::Clock, theme::away),
        glyphIcon(Glyph::Person, theme::online),
        glyphIcon(Glyph::Person, theme::offline, true),
    }));
    set.bitmap(kRoomIcons, iconStrip(QSize(12, 12), colour(theme::content), {
        glyphIcon(Glyph::Key, theme::gold),
        glyphIcon(Glyph::Lock, theme::gold),
    }));

    set.bitmap(kDialogBackground, dialogBackground());
    // Unlike the other dialog captions, the login caption has no glyph.
    set.bitmap(kLoginCaption, captionPicture(QSize(44, 19), QStringLiteral("Login"), colour(theme::ink), colour(theme::surface), 13));
    set.bitmap(kMemberCaption, dialogCaption(QSize(257, 19), QStringLiteral("Member Information"), 13, Glyph::Person));
    set.bitmap(kCreateRoomCaption, dialogCaption(QSize(104, 15), QStringLiteral("Create Room"), 12, Glyph::Door));
    set.bitmap(kRoomSettingsCaption, dialogCaption(QSize(218, 19), QStringLiteral("Room Settings"), 13, Glyph::Door));
    set.bitmap(kRoomInfoCaption, dialogCaption(QSize(150, 16), QStringLiteral("Room Information"), 12, Glyph::Door));
    set.bitmap(kAnnouncementCaption, dialogCaption(QSize(160, 19), QStringLiteral("Announcement"), 13, Glyph::Chat));
    set.bitmap(kWelcomePicture, welcomePicture());
}
