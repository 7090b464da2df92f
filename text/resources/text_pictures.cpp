// The text chat's pictures: the chat window's frame and title, its toolbar, Talk and Always
// Mode buttons, and the ten emoticons with the speaker picture of sound tags.
#include "text_pictures.h"

#include "kvo/artwork/artwork.h"

#include <QPainterPath>

using namespace kvo::artwork;
using namespace text_pictures;

namespace {

// Draws each of the text chat's pictures in code, and describePictures registers every one under
// its resource number. Buttons come from strip, which puts four frames side by side. It fills a
// rounded face in each frame with the look's colour for that state, then passes the face rectangle
// and the state's glyph colour to a FaceDraw callback. glyphFace, labelledFace and textFace build
// such callbacks, and smiley, diskFace and stopFace are callbacks themselves. The frame, the title
// and the emoticon strip are single pictures painted directly.
QColor colour(QRgb rgb) { return QColor::fromRgb(rgb); }

using FaceDraw = std::function<void(QPainter&, const QRectF& box, QColor ink)>;

// A button strip in the shared look whose face is drawn by the caller: frames normal, hover,
// pressed, disabled.
QImage strip(QSize frame, const FaceDraw& draw, const ButtonLook& look = {})
{
    // Four frames wide, one per state. Index i in the loop picks both the background and the glyph
    // colour of that state from the look.
    Canvas canvas(QSize(frame.width() * 4, frame.height()), colour(look.matte));
    QPainter& p = canvas.painter();
    for (int i = 0; i < 4; ++i) {
        // Frame i starts at i times the frame width, and the face loses the inset on each side but
        // keeps the full height. With an inset of 2, frame 2 of a 24-wide strip spans x 50 to 70.
        const QRectF face(i * frame.width() + look.inset, 0, frame.width() - 2 * look.inset, frame.height());
        QPainterPath shape;
        shape.addRoundedRect(face, look.radius, look.radius);
        p.fillPath(shape, colour(look.background[i]));
        // The save and restore keep a callback's pen, brush and font from carrying into the next
        // frame.
        p.save();
        draw(p, face, colour(look.glyph[i]));
        p.restore();
    }
    return canvas.flatten();
}

QRectF centred(const QRectF& box, qreal side)
{
    // A square of the given side around the box's centre. For a 24 x 21 box at the origin and side
    // 13, the centre is (12, 10.5), which gives the square (5.5, 4, 13, 13).
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

FaceDraw glyphFace(Glyph glyph, qreal side)
{
    // The glyph and side are captured by value, so the callback stays usable after this factory
    // returns.
    return [=](QPainter& p, const QRectF& box, QColor ink) { drawGlyph(p, glyph, centred(box, side), ink); };
}

// A glyph above a short word: the big buttons on the left of the window.
FaceDraw labelledFace(Glyph glyph, const QString& word, qreal side)
{
    return [=](QPainter& p, const QRectF& box, QColor ink) {
        // The glyph gets the box less 3 pixels at the top and 13 at the bottom, and the word takes
        // a 12-high row above the bottom. For a 40 x 50 Talk frame the glyph area runs from y 3 to
        // 37, which centres the 22-pixel microphone at y 9 to 31, and the word fills y 36 to 48.
        const QRectF top(box.left(), box.top() + 3, box.width(), box.height() - 16);
        drawGlyph(p, glyph, centred(top, side), ink);
        p.setPen(ink);
        p.setFont(uiFont(9, true));
        p.drawText(QRectF(box.left(), box.bottom() - 14, box.width(), 12), Qt::AlignHCenter | Qt::AlignVCenter, word);
    };
}

FaceDraw textFace(const QString& text, int pixelSize, bool bold)
{
    return [=](QPainter& p, const QRectF& box, QColor ink) {
        p.setPen(ink);
        p.setFont(uiFont(pixelSize, bold));
        p.drawText(box, Qt::AlignCenter, text);
    };
}

void smiley(QPainter& p, const QRectF& box, QColor ink)
{
    // The face's diameter is the box height minus 6, so it is 12 in an 18-high bar frame. The eyes
    // sit 0.35 r to each side of the centre and 0.25 r above it.
    const QRectF face = centred(box, box.height() - 6);
    p.setPen(QPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(face);
    const qreal r = face.width() / 2;
    p.setBrush(ink);
    p.drawEllipse(QPointF(face.center().x() - r * 0.35, face.center().y() - r * 0.25), 0.9, 0.9);
    p.drawEllipse(QPointF(face.center().x() + r * 0.35, face.center().y() - r * 0.25), 0.9, 0.9);
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree. Starting at 200° and sweeping 140° passes
    // through 270°, the bottom, so the arc curves downward as a smile.
    p.drawArc(QRectF(face.center().x() - r * 0.5, face.center().y() - r * 0.4, r, r), 200 * 16, 140 * 16);
}

void diskFace(QPainter& p, const QRectF& box, QColor ink)
{
    // A 12-pixel disk with a filled strip near the top and an outlined strip near the bottom, each
    // set 3 pixels in from the sides.
    const QRectF disk = centred(box, 12);
    p.setPen(QPen(ink, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(disk, 1.5, 1.5);
    p.fillRect(QRectF(disk.left() + 3, disk.top() + 1, disk.width() - 6, 4), ink);
    p.drawRect(QRectF(disk.left() + 3, disk.bottom() - 5, disk.width() - 6, 4));
}

// The state's ink is ignored here, so all four frames share the same disc and square and differ
// only in their backgrounds.
void stopFace(QPainter& p, const QRectF& box, QColor)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour(theme::danger));
    p.drawEllipse(centred(box, 12));
    p.setBrush(Qt::white);
    p.drawRect(centred(box, 5));
}

// The chat window's background: chrome around the two boxes, an accent line on top, a darker
// outer edge. Painted as it is, so no key colour.
QImage chatFrame()
{
    // RGB32 has no alpha channel, so the frame is fully opaque.
    QImage picture(153, 264, QImage::Format_RGB32);
    picture.fill(theme::chrome);
    QPainter p(&picture);
    p.setPen(colour(theme::chromeShadow));
    // With a one-pixel pen, drawRect at width 152 and height 263 covers the last column and row of
    // the 153 x 264 picture.
    p.drawRect(0, 0, 152, 263);
    // A two-pixel accent band just inside the outline, from x 1 to 151.
    p.fillRect(QRect(1, 1, 151, 2), colour(theme::accent));
    // The hairline that separates the left bar (Talk, Always Mode) from the boxes.
    p.setPen(colour(theme::chromeLine));
    // A vertical line at x 52, from y 58 to 206.
    p.drawLine(52, 58, 52, 206);
    return picture;
}

QImage chatTitle()
{
    const Glyph glyph = Glyph::Chat;
    // The glyph is passed by address, and the local stays alive for the whole call.
    return captionPicture(QSize(90, 24), QStringLiteral("Chat"), colour(theme::onChrome), colour(theme::chrome), 14, &glyph,
                          colour(theme::accent));
}

// The ten emoticons and the speaker, 30 x 30 each, on the display's white.
using Face = std::function<void(QPainter&, QPointF centre, qreal r)>;

// Filled ovals 1.6 wide and 2.1 tall as radii, 0.35 r left and right of the centre and 0.25 r
// above it.
void eyes(QPainter& p, QPointF c, qreal r, QColor ink)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(c.x() - r * 0.35, c.y() - r * 0.25), 1.6, 2.1);
    p.drawEllipse(QPointF(c.x() + r * 0.35, c.y() - r * 0.25), 1.6, 2.1);
}

// The smile runs from 200° through the bottom. The frown runs from 30° to 150° through the top of
// an ellipse placed 0.25 r below the centre, so it bows upward.
void mouthArc(QPainter& p, QPointF c, qreal r, QColor ink, bool smile)
{
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (smile)
        p.drawArc(QRectF(c.x() - r * 0.5, c.y() - r * 0.35, r, r * 0.9), 200 * 16, 140 * 16);
    else
        p.drawArc(QRectF(c.x() - r * 0.45, c.y() + r * 0.25, r * 0.9, r * 0.7), 30 * 16, 120 * 16);
}

QImage emoticonStrip()
{
    const QColor ink(0x3A, 0x2A, 0x10);
    const QColor yellow(0xFA, 0xCC, 0x15);
    const QColor red(0xEF, 0x44, 0x44);
    // The order here is the emoticon index 0 to 9. The lambdas capture ink and the colours by
    // reference, which holds because every face runs before this function returns.
    const std::vector<Face> faces = {
        [&](QPainter& p, QPointF c, qreal r) { eyes(p, c, r, ink); mouthArc(p, c, r, ink, true); },                 // smile
        [&](QPainter& p, QPointF c, qreal r) {                                                                      // grin
            eyes(p, c, r, ink);
            QPainterPath mouth;
            mouth.moveTo(c.x() - r * 0.55, c.y() + r * 0.1);
            mouth.lineTo(c.x() + r * 0.55, c.y() + r * 0.1);
            // The arc's ellipse is centred on the mouth line at y c + 0.1 r. Sweeping from 0° to
            // −180° goes clockwise through the bottom, so the path closes as a half-disc under the
            // line.
            mouth.arcTo(QRectF(c.x() - r * 0.55, c.y() - r * 0.45, r * 1.1, r * 1.1), 0, -180);
            p.setPen(QPen(ink, 1.2));
            p.setBrush(Qt::white);
            p.drawPath(mouth);
        },
        [&](QPainter& p, QPointF c, qreal r) {                                                                      // wink
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QPointF(c.x() - r * 0.35, c.y() - r * 0.25), 1.6, 2.1);
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(c.x() + r * 0.2, c.y() - r * 0.25), QPointF(c.x() + r * 0.5, c.y() - r * 0.25));
            mouthArc(p, c, r, ink, true);
        },
        [&](QPainter& p, QPointF c, qreal r) { eyes(p, c, r, ink); mouthArc(p, c, r, ink, false); },                // sad
        [&](QPainter& p, QPointF c, qreal r) {                                                                      // surprised
            eyes(p, c, r, ink);
            p.setPen(QPen(ink, 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(c.x(), c.y() + r * 0.4), r * 0.18, r * 0.24);
        },
        [&](QPainter& p, QPointF c, qreal r) {                                                                      // angry
            eyes(p, c, r, ink);
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(c.x() - r * 0.6, c.y() - r * 0.6), QPointF(c.x() - r * 0.15, c.y() - r * 0.4));
            p.drawLine(QPointF(c.x() + r * 0.6, c.y() - r * 0.6), QPointF(c.x() + r * 0.15, c.y() - r * 0.4));
            mouthArc(p, c, r, ink, false);
        },
        [&](QPainter& p, QPointF c, qreal r) {                                                                      // tongue
            eyes(p, c, r, ink);
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(c.x() - r * 0.45, c.y() + r * 0.3), QPointF(c.x() + r * 0.45, c.y() + r * 0.3));
            p.setPen(Qt::NoPen);
            p.setBrush(red);
            // A chord from 180° sweeping 180° keeps the lower half of the ellipse, which hangs
            // just below the mouth line at 0.3 r.
            p.drawChord(QRectF(c.x() - r * 0.2, c.y() + r * 0.05, r * 0.4, r * 0.6), 180 * 16, 180 * 16);
        },
        [&](QPainter& p, QPointF c, qreal r) {                                                                      // cool
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawRoundedRect(QRectF(c.x() - r * 0.7, c.y() - r * 0.45, r * 0.6, r * 0.4), 2, 2);
            p.drawRoundedRect(QRectF(c.x() + r * 0.1, c.y() - r * 0.45, r * 0.6, r * 0.4), 2, 2);
            p.setPen(QPen(ink, 1.2));
            p.drawLine(QPointF(c.x() - r * 0.1, c.y() - r * 0.35), QPointF(c.x() + r * 0.1, c.y() - r * 0.35));
            mouthArc(p, c, r, ink, true);
        },
        [&](QPainter& p, QPointF c, qreal r) {                                                                      // crying
            eyes(p, c, r, ink);
            mouthArc(p, c, r, ink, false);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x3B, 0x82, 0xF6));
            // A tear just under the left eye.
            p.drawEllipse(QPointF(c.x() - r * 0.4, c.y() + r * 0.12), 1.6, 2.6);
        },
        [&](QPainter& p, QPointF c, qreal r) {                                                                      // love
            for (qreal side : {-1.0, 1.0}) {
                const QPointF e(c.x() + side * r * 0.35, c.y() - r * 0.22);
                QPainterPath heart;
                heart.moveTo(e.x(), e.y() + 3);
                // Two cubic curves mirror each other from the bottom point at e.y + 3 up to the
                // notch at e.y − 1.5.
                heart.cubicTo(e.x() - 4.5, e.y() - 0.5, e.x() - 2, e.y() - 4, e.x(), e.y() - 1.5);
                heart.cubicTo(e.x() + 2, e.y() - 4, e.x() + 4.5, e.y() - 0.5, e.x(), e.y() + 3);
                p.fillPath(heart, red);
            }
            mouthArc(p, c, r, ink, true);
        },
    };
    // Eleven 30-pixel cells: ten faces in cells 0 to 9 and the speaker in cell 10, from x 300 to
    // 330.
    Canvas canvas(QSize(30 * 11, 30), colour(theme::content));
    QPainter& p = canvas.painter();
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // Cell i is centred at x 30 i + 15. The 12.5 radius leaves a 2.5-pixel margin inside each
        // cell.
        const QPointF c(static_cast<qreal>(i) * 30 + 15, 15);
        const qreal r = 12.5;
        p.setPen(QPen(QColor(0xB4, 0x83, 0x09), 1.2));
        // Index 5, the angry face, is filled orange instead of yellow.
        p.setBrush(i == 5 ? QColor(0xFB, 0x92, 0x3C) : yellow);
        p.drawEllipse(c, r, r);
        p.save();
        faces[i](p, c, r);
        p.restore();
    }
    // The speaker of sound tags.
    const QRectF speaker(300 + 4, 5, 22, 20);
    // The body is a six-point outline: a box 5 wide and a cone that widens to the full 20-pixel
    // height at x + 11.
    QPainterPath body;
    body.moveTo(speaker.left(), speaker.top() + 6);
    body.lineTo(speaker.left() + 5, speaker.top() + 6);
    body.lineTo(speaker.left() + 11, speaker.top());
    body.lineTo(speaker.left() + 11, speaker.bottom());
    body.lineTo(speaker.left() + 5, speaker.bottom() - 6);
    body.lineTo(speaker.left(), speaker.bottom() - 6);
    body.closeSubpath();
    p.fillPath(body, colour(theme::voice));
    p.setPen(QPen(colour(theme::voice), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Two arcs from −50° to 50° on the speaker's right side, one smaller and one larger, as sound
    // waves.
    p.drawArc(QRectF(speaker.left() + 7, speaker.top() + 4, 8, 12), -50 * 16, 100 * 16);
    p.drawArc(QRectF(speaker.left() + 6, speaker.top(), 14, 20), -50 * 16, 100 * 16);
    return canvas.flatten();
}

ButtonLook onLook()
{
    // Only the normal and hover backgrounds and the normal glyph change. Pressed and disabled keep
    // the look's defaults.
    ButtonLook look;
    look.background[0] = theme::accent;
    look.background[1] = theme::accentDeep;
    look.glyph[0] = theme::onChrome;
    return look;
}

} // namespace

