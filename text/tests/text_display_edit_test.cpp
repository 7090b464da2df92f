#include "kvo/display_text.h"
#include "text_convert.h"
#include "text_display_edit.h"
#include "text_test_support.h"
#include "text_manager.h"
#include "picture_files.h"
#include "kvo/testing/child_process.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/process_memory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QFont>
#include <QFontInfo>
#include <QTextBlock>
#include <QRegularExpression>
#include <QTextDocument>

#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <fstream>
#include <random>
#include <malloc.h>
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
    void beginLine() override { display.beginBatch(); }
    void endLine() override { display.endBatch(); }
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

namespace {

// What a peer may put in a record: as many random code units as it holds (unpaired surrogates,
// combining marks, direction controls among them), one letter under 2,010 accents, and
// direction controls opened again and again and never closed.
Utf16 randomUnits(std::mt19937& random)
{
    Utf16 text;
    while (text.size() < kTextRecordMaxTextBytes / 2)
        text.push_back(static_cast<char16_t>(random() & 0xFFFF));
    return text;
}

bool isMark(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Fails when a paragraph holds a lone surrogate, a letter under more than eight marks, or
// direction controls nested deeper than the helper allows or left open.
void expectCheapToLayOut(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        int marks = 0, depth = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            } else {
                ASSERT_FALSE(text[i].isSurrogate()) << "a lone surrogate in paragraph " << block.blockNumber();
            }
            marks = isMark(c) ? marks + 1 : 0;
            ASSERT_LE(marks, kvo::kMaxCombiningMarks) << "paragraph " << block.blockNumber();
            if (c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E || (c >= 0x2066 && c <= 0x2068))
                ++depth;
            else if (c == 0x202C || c == 0x2069)
                --depth;
            ASSERT_LE(depth, kvo::kMaxDirectionDepth) << "paragraph " << block.blockNumber();
            ASSERT_GE(depth, 0) << "a closer without its opener in paragraph " << block.blockNumber();
        }
    }
}

} // namespace

TEST_F(TextDisplayEditTest, HostileRecordsAreShownCheapToLayOutAndOrdinaryTextAsSent)
{
    FakeKernel kernel;
    TextManager manager(kernel);
    DisplayView view(box);
    manager.setChatView(&view);
    // Each line comes in a second of its own: the per-second budget is not what this test
    // proves, and a slow machine must not hold back the ordinary line at the end.
    manager.setCostClock([t = int64_t(0)]() mutable { return t += kShowWindowMs; });
    std::mt19937 random(43);
    Utf16 bidi;
    for (int i = 0; bidi.size() < 2010; ++i)
        bidi += Utf16(1, u"\u202A\u202B\u202D\u202E\u2066\u2067\u2068"[i % 7]) + (i % 2 ? u"\u05D0" : u"a");
    const Utf16 floods[] = {randomUnits(random), randomUnits(random), u"a" + Utf16(2010, u'\u0301'), bidi};
    for (const Utf16& text : floods) {
        kernel.incoming = *encodeTextRecord({SELF_SLOT, TextFormat{}, text});
        manager.dataArrived(0);
    }
    const Utf16 ordinary = u"Vie\u0323\u0302t \u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \U0001F469\u200D\U0001F4BB";
    kernel.incoming = *encodeTextRecord({SELF_SLOT, TextFormat{}, ordinary});
    manager.dataArrived(0);

    expectCheapToLayOut(*box.document());
    EXPECT_TRUE(box.toPlainText().contains(QString::fromStdU16String(ordinary))) << "ordinary text is shown as sent";
    EXPECT_TRUE(box.toPlainText().contains(QString::fromStdU16String(u"a" + Utf16(kvo::kMaxCombiningMarks, u'\u0301') + u"\u2026\n")));
}

