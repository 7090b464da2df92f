/*
 * Implements the chat input box. The style is loaded from and saved to the user settings file.
 * Ctrl+digit asks for a sentence, and Enter hands the text to sendLine. Pastes from the menu, the
 * clipboard or a drop all go through pasteText. Every path is held to kMaxInputUnits, and
 * enforceLimit, run on each textChanged, cuts whatever still gets past.
 */
#include "text_input_edit.h"

#include "kvo/ini.h"
#include "kvo/text_codec.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QKeyEvent>
#include <QMimeData>

namespace kvo::text {

CTextInputEdit::CTextInputEdit(QWidget* parent) : CRichTextCtrl(parent)
{
    // The last guard: whatever path text came in by, the box holds no more than a line carries.
    connect(this, &QTextEdit::textChanged, this, [this] { enforceLimit(); });
    fontDialog = [this](const FontChoice& start) { return runFontDialog(start, this); };
}

void CTextInputEdit::loadFormat(const std::string& userIniPath, int pixelsPerInch)
{
    pixelsPerInch_ = pixelsPerInch;
    uint8_t bytes[kTextFormatSize];
    if (getProfileStruct("Text Font", "Value", bytes, sizeof(bytes), userIniPath)) {
        // The settings file is edited by hand at times: its style is checked as a peer's is.
        format_ = sanitizeTextFormat(decodeTextFormatRaw(bytes));
    } else {
        format_ = TextFormat{};
        format_.setFaceName(toAnsi(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString()));
        format_.logFont.lfWeight = 400;
        format_.pointSize = 9;
        // The negative pixel height of 9 points, rounded to nearest by the +36. At 96 pixels per
        // inch, 864 + 36 = 900, and 900 / 72 gives 12, so the height is -12.
        format_.logFont.lfHeight = -((9 * pixelsPerInch + 36) / 72);
        format_.color = 0;
    }
    ApplyTextFormat(format_);
}

bool CTextInputEdit::saveFormat(const std::string& userIniPath) const
{
    const auto bytes = encodeTextFormat(format_);
    return writeProfileStruct("Text Font", "Value", bytes.data(), bytes.size(), userIniPath);
}

void CTextInputEdit::setFormat(const TextFormat& format)
{
    format_ = format;
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    // Merging restyles the text already in the box, and the current format styles what is typed
    // next.
    all.mergeCharFormat(toCharFormat(format));
    setCurrentCharFormat(toCharFormat(format));
}

int CTextInputEdit::roomFor(const QTextCursor& cursor) const
{
    // The room left if the selection is replaced. With 250 units in the box and 10 selected, this
    // gives 255 - 240 = 15.
    return kMaxInputUnits - (static_cast<int>(toPlainText().size()) - (cursor.selectionEnd() - cursor.selectionStart()));
}

void CTextInputEdit::enforceLimit()
{
    const int over = static_cast<int>(toPlainText().size()) - kMaxInputUnits;
    if (over <= 0)
        return;
    // Removes what was just added at the caret, else the end.
    QTextCursor cursor = textCursor();
    // Assumes the excess sits just before the caret. Example: with 260 units and the caret at 130,
    // over is 5 and units 125 to 129 go. A caret nearer the start than over cuts the tail past
    // kMaxInputUnits instead.
    const int from = cursor.position() >= over ? cursor.position() - over : kMaxInputUnits;
    cursor.setPosition(from);
    cursor.setPosition(from + over, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void CTextInputEdit::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) {
        if (insertSentence)
            insertSentence(event->key() - Qt::Key_0);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Ctrl+Enter is swallowed: it neither sends nor breaks the line.
        if (ctrl)
            return;
        const QString text = toPlainText();
        if (!text.isEmpty() && text.size() <= kMaxInputUnits && sendLine)
            sendLine(text.toStdU16String());
        clear();
        setCurrentCharFormat(toCharFormat(format_));
        return;
    }
    const QString typed = event->text();
    // Only printable text is refused at the limit. Deletion, navigation and Ctrl shortcuts still
    // reach the base class.
    if (!typed.isEmpty() && typed.at(0).isPrint() && !ctrl && roomFor(textCursor()) < typed.size()) {
        event->accept();
        return;
    }
    CRichTextCtrl::keyPressEvent(event);
}

bool CTextInputEdit::pasteText(const QString& text)
{
    const std::string ansi = toAnsi(text.toStdString());
    if (ansi.size() + 1 > kMaxPasteBytes || text.isEmpty())
        return false;
    // The room here ignores any selection, so a paste must fit beside everything already in the
    // box.
    const int room = kMaxInputUnits - static_cast<int>(toPlainText().size());
    if (text.size() > room)
        return false; // a paste that would be cut is refused whole
    AppendUnicodeText(text.toStdU16String(), std::nullopt);
    return true;
}

bool CTextInputEdit::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

void CTextInputEdit::insertFromMimeData(const QMimeData* source)
{
    if (source->hasText())
        pasteText(source->text());
}

} // namespace kvo::text

namespace kvo::text {

bool CTextInputEdit::pasteFromClipboard()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && pasteText(clipboard->text());
}

QMenu* CTextInputEdit::createPasteMenu()
{
    auto* menu = new QMenu(this);
    // Deleted when closed, since each right click makes a new menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* paste = menu->addAction(QStringLiteral("Paste(&V)"));
    paste->setObjectName(QStringLiteral("paste"));
    connect(paste, &QAction::triggered, this, [this] { pasteFromClipboard(); });
    return menu;
}

void CTextInputEdit::contextMenuEvent(QContextMenuEvent* event)
{
    createPasteMenu()->popup(event->globalPos());
    event->accept();
}

void CTextInputEdit::ChooseFont()
{
    if (!fontDialog)
        return;
    const auto choice = fontDialog(fontChoiceOf(format_));
    // A cancelled dialog leaves the style as it was. A choice is converted at the pixels per inch
    // stored by loadFormat.
    if (!choice)
        return;
    setFormat(textFormatOf(*choice, pixelsPerInch_));
}

} // namespace kvo::text
