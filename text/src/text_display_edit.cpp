#include "text_display_edit.h"

#include <QPainter>

namespace kvo::text {

CTextDisplayEdit::CTextDisplayEdit(QWidget* parent) : CRichTextCtrl(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
}

void CTextDisplayEdit::setEmoticons(std::vector<QImage> images)
{
    emoticons_ = std::move(images);
    folders_.emoticonCount = static_cast<int>(emoticons_.size());
}

void CTextDisplayEdit::AppendTaggedText(const Utf16& text, const TextFormat& format)
{
    current_ = format;
    appendTaggedText(text, format, folders_, *this);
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
    return InsertBitmap(picture);
}

bool CTextDisplayEdit::insertFileObject(const std::string& path) { return InsertFileObject(path); }

void CTextDisplayEdit::soundQueued(const std::string& path)
{
    if (soundShown)
        soundShown(path);
}

} // namespace kvo::text
