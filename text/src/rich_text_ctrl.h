#pragma once
// The rich text box both the chat display and the input box are made of: text appended in a
// chat style, pictures embedded as document images, files shown as objects that open only
// when the user clicks them (through the desktop's handler), and links found by the chat's own
// pattern. Owner: the user-interface thread.
#include "file_pictures.h"
#include "text_records.h"

#include <QImage>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvo::text {

// How a chat style looks in a document.
QTextCharFormat toCharFormat(const TextFormat& format);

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
    // A picture not decoded yet shows as the name until it is, off this thread; the file as it
    // is now (its size and time of change) is decoded once while lines show it, whether that
    // worked or not.
    bool InsertFileObject(const std::string& path);
    // What the pictures of files hold now, and how many decodings have not ended or wait to
    // be shown.
    qint64 filePictureBytes() const { return filePictures_ ? filePictures_->bytes() : 0; }
    std::size_t filePicturesDecoding() const
    {
        return (filePictures_ ? filePictures_->decoding() : 0) + decoded_.size();
    }
    // The decoder of the pictures of files, before the first is shown.
    void useFilePictureDecoder(FilePictures::Decoder decoder) { decoder_ = std::move(decoder); }

    // A click on a link hands its text here; a click on a file object its path. The default
    // for files is the desktop's handler.
    std::function<void(const Utf16& link)> linkClicked;
    std::function<void(const std::string& path)> openFile;

protected:
    // Whether appending moves the caret (and the view) to the end after each piece; while off,
    // pieces are only added, and turning it on again moves the caret to the end once.
    void setCaretFollows(bool follows);
    // The text from..to is about to leave the document: the pictures of files it shows are
    // let go, each gone with the last line that showed it.
    void releaseFilePictures(int from, int to);
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void insertLinked(QTextCursor& cursor, const Utf16& text, const QTextCharFormat& format);
    void insertImageAtEnd(const QString& name, const QSize& size);
    void placeCaret(const QTextCursor& cursor);
    QTextCursor endCursor() const;
    FilePictures& filePictures();
    // Pictures of files were decoded: the names shown for them until now become the pictures,
    // for all that landed together in one pass over the document.
    void showDecoded();

    int resources_ = 0;
    FilePictures::Decoder decoder_ = decodeFilePicture;
    // Made when the first file is shown (the input box never shows one).
    std::unique_ptr<FilePictures> filePictures_;
    std::vector<int> decoded_; // waiting for showDecoded
    bool caretFollows_ = true;
};

} // namespace kvo::text
