// The main program's pictures: the login and announcement skins, their buttons, the wait
// window's strip and background, the tray animation, the friend popup, the slider thumbs and
// the view layout previews.
#include "app_pictures.h"

#include "kvo/artwork/artwork.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <cmath>

using namespace kvo::artwork;
using namespace app_pictures;

namespace {

// QColor::fromRgb ignores the QRgb's alpha, so every colour made here is opaque until an alpha is
// set on it.
QColor colour(QRgb rgb) { return QColor::fromRgb(rgb); }

// A text button strip: normal, hover, pressed, disabled.
QImage textButtonStrip(QSize frameSize, const QString& text, const ButtonLook& look = {})
{
    // The strip puts four frames side by side, so it is 4*w wide, with state i starting at i*w. A
    // 66x26 frame gives a 264x26 strip, and the pressed face (state 2) starts at 132 plus the
    // inset.
    const int w = frameSize.width();
    const int h = frameSize.height();
    Canvas canvas(QSize(w * 4, h), colour(look.matte));
    QPainter& p = canvas.painter();
    // All four states share one font, so it is set once before the loop.
    p.setFont(uiFont(12, true));
    for (int state = 0; state < 4; ++state) {
        const QRectF face(state * w + look.inset, 0, w - 2 * look.inset, h);
        QPainterPath shape;
        shape.addRoundedRect(face, look.radius, look.radius);
        p.fillPath(shape, colour(look.background[state]));
        p.setPen(colour(look.glyph[state]));
        p.drawText(face, Qt::AlignCenter, text);
    }
    return canvas.flatten();
}

ButtonLook accentLook()
{
    // Only the normal, hover and pressed backgrounds and the normal glyph are set here. The
    // disabled state and the other glyphs keep ButtonLook's defaults.
    ButtonLook look;
    look.background[0] = theme::accent;
    look.background[1] = 0xFF60A5FA;
    look.background[2] = theme::accentDeep;
    look.glyph[0] = theme::onChrome;
    return look;
}

// A skinned window: rounded card on key, chrome header with the program's mark and a title,
// light content below.
void drawCard(QPainter& p, QSize size, int headerHeight, const QString& title)
{
    QPainterPath card;
    // The half-pixel offset and the width and height shortened by one keep the 1-pixel outline on
    // pixel centres inside the image.
    card.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 10, 10);
    p.fillPath(card, colour(theme::surface));
    p.save();
    // Clipping to the card makes the header gradient and its 2-pixel accent line follow the
    // rounded top corners. restore lifts the clip again before the outline is stroked.
    p.setClipPath(card);
    QLinearGradient header(0, 0, 0, headerHeight);
    header.setColorAt(0, colour(theme::chrome));
    header.setColorAt(1, colour(theme::chromeShadow));
    p.fillRect(QRectF(0, 0, size.width(), headerHeight), header);
    p.fillRect(QRectF(0, headerHeight - 2, size.width(), 2), colour(theme::accent));
    p.restore();
    p.setPen(QPen(colour(theme::chromeLine), 1));
    p.drawPath(card);

    // The badge side is the header height minus 20. With 52 it is a 32x32 badge at 14,9, and the
    // glyph gets 24x24 at 18,13, inset 4 on each side. The name starts at 22+mark, which is 54.
    const qreal mark = headerHeight - 20;
    QPainterPath badge;
    badge.addRoundedRect(QRectF(14, 9, mark, mark), 6, 6);
    p.fillPath(badge, colour(theme::accent));
    drawGlyph(p, Glyph::Camera, QRectF(18, 13, mark - 8, mark - 8), Qt::white);
    p.setPen(colour(theme::onChrome));
    p.setFont(uiFont(18, true));
    p.drawText(QRectF(22 + mark, 4, size.width() - 40 - mark, headerHeight - 12), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("kavuno"));
    p.setPen(colour(theme::onChromeMuted));
    p.setFont(uiFont(11));
    // The title box spans from 0 but ends 16 short of the right edge, so right-aligned text keeps
    // that margin.
    p.drawText(QRectF(0, 4, size.width() - 16, headerHeight - 12), Qt::AlignVCenter | Qt::AlignRight, title);
}

void label(QPainter& p, const QRectF& box, const QString& text, Qt::Alignment align = Qt::AlignVCenter | Qt::AlignRight)
{
    // Labels default to right alignment, vertically centred, so each one ends just before the
    // control placed beside it.
    p.setPen(colour(theme::ink));
    p.setFont(uiFont(12));
    p.drawText(box, align, text);
}

