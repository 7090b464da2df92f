// The camera dialogs' decisions without a display: grid mapping, lists, the refusal rule, the
// move list, presets and path drawing.
#include "camera/camera_head_logic.h"
#include "camera_records/head_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvo::app::camera {
namespace {

// Sets the centres to 40/46 with the current position on them, as in the dialog tests. Every other
// field keeps its reset value.
CameraHeadRecord freshRecord()
{
    CameraHeadRecord r{};
    resetHeadRecord(r);
    r.panCentre = 40;
    r.tiltCentre = 46;
    r.currentPan = 40;
    r.currentTilt = 46;
    return r;
}

// Each case gives a grid size and the pan/tilt that must map to x/y and back.
struct MapCase {
    const char* what;
    int width, height, pan, tilt, x, y;
};

// A 320 x 380 grid on centres 40/46: 10 pixels per step both ways.
TEST(PanTiltGridMapping, PixelsAndPositionsMapBothWaysToTheEnds)
{
    // Pan runs from 24 to 56 (32 steps) and tilt from 27 to 65 (38 steps). So 320/32 and 380/38
    // both give 10 pixels per step, and pan 25, tilt 28 map to 10, 10.
    const MapCase cases[] = {
        {"left and top ends", 320, 380, 24, 27, 0, 0},
        {"centre", 320, 380, 40, 46, 160, 190},
        {"right and bottom ends", 320, 380, 56, 65, 320, 380},
        {"one step in", 320, 380, 25, 28, 10, 10},
    };
    for (const MapCase& c : cases) {
        const PanTiltGridMap map(c.width, c.height, 40, 46);
        EXPECT_EQ(map.xOfPan(c.pan), c.x) << c.what;
        EXPECT_EQ(map.yOfTilt(c.tilt), c.y) << c.what;
        EXPECT_EQ(map.panOfX(c.x), c.pan) << c.what;
        EXPECT_EQ(map.tiltOfY(c.y), c.tilt) << c.what;
    }
}

TEST(PanTiltGridMapping, AnOddSizeTruncatesBothWays)
{
    const PanTiltGridMap map(200, 190, 40, 46); // 6.25 and 5 pixels per step
    // (41 − 24) × 6.25 = 106.25 truncates to 106, while 107 / 6.25 = 17.12 gives 24 + 17 = 41.
    EXPECT_EQ(map.xOfPan(41), 106);
    EXPECT_EQ(map.panOfX(106), 40) << "106 / 6.25 = 16.96 truncates";
    EXPECT_EQ(map.panOfX(107), 41);
    EXPECT_EQ(map.yOfTilt(47), 100);
    EXPECT_EQ(map.tiltOfY(100), 47);
}

TEST(PanTiltGridMapping, OutsideTheRangeIsOffTheGridOrClamped)
{
    const PanTiltGridMap map(320, 380, 40, 46);
    // Positions one beyond either end give -1, but pixels beyond the edges clamp to the end
    // positions.
    EXPECT_EQ(map.xOfPan(23), -1);
    EXPECT_EQ(map.xOfPan(57), -1);
    EXPECT_EQ(map.yOfTilt(26), -1);
    EXPECT_EQ(map.yOfTilt(66), -1);
    EXPECT_EQ(map.panOfX(-5), 24);
    EXPECT_EQ(map.panOfX(5000), 56);
    EXPECT_EQ(map.tiltOfY(-1), 27);
    EXPECT_EQ(map.tiltOfY(999), 65);
    const PanTiltGridMap empty(0, 0, 40, 46);
    EXPECT_EQ(empty.panOfX(3), 40) << "a grid without size maps to the centre, no division by zero";
    EXPECT_EQ(empty.tiltOfY(3), 46);
}

TEST(CameraLists, StepsSpeedsAndChannels)
{
    // Radios 1205 to 1209 give steps 1 to 5. Ids outside that range give none.
    EXPECT_EQ(stepOfRadio(1205), 1);
    EXPECT_EQ(stepOfRadio(1209), 5);
    EXPECT_EQ(stepOfRadio(1204), std::nullopt);
    EXPECT_EQ(stepOfRadio(1210), std::nullopt);

    const std::vector<std::string> speeds = speedListTexts();
    ASSERT_EQ(speeds.size(), kMoveTicksMs.size());
    // The ticks of speed-list positions 0 to 8.
    const int ticks[] = {300, 700, 1000, 1500, 2000, 3000, 5000, 7000, 10000};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(moveTickOfSpeed(i), ticks[i]) << speeds[static_cast<std::size_t>(i)];
    EXPECT_EQ(moveTickOfSpeed(-1), -1) << "no selection";
    EXPECT_EQ(moveTickOfSpeed(9), -1);

    const std::vector<std::string> channels = channelListTexts();
    ASSERT_EQ(channels.size(), 17u);
    EXPECT_EQ(channels[0], "Channel-0");
    EXPECT_EQ(channels[15], "Channel-15");
    EXPECT_EQ(channels[16], "Automatic");
    // Positions 3 and 5 map to no channel. Position 16 maps to channel 3, and channel 3 maps back
    // to 16.
    EXPECT_EQ(channelOfListPosition(0), 0);
    EXPECT_EQ(channelOfListPosition(2), 2);
    EXPECT_EQ(channelOfListPosition(3), std::nullopt);
    EXPECT_EQ(channelOfListPosition(5), std::nullopt) << "Channel-5 is not available";
    EXPECT_EQ(channelOfListPosition(16), 3);
    EXPECT_EQ(listPositionOfChannel(3), 16) << "automatic shows as Automatic";
    EXPECT_EQ(listPositionOfChannel(1), 1);
}

TEST(CameraRefusal, OnlyChannelChangesGoToAHeadOnAWirelessChannel)
{
    struct Case {
        int channel, command;
        bool refused;
    } cases[] = {{-1, kLeft, false}, {0, kLeft, false}, {1, kLeft, true}, {2, kCentre, true},
                 {3, kStop, true},   {1, kChannel, false}, {3, kChannel, false}};
    for (const Case& c : cases) {
        CameraHeadRecord r = freshRecord();
        r.wirelessChannel = c.channel;
        r.command = c.command;
        EXPECT_EQ(headCommandRefused(r), c.refused) << "channel " << c.channel << " command " << c.command;
    }
}

TEST(CameraMoves, EachMoveListEntryWritesItsCommand)
{
    CameraHeadRecord r = freshRecord();
    r.targetPan = 30;
    r.path[0] = {30, 40};
    r.path[1] = {35, 45};
    addPreset(r, "door");
    // Move-list positions 0 to 9. Repeat turns positions 7 and 8 into sweeps 1 and 2. The last
    // argument, speed position 2, makes each case 1000 ms.
    struct Case {
        int p;
        bool repeat;
        int command, sweep, preset;
    } cases[] = {{0, false, kToTarget, -1, -1}, {1, false, kCentre, -1, -1}, {2, false, kLeftEnd, -1, -1},
                 {3, false, kRightEnd, -1, -1}, {4, false, kUpEnd, -1, -1},  {5, false, kDownEnd, -1, -1},
                 {6, false, kSweep, 0, -1},     {7, true, kSweep, 1, -1},     {8, false, kAlongPath, -1, -1},
                 {8, true, kSweep, 2, -1},      {9, false, kToPreset, -1, 0}};
    for (const Case& c : cases) {
        // Resetting before each case makes decideMove write every field it owns.
        r.command = r.sweepKind = r.presetIndex = -1;
        const MoveDecision d = decideMove(r, c.p, c.repeat, 2);
        EXPECT_TRUE(d.send) << c.p;
        EXPECT_EQ(r.command, c.command) << c.p;
        EXPECT_EQ(r.sweepKind, c.sweep) << c.p;
        EXPECT_EQ(r.presetIndex, c.preset) << c.p;
        EXPECT_EQ(r.moveTickMs, 1000) << c.p;
    }
    r.command = -1;
    // Position 10 would be a second preset. None exists, so nothing is sent and the command stays
    // -1.
    EXPECT_FALSE(decideMove(r, 10, false, 0).send) << "no second preset";
    EXPECT_EQ(r.command, -1);
}

TEST(CameraMoves, MissingTargetOrPathRefusesTheMove)
{
    CameraHeadRecord r = freshRecord();
    r.path[0] = {30, 40}; // one point is no path
    // The target is still at its reset value 0, which is refused with kSelectTarget.
    MoveDecision d = decideMove(r, 0, false, 0);
    EXPECT_FALSE(d.send);
    EXPECT_EQ(d.message, kSelectTarget);
    d = decideMove(r, 8, false, 0);
    EXPECT_FALSE(d.send);
    EXPECT_EQ(d.message, kDrawPathFirst);
    d = decideMove(r, 8, true, 0);
    EXPECT_FALSE(d.send);
    EXPECT_TRUE(d.startDrawing) << "repeat along a missing path starts drawing one";
    EXPECT_EQ(r.command, -1);
}

TEST(CameraPresets, AddRefuseAndDeleteKeepTheOrder)
{
    CameraHeadRecord r = freshRecord();
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        // Presets a, b and c are placed at pans 30, 31 and 32 with tilt 46, each at the next
        // index.
        r.currentPan = 30 + i;
        ASSERT_FALSE(presetRefusal(r));
        ASSERT_FALSE(presetNameRefusal(r, names[i]));
        EXPECT_EQ(addPreset(r, names[i]), i);
    }
    EXPECT_EQ(presetRefusal(r), std::string(kAlreadySet)) << "the position of preset c";
    EXPECT_EQ(presetNameRefusal(r, "  b"), std::string(kNameUsed)) << "leading blanks are removed first";
    EXPECT_FALSE(presetNameRefusal(r, "B")) << "names are case-sensitive";
    EXPECT_EQ(presetNameRefusal(r, "   "), std::string(kEnterName));

