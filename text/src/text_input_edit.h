#pragma once
// The box in which the user writes. Enter sends the box as one chat line and empties it;
// Ctrl+0..9 ask for a stored sentence; the user's style is kept in the user settings file.
// The box never holds more than one chat line can carry, so nothing typed or pasted is cut or
// silently dropped on Enter. An input method's composition never reaches keyPressEvent, so a
// half-composed syllable is never sent. Owner: the user-interface thread.
#include "chat_font_dialog.h"
#include "rich_text_ctrl.h"

#include <functional>
#include <optional>
#include <string>

class QMenu;

namespace kvo::text {

// A line is sent when it is 1 to 511 bytes of UTF-16: at most 255 code units.
inline constexpr int kMaxInputUnits = 255;
// Clipboard texts above this size are not pasted.
inline constexpr std::size_t kMaxPasteBytes = 4096;

class CTextInputEdit : public CRichTextCtrl {
public:
    explicit CTextInputEdit(QWidget* parent = nullptr);

    // Reads the style from "Text Font"/"Value" of the user settings file, else the defaults.
    void loadFormat(const std::string& userIniPath, int pixelsPerInch = 96);
    bool saveFormat(const std::string& userIniPath) const;
    const TextFormat& currentFormat() const { return format_; }
    void setFormat(const TextFormat& format);

    // Enter hands the box's text here (1 to kMaxInputUnits code units).
    std::function<void(const Utf16& line)> sendLine;
    // Ctrl+0..9.
    std::function<void(int n)> insertSentence;

    // Appends clipboard text as a paste does; false when it is refused.
    bool pasteText(const QString& text);
    // The context menu's "Paste": the clipboard's text, as pasteText takes it.
    bool pasteFromClipboard();
    // The menu a right click opens.
    QMenu* createPasteMenu();

    // The font dialog; the choice becomes the style of the whole box and of every line sent.
    void ChooseFont();
    // Seam: the dialog itself (a test answers it).
    std::function<std::optional<FontChoice>(const FontChoice& start)> fontDialog;
    int pixelsPerInch() const { return pixelsPerInch_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int roomFor(const QTextCursor& cursor) const;
    void enforceLimit();

    TextFormat format_{};
    int pixelsPerInch_ = 96;
};

} // namespace kvo::text
