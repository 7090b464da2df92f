// The serial link and the engine against the simulated head on a pseudo-terminal: the frames
// both ways, the port table's results, the lock between programs and the bounded reply queue.
#include "fake_head_ports.h"
#include "head_engine.h"
#include "head_protocol.h"
#include "serial_link.h"
#include "simulated_head.h"
#include "kvo/serial_port.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"

#include <gtest/gtest.h>

namespace kvo::head {
namespace {

// The engine's frames go to the real link; timers stay in the fake, fired by the test.
class LinkedPorts : public test::FakeHeadPorts {
public:
    explicit LinkedPorts(SerialLink& link) : link_(link) {}
    void sendFrame(uint8_t c, uint8_t p1, uint8_t p2) override
    {
        FakeHeadPorts::sendFrame(c, p1, p2);
        link_.sendHeadFrame(c, p1, p2);
    }

private:
    SerialLink& link_;
};

class SerialLinkTest : public ::testing::Test {
protected:
    SerialLinkTest() : table_([this](int) { return head_.path(); }) {}

    // Hands the replies the link posts to the engine until done() holds.
    template <typename Done>
    bool pumpReplies(HeadEngine& engine, Done done)
    {
        return kvo::test::waitUntil([&] {
            for (const HeadReply& r : link_.takeReplies())
                engine.onReply(r);
            return done();
        });
    }

    kvo::test::SimulatedHead head_;
    SerialPortTable table_;
    SerialLink link_{table_, nullptr};
    kvo::test::RecordingWindow manager_;
};

TEST_F(SerialLinkTest, PortTableRefusesBadNumbersAndPortsInUse)
{
    ASSERT_TRUE(head_.ok());
    EXPECT_EQ(table_.open(0, kLinkBaud), -1);
    EXPECT_EQ(table_.open(256, kLinkBaud), -1);
    EXPECT_EQ(table_.open(3, kLinkBaud), 3);
    EXPECT_EQ(table_.open(3, kLinkBaud), -3);
    // Another program (another table) finds the device locked, and gets it once it is freed.
    SerialPortTable other([this](int) { return head_.path(); });
    EXPECT_EQ(other.open(5, kLinkBaud), 0);
    table_.close(3);
    EXPECT_EQ(other.open(5, kLinkBaud), 5);
    SerialPortTable missing([](int) { return std::string("/nonexistent/tty"); });
    EXPECT_EQ(missing.open(1, kLinkBaud), 0);
    EXPECT_EQ(defaultSerialDevice(1), "/dev/ttyS0");
    EXPECT_EQ(defaultSerialDevice(256), "");
}

TEST_F(SerialLinkTest, HandshakeAndMovesReachTheSimulatedHead)
{
    ASSERT_GT(link_.start(1, manager_.hwnd()), 0);
    LinkedPorts ports(link_);
    HeadEngine engine(ports);
    CameraHeadRecord recs[KVO_HEAD_RECORDS]{};
    recs[0].moveTickMs = 50;
    engine.setRecords(recs);
    engine.linkOpened();
    ASSERT_TRUE(pumpReplies(engine, [&] { return recs[0].currentPan != 0; })) << "no position from the head";
    EXPECT_TRUE(engine.headFound());
    EXPECT_EQ(recs[0].tiltCentre, 46);
    EXPECT_EQ(recs[0].panCentre, 40);
    EXPECT_EQ(recs[0].currentTilt, 46);
    EXPECT_EQ(recs[0].wirelessChannel, 0);
    EXPECT_GT(manager_.count(WM_RMTCONMNGR_HEAD_FRAME), 0u) << "the manager is told by a posted message";

    // A pan sweep and a move to the target, ticked by hand: the head ends where the record says.
    recs[0].sweepKind = 0;
    recs[0].command = CMD_SWEEP;
    engine.runCommand(recs[0], true);
    for (int i = 0; i < 18; ++i)
        engine.onTimer(TIMER_PAN_SWEEP);
    EXPECT_EQ(recs[0].currentPan, 54) << "the sweep turns at pan max (56)";
    recs[0].command = CMD_STOP;
    engine.runCommand(recs[0], true);
    recs[0].targetTilt = 50;
    recs[0].targetPan = 30;
    recs[0].command = CMD_TARGET;
    engine.runCommand(recs[0], true);
    for (int i = 0; i < 100 && ports.timerOn(TIMER_MOVE); ++i)
        engine.onTimer(TIMER_MOVE);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return head_.state().pan == 30 && head_.state().tilt == 50; }))
        << "head at tilt " << head_.state().tilt << " pan " << head_.state().pan;
    const auto frames = head_.frames();
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[0].command, HEAD_PROBE);
    EXPECT_EQ(frames[1].command, HEAD_ASK_IDENTITY);
    EXPECT_EQ(frames[2].command, HEAD_ASK_CENTRE);
    EXPECT_EQ(frames[3].command, HEAD_ASK_POSITION);
    link_.stop();
    EXPECT_FALSE(table_.isOpen(1));
}

