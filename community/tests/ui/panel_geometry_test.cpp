// Where the panels stand and how small they may be made.
#include "panels/panel_geometry.h"

#include <gtest/gtest.h>

namespace kvo::comm {
namespace {

// Beyond the 37-row unit, the expectations show the top room panel is 330 wide and centred, (1000
// - 330) / 2 = 335. It is 250 tall for 0 or 15 rooms and 350 tall for 16. The user and room panels
// are each 400 x 300 and meet at x = 460. The friend panel sits at the origin whatever the screen.
// In the last case, 1079 - 53 * 9 = 602.
TEST(PanelPlacement, FollowsTheScreenAndTheTopRoomCount)
{
    struct Case {
        PanelKind kind;
        int screenWidth, screenHeight;
        std::size_t topRooms;
        PanelRect expected;
    } cases[] = {
        // 740 / 20 = 37: the top room panel 37 x 13 above the bottom, the user and room panels 37 x 9.
        {PanelKind::TopRoom, 1000, 740, 15, {335, 259, 665, 509}},
        {PanelKind::TopRoom, 1000, 740, 16, {335, 259, 665, 609}},
        {PanelKind::TopRoom, 1000, 740, 0, {335, 259, 665, 509}},
        {PanelKind::User, 1000, 740, 0, {60, 407, 460, 707}},
        {PanelKind::Room, 1000, 740, 0, {460, 407, 860, 707}},
        {PanelKind::Friend, 1000, 740, 0, {0, 0, 360, 200}},
        // Divisions drop the fraction: 1079 / 20 = 53.
        {PanelKind::User, 1920, 1079, 0, {152, 602, 552, 902}},
    };
    // Each edge is compared on its own, and the kind is streamed as an integer, so a failure names
    // both the panel and the side that is off.
    for (const Case& c : cases) {
        const PanelRect r = panelPlacement(c.kind, c.screenWidth, c.screenHeight, c.topRooms);
        EXPECT_EQ(r.left, c.expected.left) << int(c.kind);
        EXPECT_EQ(r.top, c.expected.top) << int(c.kind);
        EXPECT_EQ(r.right, c.expected.right) << int(c.kind);
        EXPECT_EQ(r.bottom, c.expected.bottom) << int(c.kind);
    }
}

// The widths the placement gives (330, 400, 360) are also the minimum widths. For the user and
// friend panels, the minimum height is the placed height less 100: 300 gives 200 and 200 gives
// 100.
TEST(PanelSizing, StopsAtTheDefaultWidthAndHeightLessAHundredMovingOnlyTheDraggedSide)
{
    // A too-small proposal grows by moving the side the edge names. A left drag of the room panel
    // gives left = 900 - 400 = 500, and a top drag 150 tall gives top = 400 - 200 = 200. A short
    // axis the edge does not touch grows at its far side: a right drag of a user panel 50 tall
    // sets bottom = 100 + 200 = 300. Nothing keeps the result on screen; the top-left case ends at
    // left = 300 - 330 = -30.
    struct Case {
        PanelKind kind;
        SizingEdge edge;
        PanelRect proposed;
        PanelRect expected;
    } cases[] = {
        // The left edge of the room panel dragged right: the right side stays at 900.
        {PanelKind::Room, SizingEdge::Left, {600, 100, 900, 400}, {500, 100, 900, 400}},
        {PanelKind::Room, SizingEdge::Right, {500, 100, 700, 400}, {500, 100, 900, 400}},
        {PanelKind::Room, SizingEdge::TopRight, {500, 100, 700, 400}, {500, 100, 900, 400}},
        {PanelKind::Room, SizingEdge::BottomLeft, {600, 100, 900, 400}, {500, 100, 900, 400}},
        // Heights: the room panel keeps 200, the top room and friend panels 100.
        {PanelKind::Room, SizingEdge::Top, {0, 250, 400, 400}, {0, 200, 400, 400}},
        {PanelKind::Room, SizingEdge::Bottom, {0, 100, 400, 150}, {0, 100, 400, 300}},
        {PanelKind::User, SizingEdge::Right, {0, 100, 400, 150}, {0, 100, 400, 300}},
        {PanelKind::TopRoom, SizingEdge::TopLeft, {50, 50, 300, 120}, {-30, 20, 300, 120}},
        {PanelKind::Friend, SizingEdge::BottomRight, {0, 0, 100, 50}, {0, 0, 360, 100}},
        // Large enough: untouched.
        {PanelKind::Friend, SizingEdge::Left, {0, 0, 500, 300}, {0, 0, 500, 300}},
    };
    // The edge is streamed too, since the same kind appears with several edges.
    for (const Case& c : cases) {
        const PanelRect r = limitPanelSizing(c.kind, c.proposed, c.edge);
        EXPECT_EQ(r.left, c.expected.left) << int(c.kind) << " edge " << int(c.edge);
        EXPECT_EQ(r.top, c.expected.top) << int(c.kind) << " edge " << int(c.edge);
        EXPECT_EQ(r.right, c.expected.right) << int(c.kind) << " edge " << int(c.edge);
        EXPECT_EQ(r.bottom, c.expected.bottom) << int(c.kind) << " edge " << int(c.edge);
    }
    // The room panel's minimums are not queried directly; its cases above show 400 and 200.
    EXPECT_EQ(minimumPanelWidth(PanelKind::TopRoom), 330);
    EXPECT_EQ(minimumPanelHeight(PanelKind::TopRoom), 100);
    EXPECT_EQ(minimumPanelWidth(PanelKind::User), 400);
    EXPECT_EQ(minimumPanelHeight(PanelKind::User), 200);
    EXPECT_EQ(minimumPanelWidth(PanelKind::Friend), 360);
    EXPECT_EQ(minimumPanelHeight(PanelKind::Friend), 100);
}

} // namespace
} // namespace kvo::comm
