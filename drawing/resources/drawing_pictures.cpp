// The drawing kit's pictures: the icons of the drawing tools bar and of the file bar, which the
// board window and the web escort window both host.
#include "drawing_pictures.h"

#include "kvo/artwork/artwork.h"

#include <QPainterPath>

using namespace kvo::artwork;
using namespace drawing_pictures;

namespace {

using Icon = std::function<void(QPainter&, const QRectF&)>;

// Turns one of the theme's QRgb values into a QColor.
QColor colour(QRgb rgb) { return QColor::fromRgb(rgb); }

// Round caps and joins keep short strokes of small icons from ending in square corners.
QPen line(QColor c, qreal width = 1.4) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Each icon is drawn in a box of any size, in the given ink.
void arrow(QPainter& p, const QRectF& b, QColor ink)
{
    QPainterPath path;
    // Every coordinate is a fraction of the box, so the same icon scales to any button size.
    path.moveTo(b.left() + b.width() * 0.3, b.top() + b.height() * 0.12);
    path.lineTo(b.left() + b.width() * 0.3, b.top() + b.height() * 0.82);
    path.lineTo(b.left() + b.width() * 0.46, b.top() + b.height() * 0.64);
    path.lineTo(b.left() + b.width() * 0.74, b.top() + b.height() * 0.64);
    path.closeSubpath();
    p.setPen(line(ink, 1));
    p.setBrush(ink);
    p.drawPath(path);
}

void cross(QPainter& p, const QRectF& b, QColor ink)
{
    // The ink passed in does not affect this icon: the cross always uses its own colour at width
    // 2.
    p.setPen(line(QColor(220, 38, 38), 2));
    // Insets by a quarter on each side, so the cross spans the middle half of the box.
    const QRectF r = b.adjusted(b.width() * 0.25, b.height() * 0.25, -b.width() * 0.25, -b.height() * 0.25);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    (void)ink;
}

void pen(QPainter& p, const QRectF& b, QColor ink, QColor tip, qreal width)
{
    p.setPen(line(ink, width));
    p.drawLine(QPointF(b.left() + b.width() * 0.25, b.bottom() - b.height() * 0.25),
               QPointF(b.right() - b.width() * 0.22, b.top() + b.height() * 0.2));
    // A point slightly thicker than the shaft, drawn at its lower-left end, marks the tip.
    p.setPen(line(tip, width + 0.6));
    p.drawPoint(QPointF(b.left() + b.width() * 0.24, b.bottom() - b.height() * 0.24));
}

void straight(QPainter& p, const QRectF& b, QColor ink)
{
    p.setPen(line(ink, 1.6));
    p.drawLine(QPointF(b.left() + b.width() * 0.2, b.bottom() - b.height() * 0.2),
               QPointF(b.right() - b.width() * 0.2, b.top() + b.height() * 0.2));
}

void ellipse(QPainter& p, const QRectF& b, QColor ink, bool filled)
{
    // Inset more from top and bottom than from the sides, giving a wide ellipse; filled only
    // chooses the brush.
    const QRectF r = b.adjusted(b.width() * 0.15, b.height() * 0.25, -b.width() * 0.15, -b.height() * 0.25);
    p.setPen(line(ink, 1.2));
    p.setBrush(filled ? QBrush(ink) : Qt::NoBrush);
    p.drawEllipse(r);
}

void folder(QPainter& p, const QRectF& b, QColor ink)
{
    QPainterPath path;
    const qreal l = b.left() + b.width() * 0.15, r = b.right() - b.width() * 0.15;
    const qreal t = b.top() + b.height() * 0.25, bt = b.bottom() - b.height() * 0.2;
    path.moveTo(l, bt);
    path.lineTo(l, t);
    path.lineTo(l + (r - l) * 0.4, t);
    // The tab's step is 2 units whatever the box size, unlike the other coordinates, which are
    // fractions.
    path.lineTo(l + (r - l) * 0.5, t + 2);
    path.lineTo(r, t + 2);
    path.lineTo(r, bt);
    path.closeSubpath();
    p.setPen(line(ink, 1.1));
    p.setBrush(QColor(250, 204, 21));
    p.drawPath(path);
}

void disk(QPainter& p, const QRectF& b, QColor ink)
{
    const QRectF r = b.adjusted(b.width() * 0.2, b.height() * 0.18, -b.width() * 0.2, -b.height() * 0.18);
    p.setPen(line(ink, 1.1));
    p.setBrush(colour(theme::accent));
    p.drawRect(r);
    p.setBrush(Qt::white);
    // A white label across the middle half of the disk's top 35 percent.
    p.drawRect(QRectF(r.left() + r.width() * 0.25, r.top(), r.width() * 0.5, r.height() * 0.35));
}

void printer(QPainter& p, const QRectF& b, QColor ink)
{
    p.setPen(line(ink, 1.1));
    p.setBrush(Qt::white);
    // A white sheet above a wider body in the muted ink.
    p.drawRect(QRectF(b.left() + b.width() * 0.3, b.top() + b.height() * 0.15, b.width() * 0.4, b.height() * 0.3));
    p.setBrush(colour(theme::inkMuted));
    p.drawRect(QRectF(b.left() + b.width() * 0.15, b.top() + b.height() * 0.45, b.width() * 0.7, b.height() * 0.35));
}

void scanner(QPainter& p, const QRectF& b, QColor ink)
{
    p.setPen(line(ink, 1.1));
    p.setBrush(colour(theme::onChromeMuted));
    p.drawRect(QRectF(b.left() + b.width() * 0.15, b.top() + b.height() * 0.45, b.width() * 0.7, b.height() * 0.3));
    // A line in the accent colour, drawn above the scanner's body.
    p.setPen(line(colour(theme::accent), 1.4));
    p.drawLine(QPointF(b.left() + b.width() * 0.2, b.top() + b.height() * 0.35),
               QPointF(b.right() - b.width() * 0.2, b.top() + b.height() * 0.35));
}

} // namespace

