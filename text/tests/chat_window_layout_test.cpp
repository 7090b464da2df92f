/*
 * Checks the chat window's geometry: constrainSizing holds a dragged rectangle to a smallest size
 * by moving only the dragged edges. It also covers chatWindowOrigin from the screen size,
 * layoutPicker's grid of cells and Ticker's scrolling text.
 */
#include "chat_window_layout.h"

#include <gtest/gtest.h>

using namespace kvo::text;

// The cases put the smallest size at 230 by 300. A left edge dragged to 300 with the right at 500
// leaves 200 wide, so the left goes back to 500 - 230 = 270.
TEST(ChatWindowLayout, BorderDragsAreHeldToTheSmallestSize)
{
    struct Case {
        const char* what;
        EdgeRect dragged;
        int side;
        EdgeRect held;
    } cases[] = {
        {"left edge narrows: right edge stays", {300, 100, 500, 400}, WMSZ_LEFT, {270, 100, 500, 400}},
        {"right edge narrows: left edge stays", {300, 100, 500, 400}, WMSZ_RIGHT, {300, 100, 530, 400}},
        {"bottom edge: width by the right, height by the bottom", {300, 100, 400, 300}, WMSZ_BOTTOM, {300, 100, 530, 400}},
        {"top-left corner moves both near edges", {300, 100, 400, 300}, WMSZ_TOPLEFT, {170, 0, 400, 300}},
        {"top edge lowers: the bottom stays", {300, 150, 600, 400}, WMSZ_TOP, {300, 100, 600, 400}},
        {"bottom-left corner", {300, 100, 400, 300}, WMSZ_BOTTOMLEFT, {170, 100, 400, 400}},
        {"big enough: unchanged", {0, 0, 460, 300}, WMSZ_BOTTOMRIGHT, {0, 0, 460, 300}},
    };
    for (const Case& c : cases) {
        EdgeRect r = c.dragged;
        constrainSizing(r, c.side);
        EXPECT_EQ(r, c.held) << c.what;
    }
}

TEST(ChatWindowLayout, OpensRightOfCentreNearTheBottom)
{
    EXPECT_EQ(chatWindowOrigin(QSize(1920, 1080)), QPoint((1920 - 460) / 10 + 460, 1080 - 54 * 9));
    // For 1024 wide the same x sum gives 56 + 460 = 516.
    EXPECT_EQ(chatWindowOrigin(QSize(1024, 739)), QPoint(516, 739 - 36 * 9));
}

TEST(ChatWindowLayout, PickerShowsTenCellsInRowsOfFiveAboveTheAnchor)
{
    const PickerLayout eleven = layoutPicker(QPoint(500, 400), QSize(30, 30), 11);
    ASSERT_EQ(eleven.cells.size(), 10u);
    // Two rows of 30 stand above the anchor, so the top is 400 - 60 = 340. Cells start one pixel
    // in and step by 30, so cell 4 sits at x 121 and cell 5 opens the second row.
    EXPECT_EQ(eleven.window, QRect(500, 340, 154, 64));
    EXPECT_EQ(eleven.cells[0], QRect(1, 1, 30, 30));
    EXPECT_EQ(eleven.cells[4], QRect(121, 1, 30, 30));
    EXPECT_EQ(eleven.cells[5], QRect(1, 31, 30, 30));

    const PickerLayout three = layoutPicker(QPoint(10, 100), QSize(30, 30), 3);
    EXPECT_EQ(three.window, QRect(10, 70, 154, 34));
    EXPECT_EQ(three.cells.size(), 3u);

    EXPECT_TRUE(layoutPicker(QPoint(10, 100), QSize(30, 30), 0).cells.empty());
}

TEST(Ticker, RepeatsTheTextAndMovesItLeftOneCharacterATick)
{
    Ticker ticker;
    ticker.setText("Lobby > ");
    // The first tick after setText starts at the text's first byte; each later tick drops one
    // character from the front.
    ASSERT_TRUE(ticker.tick());
    EXPECT_GE(ticker.drawn().size(), Ticker::kShownBytes);
    EXPECT_EQ(ticker.drawn().substr(0, 16), "Lobby > Lobby > ");
    ASSERT_TRUE(ticker.tick());
    EXPECT_EQ(ticker.drawn().substr(0, 9), "obby > Lo");

    // A two-byte character leaves whole.
    ticker.setText("\xB0\xA1x");
    ASSERT_TRUE(ticker.tick());
    ASSERT_TRUE(ticker.tick());
    EXPECT_EQ(ticker.drawn().substr(0, 3), "x\xB0\xA1");

    ticker.setText("");
    // With no text a tick reports false and nothing is drawn.
    EXPECT_FALSE(ticker.tick());
    EXPECT_TRUE(ticker.drawn().empty());
}
