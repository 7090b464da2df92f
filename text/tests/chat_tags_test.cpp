/*
 * Tests splitTags alone, then appendTaggedText into a recording sink over a temporary tree. $n$
 * shows emoticon n, &name& a .bmp from the image folder, *name* queues a .wav from the voice
 * folder and shows emoticon 10, and /name/ a presentation file by its full name. The tree also
 * holds files outside those folders, a symlink leading out and a directory named like a picture,
 * and none of these may be shown.
 */
#include "chat_tags.h"
#include "text_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace kvo::text;
namespace fs = std::filesystem;

namespace {

// What the display did, as one line: objects in brackets, text as it stands.
struct RecordingSink : TaggedTextSink {
    std::string shown;
    // Full paths, in order: sounds as queued, files as inserted.
    std::vector<std::string> sounds;
    std::vector<std::string> files;
    void appendText(const Utf16& text, const TextFormat&) override { shown += utf16ToUtf8(text); }
    bool insertEmoticon(int index) override
    {
        shown += "[e" + std::to_string(index) + "]";
        return true;
    }
    bool insertFileObject(const std::string& path) override
    {
        files.push_back(path);
        shown += "[f:" + fs::path(path).filename().string() + "]";
        return true;
    }
    void soundQueued(const std::string& path) override { sounds.push_back(path); }
};

class ChatTagsTest : public testing::Test {
protected:
    // The process id keeps concurrent runs of the test binary out of each other's folders.
    ChatTagsTest() : root(fs::temp_directory_path() / ("kvo_tags_" + std::to_string(getpid())))
    {
        // Clears whatever a run that ended before its destructor left behind.
        fs::remove_all(root);
        for (const char* d : {"system/image", "system/voice", "user/presentation", "outside"})
            fs::create_directories(root / d);
        // Each folder ends in a slash, because a resolved path is the folder followed by the name,
        // as the sound check at the end of TagsTable expects.
        folders.image = (root / "system/image").string() + "/";
        folders.voice = (root / "system/voice").string() + "/";
        folders.presentation = (root / "user/presentation").string() + "/";
        folders.emoticonCount = 11;
        for (const char* f : {"system/image/star.bmp", "system/voice/ring.wav", "user/presentation/talk.ppt",
                 "outside/secret.bmp", "outside/secret.wav", "system/image/x.bmp"})
            std::ofstream(root / f) << "x";
        fs::create_symlink(root / "outside/secret.bmp", root / "system/image/link.bmp");
        fs::create_directories(root / "system/image/dir.bmp");
    }
    ~ChatTagsTest() override { fs::remove_all(root); }

    // Appends to what the sink already shows, so a check of one case at a time clears it first.
    std::string show(std::u16string_view text)
    {
        appendTaggedText(text, TextFormat{}, folders, sink);
        return sink.shown;
    }

    fs::path root;
    TagFolders folders;
    RecordingSink sink;
};

} // namespace

TEST(SplitTags, PiecesOfALine)
{
    struct Case {
        std::u16string text;
        std::vector<std::pair<std::u16string, char16_t>> pieces;
    } cases[] = {
        {u"a$1$b", {{u"a", 0}, {u"$1$", u'$'}, {u"b", 0}}},
        {u"$12$", {{u"$12$", u'$'}}},
        {u"$1&", {{u"$1&", 0}}},
        {u"5$ and 6$", {{u"5", 0}, {u"$ and 6$", u'$'}}},
        {u"&a*b*", {{u"&a", 0}, {u"*b*", u'*'}}},
        {u"\uC548$\uB155", {{u"\uC548$\uB155", 0}}},
        {u"", {}},
        {u"$$", {{u"$$", u'$'}}},
    };
    // A $ piece runs from one $ to the next whatever lies between, as "5$ and 6$" shows; a $
    // closed by another character, or never closed, stays in the plain text.
    for (const Case& c : cases) {
        const auto pieces = splitTags(c.text);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << utf16ToUtf8(c.text);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].text, c.pieces[i].first) << utf16ToUtf8(c.text);
            EXPECT_EQ(pieces[i].tag, c.pieces[i].second) << utf16ToUtf8(c.text);
        }
    }
}

TEST_F(ChatTagsTest, TagsTable)
{
    struct Case {
        std::u16string text;
        std::string shown;
    } cases[] = {
        {u"a$1$b", "a[e1] b"},
        {u"$9$", "$9$"},       // the list holds fewer pictures than a voice needs: see below
        {u"$12$", "$12$"},
        {u"$x$", "$x$"},
        {u"&star&", "[f:star.bmp] "},
        {u"&missing&", "&missing&"},
        {u"&&", "&&"},
        {u"&dir&", "&dir&"},
        {u"*ring*", "[e10] "},
        {u"*none*", "*none*"},
        {u"/talk.ppt/", "[f:talk.ppt] "},
        {u"/talk/", "/talk/"},
        // Hostile names never reach outside their folder.
        {u"&../../outside/secret&", "&../../outside/secret&"},
        {u"*..\\..\\outside\\secret*", "*..\\..\\outside\\secret*"},
        {u"&link&", "&link&"},
        {u"&..&", "&..&"},
        {u"&x&", "[f:x.bmp] "},
    };
    for (const Case& c : cases) {
        sink.shown.clear();
        // Only "$9$" runs with nine pictures, so index 9 is past the list; every other case has
        // eleven.
        folders.emoticonCount = c.text == u"$9$" ? 9 : 11;
        EXPECT_EQ(show(c.text), c.shown) << utf16ToUtf8(c.text);
    }
    // Of all the cases only "*ring*" queued a sound, and by its voice-folder path.
    EXPECT_EQ(sink.sounds, std::vector<std::string>{folders.voice + "ring.wav"});
}

TEST_F(ChatTagsTest, LongNamesAreRefused)
{
    const std::string longName(300, 'n');
    EXPECT_EQ(resolveTag(u'*', "*" + longName + "*", folders).kind, TagKind::None);
    EXPECT_EQ(resolveTag(u'/', "/" + longName + "/", folders).kind, TagKind::None);
}

TEST_F(ChatTagsTest, SoundNeedsTheSpeakerPicture)
{
    // With ten pictures there is no index 10 for the sound's picture, so the tag stays text and
    // nothing is queued although ring.wav exists.
    folders.emoticonCount = 10;
    EXPECT_EQ(show(u"*ring*"), "*ring*");
    EXPECT_TRUE(sink.sounds.empty());
}
