#include "kvo/artwork/artwork.h"

#include <QFontMetricsF>
#include <QPainterPath>

namespace kvo::artwork {
namespace {

// Which state each frame of a strip shows, by frame count (the skin button's frame table
// read the other way round).
int stateOfFrame(int frames, int frame)
{
    enum { Normal, Hover, Pressed, Disabled };
    static constexpr int states[4][4] = {
        {Normal, Normal, Normal, Normal},
        {Normal, Pressed, Normal, Normal},
        {Normal, Pressed, Disabled, Normal},
        {Normal, Hover, Pressed, Disabled},
    };
    return states[qBound(1, frames, 4) - 1][qBound(0, frame, 3)];
}

} // namespace

ButtonLook dangerButtonLook()
{
    ButtonLook look;
    look.background[1] = theme::danger;
    look.background[2] = theme::dangerDeep;
    return look;
}

QImage buttonStrip(QSize frameSize, int frames, Glyph glyph, const ButtonLook& look)
{
    const int count = qBound(1, frames, 4);
    const int w = frameSize.width();
    const int h = frameSize.height();
    Canvas canvas(QSize(w * count, h), QColor::fromRgb(look.matte));
    QPainter& p = canvas.painter();
    // The glyph box is whole pixels wide and high, centred, so strokes land on the same
    // pixels in every frame.
    const int glyphSide = qMin(h, w) - 8;
    for (int frame = 0; frame < count; ++frame) {
        const int state = stateOfFrame(count, frame);
        const QRectF face(frame * w + look.inset, 0, w - 2 * look.inset, h);
        QPainterPath shape;
        shape.addRoundedRect(face, look.radius, look.radius);
        p.fillPath(shape, QColor::fromRgb(look.background[state]));
        const QRectF box(frame * w + (w - glyphSide) / 2, (h - glyphSide) / 2, glyphSide, glyphSide);
        drawGlyph(p, glyph, box, QColor::fromRgb(look.glyph[state]));
    }
    return canvas.flatten();
}

QImage iconStrip(QSize iconSize, QColor matte, const std::vector<std::function<void(QPainter&, const QRectF&)>>& icons)
{
    Canvas canvas(QSize(iconSize.width() * static_cast<int>(icons.size()), iconSize.height()), matte);
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const QRectF box(static_cast<qreal>(i) * iconSize.width(), 0, iconSize.width(), iconSize.height());
        canvas.painter().save();
        canvas.painter().setClipRect(box);
        icons[i](canvas.painter(), box);
        canvas.painter().restore();
    }
    return canvas.flatten();
}

QImage captionPicture(QSize size, const QString& text, QColor textColour, QColor matte, int pixelSize,
                      const Glyph* glyph, QColor glyphColour)
{
    Canvas canvas(size, matte);
    QPainter& p = canvas.painter();
    qreal x = 0;
    if (glyph) {
        const int side = qMin(size.height(), 16);
        drawGlyph(p, *glyph, QRectF(0, (size.height() - side) / 2, side, side), glyphColour);
        x = side + 6;
    }
    // The text shrinks until it fits the width the picture is given.
    QFont font = uiFont(pixelSize, true);
    while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(text) > size.width() - x)
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.setPen(textColour);
    p.drawText(QRectF(x, 0, size.width() - x, size.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    return canvas.flatten();
}

QImage panelFrame(QSize size, int headerHeight, int side, int bottom)
{
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(theme::chrome);
    QPainter p(&frame);
    const int w = size.width();
    const int h = size.height();
    // Outer edge, then the accent line along the top.
    p.setPen(QColor::fromRgb(theme::chromeShadow));
    p.drawLine(0, 0, 0, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.fillRect(0, 0, w, 2, QColor::fromRgb(theme::accent));
    // A hairline around the content, one pixel outside it.
    p.setPen(QColor::fromRgb(theme::chromeLine));
    p.drawRect(side - 1, headerHeight - 1, w - 2 * side + 1, h - headerHeight - bottom + 1);
    p.end();
    return frame;
}

} // namespace kvo::artwork
