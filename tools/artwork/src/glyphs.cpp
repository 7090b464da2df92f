/*
 * drawGlyph and drawCrossOut both go through withGrid. It saves the painter, moves the origin to
 * the box centre, scales so 16 grid units span the shorter side, runs the drawing and restores.
 * Glyph shapes are therefore written once in grid units centred on zero, in drawInGrid's switch,
 * built from personShape, plusSign and linePen. Pen and brush changes made there do not reach the
 * caller. drawLetterIcon and drawRectangleIcon instead draw directly in box coordinates and leave
 * their pen, brush and font set on the caller's painter.
 */
#include "kvo/artwork/artwork.h"

#include <QPainterPath>

namespace kvo::artwork {
namespace {

// Glyphs are designed on a 16 x 16 grid centred on the origin and scaled into their box.
constexpr qreal kGrid = 16;

// Round caps and joins keep stroke ends and corners soft at small sizes.
QPen linePen(QColor colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Builds a head circle and a shoulder shape into path, shifted by dx. scale shrinks the head and
// width, but the body's top at 0.4 and bottom at 7.5 are not scaled, so every figure stands on the
// same line. At scale 0.85 the head radius is about 2.64 and the half width about 5.27.
void personShape(QPainterPath& path, qreal dx, qreal scale)
{
    path.addEllipse(QPointF(dx, -3.6 * scale), 3.1 * scale, 3.1 * scale);
    QPainterPath body;
    const qreal w = 6.2 * scale;
    body.moveTo(dx - w, 7.5);
    body.cubicTo(dx - w, 1.2 * scale - 0.2, dx - w * 0.55, 0.4, dx, 0.4);
    body.cubicTo(dx + w * 0.55, 0.4, dx + w, 1.2 * scale - 0.2, dx + w, 7.5);
    body.closeSubpath();
    path.addPath(body);
}

// The stroke stays 1.8 grid units wide whatever half is.
void plusSign(QPainter& p, QPointF at, qreal half, QColor colour)
{
    p.setPen(linePen(colour, 1.8));
    p.drawLine(QPointF(at.x() - half, at.y()), QPointF(at.x() + half, at.y()));
    p.drawLine(QPointF(at.x(), at.y() - half), QPointF(at.x(), at.y() + half));
}

void drawInGrid(QPainter& p, Glyph glyph, QColor c)
{
    // The brush is cleared so stroked cases don't fill with whatever brush was set before. The pen
    // is not reset, because cases that fill use fillPath, which ignores it.
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Menu:
        p.setPen(linePen(c, 1.9));
        for (qreal y : {-4.5, 0.0, 4.5})
            p.drawLine(QPointF(-5.5, y), QPointF(5.5, y));
        break;
    case Glyph::Minimise:
        p.setPen(linePen(c, 2.0));
        p.drawLine(QPointF(-5, 3), QPointF(5, 3));
        break;
    case Glyph::Close:
        p.setPen(linePen(c, 2.0));
        p.drawLine(QPointF(-4.5, -4.5), QPointF(4.5, 4.5));
        p.drawLine(QPointF(4.5, -4.5), QPointF(-4.5, 4.5));
        break;
    case Glyph::Logout:
        p.setPen(linePen(c, 1.9));
        // Angles are in sixteenths of a degree. The arc starts at 60° and sweeps 300° clockwise,
        // ending at 120°, which leaves a gap at the top of the circle centred on (0, 0.5) where
        // the line goes.
        p.drawArc(QRectF(-6, -5.5, 12, 12), 60 * 16, -300 * 16);
        p.drawLine(QPointF(0, -7), QPointF(0, -0.5));
        break;
    case Glyph::Up:
        p.setPen(linePen(c, 1.9));
        p.drawLine(QPointF(0, 6), QPointF(0, -5.5));
        // The chevron's apex meets the top of the shaft at −5.5.
        p.drawPolyline(QPolygonF({QPointF(-4.5, -1), QPointF(0, -5.5), QPointF(4.5, -1)}));
        break;
    case Glyph::Invite: {
        QPainterPath person;
        // The figure is shifted left and shrunk so that the arrow fits on its right.
        personShape(person, -2.5, 0.85);
        p.fillPath(person, c);
        p.setPen(linePen(c, 1.7));
        p.drawLine(QPointF(3.5, -2.5), QPointF(7.5, -2.5));
        p.drawPolyline(QPolygonF({QPointF(5.5, -4.5), QPointF(7.5, -2.5), QPointF(5.5, -0.5)}));
        break;
    }
    case Glyph::AddPerson:
    case Glyph::RemovePerson: {
        QPainterPath person;
        personShape(person, -2.5, 0.85);
        p.fillPath(person, c);
        if (glyph == Glyph::AddPerson) {
            plusSign(p, QPointF(5.2, -2.5), 2.4, c);
        } else {
            p.setPen(linePen(c, 1.8));
            p.drawLine(QPointF(2.8, -2.5), QPointF(7.6, -2.5));
        }
        break;
    }
    case Glyph::Refresh: {
        p.setPen(linePen(c, 1.9));
        // The arc runs from 60° to 345° counter-clockwise, leaving a 75° gap at the upper right.
        p.drawArc(QRectF(-5.5, -5.5, 11, 11), 60 * 16, 285 * 16);
        // Arrowhead at the arc's open end, pointing along the turn.
        QPainterPath head;
        head.moveTo(2.2, -7.6);
        head.lineTo(5.9, -4.6);
        head.lineTo(1.5, -2.9);
        head.closeSubpath();
        // The thin pen in the same colour rounds the triangle's corners; the brush makes drawPath
        // fill it.
        p.setPen(linePen(c, 0.8));
        p.setBrush(c);
        p.drawPath(head);
        break;
    }
    case Glyph::Camera: {
        QPainterPath body;
        // The body ends at x = 3.0 and the lens begins at 3.8, leaving a visible gap between them.
        body.addRoundedRect(QRectF(-7.5, -4.5, 10.5, 9), 2, 2);
        QPainterPath lens;
        lens.moveTo(3.8, -1.6);
        lens.lineTo(7.8, -4.2);
        lens.lineTo(7.8, 4.2);
        lens.lineTo(3.8, 1.6);
        lens.closeSubpath();
        p.fillPath(body, c);
        p.fillPath(lens, c);
        break;
    }
    case Glyph::Microphone: {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(-2.8, -7.8, 5.6, 10.2), 2.8, 2.8);
        p.fillPath(capsule, c);
        p.setPen(linePen(c, 1.6));
        // The arc goes from 180° through 270° to 360°, which is the lower half with y pointing
        // down, so it forms a cradle beneath the capsule.
        p.drawArc(QRectF(-5.4, -4.8, 10.8, 10.2), 180 * 16, 180 * 16);
        p.drawLine(QPointF(0, 5.4), QPointF(0, 7.6));
        p.drawLine(QPointF(-3, 7.6), QPointF(3, 7.6));
        break;
    }
    // Man and Person draw the same figure; only the colour passed in can tell them apart.
    case Glyph::Man:
    case Glyph::Person: {
        QPainterPath person;
        personShape(person, 0, 1.0);
        p.fillPath(person, c);
        break;
    }
    case Glyph::Woman: {
        QPainterPath woman;
        woman.addEllipse(QPointF(0, -4.2), 3.0, 3.0);
        QPainterPath dress;
        dress.moveTo(-2.6, -0.2);
        dress.lineTo(2.6, -0.2);
        dress.lineTo(6.2, 7.6);
        dress.lineTo(-6.2, 7.6);
        dress.closeSubpath();
        woman.addPath(dress);
        p.fillPath(woman, c);
        break;
    }
    case Glyph::ThumbUp: {
        QPainterPath hand;
        hand.addRoundedRect(QRectF(-2.6, -1.2, 9.6, 8.6), 2, 2);
        QPainterPath thumb;
        thumb.moveTo(-2.6, -0.6);
        thumb.lineTo(-0.6, -7.4);
        thumb.cubicTo(1.2, -8.2, 2.8, -7.2, 2.6, -5.4);
        thumb.lineTo(2.0, -1.0);
        thumb.closeSubpath();
        QPainterPath cuff;
        cuff.addRoundedRect(QRectF(-7.6, -0.6, 3.8, 8.0), 1, 1);
        // Hand and thumb overlap; filling their union once avoids a second antialiased edge across
        // the overlap.
        p.fillPath(hand.united(thumb), c);
        p.fillPath(cuff, c);
        break;
    }
    case Glyph::Lightning: {
        QPainterPath bolt;
        bolt.moveTo(2.2, -8);
        bolt.lineTo(-5.2, 1.2);
        bolt.lineTo(-0.4, 1.2);
        bolt.lineTo(-2.4, 8);
        bolt.lineTo(5.2, -1.6);
        bolt.lineTo(0.4, -1.6);
        bolt.closeSubpath();
        p.fillPath(bolt, c);
        break;
    }
    case Glyph::Envelope:
        p.setPen(linePen(c, 1.6));
        p.drawRoundedRect(QRectF(-7, -5, 14, 10), 1.2, 1.2);
        p.drawPolyline(QPolygonF({QPointF(-6.4, -4.2), QPointF(0, 0.8), QPointF(6.4, -4.2)}));
        break;
    case Glyph::Clock:
        p.setPen(linePen(c, 1.6));
        p.drawEllipse(QPointF(0, 0), 6.8, 6.8);
        p.setPen(linePen(c, 1.7));
        p.drawLine(QPointF(0, 0.3), QPointF(0, -4.3));
        p.drawLine(QPointF(0, 0.3), QPointF(3.4, 2.2));
        break;
    case Glyph::Key:
        p.setPen(linePen(c, 2.0));
        p.drawEllipse(QPointF(-4, 0), 3.0, 3.0);
        p.drawLine(QPointF(-1, 0), QPointF(7.2, 0));
        p.drawLine(QPointF(4.6, 0), QPointF(4.6, 3.4));
        p.drawLine(QPointF(7.0, 0), QPointF(7.0, 2.6));
        break;
    case Glyph::Lock: {
        p.setPen(linePen(c, 1.9));
        // The arc's centre is at y = −3.3, where its ends meet the straight sides, which run down
        // into the body's top at −1.2.
        p.drawArc(QRectF(-3.6, -7.6, 7.2, 8.6), 0, 180 * 16);
        p.drawLine(QPointF(-3.6, -3.3), QPointF(-3.6, -1));
        p.drawLine(QPointF(3.6, -3.3), QPointF(3.6, -1));
        QPainterPath body;
        body.addRoundedRect(QRectF(-6, -1.2, 12, 9), 1.6, 1.6);
        p.fillPath(body, c);
        break;
    }
    case Glyph::People: {
        QPainterPath back;
        personShape(back, 3.0, 0.8);
        QPainterPath front;
        personShape(front, -2.2, 0.95);
        QColor faded = c;
        faded.setAlphaF(0.6);
        // The front figure is cut out of the faded back one, so the two fills never overlap.
        p.fillPath(back.subtracted(front), faded);
        p.fillPath(front, c);
        break;
    }
    case Glyph::Door:
        p.setPen(linePen(c, 1.7));
        p.drawRoundedRect(QRectF(-5, -7.2, 10, 14.4), 1, 1);
        // The knob is filled with no outline; the brush and pen changes end at withGrid's restore.
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(2.4, 0.6), 1.2, 1.2);
        break;
    case Glyph::Grid:
        // The grid is four 6-unit cells with a 2-unit gap between them: −7 to −1 and 1 to 7 on
        // each axis.
        for (qreal x : {-7.0, 1.0}) {
            for (qreal y : {-7.0, 1.0}) {
                QPainterPath cell;
                cell.addRoundedRect(QRectF(x, y, 6, 6), 1.4, 1.4);
                p.fillPath(cell, c);
            }
        }
        break;
    case Glyph::Heart: {
        QPainterPath heart;
        heart.moveTo(0, 7);
        // The two mirrored curves run from the bottom tip to the notch at y = −3.2.
        heart.cubicTo(-9, 0.5, -6.5, -8.5, 0, -3.2);
        heart.cubicTo(6.5, -8.5, 9, 0.5, 0, 7);
        p.fillPath(heart, c);
        break;
    }
    case Glyph::Chat: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(-7.5, -6.5, 15, 10.5), 3, 3);
        QPainterPath tail;
        tail.moveTo(-4, 3);
        tail.lineTo(-5, 7.5);
        tail.lineTo(1, 3);
        tail.closeSubpath();
        p.fillPath(bubble.united(tail), c);
        break;
    }
    }
}

