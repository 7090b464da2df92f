#pragma once
// The chat window's read-only display: every header, chat line, system line and line end is
// shown here, with its tags resolved against this user's own folders. Owner: the
// user-interface thread.
#include "chat_tags.h"
#include "rich_text_ctrl.h"

#include <QImage>

#include <functional>
#include <vector>

namespace kvo::text {

class CTextDisplayEdit : public CRichTextCtrl, private TaggedTextSink {
public:
    explicit CTextDisplayEdit(QWidget* parent = nullptr);

    void setFolders(const TagFolders& folders) { folders_ = folders; }
    // The emoticon pictures, 30 x 30, transparent where the mask colour was.
    void setEmoticons(std::vector<QImage> images);
    // Called for each sound tag shown, with the sound's path.
    std::function<void(const std::string& path)> soundShown;

    void AppendTaggedText(const Utf16& text, const TextFormat& format);
    const TextFormat& currentFormat() const { return current_; }

private:
    void appendText(const Utf16& text, const TextFormat& format) override;
    bool insertEmoticon(int index) override;
    bool insertFileObject(const std::string& path) override;
    void soundQueued(const std::string& path) override;

    TagFolders folders_;
    std::vector<QImage> emoticons_;
    int emoticonSet_ = 0;
    TextFormat current_{};
};

} // namespace kvo::text