void kvo::artwork::describePictures(PictureSet& set)
{
    set.bitmap(kChatFrame, chatFrame());
    set.bitmap(kChatTitle, chatTitle());
    set.bitmap(kEmoticonStrip, emoticonStrip());

    // The 24 x 21 frame size shared by the save, stop, hide and leave strips.
    const QSize small(24, 21);
    set.bitmap(kSaveButton, strip(small, diskFace));
    set.bitmap(kSaveStopButton, strip(small, stopFace));
    set.bitmap(kHideButton, strip(small, glyphFace(Glyph::Minimise, 13)));
    set.bitmap(kLeaveButton, strip(small, glyphFace(Glyph::Door, 13)));

    const QSize bar(36, 18);
    set.bitmap(kFontButton, strip(bar, textFace(QStringLiteral("Aa"), 12, true)));
    set.bitmap(kEmoticonButton, strip(bar, smiley));

    const QSize talk(40, 50);
    set.bitmap(kTalkButton, strip(talk, labelledFace(Glyph::Microphone, QStringLiteral("Talk"), 22)));
    // The same face as the Talk button, in the on look used while Always Mode is on.
    set.bitmap(kTalkAlwaysButton, strip(talk, labelledFace(Glyph::Microphone, QStringLiteral("Talk"), 22), onLook()));
    const QSize always(40, 36);
    set.bitmap(kAlwaysOffButton, strip(always, labelledFace(Glyph::Lock, QStringLiteral("Always"), 14)));
    set.bitmap(kAlwaysOnButton, strip(always, labelledFace(Glyph::Lock, QStringLiteral("Always"), 14), onLook()));

    // The hand cursor is given by its Qt cursor shape name, not by a picture.
    set.cursorShape(kHandCursor, QStringLiteral("PointingHandCursor"));
}
