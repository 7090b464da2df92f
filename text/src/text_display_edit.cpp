#include "text_display_edit.h"

#include "kvo/display_text.h"

#include <QPainter>
#include <QTextBlock>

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
    // The line is laid out once, not once for every piece between its tags.
    beginBatch();
    appendTaggedText(kvo::displayableText(text), format, folders_, *this);
    endBatch();
}

void CTextDisplayEdit::beginBatch()
{
    if (batchDepth_++ > 0)
        return;
    batch_ = QTextCursor(document());
    batch_.beginEditBlock();
    setCaretFollows(false);
}

void CTextDisplayEdit::endBatch()
{
    if (batchDepth_ == 0 || --batchDepth_ > 0)
        return;
    batch_.endEditBlock();
    batch_ = QTextCursor();
    // A change of its own at the top, after the line's: what is laid out below only moves up.
    trimHistory();
    setCaretFollows(true);
}

void CTextDisplayEdit::trimHistory()
{
    QTextDocument* doc = document();
    const int paragraphs = doc->blockCount();
    const int units = doc->characterCount();
    if (paragraphs <= kHistoryParagraphs && units <= kHistoryUnits)
        return;
    // The oldest eighth of whichever bound was passed, in whole paragraphs, never the last one,
    // which the next piece continues.
    QTextBlock last = doc->findBlockByNumber(paragraphs - kHistoryParagraphs * (kHistoryCutShare - 1) / kHistoryCutShare - 1);
    if (units > kHistoryUnits) {
        const QTextBlock byUnits = doc->findBlock(units - kHistoryUnits * (kHistoryCutShare - 1) / kHistoryCutShare - 1);
        if (byUnits.isValid() && (!last.isValid() || byUnits.blockNumber() > last.blockNumber()))
            last = byUnits;
    }
    if (!last.isValid() || last == doc->lastBlock())
        last = doc->lastBlock().previous();
    if (!last.isValid())
        return;
    QTextCursor cut(doc);
    cut.setPosition(last.next().position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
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