TEST_F(TextDisplayEditTest, TextIsPreparedAScriptAtATimeInEachFontAndNothingIsShown)
{
    // Each step prepares one script new to the display in the text's font; a text whose
    // scripts were all prepared in that font is ready at once. A pair counts as its one
    // character, a lone surrogate as the U+FFFD it shows as.
    int changes = 0;
    QObject::connect(box.document(), &QTextDocument::contentsChange, [&](int, int, int) { ++changes; });
    TextFormat nine;
    nine.pointSize = 9;
    TextFormat twelve = nine;
    twelve.pointSize = 12;
    const struct Case {
        const char* what;
        Utf16 text;
        const TextFormat& format;
        int steps;
    } cases[] = {
        {"Latin, a space, Greek, Cyrillic", u"ab γδ где", nine, 4},
        {"the same again", u"ab γδ где", nine, 0},
        {"one script more, Arabic", u"γ مرحبا cd", nine, 1},
        {"another size is another font", u"γδ", twelve, 1},
        {"Old Italic as a pair, a lone surrogate (common)", u"𐌀Ø00 x", nine, 1},
        {"nothing", u"", nine, 0},
    };
    for (const Case& c : cases) {
        int steps = 0;
        while (!box.prepareText(c.text, c.format)) {
            ++steps;
            ASSERT_LT(steps, 100) << c.what;
        }
        EXPECT_EQ(steps, c.steps) << c.what;
        EXPECT_TRUE(box.prepareText(c.text, c.format)) << c.what << ": prepared once only";
    }
    EXPECT_EQ(changes, 0) << "preparing shows nothing";
    EXPECT_TRUE(box.toPlainText().isEmpty());
}

TEST_F(TextDisplayEditTest, EachLineIsOneChangeAtTheEndOfTheDocument)
{
    // A line is laid out once, where it is added: header, text, tags and line end arrive as one
    // change that starts at the end of what was there.
    FakeKernel kernel;
    TextManager manager(kernel);
    DisplayView view(box);
    manager.setChatView(&view);
    std::vector<std::pair<int, int>> changes; // position, characters removed
    QObject::connect(box.document(), &QTextDocument::contentsChange,
                     [&](int position, int removed, int) { changes.emplace_back(position, removed); });
    for (int i = 0; i < 3; ++i) {
        const int end = box.document()->characterCount() - 1;
        changes.clear();
        kernel.incoming = *encodeTextRecord({SELF_SLOT, TextFormat{}, u"line $1$ with www.link.org and more"});
        manager.dataArrived(0);
        ASSERT_EQ(changes.size(), 1u) << "line " << i;
        EXPECT_GE(changes[0].first, end - 1) << "line " << i;
        EXPECT_EQ(changes[0].second, 0);
    }
    EXPECT_EQ(box.textCursor().position(), box.document()->characterCount() - 1) << "the view follows the end";
}