// The login window: the controls stand on it at the places the window gives them (server list
// at 103,65; user id, password and alias at 104,100 / 123 / 146; layout at 103,168; the save
// password box at 236,194; the three buttons at y 222).
QImage loginPicture()
{
    const QSize size(300, 262);
    Canvas canvas(size, colour(theme::surface));
    QPainter& p = canvas.painter();
    drawCard(p, size, 52, QStringLiteral("Log in"));
    label(p, QRectF(10, 65, 88, 20), QStringLiteral("Server"));
    label(p, QRectF(10, 100, 88, 18), QStringLiteral("User ID"));
    label(p, QRectF(10, 123, 88, 18), QStringLiteral("Password"));
    label(p, QRectF(10, 146, 88, 18), QStringLiteral("Alias"));
    label(p, QRectF(10, 168, 88, 20), QStringLiteral("View"));
    label(p, QRectF(104, 194, 126, 14), QStringLiteral("Save password"));
    p.setPen(QPen(colour(0xFFE5E7EB), 1));
    // The y of 214.5 puts the 1-pixel separator on a pixel row, 7 pixels above the buttons at y
    // 222.
    p.drawLine(QPointF(16, 214.5), QPointF(284, 214.5));
    return canvas.flatten();
}

// The announcement window: the announcement text stands in 30,90 - 370,405, the button at 295,428.
QImage announcePicture()
{
    const QSize size(400, 466);
    Canvas canvas(size, colour(theme::surface));
    QPainter& p = canvas.painter();
    drawCard(p, size, 52, QStringLiteral("Announcement"));
    p.setPen(colour(theme::ink));
    p.setFont(uiFont(15, true));
    const Glyph chat = Glyph::Chat;
    drawGlyph(p, chat, QRectF(30, 62, 20, 20), colour(theme::accent));
    p.drawText(QRectF(56, 60, 300, 24), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("News from the server"));
    QPainterPath page;
    // The page starts at 26.5,86.5 and measures 347x322, framing the text area 30,90 to 370,405
    // with about 3.5 pixels to spare.
    page.addRoundedRect(QRectF(26.5, 86.5, 347, 322), 6, 6);
    p.fillPath(page, colour(theme::content));
    p.setPen(QPen(colour(0xFFD1D5DB), 1));
    p.drawPath(page);
    return canvas.flatten();
}

// Twelve frames of a ring of dots, the bright one moving clockwise.
QImage waitAnimation()
{
    // Twelve 50x50 frames give a 600-wide strip. Frame f is centred at f*50+25.
    Canvas canvas(QSize(600, 50), colour(theme::surface));
    QPainter& p = canvas.painter();
    p.setPen(Qt::NoPen);
    for (int frame = 0; frame < 12; ++frame) {
        const QPointF centre(frame * 50 + 25, 25);
        for (int dot = 0; dot < 12; ++dot) {
            // Adding 12 keeps the remainder non-negative. The dot whose index equals the frame has
            // age 0, and the dot just behind it has age 1.
            const int age = (frame - dot + 12) % 12;
            // Dot 0 sits at minus a quarter turn, the top, and each further dot is 30 degrees on.
            // Since y grows downward, that order runs clockwise.
            const double angle = dot * M_PI / 6 - M_PI / 2;
            QColor c = colour(theme::accent);
            // Alpha falls 28 per step of age with a floor of 40. Age 1 gives 227, and age 8 would
            // give 31, so it shows at 40.
            c.setAlpha(std::max(40, 255 - age * 28));
            p.setBrush(c);
            const qreal r = age == 0 ? 4.5 : 3.5;
            p.drawEllipse(centre + QPointF(std::cos(angle) * 16, std::sin(angle) * 16), r, r);
        }
    }
    return canvas.flatten();
}

QImage waitBackground()
{
    QImage picture(100, 100, QImage::Format_RGB32);
    // RGB32 carries no alpha. The background is plain surface colour with one accent row across
    // the top.
    picture.fill(theme::surface);
    for (int x = 0; x < 100; ++x)
        picture.setPixel(x, 0, theme::accent);
    return picture;
}

