/*
 * Drives the head engine through FakeHeadPorts. The fixture gives record 0 notify window 55, a
 * move tick of 100 ms and a step of 2; meetHead plays the handshake replies, and run fires the
 * lowest-numbered timer until none remain. Each test then reads back the move frames, the posted
 * notices and the record's fields. Together they cover the handshake, smooth moves, steps,
 * clamping of extreme values, steps from a peer's record, paths and sweeps, and mode cycling.
 */
#include "fake_head_ports.h"
#include "head_engine.h"

#include <gtest/gtest.h>

namespace kvo::head {
namespace {

using test::FakeHeadPorts;
using test::Frame;

class HeadEngineTest : public ::testing::Test {
protected:
    HeadEngineTest()
    {
        recs_[0].notifyWnd = 55;
        recs_[0].moveTickMs = 100;
        recs_[0].step = 2;
        engine_.setRecords(recs_);
    }

    // Handshake with tilt centre 46 (27..65) and pan centre 40 (24..56), head at (tilt, pan).
    void meetHead(int tilt, int pan)
    {
        // Probe answer (1, 4) is the one the engine accepts. Nine identity replies of two bytes
        // pass the 16 bytes that are not enough. Centre (46, 40) gives tilt 27..65 and pan 24..56.
        engine_.onReply({REPLY_PROBE, 1, 4});
        for (int i = 0; i < 9; ++i)
            engine_.onReply({REPLY_IDENTITY, 'a', 'b'});
        engine_.onReply({REPLY_CENTRE, 46, 40});
        engine_.onReply({REPLY_POSITION, int8_t(tilt), int8_t(pan)});
        // Cleared so each test sees only the frames and posts its own commands cause.
        ports_.frames.clear();
        ports_.posted.clear();
    }

    // Fires the running timers until none is left (or n ticks).
    void run(int maxTicks = 1000)
    {
        // maxTicks bounds a timer that never stops by itself, such as a looping sweep.
        for (int i = 0; i < maxTicks && !ports_.timers.empty(); ++i)
            engine_.onTimer(ports_.timers.begin()->first);
    }

    void command(int c)
    {
        recs_[0].command = c;
        // Runs record 0 itself with the flag true; the peer record test passes false.
        engine_.runCommand(recs_[0], true);
    }

    std::vector<std::pair<int, int>> visited() const
    {
        std::vector<std::pair<int, int>> out; // (tilt, pan) of each move frame
        for (const Frame& f : ports_.movesSince(0))
            out.emplace_back(int8_t(f.p1), int8_t(f.p2));
        return out;
    }