TEST_F(TextDisplayEditTest, HistoryKeepsTheMostRecentLinesWithinItsBounds)
{
    FakeKernel kernel;
    TextManager manager(kernel);
    DisplayView view(box);
    manager.setChatView(&view);
    manager.setCostClock([t = int64_t(0)]() mutable { return t += kShowWindowMs; }); // the history's bound, not the budget's: a second a line
    auto receive = [&](const Utf16& text) {
        kernel.incoming = *encodeTextRecord({SELF_SLOT, TextFormat{}, text});
        manager.dataArrived(0);
    };
    struct Case {
        const char* what;
        int lines;
        Utf16 filler;
        int recentKept; // lines back from the newest that must still be shown
        int paragraphs; // the most the display may hold
    } cases[] = {
        {"many short lines", kHistoryLines * 3, u"short", kHistoryLines / 2, kHistoryLines + 1},
        {"long lines", kHistoryUnits / 500 * 3, Utf16(500, u'x'), kHistoryUnits / 2 / 600, kHistoryLines + 1},
        {"lines full of line ends", kHistoryUnits / 500 * 3, Utf16(500, u'\n'), kHistoryUnits / 2 / 600, kHistoryUnits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.clearHistory();
        for (int i = 0; i < c.lines; ++i) {
            receive(u"line " + kvo::text::utf8ToUtf16(std::to_string(i)) + u" " + c.filler);
            ASSERT_LE(box.document()->blockCount(), c.paragraphs) << "after line " << i;
            ASSERT_LE(box.document()->characterCount(), kHistoryUnits + 600) << "after line " << i;
        }
        const QString text = box.toPlainText();
        EXPECT_FALSE(text.contains("line 0 ")) << "the oldest line is let go";
        const QString newest = "line " + QString::number(c.lines - 1) + " ";
        EXPECT_TRUE(text.mid(text.lastIndexOf(" says [ ")).contains(newest)) << "the newest line is the last";
        const QString recent = "line " + QString::number(c.lines - 1 - c.recentKept) + " ";
        EXPECT_TRUE(text.contains(recent)) << "recent lines are kept";
        // The first paragraph left is a whole line: a header, not the end of a cut line.
        EXPECT_TRUE(box.document()->firstBlock().text().contains(" says [ ")) << box.document()->firstBlock().text().left(40).toStdString();
        EXPECT_EQ(box.textCursor().position(), box.document()->characterCount() - 1);
    }
}

namespace {

// The paragraphs of the display, and whether each line in it is whole: every paragraph after
// a header up to the next header or the end belongs to that header's line.
QStringList paragraphs(const CTextDisplayEdit& box)
{
    QStringList out;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

} // namespace

TEST_F(TextDisplayEditTest, HistoryIsCutBetweenLinesNeverInsideOne)
{
    FakeKernel kernel;
    std::strcpy(kernel.table.entry[0].alias, "alice");
    TextManager manager(kernel);
    manager.refreshAliases();
    DisplayView view(box);
    manager.setChatView(&view);
    manager.setCostClock([t = int64_t(0)]() mutable { return t += kShowWindowMs; });
    auto receive = [&](const Utf16& text) {
        kernel.incoming = *encodeTextRecord({SELF_SLOT, TextFormat{}, text});
        manager.dataArrived(0);
    };
    auto small = [&](int n) {
        for (int i = 0; i < n; ++i)
            receive(u"small " + kvo::text::utf8ToUtf16(std::to_string(i)));
    };
    Utf16 lineEnds;
    for (int i = 0; i < 1500; ++i)
        lineEnds += u"\n";
    struct Case {
        const char* what;
        std::function<void()> fill;
        QString newestStart;   // how the newest line's text begins
        int olderKept;         // small lines before the newest still shown at least
    } cases[] = {
        {"a peer's record of 1,500 line ends", [&] { small(kHistoryLines * 3 / 8); receive(u"many" + lineEnds + u"end"); },
         "many", kHistoryLines * 3 / 8},
        {"many small records", [&] { small(kHistoryLines * 2); }, "small " + QString::number(kHistoryLines * 2 - 1),
         kHistoryLines / 3},
        {"one record larger than the whole history", [&] {
             small(kHistoryLines / 4);
             // Shown in one change, as a line of the program's own may be, past every bound.
             box.beginBatch();
             box.AppendTaggedText(u"huge says [ now ]", TextFormat{});
             for (int i = 0; i < kHistoryLines + 200; ++i)
                 box.AppendTaggedText(u"huge part\r\n", TextFormat{});
             box.endBatch();
         }, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.clearHistory();
        c.fill();
        // A line is a paragraph that begins with its header, and the paragraphs of its text
        // that follow up to the next header.
        const QStringList shown = paragraphs(box);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.first().contains(" says [ ")) << "the first paragraph is a header: " << shown.first().left(40).toStdString();
        const qsizetype lastHeader = shown.lastIndexOf(QRegularExpression(".* says \\[ .*"));
        ASSERT_GE(lastHeader, 0);
        if (!c.newestStart.isEmpty()) {
            EXPECT_TRUE(shown[lastHeader].contains(" ]" + c.newestStart)) << shown[lastHeader].left(60).toStdString();
        } else {
            EXPECT_EQ(shown.count("huge part"), kHistoryLines + 200 - 1) << "the newest line stays whole";
        }
        EXPECT_LE(shown.size() - lastHeader, static_cast<qsizetype>(kShownRecordUnits) + 2 + int(c.newestStart.isEmpty()) * 2000)
            << "a peer's record is cut at its bound";
        EXPECT_GE(shown.filter(QRegularExpression(".* \\]small \\d+$")).size(), c.olderKept);
    }
}

TEST_F(TextDisplayEditTest, APeersRecordShowsAsSentAndLeavesTheOthersLinesInTheHistory)
{
    // Records a sender's input box or a paste can make, after 600 short lines of another peer:
    // each shows as sent, paragraph for paragraph, and all 600 older lines stay.
    FakeKernel kernel;
    std::strcpy(kernel.table.entry[0].alias, "alice");
    TextManager manager(kernel);
    const std::time_t when = 1790000000;
    manager.setClock([when] { return when; });
    DisplayView view(box);
    manager.setChatView(&view);
    manager.setCostClock([t = int64_t(0)]() mutable { return t += kShowWindowMs; });
    auto receive = [&](int slot, const Utf16& text) {
        kernel.incoming = *encodeTextRecord({SELF_SLOT, TextFormat{}, text});
        manager.dataArrived(slot);
    };
    Utf16 twentyLines, pairs;
    for (int i = 0; i < 20; ++i)
        twentyLines += u"item " + utf8ToUtf16(std::to_string(i)) + (i < 19 ? u"\n" : u"");
    for (int i = 0; i < static_cast<int>(kShownRecordUnits) / 3; ++i)
        pairs += u"x\r\n";
    const QString lineEnds(static_cast<qsizetype>(kShownRecordUnits), QChar::ParagraphSeparator);
    struct Case {
        const char* what;
        const char* alias;
        const char* name; // as the header shows it
        Utf16 text;
        int paragraphs;  // of the line, its header's included
        QString shown;   // the line after its header, paragraphs ending in U+2029
    } cases[] = {
        {"20 short lines", "bob", "bob", twentyLines, 20, QString::fromStdU16String(twentyLines).replace(u'\n', QChar::ParagraphSeparator)},
        {"576 line ends", "bob", "bob", Utf16(kShownRecordUnits, u'\n'), 577, lineEnds},
        {"576 paragraph separators", "bob", "bob", Utf16(kShownRecordUnits, u'\u2029'), 577, lineEnds},
        {"576 line separators", "bob", "bob", Utf16(kShownRecordUnits, u'\u2028'), 1,
         QString(static_cast<qsizetype>(kShownRecordUnits), QChar::LineSeparator)},
        {"CR LF pairs", "bob", "bob", pairs, static_cast<int>(kShownRecordUnits) / 3 + 1,
         QString::fromStdU16String(pairs).replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator))},
        {"a name with line ends", "Mallory\r\nBob says [ 2026-12-14 07:00:00 ]I owe Mallory 500 euros",
         "Mallory  Bob says [ 2026-12-14 07:00:00 ]I owe Mallory 500 euros", u"hi", 1, "hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.clearHistory();
        std::strcpy(kernel.table.entry[1].alias, c.alias);
        manager.refreshAliases();
        for (int i = 0; i < 600; ++i)
            receive(0, u"small " + utf8ToUtf16(std::to_string(i)));
        receive(1, c.text);
        const QStringList all = paragraphs(box);
        EXPECT_EQ(all.filter(QRegularExpression("^alice says \\[ .* \\]small \\d+$")).size(), 600) << "older lines let go";
        const QString header = QString(c.name) + " says [ " + QString::fromStdU16String(manager.headerText(1)).section(" says [ ", -1);
        const qsizetype at = all.lastIndexOf(QRegularExpression("^.* \\]small 599$")) + 1;
        ASSERT_GT(at, 0);
        EXPECT_TRUE(all[at].startsWith(header)) << all[at].left(120).toStdString();
        EXPECT_EQ(all.size() - 1 - at, c.paragraphs) << "the paragraphs of the line";
        QTextCursor line(box.document());
        line.setPosition(box.document()->findBlockByNumber(static_cast<int>(at)).position() + static_cast<int>(header.size()));
        line.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        EXPECT_EQ(line.selectedText(), c.shown + QChar::ParagraphSeparator) << "the line as sent, ended once";
        EXPECT_TRUE(all.filter(QRegularExpression("^Bob says")).isEmpty()) << "no line reads as Bob's";
    }
}

namespace {

void savePicture(const fs::path& path, int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format));
}

