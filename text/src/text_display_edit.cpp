#include "text_display_edit.h"

#include "kvo/display_text.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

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

bool CTextDisplayEdit::prepareText(const Utf16& text, const TextFormat& format)
{
    // The font the document gives the text: the style over the display's own font.
    const QFont font = toCharFormat(format).font().resolve(document()->defaultFont());
    if (preparedScripts_.size() >= kPreparedFonts && !preparedScripts_.count(font.key()))
        preparedScripts_.clear();
    auto& prepared = preparedScripts_[font.key()];
    const QString shown = kvo::displayableText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    for (qsizetype at = 0, length = 1; at < shown.size(); at += length) {
        // Pairs are whole here: a lone surrogate shows as U+FFFD.
        const bool pair = shown[at].isHighSurrogate() && at + 1 < shown.size() && shown[at + 1].isLowSurrogate();
        length = pair ? 2 : 1;
        const QChar::Script script =
            QChar::script(pair ? QChar::surrogateToUcs4(shown[at], shown[at + 1]) : char32_t(shown[at].unicode()));
        if (prepared.test(script))
            continue;
        prepared.set(script);
        QTextLayout layout(shown.mid(at, length), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        return false;
    }
    return true;
}

void CTextDisplayEdit::beginBatch()
{
    if (batchDepth_++ > 0)
        return;
    batch_ = QTextCursor(document());
    const int start = document()->lastBlock().blockNumber();
    if (lineStarts_.empty() || lineStarts_.back() < start)
        lineStarts_.push_back(start);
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

void CTextDisplayEdit::clearHistory()
{
    releaseFilePictures(0, document()->characterCount());
    clear();
    lineStarts_.clear();
}

void CTextDisplayEdit::trimHistory()
{
    QTextDocument* doc = document();
    const int units = doc->characterCount();
    while (!lineStarts_.empty() && lineStarts_.back() >= doc->blockCount())
        lineStarts_.pop_back();
    const std::size_t lines = lineStarts_.size();
    if (lines == 0 || (lines <= static_cast<std::size_t>(kHistoryLines) && units <= kHistoryUnits))
        return;
    // At least the oldest eighth of whichever bound was passed goes, up to where a line begins.
    std::size_t firstKept = 0;
    if (lines > static_cast<std::size_t>(kHistoryLines))
        firstKept = lines - kHistoryLines * (kHistoryCutShare - 1) / kHistoryCutShare;
    if (units > kHistoryUnits) {
        const QTextBlock byUnits = doc->findBlock(units - kHistoryUnits * (kHistoryCutShare - 1) / kHistoryCutShare - 1);
        if (byUnits.isValid()) {
            const auto start = std::lower_bound(lineStarts_.begin(), lineStarts_.end(), byUnits.blockNumber() + 1);
            firstKept = std::max(firstKept, static_cast<std::size_t>(start - lineStarts_.begin()));
        }
    }
    // Never past the start of the newest line, which stays whole however long it is.
    firstKept = std::min(firstKept, lines - 1);
    if (firstKept == 0 || lineStarts_[firstKept] <= 0)
        return;
    const int removed = lineStarts_[firstKept];
    QTextCursor cut(doc);
    cut.setPosition(doc->findBlockByNumber(removed).position(), QTextCursor::KeepAnchor);
    releaseFilePictures(cut.selectionStart(), cut.selectionEnd());
    cut.removeSelectedText();
    lineStarts_.erase(lineStarts_.begin(), lineStarts_.begin() + static_cast<std::ptrdiff_t>(firstKept));
    for (int& s : lineStarts_)
        s -= removed;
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
