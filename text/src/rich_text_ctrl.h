#pragma once
// The rich text box both the chat display and the input box are made of: text appended in a
// chat style, pictures embedded as document images, files shown as objects that open only
// when the user clicks them (through the desktop's handler), and links found by the chat's own
// pattern. Owner: the user-interface thread.
#include "text_records.h"

#include <QHash>
#include <QImage>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <string>

namespace kvo::text {

// How a chat style looks in a document.
QTextCharFormat toCharFormat(const TextFormat& format);

// A picture named by its file is shown at most this size. A JPEG is decoded straight to that
// size; other formats only when their full size is at most kFilePictureDecodePixels, and scaled
// down after, so that no file costs more than that to show.
inline constexpr int kFilePictureSide = 320;
inline constexpr qint64 kFilePictureDecodePixels = 1600 * 1600;
// The picture in the file as shown; a null image when it is none or does not decode within
// those bounds.
QImage decodeFilePicture(const QString& path);

class CRichTextCtrl : public QTextEdit {
public:
    explicit CRichTextCtrl(QWidget* parent = nullptr);

    // Adds the text after everything the box holds, in the style when one is given.
    void AppendUnicodeText(const Utf16& text, const std::optional<TextFormat>& format);
    // Replaces the selection (or inserts at the caret).
    void ReplaceSelectionText(std::string_view ansi, const std::optional<TextFormat>& format);
    void ApplyTextFormat(const TextFormat& format);
    // The whole text as UTF-16LE bytes.
    std::string GetUnicodeText() const;
    bool InsertBitmap(const QImage& image);
    // The same, for a picture shown many times (an emoticon): the document keeps one copy under
    // name, so that each showing adds no picture and no text format of its own.
    bool InsertSharedBitmap(const QString& name, const QImage& image);
    // Shows the file as an object: a picture when it is one, else its name; never opens it.
    // Each file is decoded once for the life of the box, whether that worked or not.
    bool InsertFileObject(const std::string& path);

    // A click on a link hands its text here; a click on a file object its path. The default
    // for files is the desktop's handler.
    std::function<void(const Utf16& link)> linkClicked;
    std::function<void(const std::string& path)> openFile;

protected:
    // Whether appending moves the caret (and the view) to the end after each piece; while off,
    // pieces are only added, and turning it on again moves the caret to the end once.
    void setCaretFollows(bool follows);
    // After the document was emptied (its pictures with it): the pictures of files are decoded
    // again when shown again; files that did not decode stay known.
    void forgetFilePictures();
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void insertLinked(QTextCursor& cursor, const Utf16& text, const QTextCharFormat& format);
    void insertImageAtEnd(const QString& name, const QSize& size);
    void placeCaret(const QTextCursor& cursor);
    QTextCursor endCursor() const;

    int resources_ = 0;
    // Each file decoded, by path: the name of its picture in the document, empty when it had none.
    QHash<QString, QString> filePictures_;
    bool caretFollows_ = true;
};

} // namespace kvo::text
