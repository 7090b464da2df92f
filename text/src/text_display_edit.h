#pragma once
// The chat window's read-only display: every header, chat line, system line and line end is
// shown here, with its tags resolved against this user's own folders. What peers send is
// shown through kvo::displayableText, so no line costs more to lay out than its length; a line
// is one change of the document, so only what it adds is laid out; and the display keeps only
// the most recent lines (kHistoryLines lines and kHistoryUnits code units at most), letting
// the oldest go from the top, whole lines only: a line is never cut from its header.
// Owner: the user-interface thread.
#include "chat_tags.h"
#include "rich_text_ctrl.h"

#include <QImage>

#include <bitset>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kvo::text {

// What a user can usefully scroll back through: a thousand lines, and at most 128 KB of their
// text (a few MB with their layout), however long each line is and however many paragraphs
// its line ends make: a line full of them costs the others no more than any line of its length.
// Whatever makes the display lay out again from the top (a new width) costs in proportion to
// what it keeps: a history full of text in every script still takes well under a second.
inline constexpr int kHistoryLines = 1000;
inline constexpr int kHistoryUnits = 64 * 1024;
// Past either bound the oldest eighth goes at once: every paragraph below moves up with each
// cut, so cuts are rare rather than one per line.
inline constexpr int kHistoryCutShare = 8;
// How many fonts the display remembers the prepared scripts of (see prepareText).
inline constexpr std::size_t kPreparedFonts = 64;

class CTextDisplayEdit : public CRichTextCtrl, private TaggedTextSink {
public:
    explicit CTextDisplayEdit(QWidget* parent = nullptr);

    void setFolders(const TagFolders& folders) { folders_ = folders; }
    // The emoticon pictures, 30 x 30, transparent where the mask colour was.
    void setEmoticons(std::vector<QImage> images);
    // Called for each sound tag shown, with the sound's path.
    std::function<void(const std::string& path)> soundShown;

    void AppendTaggedText(const Utf16& text, const TextFormat& format);
    // Everything appended between the outermost pair is one change of the document: laid out
    // once, the view moved to its end once. Pairs nest.
    void beginBatch();
    void endBatch();
    const TextFormat& currentFormat() const { return current_; }
    // The next step of what showing the text in the style costs only once: the fonts of the
    // first script in it that this display has not prepared in that style yet, found and loaded
    // by laying out one character of it apart. False after such a step, true when nothing was
    // left. Nothing is shown.
    bool prepareText(const Utf16& text, const TextFormat& format);
    // Empties the display.
    void clearHistory();

private:
    void appendText(const Utf16& text, const TextFormat& format) override;
    bool insertEmoticon(int index) override;
    bool insertFileObject(const std::string& path) override;
    void soundQueued(const std::string& path) override;
    // Lets the oldest lines go when the history passes a bound, cut where a line begins.
    void trimHistory();

    TagFolders folders_;
    std::vector<QImage> emoticons_;
    int emoticonSet_ = 0;
    TextFormat current_{};
    int batchDepth_ = 0;
    QTextCursor batch_;
    // The paragraph where each outermost change (a line) began, oldest first: the lines the
    // history counts and the places it may be cut.
    std::deque<int> lineStarts_;
    // By font, the scripts prepared in it; a peer naming ever new sizes is bounded by the
    // budget, and these by starting afresh past kPreparedFonts fonts.
    std::unordered_map<QString, std::bitset<QChar::ScriptCount>> preparedScripts_;
};

} // namespace kvo::text