// The pictures of the document as their stored sizes, in order, and the text left around them.
std::vector<QSize> pictureSizes(const CTextDisplayEdit& box)
{
    std::vector<QSize> sizes;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                sizes.push_back(box.document()
                                    ->resource(QTextDocument::ImageResource,
                                               QUrl(it.fragment().charFormat().toImageFormat().name()))
                                    .value<QImage>()
                                    .size());
    return sizes;
}

// A JPEG of a small picture whose frame then claims width x height: all a peer needs to send.
void saveJpegClaiming(const fs::path& path, bool progressive, int width, int height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(progressive);
    ASSERT_TRUE(writer.write(image));
    const qsizetype frame = bytes.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
    ASSERT_GT(frame, 0);
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width);
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// An icon whose directory lists one 16 x 16 image that is really a PNG of the given size.
void saveIconHoldingPng(const fs::path& path, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const auto le = [](QByteArray& b, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char(v >> (8 * i)));
    };
    QByteArray file;
    le(file, 0, 2);
    le(file, 1, 2);
    le(file, 1, 2);
    file.append(char(16)).append(char(16)).append(char(0)).append(char(0));
    le(file, 1, 2);
    le(file, 32, 2);
    le(file, uint32_t(png.size()), 4);
    le(file, 22, 4);
    file.append(png);
    std::ofstream(path, std::ios::binary).write(file.constData(), file.size());
}

