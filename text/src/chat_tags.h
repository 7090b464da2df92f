#pragma once
// Tags in chat text: a short name between two equal delimiters that stands for an emoticon
// ($), a picture of the image folder (&), a sound of the voice folder (*) or a file of the
// presentation folder (/). Tags travel as plain text, so each receiver resolves them against
// its own folders; a name from a peer therefore never leaves its folder: separators, ".."
// and paths that lead elsewhere through a link are refused and the tag is shown as text.
// Plain logic: the display owns the drawing. Owner: the user-interface thread.
#include "text_records.h"

#include <deque>
#include <string>
#include <vector>

namespace kvo::text {

inline constexpr char16_t kEmoticonDelimiter = u'$';
inline constexpr char16_t kPictureDelimiter = u'&';
inline constexpr char16_t kVoiceDelimiter = u'*';
inline constexpr char16_t kFileDelimiter = u'/';
// The speaker picture shown for a sound tag.
inline constexpr int kSpeakerImage = 10;
// The longest path a tag may name: the hub fetches sound paths into 260 bytes.
inline constexpr std::size_t kMaxTagPath = 259;
// Tags of one line that name a file (a picture, a sound, a presentation file) and are looked
// up: each costs the file system and maybe a picture's decoding; the rest show as text.
inline constexpr int kMaxFileTagsPerLine = 8;

bool isTagDelimiter(char16_t unit);

struct TextPiece {
    Utf16 text;          // a plain piece, or the tag with both delimiters
    char16_t tag = 0;    // the delimiter of a tag; 0 for plain text
};

// Splits a line into plain pieces and candidate tags, in order; joined they give the line.
std::vector<TextPiece> splitTags(std::u16string_view text);

enum class TagKind { None, Emoticon, Picture, Sound, File };

struct ResolvedTag {
    TagKind kind = TagKind::None;
    int emoticon = -1;  // Emoticon
    std::string path;   // Picture, Sound, File
};

struct TagFolders {
    std::string image;        // ends with '/'
    std::string voice;
    std::string presentation;
    int emoticonCount = 0;    // images in the emoticon list
};

// Resolves the ANSI text of a tag (delimiters included) against the folders; kind None when
// the tag does not stand for anything that exists here or its name is refused.
ResolvedTag resolveTag(char16_t delimiter, std::string_view ansiTag, const TagFolders& folders);

// What the chat display does with the pieces of a line.
class TaggedTextSink {
public:
    virtual ~TaggedTextSink() = default;
    virtual void appendText(const Utf16& text, const TextFormat& format) = 0;
    virtual bool insertEmoticon(int index) = 0;
    // Embeds a file (a picture or a document) as an object the user opens by clicking it;
    // it is never opened on arrival.
    virtual bool insertFileObject(const std::string& path) = 0;
    // A sound tag was shown: its path joins the sound queue and the hub is told.
    virtual void soundQueued(const std::string& path) = 0;
};

// Shows a line: plain pieces in the format, each resolved tag as its object followed by a
// space, every other tag as its text (file tags past kMaxFileTagsPerLine too).
void appendTaggedText(std::u16string_view text, const TextFormat& format, const TagFolders& folders,
    TaggedTextSink& sink);

} // namespace kvo::text
