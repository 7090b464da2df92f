/*
 * Tests the text side of drawing: how a peer's text object is read for layout, FontRecord's byte
 * layout, the default text format, and the CEditTextClbrBoard editor's character limit, formatting
 * and resize requests. The fixture makes the editor a child of a shown 400 by 300 widget and gives
 * it focus, so simulated keys reach it. The record and format tests need no widgets and use plain
 * TEST.
 */
#include "kvo/drawing/text_editor.h"

#include "kvo/display_text.h"
#include "kvo/drawing/text_object.h"
#include "kvo/text_codec.h"

#include "kvo/testing/widget_app.h"

#include <gtest/gtest.h>

#include <QTest>

#include <array>

using namespace kvo::drawing;

namespace {

class TextEditorTest : public testing::Test, public kvo::test::WithApp {
protected:
    TextEditorTest()
    {

        editor.Create(&parent);
        parent.resize(400, 300);
        parent.show();
        editor.show();
        editor.setFocus();
    }
    QWidget parent;
    CEditTextClbrBoard editor;
};

TEST(TextObjectTest, APeersTextIsReadCheapToLayOut)
{
    // Where the code page is UTF-8 a peer's text object can hold any character: the board and
    // the web escort read it with its accent storm cut and its override closed.
    kvo::setCodePage("UTF-8");
    // One letter followed by 100 combining acute accents, more than plainText keeps.
    std::string bytes = "a";
    for (int i = 0; i < 100; ++i)
        bytes += "\xCC\x81"; // U+0301
    bytes += "\xE2\x80\xAE" "x\r\ny"; // U+202E, closed by the line end
    BoardObject o;
    setRecordText(o, bytes);
    const QString shown = plainText(o);
    // plainText has already read the record while the code page was UTF-8; the default page is
    // restored before the comparison.
    kvo::setCodePage("CP949");
    // The accents are cut to kMaxCombiningMarks and the carriage return before the line feed is
    // dropped.
    EXPECT_EQ(shown, QString::fromStdU16String(u"a" + std::u16string(kvo::kMaxCombiningMarks, u'\u0301') + u"\u202Ex\ny"));
}

TEST(FontRecordTest, RoundTripsAtItsOffsets)
{
    FontRecord f;
    f.height = -16;
    f.weight = 700;
    f.italic = 1;
    f.strikeOut = 1;
    f.charSet = 129;
    f.faceName = "Arial";
    std::array<uint8_t, FontRecord::kSize> bytes{};
    // Worked bytes: a height of -16 has the low byte 0xF0, and a weight of 700 (0x2BC) has 0xBC at
    // offset 16.
    f.write(bytes.data());
    EXPECT_EQ(bytes[0], 0xF0);
    EXPECT_EQ(bytes[16], 0xBC); // 700
    EXPECT_EQ(bytes[20], 1);
    EXPECT_EQ(bytes[22], 1);
    EXPECT_EQ(bytes[23], 129);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[28])), "Arial");
    const FontRecord back = FontRecord::read(bytes.data());
    EXPECT_EQ(back.height, -16);
    EXPECT_TRUE(back.bold());
    EXPECT_EQ(back.faceName, "Arial");

    // A face without its terminating zero is cut at 31 bytes.
    bytes.fill('x');
    EXPECT_EQ(FontRecord::read(bytes.data()).faceName.size(), 31u);
}

TEST(FontRecordTest, DefaultFormatIsArialTwelveForTheScreen)
{
    // 12 points at 96 dots per inch is 12 * 96 / 72 = 16 pixels, stored as a height of -16.
    const TextFormat f = defaultTextFormat(96);
    EXPECT_EQ(f.font.faceName, "Arial");
    EXPECT_EQ(f.pointSize, 12);
    EXPECT_EQ(f.font.height, -16);
    EXPECT_EQ(f.colour, 0u);
}

TEST_F(TextEditorTest, TheTwoHundredAndFiftySeventhCharacterIsRefused)
{
    // 256 characters are accepted; the 257th is refused, and deleting still works at the limit.
    QTest::keyClicks(&editor, QString(256, u'a'));
    EXPECT_EQ(editor.toPlainText().size(), 256);
    QTest::keyClicks(&editor, QStringLiteral("b"));
    EXPECT_EQ(editor.toPlainText().size(), 256);
    EXPECT_FALSE(editor.toPlainText().contains(u'b'));
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.toPlainText().size(), 255);
}

TEST_F(TextEditorTest, FormatIsBoldOnlyAtWeightSevenHundred)
{
    editor.setPlainText(QStringLiteral("hello"));
    const struct {
        int weight;
        bool bold;
    } cases[] = {{600, false}, {700, true}, {800, false}};
    for (const auto& c : cases) {
        TextFormat f = defaultTextFormat();
        f.font.weight = c.weight;
        f.font.italic = 1;
        f.colour = 0x0000FF;
        f.pointSize = 20;
        editor.ApplyTextFormat(f);
        editor.selectAll();
        const auto cf = editor.GetCharFormat();
        EXPECT_EQ((cf.effects & kvo::skin::CFE_BOLD) != 0, c.bold) << c.weight;
        EXPECT_NE(cf.effects & kvo::skin::CFE_ITALIC, 0u);
        EXPECT_EQ(cf.textColor, 0x0000FFu);
        // A size of 20 points is reported as 400, 20 units per point.
        EXPECT_EQ(cf.height, 400);
    }
}

TEST_F(TextEditorTest, AsksForASizeAfterEveryKeyRelease)
{
    std::vector<QSize> asked;
    // The editor asks through this callback; each request is recorded in order.
    editor.requestResize = [&](QSize s) { asked.push_back(s); };
    QTest::keyClicks(&editor, QStringLiteral("wide text"));
    ASSERT_FALSE(asked.empty());
    const int narrow = asked.front().width();
    // Typing makes the text wider, so the last size asked for is wider than the first.
    EXPECT_GT(asked.back().width(), narrow);
}

} // namespace