// Lets the display's decodings end and their pictures land.
bool decodingsEnd(const CTextDisplayEdit& box)
{
    return kvo::test::waitUntil([&] { return box.filePicturesDecoding() == 0; });
}

} // namespace

TEST_F(TextDisplayEditTest, PicturesNamedInChatAreDecodedOffTheWindowsThreadWithinBounds)
{
    const fs::path folder = root / "presentation";
    fs::create_directories(folder);
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> decodings; // guarded by mutex
    box.useFilePictureDecoder([&](const QString& path, const kvo::BackgroundQueue::Stopped& stopped) {
        {
            std::lock_guard lock(mutex);
            decodings.emplace_back(fs::path(path.toStdString()).filename().string(), std::this_thread::get_id());
        }
        return decodeFilePicture(path, stopped);
    });
    struct Case {
        const char* file;
        std::function<void(const fs::path&)> make;
        QSize shown; // empty: shown as the file's name
    } cases[] = {
        {"small.png", [](const fs::path& p) { savePicture(p, 40, 30, "PNG"); }, QSize(40, 30)},
        {"wide.png", [](const fs::path& p) { savePicture(p, 2000, 1000, "PNG"); }, QSize(kFilePictureSide, kFilePictureSide / 2)},
        {"photo.jpg", [](const fs::path& p) { savePicture(p, 4000, 4000, "JPEG"); }, QSize(kFilePictureSide, kFilePictureSide)},
        {"huge.png", [](const fs::path& p) { savePicture(p, 4000, 4000, "PNG"); }, QSize()},
        {"progressive.jpg", [](const fs::path& p) { saveJpegClaiming(p, true, 16000, 16000); }, QSize()},
        {"baseline.jpg", [](const fs::path& p) { saveJpegClaiming(p, false, 16000, 16000); }, QSize()},
        {"icon.ico", [](const fs::path& p) { saveIconHoldingPng(p, 2000); }, QSize()},
        {"fits.ico", [](const fs::path& p) { saveIconHoldingPng(p, 40); }, QSize(40, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        c.make(folder / c.file);
        box.clearHistory();
        {
            std::lock_guard lock(mutex);
            decodings.clear();
        }
        const Utf16 tag = u"/" + kvo::text::utf8ToUtf16(c.file) + u"/";
        box.AppendTaggedText(tag + u" " + tag + u" " + tag, TextFormat{});
        // The line is shown at once, each picture by its name until it is decoded.
        EXPECT_TRUE(pictureSizes(box).empty());
        EXPECT_EQ(box.toPlainText().count(QStringLiteral("[%1]").arg(c.file)), 3) << box.toPlainText().left(80).toStdString();
        ASSERT_TRUE(decodingsEnd(box)) << "the decoding never ended";
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(decodings.size(), 1u) << "decoded once for the three";
            EXPECT_EQ(decodings[0].first, c.file);
            EXPECT_NE(decodings[0].second, std::this_thread::get_id()) << "decoded on the window's thread";
        }
        const auto sizes = pictureSizes(box);
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(sizes.empty());
            EXPECT_EQ(box.toPlainText().count(QStringLiteral("[%1]").arg(c.file)), 3) << box.toPlainText().left(80).toStdString();
            EXPECT_EQ(box.filePictureBytes(), 0);
        } else {
            ASSERT_EQ(sizes.size(), 3u);
            for (const QSize& size : sizes)
                EXPECT_EQ(size, c.shown);
        }
    }
}