void withGrid(QPainter& p, const QRectF& box, const std::function<void(QPainter&)>& draw)
{
    p.save();
    // Scaling by the shorter side keeps the glyph square and centred. A 24 × 16 box scales by 1,
    // so the glyph spans the middle 16 × 16.
    const qreal side = qMin(box.width(), box.height());
    p.translate(box.center());
    p.scale(side / kGrid, side / kGrid);
    draw(p);
    p.restore();
}

} // namespace

void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, QColor colour)
{
    withGrid(painter, box, [&](QPainter& p) { drawInGrid(p, glyph, colour); });
}

void drawLetterIcon(QPainter& painter, const QRectF& box, QColor ink, const QString& text)
{
    painter.setPen(ink);
    // The pixel size is 75% of the box height, truncated, so a 20-pixel box gives 15.
    painter.setFont(uiFont(int(box.height() * 0.75), true));
    painter.drawText(box, Qt::AlignCenter, text);
}

void drawRectangleIcon(QPainter& painter, const QRectF& box, QColor ink, bool filled)
{
    // The margins are 20% on each side horizontally and 25% vertically, so a 20 × 20 box gives a
    // 12 × 10 rectangle at (4, 5).
    const QRectF r = box.adjusted(box.width() * 0.2, box.height() * 0.25, -box.width() * 0.2, -box.height() * 0.25);
    painter.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(filled ? QBrush(ink) : Qt::NoBrush);
    painter.drawRect(r);
}

void drawCrossOut(QPainter& painter, const QRectF& box)
{
    withGrid(painter, box, [](QPainter& p) {
        // A clear margin on both sides keeps the stroke apart from the glyph beneath it.
        const QPointF from(-6.5, -6.5);
        const QPointF to(6.5, 6.5);
        p.save();
        // Clear mode first erases a 3.8-unit band to transparent. The 2.0-unit red line then
        // leaves 0.9 units clear on each side, which flattening turns into key.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(linePen(Qt::black, 3.8));
        p.drawLine(from, to);
        p.restore();
        // This line is drawn after the restore, so it composes normally over the glyph.
        p.setPen(linePen(QColor::fromRgb(theme::danger), 2.0));
        p.drawLine(from, to);
    });
}

} // namespace kvo::artwork
