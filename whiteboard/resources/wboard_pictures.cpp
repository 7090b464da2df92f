// The whiteboard's pictures: its command buttons and its drawing cursors (the tool and file bar
// icons are the drawing kit's).
#include "wboard_pictures.h"

#include "kvo/artwork/artwork.h"

#include <QPainterPath>

using namespace kvo::artwork;
using namespace wboard_pictures;

namespace {

// Wraps a packed RGB value from the theme in a QColor so the painter calls can take it.
QColor colour(QRgb rgb) { return QColor::fromRgb(rgb); }

// Round caps and joins keep the short strokes of these small icons from looking clipped. The
// default width of 1.4 is used when none is given.
QPen line(QColor c, qreal width = 1.4) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Each icon is drawn in a box of any size, in the given ink.
void triangle(QPainter& p, const QRectF& b, QColor ink, bool left, bool bar)
{
    // s is 0.22 of the box width. In the 17-pixel icon box of a 21-pixel frame, s is about 3.7, so
    // the triangle is about 4.5 wide and 7.5 tall around the centre.
    const qreal cx = b.center().x(), cy = b.center().y(), s = b.width() * 0.22;
    QPainterPath path;
    // With left, the tip is at cx - 0.6s and the flat side on the right. The else branch mirrors
    // it.
    if (left) {
        path.moveTo(cx + s * 0.6, cy - s);
        path.lineTo(cx - s * 0.6, cy);
        path.lineTo(cx + s * 0.6, cy + s);
    } else {
        path.moveTo(cx - s * 0.6, cy - s);
        path.lineTo(cx + s * 0.6, cy);
        path.lineTo(cx - s * 0.6, cy + s);
    }
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(path);
    // The bar is a vertical stroke just past the tip, 0.9s from the centre. It gives the
    // first/last form of the arrow.
    if (bar) {
        p.setPen(line(ink, 1.6));
        const qreal x = left ? cx - s * 0.9 : cx + s * 0.9;
        p.drawLine(QPointF(x, cy - s), QPointF(x, cy + s));
    }
}

void magnifier(QPainter& p, const QRectF& b, QColor ink, bool plus)
{
    // The lens is 45% of the box and set 20% in from the top left, which leaves the lower right
    // free for the handle.
    const QRectF lens(b.left() + b.width() * 0.2, b.top() + b.height() * 0.2, b.width() * 0.45, b.height() * 0.45);
    p.setPen(line(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(lens);
    // The handle starts one pixel inside the lens's bounding corner and runs to a point 18% in
    // from the box's bottom right.
    p.drawLine(lens.bottomRight() - QPointF(1, 1), QPointF(b.right() - b.width() * 0.18, b.bottom() - b.height() * 0.18));
    const QPointF c = lens.center();
    // Each arm of the bar reaches a quarter of the lens width from the lens centre. The plus form
    // adds the vertical bar.
    const qreal s = lens.width() * 0.25;
    p.drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() + s, c.y()));
    if (plus)
        p.drawLine(QPointF(c.x(), c.y() - s), QPointF(c.x(), c.y() + s));
}

void rotate(QPainter& p, const QRectF& b, QColor ink, bool left)
{
    const QRectF r = b.adjusted(b.width() * 0.25, b.height() * 0.25, -b.width() * 0.25, -b.height() * 0.25);
    p.setPen(line(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. Left
    // starts at 30 and sweeps 270 counter-clockwise; right starts at 150 and sweeps 270 clockwise,
    // mirroring it.
    p.drawArc(r, left ? 30 * 16 : 150 * 16, left ? 270 * 16 : -270 * 16);
    // The arrow head sits a quarter of the way down the right side for left and the left side for
    // right. Its point offsets are mirrored in x to match.
    const QPointF tip = left ? QPointF(r.right(), r.top() + r.height() * 0.25) : QPointF(r.left(), r.top() + r.height() * 0.25);
    p.setBrush(ink);
    QPainterPath head;
    head.moveTo(tip + QPointF(left ? -3 : 3, -2));
    head.lineTo(tip + QPointF(left ? 2 : -2, -3));
    head.lineTo(tip + QPointF(left ? 1 : -1, 2));
    head.closeSubpath();
    p.drawPath(head);
}

void camera(QPainter& p, const QRectF& b, QColor ink)
{
    // Capture is shown as a dashed frame 22% in from each edge.
    const QRectF r = b.adjusted(b.width() * 0.22, b.height() * 0.22, -b.width() * 0.22, -b.height() * 0.22);
    QPen dash(ink, 1.2, Qt::DashLine);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

void plusPage(QPainter& p, const QRectF& b, QColor ink)
{
    const QRectF r = b.adjusted(b.width() * 0.28, b.height() * 0.2, -b.width() * 0.28, -b.height() * 0.2);
    p.setPen(line(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    const QPointF c = r.center();
    // The cross arms are a fixed 2.5 pixels each way and do not scale with the box.
    p.drawLine(QPointF(c.x() - 2.5, c.y()), QPointF(c.x() + 2.5, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 2.5), QPointF(c.x(), c.y() + 2.5));
}

using FrameIcon = std::function<void(QPainter&, const QRectF&, QColor)>;

// Four frames of one command button, as the skin button expects them.
QImage commandButton(const FrameIcon& icon)
{
    const ButtonLook look;
    const int side = kFrameSide;
    // The strip is four frames wide and one frame high, laid out left to right.
    Canvas canvas(QSize(side * 4, side), colour(theme::surface));
    QPainter& p = canvas.painter();
    // Frames run normal, hover, pressed, disabled, but colours are picked by state index. So frame
    // 0 uses state 3 and frame 3 uses state 0.
    const int stateOfFrame[4] = {3, 2, 1, 0}; // normal, hover, pressed, disabled
    for (int frame = 0; frame < 4; ++frame) {
        const int state = stateOfFrame[frame];
        // Offsetting by half a pixel and shrinking by one puts this frame's one-pixel border on
        // pixel centres.
        const QRectF face(frame * side + 0.5, 0.5, side - 1, side - 1);
        QPainterPath shape;
        shape.addRoundedRect(face, 3, 3);
        // Traced through stateOfFrame: normal (state 3) gets content, hover (2) onChromeMuted,
        // pressed (1) accent, and disabled (0) surface.
        const QRgb backgrounds[4] = {theme::surface, theme::accent, theme::onChromeMuted, theme::content};
        p.fillPath(shape, colour(backgrounds[state]));
        p.setPen(QPen(colour(theme::onChromeMuted), 1));
        p.drawPath(shape);
        // Pressed draws the icon in white on the accent, disabled in the offline colour, and
        // normal and hover in the theme ink.
        const QColor ink = state == 0 ? colour(theme::offline) : state == 1 ? Qt::white : colour(theme::ink);
        // save/restore stop the pen and brush the icon sets from leaking into the next frame's
        // border.
        p.save();
        // The icon box is inset 2 pixels, so a 21-pixel frame gives a 17 x 17 icon.
        icon(p, QRectF(frame * side + 2, 2, side - 4, side - 4), ink);
        p.restore();
    }
    (void)look;
    return canvas.flatten();
}

} // namespace

// Registers twelve command-button strips and seven cursors under the header's resource numbers.
// The four navigation arrows all use triangle and differ only in direction and bar.
void kvo::artwork::describePictures(PictureSet& set)
{
    set.bitmap(kGoPrevious, commandButton([](QPainter& p, const QRectF& b, QColor c) { triangle(p, b, c, true, false); }));
    set.bitmap(kGoFirst, commandButton([](QPainter& p, const QRectF& b, QColor c) { triangle(p, b, c, true, true); }));
    set.bitmap(kGoLast, commandButton([](QPainter& p, const QRectF& b, QColor c) { triangle(p, b, c, false, true); }));
    set.bitmap(kGoNext, commandButton([](QPainter& p, const QRectF& b, QColor c) { triangle(p, b, c, false, false); }));
    set.bitmap(kAddPage, commandButton(plusPage));
    set.bitmap(kZoomIn, commandButton([](QPainter& p, const QRectF& b, QColor c) { magnifier(p, b, c, true); }));
    set.bitmap(kZoomOut, commandButton([](QPainter& p, const QRectF& b, QColor c) { magnifier(p, b, c, false); }));
    set.bitmap(kStart, commandButton([](QPainter& p, const QRectF& b, QColor c) { drawRectangleIcon(p, b, c, false); }));
    set.bitmap(kFont, commandButton([](QPainter& p, const QRectF& b, QColor c) { drawLetterIcon(p, b, c, QStringLiteral("F")); }));
    set.bitmap(kCapture, commandButton(camera));
    set.bitmap(kRotateLeft, commandButton([](QPainter& p, const QRectF& b, QColor c) { rotate(p, b, c, true); }));
    set.bitmap(kRotateRight, commandButton([](QPainter& p, const QRectF& b, QColor c) { rotate(p, b, c, false); }));

    // Cursors are given as Qt cursor shape names. Shape, highlighter and pen all share the cross.
    set.cursorShape(kCursorSelect, QStringLiteral("ArrowCursor"));
    set.cursorShape(kCursorDelete, QStringLiteral("ForbiddenCursor"));
    set.cursorShape(kCursorShape, QStringLiteral("CrossCursor"));
    set.cursorShape(kCursorHighlighter, QStringLiteral("CrossCursor"));
    set.cursorShape(kCursorPen, QStringLiteral("CrossCursor"));
    set.cursorShape(kCursorHandle, QStringLiteral("SizeFDiagCursor"));
    set.cursorShape(kCursorButton, QStringLiteral("PointingHandCursor"));
}