// Seven 16 x 16 frames: the program's mark with a ring that swells and fades, for a friend's login.
QImage trayFrames()
{
    // Seven 16-pixel frames make a strip 112 wide.
    Canvas canvas(QSize(112, 16), colour(theme::chrome));
    QPainter& p = canvas.painter();
    for (int frame = 0; frame < 7; ++frame) {
        const QRectF box(frame * 16, 0, 16, 16);
        QPainterPath badge;
        badge.addRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
        // Frame 0 and the even frames use the accent badge, and the odd frames use gold, so the
        // badge alternates as the ring grows.
        p.fillPath(badge, colour(frame == 0 ? theme::accent : (frame % 2 ? theme::gold : theme::accent)));
        drawGlyph(p, Glyph::Camera, box.adjusted(3, 3, -3, -3), Qt::white);
        if (frame > 0) {
            // Frame 1 draws a ring inset 6 (a 4-pixel circle) at alpha 225. Frame 6 draws one
            // inset 1 (14 pixels) at alpha 75.
            p.setPen(QPen(QColor(255, 255, 255, 255 - frame * 30), 1));
            p.setBrush(Qt::NoBrush);
            const qreal inset = 7 - frame;
            p.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        }
    }
    return canvas.flatten();
}

QImage programIcon()
{
    Canvas canvas(QSize(32, 32), colour(theme::chrome));
    QPainter& p = canvas.painter();
    QPainterPath badge;
    badge.addRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
    p.fillPath(badge, colour(theme::accent));
    drawGlyph(p, Glyph::Camera, QRectF(6, 6, 20, 20), Qt::white);
    return canvas.flatten();
}

// The friend popup: two lines of text go in the middle; the close button stands at 143,7.
QImage popupPicture()
{
    Canvas canvas(QSize(169, 69), colour(theme::surface));
    QPainter& p = canvas.painter();
    QPainterPath card;
    card.addRoundedRect(QRectF(0.5, 0.5, 168, 68), 8, 8);
    p.fillPath(card, colour(theme::surface));
    p.save();
    // Clipping keeps the 5-pixel status stripe inside the rounded left corners.
    p.setClipPath(card);
    p.fillRect(QRectF(0, 0, 5, 69), colour(theme::online));
    p.restore();
    p.setPen(QPen(colour(theme::chromeLine), 1));
    p.drawPath(card);
    drawGlyph(p, Glyph::Heart, QRectF(12, 7, 14, 14), colour(theme::woman));
    p.setPen(colour(theme::inkMuted));
    p.setFont(uiFont(10, true));
    p.drawText(QRectF(30, 5, 110, 18), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("kavuno"));
    return canvas.flatten();
}

QImage popupClose()
{
    // This is the danger look with its normal state recoloured to the popup's surface and a muted
    // glyph. An inset of 0 lets the face fill the whole 18x16 frame of each of the 4 states.
    ButtonLook look = dangerButtonLook();
    look.background[0] = theme::surface;
    look.glyph[0] = theme::inkMuted;
    look.matte = theme::surface;
    look.inset = 0;
    return buttonStrip(QSize(18, 16), 4, Glyph::Close, look);
}

QImage sliderThumb(QRgb accent)
{
    Canvas canvas(QSize(20, 8), colour(theme::chrome));
    QPainter& p = canvas.painter();
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(0.5, 0.5, 19, 7), 3, 3);
    p.fillPath(thumb, colour(accent));
    // QColor's four-argument constructor keeps the alpha, so the grip line shows semi-transparent
    // over the thumb.
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.drawLine(QPointF(5, 4), QPointF(15, 4));
    return canvas.flatten();
}

// The view layout previews: the own picture large on the left, the peers' pictures beside it.
QImage layoutPreview(int layout)
{
    // layout indexes this table, so it must run from 0 to 4, as the loop in describePictures does.
    static constexpr int peers[5] = {1, 2, 5, 8, 9};
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(theme::chrome);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    auto tile = [&](const QRectF& r, QRgb fill) {
        QPainterPath path;
        path.addRoundedRect(r, 3, 3);
        p.fillPath(path, colour(fill));
        // The person glyph is a square half the tile's height, centred in the tile.
        drawGlyph(p, Glyph::Person, QRectF(r.center().x() - r.height() / 4, r.center().y() - r.height() / 4,
                                           r.height() / 2, r.height() / 2),
                  QColor(255, 255, 255, 170));
    };
    const int n = peers[layout];
    if (n == 1) {
        tile(QRectF(6, 30, 72, 56), theme::accent);
        tile(QRectF(82, 30, 72, 56), theme::chromeHover);
    } else if (n == 2) {
        tile(QRectF(6, 30, 72, 56), theme::accent);
        tile(QRectF(82, 8, 72, 50), theme::chromeHover);
        tile(QRectF(82, 62, 72, 50), theme::chromeHover);
    } else {
        // Own tile ends at 68, and the peers start at 72 with 4-pixel gaps and a 4-pixel right
        // margin, leaving 84 wide. For 5 peers: 2 columns and 3 rows, so w = (84-4)/2 = 40 and h =
        // (108-8)/3 ≈ 33.3. For 8 or 9 peers: 3 columns, so w ≈ 25.3.
        const int cols = n <= 5 ? 2 : 3;
        const int rows = (n + cols - 1) / cols;
        tile(QRectF(6, 30, 62, 56), theme::accent);
        const qreal w = (160 - 76 - 4.0 * (cols - 1)) / cols;
        const qreal h = (120 - 12 - 4.0 * (rows - 1)) / rows;
        for (int i = 0; i < n; ++i)
            tile(QRectF(72 + (i % cols) * (w + 4), 6 + (i / cols) * (h + 4), w, h), theme::chromeHover);
    }
    // end finishes painting on the image before it is returned.
    p.end();
    return picture;
}