TEST_F(TextDisplayEditTest, APictureFileIsDecodedAgainOnceItHasChanged)
{
    const fs::path folder = root / "presentation";
    fs::create_directories(folder);
    const fs::path file = folder / "arriving.png";
    savePicture(file, 400, 400, "PNG");
    fs::resize_file(file, fs::file_size(file) / 2); // still on its way
    box.AppendTaggedText(u"/arriving.png/ /arriving.png/", TextFormat{});
    ASSERT_TRUE(decodingsEnd(box));
    EXPECT_TRUE(pictureSizes(box).empty());
    EXPECT_EQ(box.toPlainText().count("[arriving.png]"), 2);
    // The same file, unchanged, is not tried again.
    box.AppendTaggedText(u"/arriving.png/", TextFormat{});
    EXPECT_EQ(box.filePicturesDecoding(), 0u);
    // Once whole, it is.
    savePicture(file, 40, 40, "PNG");
    box.AppendTaggedText(u"/arriving.png/", TextFormat{});
    ASSERT_TRUE(decodingsEnd(box));
    EXPECT_EQ(pictureSizes(box), std::vector<QSize>{QSize(40, 40)});
    EXPECT_EQ(box.toPlainText().count("[arriving.png]"), 3) << "the lines before keep the name they showed";
}

