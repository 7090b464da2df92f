#include "text_display_edit.h"

#include <QPainter>

namespace kvo::text {

CTextDisplayEdit::CTextDisplayEdit(QWidget* parent) : CRichTextCtrl(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // Nothing here is undone: a long chat would otherwise keep every insertion twice.
    document()->setUndoRedoEnabled(false);
}

void CTextDisplayEdit::setEmoticons(std::vector<QImage> images)
{
    emoticons_ = std::move(images);
    ++emoticonSet_; // pictures shown from now on are the new ones
    folders_.emoticonCount = static_cast<int>(emoticons_.size());
}

void CTextDisplayEdit::AppendTaggedText(const Utf16& text, const TextFormat& format)
{
    current_ = format;
    // One change of the document per line, the caret and the view moved to its end once: the
    // line is laid out once, not once for every piece between its tags.
    QTextCursor batch(document());
    batch.beginEditBlock();
    setCaretFollows(false);
    appendTaggedText(text, format, folders_, *this);
    batch.endEditBlock();
    setCaretFollows(true);
}

void CTextDisplayEdit::appendText(const Utf16& text, const TextFormat& format) { AppendUnicodeText(text, format); }

bool CTextDisplayEdit::insertEmoticon(int index)
{
    if (index < 0 || index >= static_cast<int>(emoticons_.size()) || emoticons_[index].isNull())
        return false;
    // Drawn on white as the display's background is.
    QImage picture(emoticons_[index].size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawImage(0, 0, emoticons_[index]);
    painter.end();
    return InsertSharedBitmap(QStringLiteral("kvo-emoticon:%1-%2").arg(emoticonSet_).arg(index), picture);
}

bool CTextDisplayEdit::insertFileObject(const std::string& path) { return InsertFileObject(path); }

void CTextDisplayEdit::soundQueued(const std::string& path)
{
    if (soundShown)
        soundShown(path);
}

} // namespace kvo::text
