#pragma once
// Drawing of board objects in board units, for the canvas and for the printer: the painter's
// transform maps board units to the device. Owner: the user-interface thread.
#include "kvo/drawing/board_object.h"

#include <QDateTime>
#include <QImage>
#include <QPainter>

#include <map>
#include <string>

namespace kvo::drawing {

class PictureFolder;

// Pictures of picture objects, read once and again only when their file changes (a turn
// rewrites it).
class PictureCache {
public:
    explicit PictureCache(PictureFolder* folder) : folder_(folder) {}
    // A null image when the picture cannot be read.
    const QImage& picture(const std::string& name);
    void clear() { entries_.clear(); }

private:
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    PictureFolder* folder_;
    std::map<std::string, Entry> entries_;
    QImage none_;
};

inline QColor colourOf(uint32_t colorRef)
{
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

enum class HighlightMode {
    Mask,     // the highlighter ANDs its colour into what lies beneath (raster devices)
    Multiply, // the nearest a printer or PDF can do
};

// Draws one object; a picture object's box takes the picture's size (as the screen shows it).
void drawBoardObject(QPainter& painter, BoardObject& object, PictureCache& pictures,
                     HighlightMode highlight = HighlightMode::Mask);
// One segment of a pen or highlighter stroke, as the growing stroke is drawn.
void drawStrokeSegment(QPainter& painter, const BoardObject& object, QPoint from, QPoint to,
                       HighlightMode highlight = HighlightMode::Mask);
// A solid pen of the object's width (the low byte of its width field) and colour.
QPen objectPen(const BoardObject& object);
// The rectangle spanned by the corners of a line or shape, normalised, inclusive.
QRect cornerRect(const BoardObject& object);

} // namespace kvo::drawing