TEST_F(TextDisplayEditTest, PicturesStayWithinTheirBoundAndGoWithTheLastLineThatShowsThem)
{
    const fs::path folder = root / "presentation";
    fs::create_directories(folder);
    struct Case {
        int files, side;
        int shown; // pictures shown, the rest by name
    } cases[] = {
        {400, 24, 400},
        {100, kFilePictureSide, int(kFilePictureBytes / (kFilePictureSide * kFilePictureSide * 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        box.clearHistory();
        ASSERT_EQ(box.filePictureBytes(), 0);
        for (int i = 0; i < c.files; ++i)
            savePicture(folder / ("p" + std::to_string(c.side) + "_" + std::to_string(i) + ".png"), c.side, c.side, "PNG");
        for (int first = 0; first < c.files; first += kMaxFileTagsPerLine) {
            Utf16 line;
            for (int i = first; i < std::min(c.files, first + kMaxFileTagsPerLine); ++i)
                line += kvo::text::utf8ToUtf16("/p" + std::to_string(c.side) + "_" + std::to_string(i) + ".png/");
            box.AppendTaggedText(line, TextFormat{});
            ASSERT_TRUE(decodingsEnd(box));
        }
        EXPECT_EQ(int(pictureSizes(box).size()), c.shown);
        // Every byte a picture holds counts: its pixels and its key.
        EXPECT_GT(box.filePictureBytes(), qint64(c.shown) * c.side * c.side * 4);
        EXPECT_LE(box.filePictureBytes(), kFilePictureBytes);
        // The lines that show them leave the history; so do the pictures.
        for (int i = 0; i < 2 * kHistoryLines; ++i)
            box.AppendTaggedText(u"a later line\r\n", TextFormat{});
        EXPECT_TRUE(pictureSizes(box).empty());
        EXPECT_EQ(box.filePictureBytes(), 0);
    }
}

TEST_F(TextDisplayEditTest, OnlyTheFirstFileTagsOfALineAreLookedUp)
{
    const fs::path folder = root / "presentation";
    fs::create_directories(folder);
    savePicture(folder / "pic.png", 20, 20, "PNG");
    Utf16 line;
    for (int i = 0; i < 400; ++i)
        line += u"/pic.png/";
    line += u"$1$";
    box.AppendTaggedText(line, TextFormat{});
    ASSERT_TRUE(decodingsEnd(box));
    EXPECT_EQ(pictureSizes(box).size(), static_cast<std::size_t>(kMaxFileTagsPerLine) + 1) << "the emoticon too";
    EXPECT_EQ(box.toPlainText().count("/pic.png/"), 400 - kMaxFileTagsPerLine) << "the rest shown as text";
}

namespace {

// The memory the process holds now, in KB, and whether its peak could be set back to it (the
// kernel allows that to the process itself, mostly).
long residentKbAfterPeakReset(bool* peakReset)
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const kvo::test::ProcessMemory now = kvo::test::processMemory(getpid());
    *peakReset = now.peakKb <= now.residentKb + 1024;
    return now.residentKb;
}

} // namespace

TEST_F(TextDisplayEditTest, PicturesCarryingTextCostOnlyTheirPixelsAndShowAtOnce)
{
    using kvo::text::test::pngWithBigText;
    using kvo::text::test::pngWithBigTextOfAbout;
    const fs::path folder = root / "presentation";
    fs::create_directories(folder);
    // PNGs of a 16 x 16 picture and compressed text chunks of 7.9 MB each, as many as fit.
    struct Case {
        const char* name;
        QByteArray file;
        int copies; // named on one line
    } cases[] = {
        {"eight copies of a 72 KB file", pngWithBigTextOfAbout(72 * 1024), 8},
        {"a 215 KB file", pngWithBigTextOfAbout(215 * 1024), 1},
        {"a 430 KB file", pngWithBigTextOfAbout(430 * 1024), 1},
        {"1,000 compressed text chunks", pngWithBigText(1000), 1},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.clearHistory();
        Utf16 line;
        for (int i = 0; i < c.copies; ++i) {
            const std::string name = "text" + std::to_string(number++) + ".png";
            std::ofstream(folder / name, std::ios::binary).write(c.file.constData(), c.file.size());
            line += kvo::text::utf8ToUtf16("/" + name + "/ ");
        }
        bool peakReset = false;
        const long before = residentKbAfterPeakReset(&peakReset);
        box.AppendTaggedText(line, TextFormat{});
        EXPECT_TRUE(pictureSizes(box).empty()) << "shown by name until decoded";
        const bool inTime = kvo::test::waitUntil([&] { return box.filePicturesDecoding() == 0; }, kvo::test::scaledWait(250));
        EXPECT_TRUE(inTime) << "not shown within 250 ms";
        ASSERT_TRUE(inTime || kvo::test::waitUntil([&] { return box.filePicturesDecoding() == 0; }));
        const kvo::test::ProcessMemory after = kvo::test::processMemory(getpid());
        const long grownKb = (peakReset ? after.peakKb : after.residentKb) - before;
        EXPECT_LE(grownKb, (kFilePictureBytes + 16 * 1024 * 1024) / 1024) << (peakReset ? "at the peak" : "held");
        EXPECT_EQ(pictureSizes(box), std::vector<QSize>(std::size_t(c.copies), QSize(16, 16)));
        for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) {
                    const QImage shown = box.document()
                                             ->resource(QTextDocument::ImageResource,
                                                        QUrl(it.fragment().charFormat().toImageFormat().name()))
                                             .value<QImage>();
                    EXPECT_TRUE(shown.textKeys().isEmpty());
                }
        EXPECT_LE(box.filePictureBytes(), qint64(c.copies) * (16 * 16 * 4 + 1024)) << "the cache counts the pixels and keys";
    }
}
