/*
 * Paints board records onto a QPainter and keeps decoded pictures for them. drawBoardObject
 * switches on an object's kind and reads coordinates, colours and text straight from the record's
 * fields. Each kind sets its own pen, brush, font or composition mode before it draws. Picture
 * objects get their image from PictureCache, which reloads a file only when its size or
 * modification time changes. Drawing a picture writes the image's size back into the record's box.
 * Highlighter strokes blend with what is already painted, either by ANDing bits or by multiplying,
 * depending on HighlightMode.
 */
#include "kvo/drawing/board_painter.h"

#include "kvo/display_text.h"
#include "kvo/skin/picture_file.h"
#include "kvo/drawing/text_editor.h"
#include "kvo/text_codec.h"
#include "kvo/drawing/picture_folder.h"

#include <QFileInfo>

#include <vector>

namespace kvo::drawing {

// Returns none_ when there is no folder, when the name maps to no path, or when the file is gone.
// A missing file also drops its cached entry, so a later file of that name is loaded afresh.
const QImage& PictureCache::picture(const std::string& name)
{
    const std::string path = folder_ ? folder_->pathOf(name) : std::string();
    if (path.empty())
        return none_;
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) {
        entries_.erase(name);
        return none_;
    }
    // The entry is created on first use. A change in either size or modification time forces a
    // reload, so an edited file appears on the next paint.
    Entry& e = entries_[name];
    if (e.size != info.size() || e.modified != info.lastModified()) {
        e.size = info.size();
        e.modified = info.lastModified();
        // Cleared first so that a failed load leaves a null image, which drawBoardObject skips,
        // rather than the previous picture.
        e.image = QImage();
        LoadPictureFile(info.filePath(), &e.image);
    }
    return e.image;
}

QPen objectPen(const BoardObject& object)
{
    // Only the low byte of the width field counts, and zero becomes one: a field of 0x0105 draws 5
    // pixels wide, and 0x0100 draws 1.
    const int width = int(object.u32(off::width) & 0xFF);
    QPen pen(colourOf(object.u32(off::colour)), width < 1 ? 1 : width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

QRect cornerRect(const BoardObject& object)
{
    const int x1 = object.i16(off::x1), y1 = object.i16(off::y1), x2 = object.i16(off::x2), y2 = object.i16(off::y2);
    // Orders the corners so the rectangle is valid whichever way round they are stored: (10,20)
    // and (4,8) give top-left (4,8) and bottom-right (10,20).
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

namespace {
void setHighlight(QPainter& p, const BoardObject& object, HighlightMode mode)
{
    // Other kinds keep the painter's current composition mode.
    if (object.kind() != KIND_HIGHLIGHTER)
        return;
    // The mask mode ANDs source and destination bits and the other mode multiplies, so either way
    // a stroke darkens what lies beneath instead of covering it.
    p.setCompositionMode(mode == HighlightMode::Mask ? QPainter::RasterOp_SourceAndDestination
                                                     : QPainter::CompositionMode_Multiply);
}
} // namespace

void drawStrokeSegment(QPainter& painter, const BoardObject& object, QPoint from, QPoint to, HighlightMode highlight)
{
    // Saved and restored so the caller's pen and composition mode come back unchanged after the
    // single segment.
    painter.save();
    setHighlight(painter, object, highlight);
    painter.setPen(objectPen(object));
    painter.drawLine(from, to);
    painter.restore();
}

void drawBoardObject(QPainter& p, BoardObject& object, PictureCache& pictures, HighlightMode highlight)
{
    // Each kind sets what it draws with, so no painter state is saved per object (a page holds
    // up to 512 of them); only the highlighter's mode is put back.
    p.setBrush(Qt::NoBrush);
    const QColor colour = colourOf(object.u32(off::colour));
    switch (object.kind()) {
    case KIND_PEN:
    case KIND_HIGHLIGHTER: {
        setHighlight(p, object, highlight);
        p.setPen(objectPen(object));
        const int n = object.pointCount();
        // A single point gives drawPolyline no segment to draw.
        if (n == 1) {
            p.drawPoint(object.pointX(0), object.pointY(0));
        } else {
            // Kept between calls: strokes are drawn one after another on the one GUI thread.
            static thread_local std::vector<QPoint> line;
            // The buffer's capacity is kept between strokes and only grows when a longer stroke
            // comes along.
            line.resize(std::size_t(n));
            for (int i = 0; i < n; ++i)
                line[std::size_t(i)] = QPoint(object.pointX(i), object.pointY(i));
            p.drawPolyline(line.data(), n);
        }
        // Puts back the default mode that setHighlight may have changed, so the next object starts
        // from SourceOver.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case KIND_LINE:
        p.setPen(objectPen(object));
        p.drawLine(object.i16(off::x1), object.i16(off::y1), object.i16(off::x2), object.i16(off::y2));
        break;
    case KIND_TEXT: {
        const FontRecord font = FontRecord::read(object.data() + off::font);
        p.setFont(font.toQFont(object.i16(off::pointSize)));
        p.setPen(colourOf(object.u32(off::textColour)));
        const int x = object.i16(off::textX), y = object.i16(off::textY);
        const std::string text = object.textAt(off::text, kTextField);
        QString shown = kvo::displayableText(QString::fromStdString(kvo::fromAnsi(text)));
        // Collapses CR LF pairs so each break counts as a single new line in drawText.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Text is laid out from its top-left corner in a fixed 800 by 600 box.
        p.drawText(QRect(x, y, 800, 600), Qt::AlignLeft | Qt::AlignTop, shown);
        break;
    }
    case KIND_RECTANGLE:
        p.setPen(objectPen(object));
        p.drawRect(cornerRect(object));
        break;
    case KIND_FILLED_RECTANGLE:
        // fillRect uses no pen, so the filled shape has no outline of its own.
        p.fillRect(cornerRect(object), colour);
        break;
    case KIND_ELLIPSE:
        p.setPen(objectPen(object));
        p.drawEllipse(cornerRect(object));
        break;
    case KIND_FILLED_ELLIPSE:
        // A one-pixel outline in the fill colour, whatever the record's width.
        p.setPen(QPen(colour, 1));
        p.setBrush(colour);
        p.drawEllipse(cornerRect(object));
        break;
    case KIND_PICTURE: {
        const QImage& image = pictures.picture(object.pictureName());
        if (image.isNull())
            break;
        const int x = object.i16(off::pictureX), y = object.i16(off::pictureY);
        // The record's right and bottom are rewritten from the loaded image on each paint, so
        // later hit tests and moves use the picture's real size; left and top stay as stored.
        object.setI16At(off::right, object.i16(off::left) + image.width());
        object.setI16At(off::bottom, object.i16(off::top) + image.height());
        p.drawImage(QRect(x, y, image.width(), image.height()), image);
        break;
    }
    default:
        break;
    }
}

} // namespace kvo::drawing