QImage viewTypePicture()
{
    Canvas canvas(QSize(48, 48), colour(theme::surface));
    drawGlyph(canvas.painter(), Glyph::Grid, QRectF(6, 6, 36, 36), colour(theme::accent));
    return canvas.flatten();
}

} // namespace

// The main panel, its panes and the recording player (panel_pictures.cpp).
void describePanelPictures(PictureSet& set);

void kvo::artwork::describePictures(PictureSet& set)
{
    // The panel pictures are described first. The preview files are numbered 1 to 5 for layouts 0
    // to 4.
    describePanelPictures(set);
    set.skinFile(QString::fromLatin1(kLoginSkin), loginPicture());
    set.skinFile(QString::fromLatin1(kAnnounceSkin), announcePicture());
    for (int layout = 0; layout < 5; ++layout)
        set.skinFile(QString::fromLatin1(kPreviewSkinFormat).arg(layout + 1), layoutPreview(layout));

    ButtonLook onSurface;
    // Setting the matte to the surface colour makes the strip's background blend with the window
    // it sits on.
    onSurface.matte = theme::surface;
    set.bitmap(kServerButton, buttonStrip(QSize(24, 20), 4, Glyph::Menu, onSurface));
    set.bitmap(kViewTypeButton, buttonStrip(QSize(24, 20), 4, Glyph::Grid, onSurface));
    ButtonLook accent = accentLook();
    accent.matte = theme::surface;
    set.bitmap(kLoginButton, textButtonStrip(QSize(66, 26), QStringLiteral("Log in"), accent));
    set.bitmap(kRegisterButton, textButtonStrip(QSize(66, 26), QStringLiteral("Register"), onSurface));
    ButtonLook danger = dangerButtonLook();
    danger.matte = theme::surface;
    set.bitmap(kExitButton, textButtonStrip(QSize(66, 26), QStringLiteral("Exit"), danger));
    set.bitmap(kAnnounceButton, textButtonStrip(QSize(80, 26), QStringLiteral("OK"), accent));

    set.bitmap(kWaitAnimation, waitAnimation());
    set.bitmap(kWaitBackground, waitBackground());
    set.bitmap(kTrayFrames, trayFrames());
    set.bitmap(kProgramIcon, programIcon());
    set.bitmap(kPopupPicture, popupPicture());
    set.bitmap(kPopupCloseButton, popupClose());
    set.bitmap(kMicThumb, sliderThumb(theme::voice));
    set.bitmap(kSpeakerThumb, sliderThumb(theme::accent));
    set.bitmap(kViewTypePicture, viewTypePicture());
    set.cursorShape(kHandCursor, QStringLiteral("PointingHandCursor"));

    // Sized to sit side by side around the centre button without overlapping.
    set.bitmap(kHeadLeftButton, textButtonStrip(QSize(36, 56), QStringLiteral("\u25C0"), onSurface));
    set.bitmap(kHeadRightButton, textButtonStrip(QSize(36, 56), QStringLiteral("\u25B6"), onSurface));
    set.bitmap(kHeadUpButton, textButtonStrip(QSize(52, 18), QStringLiteral("\u25B2"), onSurface));
    set.bitmap(kHeadDownButton, textButtonStrip(QSize(56, 18), QStringLiteral("\u25BC"), onSurface));
    // The centre button alone uses the accent look, which sets it apart from the four arrows.
    set.bitmap(kHeadCentreButton, textButtonStrip(QSize(36, 36), QStringLiteral("\u25CF"), accent));
}
