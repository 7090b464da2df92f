/*
 * Tests CCharFormatEdit's CharFormat API: face name, height in twips, effect bits under a mask,
 * and a COLORREF colour, applied to the selection or to the insertion point. Each test starts from
 * "hello world" and selects a range with select(). It then calls the Set* methods and checks both
 * GetCharFormat() and the QTextCharFormat stored in the document, read through formatAt(). Probes
 * outside the selection show that changes stay inside it.
 */
#include "kvo/skin/char_format_edit.h"
#include "skin_test_support.h"

#include <QTextCursor>

using namespace kvo::skin;

class CharFormatTest : public SkinTest {
protected:
    CCharFormatEdit edit;

    void SetUp() override { edit.setPlainText(QStringLiteral("hello world")); }

    // The anchor sits at from and the position at to, so the selection covers [from, to).
    // select(0, 5) covers "hello".
    void select(int from, int to)
    {
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }

    // Reads the format of the character at position, for example formatAt(6) is the 'w'. It uses a
    // fresh cursor on the document so the edit's own selection is left alone.
    QTextCharFormat formatAt(int position)
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(position + 1); // the format of the character before the cursor
        return cursor.charFormat();
    }
};

TEST_F(CharFormatTest, FaceNameIsReplacedWholeAndCut)
{
    select(0, 5);
    // The name is longer than kMaxFaceNameLength, so only its first kMaxFaceNameLength characters
    // are kept. The expected string is that prefix.
    edit.SetCharFace(QStringLiteral("A Very Long Face Name That Goes On"));
    EXPECT_EQ(edit.GetCharFormat().faceName, QStringLiteral("A Very Long Face Name That Goes"));
    EXPECT_EQ(edit.GetCharFormat().faceName.size(), kMaxFaceNameLength);
    // A shorter name replaces the old one whole. Nothing of the longer cut name is left behind.
    edit.SetCharFace(QStringLiteral("Arial"));
    EXPECT_EQ(edit.GetCharFormat().faceName, QStringLiteral("Arial"));
    EXPECT_EQ(formatAt(0).fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
    EXPECT_NE(formatAt(6).fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")}) << "outside the selection";
}

TEST_F(CharFormatTest, SizesAreTwips)
{
    select(0, 5);
    // Twips are twentieths of a point: 240 becomes 12 pt, and 190 would be 9.5 pt.
    edit.SetCharSize(240);
    EXPECT_DOUBLE_EQ(formatAt(2).fontPointSize(), 12.0);
    EXPECT_EQ(edit.GetCharFormat().height, 240);
    edit.SetCharSize(190);
    EXPECT_EQ(edit.GetCharFormat().height, 190);
    edit.SetCharSize(0);
    EXPECT_EQ(edit.GetCharFormat().height, 190) << "no size is no change";
}

TEST_F(CharFormatTest, EffectsAreAddedOrRemovedWithinTheirMask)
{
    // Each case first applies startEffects under the full four-effect mask, then makes one
    // SetCharEffect call. Only effects whose mask bit is given change: in "effect outside the mask
    // stays" bold is requested but only CFM_ITALIC is masked, so only italic turns on.
    struct Case {
        const char* name;
        uint32_t startEffects;
        uint32_t mask;
        uint32_t effects;
        bool on;
        uint32_t expected;
    } cases[] = {
        {"bold off on plain text", 0, CFM_BOLD, CFE_BOLD, false, 0},
        {"bold on", 0, CFM_BOLD, CFE_BOLD, true, CFE_BOLD},
        {"italic and underline on", 0, CFM_ITALIC | CFM_UNDERLINE, CFE_ITALIC | CFE_UNDERLINE, true, CFE_ITALIC | CFE_UNDERLINE},
        {"strikeout on", 0, CFM_STRIKEOUT, CFE_STRIKEOUT, true, CFE_STRIKEOUT},
        {"bold off keeps italic", CFE_BOLD | CFE_ITALIC, CFM_BOLD, CFE_BOLD, false, CFE_ITALIC},
        {"effect outside the mask stays", 0, CFM_ITALIC, CFE_BOLD | CFE_ITALIC, true, CFE_ITALIC},
        {"underline off when not set", CFE_BOLD, CFM_UNDERLINE, CFE_UNDERLINE, false, CFE_BOLD},
    };
    // The compare is limited to these four bits because effects also carries other flags, such as
    // CFE_AUTOCOLOR.
    const uint32_t effectBits = CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT;
    for (const Case& c : cases) {
        // The text is reset for each case so formats left by the previous case cannot leak in.
        edit.setPlainText(QStringLiteral("hello world"));
        select(0, 5);
        if (c.startEffects)
            edit.SetCharEffect(CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT, c.startEffects, true);
        edit.SetCharEffect(c.mask, c.effects, c.on);
        EXPECT_EQ(edit.GetCharFormat().effects & effectBits, c.expected) << c.name;
        // "world" must keep plain effects whatever happened to "hello".
        select(6, 11);
        EXPECT_EQ(edit.GetCharFormat().effects & effectBits, 0u) << c.name << ": outside the selection";
    }
}

TEST_F(CharFormatTest, ColourReplacesTheAutomaticColour)
{
    select(0, 5);
    CharFormat before = edit.GetCharFormat();
    // Fresh text starts with the automatic colour, and setting an explicit colour must clear that
    // flag.
    EXPECT_TRUE(before.effects & CFE_AUTOCOLOR);
    edit.SetCharColor(0x00FF8000); // COLORREF: blue 0xFF, green 0x80, red 0
    const CharFormat after = edit.GetCharFormat();
    EXPECT_FALSE(after.effects & CFE_AUTOCOLOR);
    EXPECT_EQ(after.textColor, 0x00FF8000u);
    // QColor takes red, green and blue in that order, the reverse of the COLORREF byte order.
    EXPECT_EQ(formatAt(1).foreground().color(), QColor(0, 0x80, 0xFF));
}

TEST_F(CharFormatTest, MixedSelectionDropsWhatDiffers)
{
    select(0, 5);
    edit.SetCharEffect(CFM_BOLD, CFE_BOLD, true);
    // The selection spans bold "hello" and plain " world". CFM_BOLD drops out of the mask because
    // bold differs, while italic and face agree and stay masked.
    select(0, 11);
    const CharFormat mixed = edit.GetCharFormat();
    EXPECT_FALSE(mixed.mask & CFM_BOLD);
    EXPECT_TRUE(mixed.mask & CFM_ITALIC);
    EXPECT_TRUE(mixed.mask & CFM_FACE);
}

TEST_F(CharFormatTest, WithoutSelectionTheInsertionPointTakesTheFormat)
{
    // With no selection, the effect and size go to the insertion point and apply to the next typed
    // text. 300 twips is 15 pt. formatAt(11) is the inserted '!', and formatAt(3) shows that
    // earlier text is untouched.
    QTextCursor cursor = edit.textCursor();
    cursor.movePosition(QTextCursor::End);
    edit.setTextCursor(cursor);
    edit.SetCharEffect(CFM_ITALIC, CFE_ITALIC, true);
    edit.SetCharSize(300);
    edit.insertPlainText(QStringLiteral("!"));
    EXPECT_TRUE(formatAt(11).fontItalic());
    EXPECT_DOUBLE_EQ(formatAt(11).fontPointSize(), 15.0);
    EXPECT_FALSE(formatAt(3).fontItalic());
}
