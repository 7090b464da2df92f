/*
 * Reads and writes a board text object's format and text at fixed offsets in its record. Text is
 * converted between Qt's "\n" lines and the record's ANSI bytes with "\r\n", and sizeTextBox sets
 * the right and bottom edges from the font's metrics.
 */
#include "kvo/drawing/text_object.h"

#include "kvo/display_text.h"
#include "kvo/text_codec.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstring>

namespace kvo::drawing {

TextFormat formatOf(const BoardObject& o)
{
    TextFormat f;
    f.font = FontRecord::read(o.data() + off::font);
    f.colour = o.u32(off::textColour);
    f.pointSize = o.i16(off::pointSize);
    return f;
}

void setFormat(BoardObject& o, const TextFormat& f)
{
    f.font.write(o.data() + off::font);
    o.setU32At(off::textColour, f.colour);
    o.setI16At(off::pointSize, f.pointSize);
}

std::string recordText(const QString& plain)
{
    QString text = plain;
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return kvo::toAnsi(text.toStdString());
}

void setRecordText(BoardObject& o, const std::string& bytes)
{
    // The whole field is zeroed first, so a shorter new text leaves none of the old bytes behind;
    // text longer than kTextField bytes is cut.
    std::memset(o.data() + off::text, 0, kTextField);
    std::memcpy(o.data() + off::text, bytes.data(), std::min<std::size_t>(bytes.size(), kTextField));
}

QString plainText(const BoardObject& o)
{
    QString text = kvo::displayableText(QString::fromStdString(kvo::fromAnsi(o.textAt(off::text, kTextField))));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void sizeTextBox(BoardObject& o, const QStringList& lines)
{
    const QFontMetrics metrics(FontRecord::read(o.data() + off::font).toQFont(o.i16(off::pointSize)));
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    o.setI16At(off::right, o.i16(off::left) + widest);
    // The width is the widest line's advance, and the height is the line count times one line
    // height.
    o.setI16At(off::bottom, o.i16(off::top) + int(lines.size()) * metrics.height());
}

} // namespace kvo::drawing
