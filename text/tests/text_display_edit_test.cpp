#include "text_convert.h"
#include "text_display_edit.h"
#include "text_test_support.h"
#include "text_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace kvo::text;
namespace fs = std::filesystem;

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "text_display_edit_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

std::vector<QImage> emoticons()
{
    std::vector<QImage> images;
    for (int i = 0; i < 11; ++i) {
        QImage image(30, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        image.setPixelColor(15, 15, QColor::fromHsv(i * 30, 255, 255));
        images.push_back(image);
    }
    return images;
}

// Counts the pictures in the document and returns the colour at the centre of the first.
int pictures(CTextDisplayEdit& box, QColor* centre = nullptr)
{
    int count = 0;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            if (count++ == 0 && centre)
                *centre = box.document()
                              ->resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()))
                              .value<QImage>()
                              .pixelColor(15, 15);
        }
    return count;
}

// The chat window as far as the manager needs it: the display alone.
struct DisplayView : ChatView {
    CTextDisplayEdit& display;
    explicit DisplayView(CTextDisplayEdit& d) : display(d) {}
    void appendText(const Utf16& text, const TextFormat& format) override { display.AppendTaggedText(text, format); }
    TextFormat inputFormat() const override { return {}; }
    void insertIntoInput(std::string_view) override {}
};

class TextDisplayEditTest : public testing::Test {
protected:
    TextDisplayEditTest() : root(fs::temp_directory_path() / ("kvo_display_" + std::to_string(getpid())))
    {
        fs::create_directories(root / "voice");
        std::ofstream(root / "voice/ring.wav") << "RIFF";
        TagFolders folders;
        folders.voice = (root / "voice").string() + "/";
        folders.image = (root / "image").string() + "/";
        folders.presentation = (root / "presentation").string() + "/";
        box.setFolders(folders);
        box.setEmoticons(emoticons());
    }
    ~TextDisplayEditTest() override { fs::remove_all(root); }

    QApplication& application = app();
    fs::path root;
    CTextDisplayEdit box;
};

} // namespace

TEST_F(TextDisplayEditTest, EmoticonTagBecomesAPictureAndASpace)
{
    box.AppendTaggedText(u"a$1$b $12$", TextFormat{});
    QColor centre;
    EXPECT_EQ(pictures(box, &centre), 1);
    EXPECT_EQ(centre.rgb(), QColor::fromHsv(30, 255, 255).rgb());
    EXPECT_EQ(box.toPlainText(), QString("a") + QChar(QChar::ObjectReplacementCharacter) + " b $12$");
}

TEST_F(TextDisplayEditTest, SoundTagShowsTheSpeakerAndQueuesTheSound)
{
    std::vector<std::string> sounds;
    box.soundShown = [&](const std::string& path) { sounds.push_back(path); };
    box.AppendTaggedText(u"*ring* *gone*", TextFormat{});
    EXPECT_EQ(pictures(box), 1);
    EXPECT_EQ(sounds, std::vector<std::string>{(root / "voice/ring.wav").string()});
    EXPECT_TRUE(box.toPlainText().endsWith("*gone*"));
}

TEST_F(TextDisplayEditTest, ReceivedRecordShowsWithItsFormatAndEmoticon)
{
    FakeKernel kernel;
    TextManager manager(kernel);
    DisplayView view(box);
    manager.setChatView(&view);
    TextFormat format;
    format.setFaceName("Arial");
    format.logFont.lfWeight = 700;
    format.color = 0x0000FF;
    format.pointSize = 14;
    kernel.incoming = *encodeTextRecord({SELF_SLOT, format, u"hot $3$"});
    manager.dataArrived(0);

    EXPECT_EQ(pictures(box), 1);
    const QString text = box.toPlainText();
    const int at = text.indexOf("hot");
    ASSERT_GE(at, 0);
    QTextCursor cursor(box.document());
    cursor.setPosition(at + 1);
    const QTextCharFormat f = cursor.charFormat();
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_EQ(f.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(f.fontPointSize(), 14);
}

TEST_F(TextDisplayEditTest, AReceivedLineWithoutASizeShowsAtTheDefaultSizeAndAMissingFaceInItsSubstitute)
{
    // The all-zero format a sender without an input box sends, then a face no machine has,
    // then a line with its own size: only that one changes the size. The missing face shows in
    // the family the font matching puts in its place, as on the sender's own screen.
    FakeKernel kernel;
    TextManager manager(kernel);
    DisplayView view(box);
    manager.setChatView(&view);
    TextFormat missingFace;
    missingFace.setFaceName("No Such Face 7f3a");
    TextFormat sized;
    sized.pointSize = 14;
    for (const auto& [format, text] : {std::pair{TextFormat{}, u"zero"}, std::pair{missingFace, u"missing"},
                                       std::pair{sized, u"sized"}}) {
        kernel.incoming = *encodeTextRecord({SELF_SLOT, format, text});
        manager.dataArrived(0);
    }
    auto formatOf = [&](const char* word) {
        QTextCursor cursor(box.document());
        cursor.setPosition(box.toPlainText().indexOf(word) + 1);
        return cursor.charFormat();
    };
    for (const char* word : {"zero", "missing"}) {
        SCOPED_TRACE(word);
        const QTextCharFormat f = formatOf(word);
        EXPECT_FALSE(f.hasProperty(QTextFormat::FontPointSize)) << "shown at " << f.fontPointSize() << " points";
    }
    EXPECT_TRUE(formatOf("zero").fontFamilies().toStringList().isEmpty()) << "no face: the box's default font";
    EXPECT_EQ(formatOf("missing").fontFamilies().toStringList(),
              QStringList{QFontInfo(QFont("No Such Face 7f3a")).family()});
    EXPECT_EQ(formatOf("sized").fontPointSize(), 14);
}

TEST_F(TextDisplayEditTest, ALineFullOfEmoticonsKeepsOnePicturePerEmoticonAndNoUndoHistory)
{
    // What a peer's line of tags may cost: the same emoticon shown again adds no picture and no
    // text format of its own, nothing is kept for undo, and the caret ends after the line.
    box.AppendTaggedText(u"$1$ $2$ $1$ www.one.org $1$", TextFormat{});
    box.AppendTaggedText(u"$1$", TextFormat{});
    QStringList names;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    ASSERT_EQ(names.size(), 5);
    EXPECT_EQ(names.count(names[0]), 4) << names.join(", ").toStdString();
    EXPECT_NE(names[1], names[0]);
    EXPECT_FALSE(box.document()->isUndoRedoEnabled());
    EXPECT_FALSE(box.document()->isUndoAvailable());
    EXPECT_EQ(box.textCursor().position(), box.document()->characterCount() - 1);
}
