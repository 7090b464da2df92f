/*
 * Gives a QTextEdit a character-format interface in the style of a rich-text control.
 * GetCharFormat turns the Qt formats under the cursor or selection into a CharFormat whose mask
 * keeps only the members that hold throughout. The SetChar* calls each build a partial
 * QTextCharFormat and merge it into the selection, or into the format for the next typed text when
 * nothing is selected. Sizes travel as twips (twentieths of a point) and colours as colour
 * references converted by toColorRef and fromColorRef. SetCharEffect reads the current effects
 * through GetCharFormat before changing them.
 */
#include "kvo/skin/char_format_edit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

using namespace kvo::skin;

namespace {

// Face names longer than kMaxFaceNameLength are cut to that many UTF-16 units, or one fewer when
// the cut would fall right after a high surrogate; shorter names come back unchanged.
QString cutFaceName(const QString& name)
{
    if (name.size() <= kMaxFaceNameLength)
        return name;
    int length = kMaxFaceNameLength;
    // Never leave half of a surrogate pair behind.
    if (name.at(length - 1).isHighSurrogate())
        --length;
    return name.left(length);
}

} // namespace

CCharFormatEdit::CCharFormatEdit(QWidget* parent)
    : QTextEdit(parent)
{
}

CCharFormatEdit::~CCharFormatEdit() = default;

namespace {

// Describes one format with every member in the mask. The font is resolved against the document's
// default, so unset properties take its values. No foreground brush counts as automatic colour and
// is reported as the palette's text colour. Height is points times 20, rounded, so 10.5 pt gives
// 210 twips.
CharFormat describe(const QTextCharFormat& format, const QFont& defaultFont, QRgb autoColour)
{
    const QFont font = format.font().resolve(defaultFont);
    CharFormat result;
    result.mask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
    if (font.bold())
        result.effects |= CFE_BOLD;
    if (font.italic())
        result.effects |= CFE_ITALIC;
    if (font.underline())
        result.effects |= CFE_UNDERLINE;
    if (font.strikeOut())
        result.effects |= CFE_STRIKEOUT;
    const QBrush foreground = format.foreground();
    if (foreground.style() == Qt::NoBrush) {
        result.effects |= CFE_AUTOCOLOR;
        result.textColor = toColorRef(autoColour);
    } else {
        result.textColor = toColorRef(foreground.color().rgb());
    }
    result.height = static_cast<int32_t>(std::lround(font.pointSizeF() * 20));
    result.faceName = cutFaceName(font.family());
    return result;
}

} // namespace

CharFormat CCharFormatEdit::GetCharFormat() const
{
    const QTextCursor cursor = textCursor();
    const QFont defaultFont = document()->defaultFont();
    const QRgb autoColour = palette().color(QPalette::Text).rgb();
    if (!cursor.hasSelection())
        return describe(cursor.charFormat(), defaultFont, autoColour);

    // Like the rich-text control: a member that differs somewhere in the selection drops out
    // of the mask, and the first character's value stands.
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    bool first = true;
    CharFormat result;
    // Walks the blocks from the one holding the selection start; inside each block only the
    // fragments that overlap [start, end) are compared.
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() <= start || fragment.position() >= end)
                continue;
            const CharFormat piece = describe(fragment.charFormat(), defaultFont, autoColour);
            if (first) {
                result = piece;
                first = false;
                continue;
            }
            if (piece.height != result.height)
                result.mask &= ~CFM_SIZE;
            if (piece.faceName != result.faceName)
                result.mask &= ~CFM_FACE;
            if (piece.textColor != result.textColor || (piece.effects ^ result.effects) & CFE_AUTOCOLOR)
                result.mask &= ~CFM_COLOR;
            for (const uint32_t effect : {CFE_BOLD, CFE_ITALIC, CFE_UNDERLINE}) {
                if ((piece.effects ^ result.effects) & effect)
                    result.mask &= ~effect; // the effect bits and their mask bits coincide
            }
        }
    }
    // When no fragment overlapped, the cursor's own format is described instead.
    return first ? describe(cursor.charFormat(), defaultFont, autoColour) : result;
}

void CCharFormatEdit::SetCharColor(uint32_t colorRef)
{
    QTextCharFormat change;
    change.setForeground(QColor(fromColorRef(colorRef)));
    mergeCurrentCharFormat(change);
}

void CCharFormatEdit::SetCharFace(const QString& faceName)
{
    QTextCharFormat change;
    change.setFontFamilies(QStringList{cutFaceName(faceName)});
    mergeCurrentCharFormat(change);
}

// Twips to points: 240 becomes 12 pt. Zero or negative sizes are ignored.
void CCharFormatEdit::SetCharSize(int twips)
{
    if (twips <= 0)
        return;
    QTextCharFormat change;
    change.setFontPointSize(twips / 20.0);
    mergeCurrentCharFormat(change);
}

void CCharFormatEdit::SetCharEffect(uint32_t mask, uint32_t effects, bool on)
{
    // The effects start from what GetCharFormat reports, which is the first character's value
    // where a selection differs. Only the members named in mask are then written.
    uint32_t current = GetCharFormat().effects;
    current = on ? (current | effects) : (current & ~effects);
    QTextCharFormat change;
    if (mask & CFM_BOLD)
        change.setFontWeight((current & CFE_BOLD) ? QFont::Bold : QFont::Normal);
    if (mask & CFM_ITALIC)
        change.setFontItalic(current & CFE_ITALIC);
    if (mask & CFM_UNDERLINE)
        change.setFontUnderline(current & CFE_UNDERLINE);
    if (mask & CFM_STRIKEOUT)
        change.setFontStrikeOut(current & CFE_STRIKEOUT);
    // Nothing is merged when mask names none of the four effects.
    if (!change.isEmpty())
        mergeCurrentCharFormat(change);
}
