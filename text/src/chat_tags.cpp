/*
 * Splits a chat line into plain text and tags, resolves each tag against this machine's folders,
 * and hands the result to a display sink. splitTags cuts the line into pieces. appendTaggedText
 * converts each tag to ANSI and passes it to resolveTag, which checks the name with safeName and
 * fileInFolder before giving a kind and a path. The sink then draws the emoticon or file object,
 * or the tag's own text when resolving or inserting fails.
 */
#include "chat_tags.h"

#include "text_convert.h"

#include <filesystem>

namespace kvo::text {

bool isTagDelimiter(char16_t unit)
{
    return unit == kEmoticonDelimiter || unit == kPictureDelimiter || unit == kVoiceDelimiter || unit == kFileDelimiter;
}

std::vector<TextPiece> splitTags(std::u16string_view text)
{
    std::vector<TextPiece> pieces;
    auto plain = [&](std::u16string_view s) {
        if (s.empty())
            return;
        // Adjacent plain runs merge into one piece, so a refused delimiter joins the text around
        // it: "a&x$1$" gives the plain piece "a&x" and the tag "$1$".
        if (!pieces.empty() && pieces.back().tag == 0)
            pieces.back().text += s;
        else
            pieces.push_back({Utf16(s), 0});
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t d = pos;
        while (d < text.size() && !isTagDelimiter(text[d]))
            ++d;
        plain(text.substr(pos, d - pos));
        if (d == text.size())
            break;
        std::size_t next = d + 1;
        while (next < text.size() && !isTagDelimiter(text[next]))
            ++next;
        // A delimiter with no other delimiter after it is plain text, and pos moves just past it
        // so the scan goes on.
        if (next == text.size()) {
            plain(text.substr(d, 1));
            pos = d + 1;
        } else if (text[next] != text[d]) {
            plain(text.substr(d, next - d));
            pos = next;
        } else {
            // Equal delimiters make a tag of both delimiters and the text between them, which may
            // be empty ("$$"); safeName refuses such an empty name.
            pieces.push_back({Utf16(text.substr(d, next - d + 1)), text[d]});
            pos = next + 1;
        }
    }
    return pieces;
}

namespace {

namespace fs = std::filesystem;

// The name between the delimiters, when it is one a folder may hold.
bool safeName(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos
        || name.find('\0') != std::string_view::npos || name.find("..") != std::string_view::npos)
        return false;
    return true;
}

// The file as a regular file that really lies in folder (links followed on both sides).
bool fileInFolder(const std::string& path, const std::string& folder)
{
    std::error_code ec;
    // Paths longer than kMaxTagPath, or with no '.' after their first character, are refused
    // before the file system is asked.
    if (path.size() > kMaxTagPath || path.find('.', 1) == std::string::npos)
        return false;
    if (!fs::is_regular_file(path, ec))
        return false;
    const fs::path real = fs::canonical(path, ec);
    if (ec)
        return false;
    const fs::path base = fs::canonical(folder, ec);
    if (ec)
        return false;
    // Comparing canonical paths refuses a name whose link leads out of the folder, and any file
    // lying deeper than the folder itself.
    return real.parent_path() == base;
}

} // namespace

ResolvedTag resolveTag(char16_t delimiter, std::string_view ansiTag, const TagFolders& folders)
{
    std::string name;
    // Every unit equal to the delimiter is dropped, inner ones too, so "$1$" gives the name "1".
    for (char c : ansiTag)
        if (c != static_cast<char>(delimiter))
            name.push_back(c);
    ResolvedTag tag;
    switch (delimiter) {
    case kEmoticonDelimiter:
        // Only a single digit below emoticonCount names an emoticon: with 12 images "$3$" gives
        // index 3, while "$12$" gives none.
        if (name.size() == 1 && name[0] >= '0' && name[0] <= '9' && name[0] - '0' < folders.emoticonCount) {
            tag.kind = TagKind::Emoticon;
            tag.emoticon = name[0] - '0';
        }
        return tag;
    case kPictureDelimiter:
        if (safeName(name) && fileInFolder(folders.image + name + ".bmp", folders.image)) {
            tag.kind = TagKind::Picture;
            tag.path = folders.image + name + ".bmp";
        }
        return tag;
    case kVoiceDelimiter:
        // A sound is shown as the speaker image, so the emoticon list must reach index
        // kSpeakerImage.
        if (safeName(name) && folders.emoticonCount > kSpeakerImage
            && fileInFolder(folders.voice + name + ".wav", folders.voice)) {
            tag.kind = TagKind::Sound;
            tag.path = folders.voice + name + ".wav";
        }
        return tag;
    case kFileDelimiter:
        if (safeName(name) && fileInFolder(folders.presentation + name, folders.presentation)) {
            tag.kind = TagKind::File;
            tag.path = folders.presentation + name;
        }
        return tag;
    default:
        return tag;
    }
}

void appendTaggedText(std::u16string_view text, const TextFormat& format, const TagFolders& folders,
    TaggedTextSink& sink)
{
    int fileTags = 0;
    for (const TextPiece& piece : splitTags(text)) {
        if (piece.tag == 0) {
            sink.appendText(piece.text, format);
            continue;
        }
        // Every non-emoticon tag is counted, whether it resolves or not; from the ninth on, the
        // tag shows as text and the file system is not touched.
        if (piece.tag != kEmoticonDelimiter && ++fileTags > kMaxFileTagsPerLine) {
            sink.appendText(piece.text, format);
            continue;
        }
        const ResolvedTag tag = resolveTag(piece.tag, utf16ToAnsi(piece.text), folders);
        bool shown = false;
        switch (tag.kind) {
        case TagKind::Emoticon:
            shown = sink.insertEmoticon(tag.emoticon);
            break;
        case TagKind::Picture:
        case TagKind::File:
            shown = sink.insertFileObject(tag.path);
            break;
        case TagKind::Sound:
            // The sound path is queued only once its speaker image has been inserted.
            shown = sink.insertEmoticon(kSpeakerImage);
            if (shown)
                sink.soundQueued(tag.path);
            break;
        case TagKind::None:
            break;
        }
        // A shown object is followed by a space; a tag that resolves to nothing, or fails to
        // insert, shows as its own text.
        sink.appendText(shown ? Utf16(u" ") : piece.text, format);
    }
}

} // namespace kvo::text