void kvo::artwork::describePictures(PictureSet& set)
{
    const QColor ink = colour(theme::ink);
    const QColor matte = colour(theme::surface);
    // The lambdas copy ink. The order follows BoardTool from select to filled ellipse, and the
    // highlighter is a wider pen with a fixed tip colour.
    const std::vector<Icon> tools = {
        [=](QPainter& p, const QRectF& b) { arrow(p, b, ink); },
        [=](QPainter& p, const QRectF& b) { cross(p, b, ink); },
        [=](QPainter& p, const QRectF& b) { pen(p, b, ink, ink, 1.6); },
        [=](QPainter& p, const QRectF& b) { pen(p, b, QColor(234, 179, 8), QColor(234, 179, 8), 3.5); },
        [=](QPainter& p, const QRectF& b) { straight(p, b, ink); },
        [=](QPainter& p, const QRectF& b) { drawLetterIcon(p, b, ink, QStringLiteral("A")); },
        [=](QPainter& p, const QRectF& b) { drawRectangleIcon(p, b, ink, false); },
        [=](QPainter& p, const QRectF& b) { drawRectangleIcon(p, b, ink, true); },
        [=](QPainter& p, const QRectF& b) { ellipse(p, b, ink, false); },
        [=](QPainter& p, const QRectF& b) { ellipse(p, b, ink, true); },
    };
    // Each icon is drawn into a 17 x 16 cell on the surface colour, the size drawing_pictures.h
    // gives the strips.
    set.bitmap(kToolBarIcons, iconStrip(QSize(17, 16), matte, tools));
    // In the order Open, Save, Print, Scan, as drawing_pictures.h lists the file bar icons.
    const std::vector<Icon> files = {
        [=](QPainter& p, const QRectF& b) { folder(p, b, ink); },
        [=](QPainter& p, const QRectF& b) { disk(p, b, ink); },
        [=](QPainter& p, const QRectF& b) { printer(p, b, ink); },
        [=](QPainter& p, const QRectF& b) { scanner(p, b, ink); },
    };
    set.bitmap(kFileBarIcons, iconStrip(QSize(17, 16), matte, files));
}