    FakeHeadPorts ports_;
    HeadEngine engine_{ports_};
    CameraHeadRecord recs_[KVO_HEAD_RECORDS]{};
};

TEST_F(HeadEngineTest, HandshakeAsksIdentityCentreAndPosition)
{
    // Probe answer (1, 5) is not recognised and starts nothing. (1, 4) sets channel 0 and asks for
    // the identity, and (1, 3) sets channel -1.
    engine_.onReply({REPLY_PROBE, 1, 5});
    EXPECT_TRUE(ports_.frames.empty()) << "an unknown probe answer is ignored";
    engine_.onReply({REPLY_PROBE, 1, 4});
    EXPECT_EQ(recs_[0].wirelessChannel, 0);
    ASSERT_EQ(ports_.frames.back(), (Frame{HEAD_ASK_IDENTITY, 1, 1}));
    engine_.onReply({REPLY_PROBE, 1, 3});
    EXPECT_EQ(recs_[0].wirelessChannel, -1);
    ports_.frames.clear();
    for (int i = 0; i < 8; ++i)
        engine_.onReply({REPLY_IDENTITY, 'a', 'b'});
    EXPECT_TRUE(ports_.frames.empty()) << "16 identity bytes are not enough";
    engine_.onReply({REPLY_IDENTITY, 'a', 'b'});
    // The 9th and the 10th reply each produce a centre request: one request per identity reply
    // once the count is reached.
    engine_.onReply({REPLY_IDENTITY, 'a', 'b'});
    EXPECT_EQ(ports_.frames, (std::vector<Frame>{{HEAD_ASK_CENTRE, 1, 1}, {HEAD_ASK_CENTRE, 1, 1}}));
    ports_.frames.clear();
    engine_.onReply({REPLY_CENTRE, 20, 40}); // 20 is outside 30..62
    // The out-of-range centre leaves 46 and 40, so tilt spans 46 minus and plus 19 and pan 40
    // minus and plus 16.
    EXPECT_EQ(recs_[0].tiltCentre, 46);
    EXPECT_EQ(recs_[0].panCentre, 40);
    EXPECT_EQ(engine_.tiltMin(), 27);
    EXPECT_EQ(engine_.tiltMax(), 65);
    EXPECT_EQ(engine_.panMin(), 24);
    EXPECT_EQ(engine_.panMax(), 56);
    EXPECT_EQ(ports_.frames.back(), (Frame{HEAD_ASK_POSITION, 1, 1}));
    engine_.onReply({REPLY_POSITION, 44, 39});
    EXPECT_EQ(recs_[0].currentTilt, 44);
    EXPECT_EQ(recs_[0].currentPan, 39);
    // The position reply is stored in the record and announced once, with lParam 0.
    EXPECT_EQ(ports_.count(WM_HEADWND_POSITION_CHANGED, 0), 1u);
}

TEST_F(HeadEngineTest, SmoothMovesSendEveryPointAndAnnounceTheStopOnce)
{
    meetHead(40, 40);
    recs_[0].targetTilt = 40;
    recs_[0].targetPan = 45;
    command(CMD_TARGET);
    // Starting a smooth move posts WM_HUB_HEAD_MOVING with lParam 1 and arms TIMER_MOVE at the
    // record's 100 ms tick.
    EXPECT_EQ(ports_.count(WM_HUB_HEAD_MOVING, 1), 1u);
    EXPECT_EQ(ports_.timers[TIMER_MOVE], 100u);
    run();
    // From pan 40 to 45 at one unit per tick gives five moves. The target frame is then repeated
    // once as the move ends, and lParam 2 announces the stop.
    EXPECT_EQ(visited(), (std::vector<std::pair<int, int>>{{40, 41}, {40, 42}, {40, 43}, {40, 44}, {40, 45}, {40, 45}}));
    EXPECT_EQ(ports_.count(WM_HUB_HEAD_MOVING, 2), 1u);
    EXPECT_FALSE(engine_.moving());

    ports_.frames.clear();
    recs_[0].targetTilt = 43;
    recs_[0].targetPan = 48;
    recs_[0].currentTilt = 40;
    recs_[0].currentPan = 45;
    // Tilt and pan both differ by 3, so every tick steps both axes.
    command(CMD_TARGET);
    run();
    EXPECT_EQ(visited(), (std::vector<std::pair<int, int>>{{41, 46}, {42, 47}, {43, 48}, {43, 48}}))
        << "equal distances move both axes each tick";
}

TEST_F(HeadEngineTest, StepsStayInsideTheRangeAndAreRefusedWhileMoving)
{
    meetHead(46, 55);
    // Pan 55 plus step 2 would be 57, above max 56, so the step ends at 56.
    command(CMD_PAN_UP);
    EXPECT_EQ(recs_[0].currentPan, 56) << "pan max is 56";
    EXPECT_EQ(ports_.frames.back(), (Frame{HEAD_MOVE, 46, 56}));
    command(CMD_TILT_DOWN);
    // Tilt 46 minus step 2 is 44, inside 27..65.
    EXPECT_EQ(recs_[0].currentTilt, 44);

    recs_[0].sweepKind = 0;
    // Sweep kind 0 runs on TIMER_PAN_SWEEP; forty ticks must keep the pan within 24..56.
    command(CMD_SWEEP);
    ASSERT_TRUE(ports_.timerOn(TIMER_PAN_SWEEP));
    for (int i = 0; i < 40; ++i)
        engine_.onTimer(TIMER_PAN_SWEEP);
    const int pan = recs_[0].currentPan;
    EXPECT_GE(pan, 24);
    EXPECT_LE(pan, 56);
    command(CMD_PAN_DOWN);
    EXPECT_EQ(recs_[0].currentPan, pan) << "a step while sweeping is ignored";
    ports_.posted.clear();
    // Stop kills the sweep timer and posts the stop notice exactly once.
    command(CMD_STOP);
    EXPECT_FALSE(ports_.timerOn(TIMER_PAN_SWEEP));
    EXPECT_EQ(ports_.count(WM_HUB_HEAD_MOVING, 2), 1u);
}

TEST_F(HeadEngineTest, ExtremeTargetsPresetsPathsAndStepsOfTheOwnRecordAreClampedToTheRange)
{
    // The head: tilt 27..65, pan 24..56. Each case puts (pan, tilt) wherever the command reads
    // its places; the head must end inside its range, every move frame byte inside it too.
    struct Case {
        int32_t pan, tilt;
        int endPan, endTilt;
    } cases[] = {
        {INT32_MIN, INT32_MIN, 24, 27},
        {INT32_MAX, INT32_MAX, 56, 65},
        {-1, 256, 24, 65},
        {300, -300, 56, 27},
        {INT32_MIN, 50, 24, 50},
    };
    const int commands[] = {CMD_TARGET, CMD_PRESET, CMD_PATH};
    for (const Case& c : cases) {
        for (const int cmd : commands) {
            SCOPED_TRACE(testing::Message() << "pan " << c.pan << " tilt " << c.tilt << " command " << cmd);
            // The record is reset each run so a case does not inherit the last one's targets or
            // position; meetHead then puts the head at (46, 40).
            recs_[0] = CameraHeadRecord{};
            recs_[0].notifyWnd = 55;
            recs_[0].moveTickMs = 100;
            meetHead(46, 40);
            recs_[0].targetPan = c.pan, recs_[0].targetTilt = c.tilt;
            recs_[0].presetIndex = 0;
            recs_[0].presets[0].pan = c.pan, recs_[0].presets[0].tilt = c.tilt;
            // Path points hold pan first. Point 0 is where the head stands and point 1 is the
            // extreme place, so the path command must also travel there.
            recs_[0].path[0] = {40, 46};
            recs_[0].path[1] = {c.pan, c.tilt};
            command(cmd);
            run(200);
            EXPECT_TRUE(ports_.timers.empty()) << "the move ends";
            EXPECT_FALSE(engine_.moving());
            EXPECT_EQ(recs_[0].currentPan, c.endPan);
            EXPECT_EQ(recs_[0].currentTilt, c.endTilt);
            for (const Frame& f : ports_.movesSince(0)) {
                EXPECT_TRUE(f.p1 >= 27 && f.p1 <= 65) << int(f.p1);
                EXPECT_TRUE(f.p2 >= 24 && f.p2 <= 56) << int(f.p2);
            }
        }
    }
    // Steps of any size, from any recorded position, move one clamped step.
    for (const int32_t step : {INT32_MIN, -1, 0, 6, INT32_MAX}) {
        SCOPED_TRACE(step);
        recs_[0].step = step;
        recs_[0].currentPan = INT32_MIN;
        recs_[0].currentTilt = INT32_MAX;
        command(CMD_PAN_UP);
        // The expected ranges allow a step of 1 to 5 from the clamped edge. Pan from 24 ends in
        // 25..29, and tilt from 65 in 60..64, whatever the step's size or sign.
        EXPECT_GE(recs_[0].currentPan, 25);
        EXPECT_LE(recs_[0].currentPan, 29);
        command(CMD_TILT_DOWN);
        EXPECT_GE(recs_[0].currentTilt, 60);
        EXPECT_LE(recs_[0].currentTilt, 64);
    }
    // A mode change of any recorded channel sends a channel the head has (1..3 after the frame's
    // shift), never a wrapped byte.
    for (const int32_t channel : {INT32_MIN, -2, 2, INT32_MAX}) {
        SCOPED_TRACE(channel);
        recs_[0].wirelessChannel = channel;
        ports_.frames.clear();
        command(CMD_MODE);
        for (const Frame& f : ports_.frames) {
            if (f.command == HEAD_SET_MODE) {
                // The mode frame's first byte must stay at 3 or below, and the recorded channel
                // within -1..3, even for the INT32 extremes.
                EXPECT_LE(f.p1, 3) << int(f.p1);
            }
        }
        EXPECT_GE(recs_[0].wirelessChannel, -1);
        EXPECT_LE(recs_[0].wirelessChannel, 3);
    }
}

TEST_F(HeadEngineTest, AControllersStepGoesFromWhereTheHeadStandsNotFromItsLaggingCopy)
{
    meetHead(46, 40);
    CameraHeadRecord fromPeer{};
    fromPeer.step = 3;
    fromPeer.command = CMD_PAN_UP;
    fromPeer.currentTilt = 46;
    fromPeer.currentPan = 40;
    // The peer record brings its own step and command; the move starts from (46, 40), giving pan
    // 40 plus 3.
    engine_.runCommand(fromPeer, false);
    EXPECT_EQ(ports_.frames.back(), (Frame{HEAD_MOVE, 46, 43}));
    // The report of (46, 43) has not reached the controller yet: its copy still says (46, 40).
    fromPeer.step = 2;
    fromPeer.command = CMD_TILT_DOWN;
    // The peer still claims pan 40, yet the tilt step keeps pan 43: only the commanded axis
    // changes, and tilt 46 minus 2 is 44.
    engine_.runCommand(fromPeer, false);
    EXPECT_EQ(ports_.frames.back(), (Frame{HEAD_MOVE, 44, 43})) << "the pan was thrown back";
    fromPeer.step = 1;
    fromPeer.command = CMD_PAN_DOWN;
    engine_.runCommand(fromPeer, false);
    EXPECT_EQ(ports_.frames.back(), (Frame{HEAD_MOVE, 44, 42}));
    // The own record follows each move made for the peer, ending at (44, 42).
    EXPECT_EQ(recs_[0].currentTilt, 44);
    EXPECT_EQ(recs_[0].currentPan, 42);
}

TEST_F(HeadEngineTest, PathsRunOnceBackAndForthOrRoundTheLoop)
{
    meetHead(46, 30);
    // Takes (tilt, pan) pairs and stores each pan first, as the record's path points hold them.
    // Unused points are zeroed.
    auto setPath = [&](std::vector<std::pair<int, int>> points) { // (tilt, pan)
        for (auto& p : recs_[0].path)
            p = {};
        for (std::size_t i = 0; i < points.size(); ++i)
            recs_[0].path[i] = {points[i].second, points[i].first};
    };
    auto reached = [&]() { // the points where a move ended: a frame repeated
        std::vector<std::pair<int, int>> out;
        const auto v = visited();
        for (std::size_t i = 1; i < v.size(); ++i)
            if (v[i] == v[i - 1])
                out.push_back(v[i]);
        return out;
    };
    // The head starts at (46, 30), just off A, so reaching A shows up as a repeated frame.
    const std::pair<int, int> A{46, 31}, B{46, 33}, C{47, 35}, D = A;
    setPath({A, B, C});
    command(CMD_PATH);
    run();
    // The path command runs the points once, A, B, C, then stops.
    EXPECT_EQ(reached(), (std::vector<std::pair<int, int>>{A, B, C}));
    EXPECT_FALSE(engine_.moving());

    ports_.frames.clear();
    recs_[0].sweepKind = 2;
    // Sweep kind 2 over a path whose ends differ goes back and forth: A, B, C, B, A, B.
    command(CMD_SWEEP);
    run(40);
    auto r = reached();
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(std::vector(r.begin(), r.begin() + 6), (std::vector<std::pair<int, int>>{A, B, C, B, A, B}));
    command(CMD_STOP);

    ports_.frames.clear();
    // With D equal to A the path is a loop: after D it goes on to B, never revisiting A, which D
    // already is.
    setPath({A, B, C, D});
    recs_[0].currentPan = 40; // away from A, so that reaching A shows
    command(CMD_SWEEP);
    run(60);
    r = reached();
    ASSERT_GE(r.size(), 7u);
    EXPECT_EQ(std::vector(r.begin(), r.begin() + 7), (std::vector<std::pair<int, int>>{A, B, C, D, B, C, D}));
    command(CMD_STOP);
}

TEST_F(HeadEngineTest, PathsWithNowhereToGoEndWithAStop)
{
    meetHead(46, 31);
    struct Case {
        const char* name;
        int points;
        int command;
    } cases[] = {{"empty path", 0, CMD_PATH}, {"one point", 1, CMD_SWEEP}, {"equal points", 3, CMD_SWEEP}};
    for (const Case& c : cases) {
        for (auto& p : recs_[0].path)
            p = {};
        for (int i = 0; i < c.points; ++i)
            recs_[0].path[i] = {31, 46}; // where the head stands
        recs_[0].sweepKind = 2;
        ports_.posted.clear();
        command(c.command);
        run(100);
        EXPECT_FALSE(engine_.moving()) << c.name;
        EXPECT_EQ(ports_.count(WM_HUB_HEAD_MOVING, 2), 1u) << c.name;
        EXPECT_TRUE(ports_.timers.empty()) << c.name;
    }
}

TEST_F(HeadEngineTest, ModeThreeCyclesTheHeadsModes)
{
    meetHead(46, 40);
    recs_[0].wirelessChannel = 1;
    command(CMD_MODE);
    // From channel 1 the mode frame carries 2.
    EXPECT_EQ(ports_.frames.back(), (Frame{HEAD_SET_MODE, 2, 1}));
    recs_[0].wirelessChannel = 3;
    command(CMD_MODE);
    // Channel 3 starts a cycle instead: each 10000 ms tick sends the next mode byte, 2, 3, 1 and
    // round again.
    ASSERT_EQ(ports_.timers[TIMER_MODE_CYCLE], 10000u);
    ports_.frames.clear();
    for (int i = 0; i < 4; ++i)
        engine_.onTimer(TIMER_MODE_CYCLE);
    EXPECT_EQ(ports_.frames, (std::vector<Frame>{{HEAD_SET_MODE, 2, 1}, {HEAD_SET_MODE, 3, 1}, {HEAD_SET_MODE, 1, 1},
                                                 {HEAD_SET_MODE, 2, 1}}));
}

} // namespace
} // namespace kvo::head