TEST_F(SerialLinkTest, EachCommandsFramesLeaveTheSimulatedHeadWhereTheRecordSays)
{
    ASSERT_GT(link_.start(1, manager_.hwnd()), 0);
    LinkedPorts ports(link_);
    HeadEngine engine(ports);
    CameraHeadRecord recs[KVO_HEAD_RECORDS]{};
    CameraHeadRecord& own = recs[0];
    own.moveTickMs = 50;
    own.step = 2;
    engine.setRecords(recs);
    engine.linkOpened();
    ASSERT_TRUE(pumpReplies(engine, [&] { return own.currentPan != 0; }));
    // Tilt 27..65 around 46, pan 24..56 around 40.
    own.presets[1] = {35, 40, "door"};
    own.path[0] = {38, 45};
    own.path[1] = {42, 47};
    own.path[2] = {36, 44};
    struct Case {
        const char* name;
        int command;
        int tilt, pan; // where the head ends
        uint8_t lastFrame;
    } cases[] = {
        {"pan up a step", CMD_PAN_UP, 46, 42, HEAD_MOVE},   {"tilt down a step", CMD_TILT_DOWN, 44, 42, HEAD_MOVE},
        {"pan down a step", CMD_PAN_DOWN, 44, 40, HEAD_MOVE}, {"tilt up a step", CMD_TILT_UP, 46, 40, HEAD_MOVE},
        {"pan min", CMD_PAN_MIN, 46, 24, HEAD_MOVE},          {"pan max", CMD_PAN_MAX, 46, 56, HEAD_MOVE},
        {"tilt min", CMD_TILT_MIN, 27, 56, HEAD_MOVE},        {"tilt max", CMD_TILT_MAX, 65, 56, HEAD_MOVE},
        {"centre", CMD_CENTRE, 46, 40, HEAD_MOVE},            {"target", CMD_TARGET, 50, 30, HEAD_MOVE},
        {"preset", CMD_PRESET, 40, 35, HEAD_MOVE},            {"path", CMD_PATH, 44, 36, HEAD_MOVE},
        {"mode", CMD_MODE, 44, 36, HEAD_SET_MODE},
    };
    own.targetTilt = 50;
    own.targetPan = 30;
    own.presetIndex = 1;
    own.wirelessChannel = 2;
    for (const Case& c : cases) {
        const std::size_t before = head_.frames().size();
        own.command = c.command;
        engine.runCommand(own, true);
        for (int i = 0; i < 200 && ports.timerOn(TIMER_MOVE); ++i)
            engine.onTimer(TIMER_MOVE);
        EXPECT_EQ(own.currentTilt, c.tilt) << c.name;
        EXPECT_EQ(own.currentPan, c.pan) << c.name;
        ASSERT_TRUE(kvo::test::waitUntil([&] { return head_.frames().size() > before; })) << c.name;
        // Every frame the engine wrote arrived whole, in order.
        ASSERT_TRUE(kvo::test::waitUntil([&] { return head_.frames().size() >= ports.frames.size(); })) << c.name;
        EXPECT_EQ(head_.frames().back().command, c.lastFrame) << c.name;
        if (c.lastFrame == HEAD_MOVE) {
            EXPECT_EQ(head_.state().tilt, c.tilt) << c.name;
            EXPECT_EQ(head_.state().pan, c.pan) << c.name;
        }
        EXPECT_FALSE(engine.moving()) << c.name;
    }
    EXPECT_EQ(head_.state().mode, 3);

    // A tilt sweep, five ticks, then a stop.
    own.sweepKind = 1;
    own.command = CMD_SWEEP;
    engine.runCommand(own, true);
    for (int i = 0; i < 5; ++i)
        engine.onTimer(TIMER_TILT_SWEEP);
    own.command = CMD_STOP;
    engine.runCommand(own, true);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return head_.state().tilt == 49; })) << head_.state().tilt;
    EXPECT_EQ(head_.state().pan, 36);
    const auto seen = head_.frames();
    ASSERT_EQ(seen.size(), ports.frames.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i].command == ports.frames[i].command && seen[i].p1 == ports.frames[i].p1 &&
                    seen[i].p2 == ports.frames[i].p2)
            << "frame " << i;
}

// The head needs its pause between two frames, not after the last: a frame that follows another
// within the pause waits for it first, and a lone frame (the probe at start-up) is written at once,
// so opening the link holds up no one.
TEST_F(SerialLinkTest, ThePauseComesBetweenFramesNeverAfterTheLast)
{
    struct StepClock final : kvo::Clock {
        uint32_t ms = 1000;
        uint32_t now() const override { return ms; }
    } clock;
    std::size_t paused = 0;
    SerialLink link(table_, [&] { ++paused; }, 50, clock);
    ASSERT_GT(link.start(2, manager_.hwnd()), 0);
    struct Step {
        const char* what;
        uint32_t after; // ms since the previous frame
        bool paused;
    } steps[] = {{"the first frame", 0, false},
                 {"one right after it", 10, true},
                 {"one just within the pause", 49, true},
                 {"one once the pause is over", 50, false},
                 {"one long after", 5000, false}};
    std::size_t pauses = 0;
    for (const Step& step : steps) {
        clock.ms += step.after;
        link.sendHeadFrame(HEAD_ASK_POSITION, 1, 1);
        pauses += step.paused ? 1 : 0;
        EXPECT_EQ(paused, pauses) << step.what;
    }
    ASSERT_TRUE(kvo::test::waitUntil([&] { return head_.frames().size() == std::size(steps); }));
    link.stop();
}

TEST_F(SerialLinkTest, AFullReplyQueueDropsTheNewestReplies)
{
    ASSERT_GT(link_.start(1, manager_.hwnd()), 0);
    std::vector<uint8_t> burst;
    for (int i = 0; i < 31; ++i) {
        const std::vector<uint8_t> f = {0x01, 0x02, 0x01, 0x90, 0x02, uint8_t(i), 0, 0x03, 0x04};
        burst.insert(burst.end(), f.begin(), f.end());
    }
    head_.sendRaw(burst);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return link_.dropped() == 1; }));
    const auto replies = link_.takeReplies();
    ASSERT_EQ(replies.size(), SerialLink::kQueueSlots);
    EXPECT_EQ(replies.front().p1, 0) << "the first replies are kept";
    EXPECT_EQ(replies.back().p1, 29);
}

} // namespace
} // namespace kvo::head