    // Deleting b moves c into index 1, still at pan 32. The move list becomes the 9 fixed entries
    // plus a and c.
    deletePreset(r, 1);
    EXPECT_EQ(presetCount(r), 2);
    const std::vector<std::string> moves = moveListTexts(r);
    ASSERT_EQ(moves.size(), 11u);
    EXPECT_EQ(moves[9], "a");
    EXPECT_EQ(moves[10], "c");
    EXPECT_EQ(r.presets[1].pan, 32);

    // Three more presets bring the count to five. A sixth is refused, and addPreset returns -1.
    for (int i = 0; i < 3; ++i) {
        r.currentPan = 50 + i;
        addPreset(r, std::string("p") + char('0' + i));
    }
    r.currentPan = 45;
    EXPECT_EQ(presetRefusal(r), std::string("Max(5) saved location has been reached.\n Please delete one before this."));
    EXPECT_EQ(addPreset(r, "x"), -1);

    std::memset(r.presets[0].name, 'z', sizeof r.presets[0].name); // an unterminated name from a file
    EXPECT_EQ(moveListTexts(r)[9], std::string(10, 'z') + "z") << "read only within its field";
}

TEST(CameraPath, DrawingStopsAtTenPointsAndIgnoresRepeatedClicks)
{
    CameraHeadRecord r = freshRecord();
    // A leftover point, which start must clear.
    r.path[3] = {33, 33};
    PathDrawing d;
    d.start(r);
    EXPECT_EQ(pathPointCount(r), 0) << "drawing starts over";
    EXPECT_TRUE(d.click(r, 30, 40));
    EXPECT_FALSE(d.click(r, 30, 40)) << "the same pixel twice adds one point";
    // Nine more clicks make ten points, and the tenth ends the drawing.
    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE(d.click(r, 30 + i, 40));
    EXPECT_FALSE(d.active()) << "ten points end the drawing";
    EXPECT_FALSE(d.click(r, 50, 50));
    EXPECT_EQ(pathPointCount(r), 10);
    d.closeLoop(r);
    EXPECT_EQ(pathPointCount(r), 10) << "a full path has no room to close";
}

TEST(CameraPath, ClosingALoopAddsTheFirstPointOnce)
{
    CameraHeadRecord r = freshRecord();
    PathDrawing d;
    d.start(r);
    d.click(r, 30, 40);
    d.click(r, 35, 45);
    // With two points, closeLoop appends the first as the third point and ends the drawing.
    d.closeLoop(r);
    EXPECT_FALSE(d.active());
    ASSERT_EQ(pathPointCount(r), 3);
    EXPECT_EQ(r.path[2].pan, 30);
    EXPECT_EQ(r.path[2].tilt, 40);

    PathDrawing empty;
    CameraHeadRecord e = freshRecord();
    empty.start(e);
    empty.closeLoop(e);
    EXPECT_EQ(pathPointCount(e), 0);
    // An empty record has nothing to save. A record with a path has something to save.
    EXPECT_FALSE(somethingToSave(e));
    EXPECT_TRUE(somethingToSave(r));
}

} // namespace
} // namespace kvo::app::camera
