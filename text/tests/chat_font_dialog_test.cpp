/*
 * Checks that ChatFontDialog fills its named size and style widgets from a TextFormat. Also checks
 * that textFormatOf turns the widgets' state back into a TextFormat, keeping face and colour, and
 * clamps sizes to kMinPointSize and kMaxPointSize.
 */
#include "chat_font_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>

using namespace kvo::text;

namespace {
// One QApplication for the whole run, never deleted; argc and argv are static because QApplication
// keeps referring to them.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "chat_font_dialog_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}
} // namespace

TEST(ChatFontDialog, StartsFromTheStyleAndGivesBackWhatTheUserSet)
{
    app();
    TextFormat start;
    start.setFaceName("DejaVu Sans");
    start.pointSize = 11;
    start.logFont.lfWeight = 400;
    start.logFont.lfItalic = 1;
    start.color = 0x00FF00;
    ChatFontDialog dialog(fontChoiceOf(start));
    EXPECT_EQ(dialog.findChild<QSpinBox*>("size")->value(), 11);
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("italic")->isChecked());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("bold")->isChecked());

    dialog.findChild<QCheckBox*>("bold")->setChecked(true);
    dialog.findChild<QCheckBox*>("strikeout")->setChecked(true);
    dialog.findChild<QSpinBox*>("size")->setValue(20);
    const TextFormat chosen = textFormatOf(dialog.choice(), 96);
    EXPECT_EQ(chosen.faceName(), "DejaVu Sans");
    EXPECT_EQ(chosen.pointSize, 20);
    // Twenty points at the 96 passed above: 20 * 96 / 72 = 26.67, rounded to 27 and stored
    // negative.
    EXPECT_EQ(chosen.logFont.lfHeight, -27);
    EXPECT_TRUE(chosen.bold());
    EXPECT_EQ(chosen.logFont.lfItalic, 1);
    EXPECT_EQ(chosen.logFont.lfStrikeOut, 1);
    EXPECT_EQ(chosen.logFont.lfUnderline, 0);
    EXPECT_EQ(chosen.color, 0x00FF00u) << "the colour stays unless the user picks another";
}

TEST(ChatFontDialog, SizesOutsideWhatTheBoxShowsAreBroughtInside)
{
    FontChoice huge;
    huge.font.setFamily(QStringLiteral("DejaVu Sans"));
    // Tenths of a point: 2000 is 200 points and 5 is half a point.
    huge.pointSizeTenths = 2000;
    EXPECT_EQ(textFormatOf(huge, 96).pointSize, kMaxPointSize);
    FontChoice tiny = huge;
    tiny.pointSizeTenths = 5;
    EXPECT_EQ(textFormatOf(tiny, 96).pointSize, kMinPointSize);
}
