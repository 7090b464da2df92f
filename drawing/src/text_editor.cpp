/*
 * Converts a fixed little-endian font record to and from bytes and QFont, and hosts the board's
 * plain-text editor and its font dialog. The editor takes a whole TextFormat at once, caps its
 * text at kMaxCharacters on typing and on paste, and reports the size its document wants through
 * requestResize after each key release or resize. CFontDialogText returns the chosen font as a
 * record whose pixel height comes from the point size and the vertical dpi.
 */
#include "kvo/drawing/text_editor.h"

#include <QFontDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstring>

namespace kvo::drawing {

namespace {
int32_t i32(const uint8_t* p, int at)
{
    // Little-endian: bytes 01 00 00 80 read as 0x80000001, a negative value.
    return int32_t(uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24);
}
void putI32(uint8_t* p, int at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}
} // namespace

FontRecord FontRecord::read(const uint8_t* b)
{
    FontRecord f;
    f.height = i32(b, 0);
    f.width = i32(b, 4);
    f.escapement = i32(b, 8);
    f.orientation = i32(b, 12);
    f.weight = i32(b, 16);
    f.italic = b[20];
    f.underline = b[21];
    f.strikeOut = b[22];
    f.charSet = b[23];
    f.outPrecision = b[24];
    f.clipPrecision = b[25];
    f.quality = b[26];
    f.pitchAndFamily = b[27];
    const char* face = reinterpret_cast<const char*>(b + 28);
    // The face name ends at its first zero byte or after kFaceSize - 1 bytes, whichever comes
    // first.
    f.faceName.assign(face, strnlen(face, kFaceSize - 1));
    return f;
}

void FontRecord::write(uint8_t* b) const
{
    // Zeroing first leaves unset fields, and the bytes after a short face name, at 0; at most
    // kFaceSize - 1 name bytes are copied, the limit read uses.
    std::memset(b, 0, kSize);
    putI32(b, 0, height);
    putI32(b, 4, width);
    putI32(b, 8, escapement);
    putI32(b, 12, orientation);
    putI32(b, 16, weight);
    b[20] = italic;
    b[21] = underline;
    b[22] = strikeOut;
    b[23] = charSet;
    b[24] = outPrecision;
    b[25] = clipPrecision;
    b[26] = quality;
    b[27] = pitchAndFamily;
    std::memcpy(b + 28, faceName.data(), std::min<std::size_t>(faceName.size(), kFaceSize - 1));
}

QFont FontRecord::toQFont(int pointSize) const
{
    QFont font(QString::fromLocal8Bit(faceName.c_str()));
    // Heights from a peer are bounded so that a wild value cannot ask for a huge glyph cache.
    int pixels = height < 0 ? -height : height;
    if (pixels == 0)
        pixels = (pointSize > 0 ? pointSize : 12) * 96 / 72;
    font.setPixelSize(std::clamp(pixels, 1, 400));
    font.setBold(bold());
    font.setItalic(italic != 0);
    font.setUnderline(underline != 0);
    font.setStrikeOut(strikeOut != 0);
    return font;
}

FontRecord FontRecord::fromQFont(const QFont& font, int pixelHeight)
{
    FontRecord f;
    f.height = -pixelHeight;
    f.weight = font.bold() ? kBoldWeight : 400;
    f.italic = font.italic() ? 1 : 0;
    f.underline = font.underline() ? 1 : 0;
    f.strikeOut = font.strikeOut() ? 1 : 0;
    f.faceName = font.family().toLocal8Bit().left(kFaceSize - 1).toStdString();
    return f;
}

TextFormat defaultTextFormat(int logicalDpiY)
{
    TextFormat format;
    format.font.faceName = "Arial";
    // Negative, as fromQFont stores heights, and rounded to nearest: at 96 dpi (1152 + 36) / 72 =
    // 16, so the height is -16.
    format.font.height = -((12 * logicalDpiY + 36) / 72);
    format.colour = 0;
    format.pointSize = 12;
    return format;
}

CEditTextClbrBoard::CEditTextClbrBoard(QWidget* parent) : CCharFormatEdit(parent)
{
    setObjectName(QStringLiteral("boardTextEditor"));
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CEditTextClbrBoard::Create(QWidget* parent)
{
    setParent(parent);
    setGeometry(QRect());
    hide();
}

void CEditTextClbrBoard::ApplyTextFormat(const TextFormat& format)
{
    // Formatting applies to the selection, so all text is selected first; the cursor is then moved
    // to the end, which drops the selection.
    selectAll();
    SetCharColor(format.colour);
    SetCharFace(QString::fromLocal8Bit(format.font.faceName.c_str()));
    // The point size times 20, so 12 points gives 240.
    SetCharSize(format.pointSize * 20);
    using namespace kvo::skin;
    SetCharEffect(CFM_BOLD, CFE_BOLD, format.font.bold());
    SetCharEffect(CFM_ITALIC, CFE_ITALIC, format.font.italic != 0);
    SetCharEffect(CFM_UNDERLINE, CFE_UNDERLINE, format.font.underline != 0);
    SetCharEffect(CFM_STRIKEOUT, CFE_STRIKEOUT, format.font.strikeOut != 0);
    QTextCursor end = textCursor();
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
}

QSize CEditTextClbrBoard::wantedSize() const
{
    const QSizeF doc = document()->size();
    return QSize(int(doc.width()) + 2 * frameWidth(), int(doc.height()) + 2 * frameWidth());
}

void CEditTextClbrBoard::askForSize()
{
    if (requestResize)
        requestResize(wantedSize());
}

void CEditTextClbrBoard::keyPressEvent(QKeyEvent* event)
{
    // Typed characters beyond the limit are refused; keys that move or delete still work.
    const bool typing = !event->text().isEmpty() && event->text().at(0).isPrint();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // characterCount includes the document's closing paragraph separator, hence the - 1. When
    // there is a selection the key replaces it, so it is let through even at the limit.
    if ((typing || enter) && !textCursor().hasSelection() &&
        document()->characterCount() - 1 >= kMaxCharacters)
        return;
    CCharFormatEdit::keyPressEvent(event);
}

void CEditTextClbrBoard::keyReleaseEvent(QKeyEvent* event)
{
    CCharFormatEdit::keyReleaseEvent(event);
    // Only after the base has handled the key does the document have its new size.
    askForSize();
}

void CEditTextClbrBoard::resizeEvent(QResizeEvent* event)
{
    CCharFormatEdit::resizeEvent(event);
    askForSize();
}

void CEditTextClbrBoard::insertFromMimeData(const QMimeData* source)
{
    // The selection will be replaced, so it counts as room: with 3 characters left and 2 selected,
    // 5 may be pasted. Only the source's plain text is inserted.
    const int room = kMaxCharacters - (document()->characterCount() - 1) + textCursor().selectedText().size();
    if (room <= 0 || !source->hasText())
        return;
    textCursor().insertText(source->text().left(room));
}

// When set, run returns its answer and no dialog is shown.
std::function<std::optional<CFontDialogText::Choice>(const FontRecord&, int, QWidget*)> CFontDialogText::chooser;

std::optional<CFontDialogText::Choice> CFontDialogText::run(const FontRecord& initial, int pointSize, QWidget* parent)
{
    if (chooser)
        return chooser(initial, pointSize, parent);
    QFont start = initial.toQFont(pointSize);
    start.setPointSize(pointSize > 0 ? pointSize : 12);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, start, parent, QString(), QFontDialog::DontUseNativeDialog);
    if (!ok)
        return std::nullopt;
    Choice choice;
    // Qt reports -1 for a font sized in pixels, and such a choice is taken as 12 points.
    choice.pointSizeTenths = chosen.pointSize() > 0 ? chosen.pointSize() * 10 : 120;
    const int dpi = parent ? parent->logicalDpiY() : 96;
    // Whole points only: 14 points at 96 dpi gives (1344 + 36) / 72 = 19 pixels. Without a parent,
    // 96 dpi is assumed.
    choice.font = FontRecord::fromQFont(chosen, (choice.pointSizeTenths / 10 * dpi + 36) / 72);
    return choice;
}

} // namespace kvo::drawing
