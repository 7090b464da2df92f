// The web escort's pictures: the navigation panel's icons and the Draw Mode and Font buttons.
#include "wescort_pictures.h"

#include "kvo/artwork/artwork.h"

#include <QPainterPath>

using namespace kvo::artwork;
using namespace wescort_pictures;

namespace {

// Round caps and joins make short thick strokes end in rounded dots rather than squares.
QPen stroke(QColor c, qreal width = 1.5) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The shaft spans the middle 60% of the box; the head is 30% of the width long and 60% of the
// height tall. In a 16-wide box a left arrow runs from x 3.2 to 12.8, with the head's back at 8.0.
void arrow(QPainter& p, const QRectF& b, QColor ink, bool left)
{
    const qreal y = b.center().y(), x0 = b.left() + b.width() * 0.2, x1 = b.right() - b.width() * 0.2;
    QPainterPath head;
    const qreal tip = left ? x0 : x1, back = left ? x0 + b.width() * 0.3 : x1 - b.width() * 0.3;
    head.moveTo(tip, y);
    head.lineTo(back, y - b.height() * 0.3);
    head.lineTo(back, y + b.height() * 0.3);
    head.closeSubpath();
    p.setPen(stroke(ink, 2));
    p.drawLine(QPointF(x0, y), QPointF(x1, y));
    // The head is filled without a pen, so it keeps its exact size instead of growing by the
    // stroke.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(head);
}

// A cross inset 25% from each side and 22% from top and bottom, always in its own red whatever ink
// the others use.
void stop(QPainter& p, const QRectF& b)
{
    const QRectF r = b.adjusted(b.width() * 0.25, b.height() * 0.22, -b.width() * 0.25, -b.height() * 0.22);
    p.setPen(stroke(QColor(220, 38, 38), 2));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// A single outline: the apex sits 15% down, the eaves halfway, the floor 12% above the bottom. The
// steps from r + 1 to r - 1 and from l + 1 to l - 1 let the roof overhang the walls by two pixels
// on each side.
void home(QPainter& p, const QRectF& b, QColor ink)
{
    QPainterPath house;
    const qreal l = b.left() + b.width() * 0.2, r = b.right() - b.width() * 0.2;
    const qreal roof = b.top() + b.height() * 0.15, eaves = b.top() + b.height() * 0.5, floor = b.bottom() - b.height() * 0.12;
    house.moveTo(b.center().x(), roof);
    house.lineTo(r + 1, eaves);
    house.lineTo(r - 1, eaves);
    house.lineTo(r - 1, floor);
    house.lineTo(l + 1, floor);
    house.lineTo(l + 1, eaves);
    house.lineTo(l - 1, eaves);
    house.closeSubpath();
    p.setPen(stroke(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(house);
}

// Four frames of a button with a picture in the middle.
QImage modeButton(const std::function<void(QPainter&, const QRectF&, QColor)>& icon)
{
    const ButtonLook look;
    Canvas canvas(QSize(kButtonWidth * 4, kButtonHeight), QColor::fromRgb(look.matte));
    QPainter& p = canvas.painter();
    for (int frame = 0; frame < 4; ++frame) {
        const QRectF face(frame * kButtonWidth + 1.5, 1.5, kButtonWidth - 3, kButtonHeight - 3);
        QPainterPath shape;
        shape.addRoundedRect(face, look.radius, look.radius);
        p.fillPath(shape, QColor::fromRgb(look.background[frame]));
        // save and restore keep each icon's pen, brush and font from reaching the next frame.
        p.save();
        // The icon is a square kButtonHeight - 8 on a side, centred on the face.
        const qreal side = kButtonHeight - 8;
        icon(p, QRectF(face.center().x() - side / 2, face.center().y() - side / 2, side, side),
             QColor::fromRgb(look.glyph[frame]));
        p.restore();
    }
    return canvas.flatten();
}

// A diagonal shaft in ink, with a thicker yellow dot at the lower-left tip.
void pencil(QPainter& p, const QRectF& b, QColor ink)
{
    p.setPen(stroke(ink, 2.2));
    p.drawLine(QPointF(b.left() + b.width() * 0.2, b.bottom() - b.height() * 0.2),
               QPointF(b.right() - b.width() * 0.15, b.top() + b.height() * 0.15));
    p.setPen(stroke(QColor(234, 179, 8), 2.6));
    p.drawPoint(QPointF(b.left() + b.width() * 0.18, b.bottom() - b.height() * 0.18));
}

// A circle, a narrower ellipse inside it for the meridians, and one horizontal line across the
// middle.
void globe(QPainter& p, const QRectF& b, QColor ink)
{
    const QRectF r = b.adjusted(1, 1, -1, -1);
    p.setPen(stroke(ink, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    p.drawEllipse(r.adjusted(r.width() * 0.3, 0, -r.width() * 0.3, 0));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

void letterA(QPainter& p, const QRectF& b, QColor ink)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // The letter's pixel size is the box height, so it fills the icon square.
    font.setPixelSize(int(b.height()));
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(b, Qt::AlignCenter, QStringLiteral("A"));
}

} // namespace

void kvo::artwork::describePictures(PictureSet& set)
{
    const QColor ink = QColor::fromRgb(theme::ink);
    const QColor matte = QColor::fromRgb(theme::surface);
    // The navigation strip holds five icons in this order: back, forward, stop, refresh, home.
    set.bitmap(kNavigationIcons,
               iconStrip(QSize(kNavigationIconWidth, kNavigationIconHeight), matte,
                         {[=](QPainter& p, const QRectF& b) { arrow(p, b, ink, true); },
                          [=](QPainter& p, const QRectF& b) { arrow(p, b, ink, false); },
                          [=](QPainter& p, const QRectF& b) { stop(p, b); },
                          [=](QPainter& p, const QRectF& b) { drawGlyph(p, Glyph::Refresh, b, ink); },
                          [=](QPainter& p, const QRectF& b) { home(p, b, ink); }}));
    // All three buttons share modeButton's four-frame layout and differ only in their icon.
    set.bitmap(kDrawModeButton, modeButton(pencil));
    set.bitmap(kWebModeButton, modeButton(globe));
    set.bitmap(kFontButton, modeButton(letterA));
}
