/*
 * Drives RemoteControl and HeadEngine over FakeHeadPorts, which records peer sends, posted window
 * messages, timers, message boxes and scripted connect passwords. The fixture lets the engine
 * learn a head from probe, centre and position replies, then clears what that setup produced. On
 * the controlled side, tests send take and record messages from peer slots and check who holds
 * control, which answer kinds go back and how records are clamped. On the requesting side, connect
 * asks one peer, and that peer's answers, the wait timer and cancel decide the result posted to
 * the requester.
 */
#include "fake_head_ports.h"
#include "remote_control.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvo::head {
namespace {

using test::FakeHeadPorts;

// Builds a twelve-byte take message: the kind byte, then the password cut to ten bytes and
// zero-padded, which leaves the last byte zero.
std::vector<uint8_t> take(const std::string& password)
{
    std::vector<uint8_t> t(12, 0);
    t[0] = PEER_TAKE;
    std::memcpy(t.data() + 1, password.data(), std::min<std::size_t>(password.size(), 10));
    return t;
}

// Kind byte followed by the record's bytes as they lie in memory, in the 233-byte length the tests
// expect on the wire.
std::vector<uint8_t> recordMessage(const CameraHeadRecord& r)
{
    std::vector<uint8_t> p(233);
    p[0] = PEER_RECORD;
    std::memcpy(p.data() + 1, &r, sizeof r);
    return p;
}

// Reads a 32-bit value in host byte order at a byte offset, matching how answers and records are
// copied raw.
int32_t intAt(const std::vector<uint8_t>& b, std::size_t offset)
{
    int32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// Each test starts with remote control allowed under password Tiger7, and with a head the engine
// already knows: tilt centre 46, pan centre 40, current tilt 46 and pan 40. Frames and posts from
// that setup are cleared so that each test sees only its own.
class RemoteControlTest : public ::testing::Test {
protected:
    RemoteControlTest()
    {
        ports_.remote = &remote_;
        settings_.allowRemote = 1;
        settings_.setPassword("Tiger7");
        remote_.setLocalControlWindow(88);
        engine_.setRecords(recs_);
        recs_[0].moveTickMs = 100;
        engine_.onReply({REPLY_PROBE, 1, 4});
        engine_.onReply({REPLY_CENTRE, 46, 40});
        engine_.onReply({REPLY_POSITION, 46, 40});
        ports_.frames.clear();
        ports_.posted.clear();
    }
    // Hands a message to onMessage as the kernel would for that slot.
    void deliver(int slot, const std::vector<uint8_t>& m) { remote_.onMessage(slot, m.data(), unsigned(m.size())); }
    // Lists, in order, the first byte of every message sent to one slot.
    std::vector<char> kindsTo(int slot) const
    {
        std::vector<char> out;
        for (const auto& s : ports_.sent)
            if (s.slot == slot)
                out.push_back(char(s.bytes[0]));
        return out;
    }

    FakeHeadPorts ports_;
    HeadSettings settings_;
    HeadEngine engine_{ports_};
    RemoteControl remote_{ports_, engine_, settings_};
    CameraHeadRecord recs_[KVO_HEAD_RECORDS]{};
};

TEST_F(RemoteControlTest, TheRightPasswordGivesControlAndATakeOverEndsThePrevious)
{
    deliver(2, take("Tiger7"));
    EXPECT_EQ(remote_.controller(), 2);
    ASSERT_EQ(kindsTo(2), std::vector<char>{'U'});
    const auto& u = ports_.sent.back().bytes;
    ASSERT_EQ(u.size(), 21u);
    EXPECT_EQ(intAt(u, 1), 40); // current pan
    EXPECT_EQ(intAt(u, 5), 46); // current tilt
    EXPECT_EQ(intAt(u, 13), 46); // tilt centre
    EXPECT_EQ(intAt(u, 17), 40); // pan centre
    EXPECT_EQ(ports_.count(WM_LOCRMTCON_CONTROLLER_CHANGED, 2), 1u);

    // A repeated take from the current controller is answered Y and control stays the same; a take
    // from slot 5 moves control and sends X to slot 2.
    deliver(2, take("Tiger7"));
    EXPECT_EQ(kindsTo(2), (std::vector<char>{'U', 'Y'}));
    deliver(5, take("Tiger7"));
    EXPECT_EQ(remote_.controller(), 5);
    EXPECT_EQ(kindsTo(2), (std::vector<char>{'U', 'Y', 'X'}));
    EXPECT_EQ(kindsTo(5), std::vector<char>{'U'});

    // Ending control sends X to the last controller and reports controller 0, where a take
    // reported the slot number.
    remote_.endControl();
    EXPECT_EQ(remote_.controller(), -1);
    EXPECT_EQ(kindsTo(5).back(), 'X');
    EXPECT_EQ(ports_.count(WM_LOCRMTCON_CONTROLLER_CHANGED, 0), 1u);
}

TEST_F(RemoteControlTest, WrongPasswordsAreAnsweredLateAndUnusablePermissionIsRefused)
{
    deliver(3, take("Tiger7"));
    ports_.sent.clear();
    deliver(3, take("tiger7")); // letter case counts
    EXPECT_EQ(remote_.controller(), -1) << "a wrong password from the controller ends its control";
    EXPECT_TRUE(kindsTo(3).empty()) << "the answer waits";
    // Wrong-password answers wait for a per-slot timer, TIMER_WRONG_PASSWORD_BASE plus the slot,
    // and a second wrong try before it fires adds no second answer.
    deliver(3, take("guess2"));
    ASSERT_TRUE(ports_.timerOn(TIMER_WRONG_PASSWORD_BASE + 3));
    remote_.onTimer(TIMER_WRONG_PASSWORD_BASE + 3);
    EXPECT_EQ(kindsTo(3), std::vector<char>{'V'}) << "one answer per pause, however many tries";

    struct Case {
        const char* name;
        int allow;
        const char* password;
    } cases[] = {{"not allowed", 0, "Tiger7"}, {"allowed without a password", 1, ""}};
    // A disabled permission and an empty password both refuse each take at once with W, whatever
    // the peer sends, and no slot gains control.
    for (const Case& c : cases) {
        settings_.allowRemote = c.allow;
        settings_.setPassword(c.password);
        ports_.sent.clear();
        deliver(4, take(""));
        deliver(4, take("Tiger7"));
        EXPECT_EQ(kindsTo(4), (std::vector<char>{'W', 'W'})) << c.name;
        EXPECT_EQ(remote_.controller(), -1) << c.name;
    }
}

TEST_F(RemoteControlTest, OnlyTheControllersFullRecordsRunAndTheyAreClamped)
{
    deliver(1, take("Tiger7"));
    CameraHeadRecord r{};
    r.command = CMD_TARGET;
    r.targetTilt = 1000;
    r.targetPan = -5;
    r.moveTickMs = -1;
    r.notifyWnd = 4242;
    r.step = 1;
    // Slot 6 is not the controller, so its record is ignored.
    deliver(6, recordMessage(r));
    EXPECT_FALSE(engine_.moving()) << "not the controller";
    auto shortRecord = recordMessage(r);
    // A record one byte short of 233 is refused.
    shortRecord.pop_back();
    deliver(1, shortRecord);
    EXPECT_FALSE(engine_.moving()) << "a record must be whole";
    deliver(1, recordMessage(r));
    ASSERT_TRUE(engine_.moving());
    // The move timer runs at 10, not the record's -1 nor the fixture's 100.
    EXPECT_EQ(ports_.timers[TIMER_MOVE], 10u);
    // Runs the move to its end within 100 ticks. Tilt limits are centre ±19 and pan limits are
    // centre ±16, so with centres 46 and 40, tilt 1000 stops at 65 and pan -5 stops at 24.
    for (int i = 0; i < 100 && ports_.timerOn(TIMER_MOVE); ++i)
        engine_.onTimer(TIMER_MOVE);
    EXPECT_EQ(recs_[0].currentTilt, 65) << "the target is brought inside tilt max";
    EXPECT_EQ(recs_[0].currentPan, 24) << "and inside pan min";
    for (const auto& p : ports_.posted)
        EXPECT_NE(p.window, KvoHWnd(4242)) << "a peer's notify window is never used";
    // During this move the controller receives exactly one R, exactly one S and more than ten Q.
    const auto q = kindsTo(1);
    EXPECT_EQ(std::count(q.begin(), q.end(), 'R'), 1);
    EXPECT_EQ(std::count(q.begin(), q.end(), 'S'), 1);
    EXPECT_GT(std::count(q.begin(), q.end(), 'Q'), 10);

    ports_.linkIsOpen = false;
    r.command = CMD_PAN_UP;
    const int pan = recs_[0].currentPan;
    deliver(1, recordMessage(r));
    EXPECT_EQ(recs_[0].currentPan, pan) << "nothing runs while the link is closed";
}

TEST_F(RemoteControlTest, RequesterReportsTheAnswerOfTheAskedPeerOnly)
{
    // passwords scripts what the connect dialog returns; Tiger7 goes out to slot 4 in a
    // twelve-byte T message.
    ports_.passwords = {std::string("Tiger7")};
    remote_.connect(99, 4);
    ASSERT_EQ(kindsTo(4), std::vector<char>{'T'});
    EXPECT_EQ(ports_.sent.back().bytes.size(), 12u);
    // Slot 6 was never asked, so neither of these answers changes the result.
    deliver(6, {PEER_ACCEPTED, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
    deliver(6, {PEER_WRONG_PASSWORD});
    EXPECT_EQ(remote_.connectResult(), CONNECT_NO_RESPONSE) << "another peer's answer is not taken";
    // Record 5 is where the asked peer's head is mirrored, as the following checks show.
    recs_[5].notifyWnd = 66;
    // The accepted answer is five 32-bit values, pan 41 and tilt 45 first; the test lets one wait
    // tick pass before checking CONNECT_OK.
    deliver(4, {PEER_ACCEPTED, 41, 0, 0, 0, 45, 0, 0, 0, 0, 0, 0, 0, 46, 0, 0, 0, 40, 0, 0, 0});
    remote_.onTimer(TIMER_CONNECT_WAIT);
    EXPECT_EQ(ports_.count(WM_RMTCONREQ_CONNECT_RESULT, CONNECT_OK), 1u);
    EXPECT_EQ(recs_[5].currentPan, 41);
    EXPECT_EQ(recs_[5].currentTilt, 45);
    EXPECT_TRUE(ports_.boxes.empty());
    // A position answer updates the pan, and with its last value 1 it posts one moving notice.
    deliver(4, {PEER_POSITION, 42, 0, 0, 0, 45, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(recs_[5].currentPan, 42);
    EXPECT_EQ(ports_.count(WM_HUB_HEAD_MOVING, 1), 1u);
    // An end from the asked peer reports CONNECT_TAKEN_OVER and shows exactly one box.
    deliver(4, {PEER_ENDED});
    EXPECT_EQ(ports_.count(WM_RMTCONREQ_CONNECT_RESULT, CONNECT_TAKEN_OVER), 1u);
    EXPECT_EQ(ports_.boxes, std::vector<std::string>{"Disconnected, somebody is using this controller."});
}

// Builds a message from a kind byte and 32-bit values in host order, so extreme values can be
// sent.
std::vector<uint8_t> ints(uint8_t kind, std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> m{kind};
    for (const int32_t v : values) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        m.insert(m.end(), b, b + 4);
    }
    return m;
}

TEST_F(RemoteControlTest, WhatAPeerSaysOfItsHeadAndWhatWeSendItAreHeldToAHeadsRange)
{
    // Centres a head never reports become the fallback 46 (tilt 27..65, pan 30..62); positions and
    // channels are clamped, and so are the places of the record sent to the peer.
    struct Case {
        // Values the peer sends.
        int32_t pan, tilt, channel, tiltCentre, panCentre;
        // Values expected after clamping.
        int32_t keptPan, keptTilt, keptChannel, keptTiltCentre, keptPanCentre;
    } cases[] = {
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 30, 65, -1, 46, 46},
        {INT32_MAX, INT32_MIN, INT32_MAX, 40, 50, 66, 21, 3, 40, 50},
        {41, 45, 1, 46, 40, 41, 45, 1, 46, 40},
    };
    // Out-of-range centres fall back to 46. Tilt is kept within centre ±19 and pan within centre
    // ±16, so pan centre 50 caps pan at 66 and tilt centre 40 floors tilt at 21. Channels stay
    // within -1..3.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pan << ", " << c.tilt);
        // Reset the mirrored entry so each case starts from zero values and brings its own
        // centres.
        recs_[5] = CameraHeadRecord{};
        ports_.passwords = {std::string("Tiger7")};
        remote_.connect(99, 4);
        deliver(4, ints(PEER_ACCEPTED, {c.pan, c.tilt, c.channel, c.tiltCentre, c.panCentre}));
        EXPECT_EQ(recs_[5].currentPan, c.keptPan);
        EXPECT_EQ(recs_[5].currentTilt, c.keptTilt);
        EXPECT_EQ(recs_[5].wirelessChannel, c.keptChannel);
        EXPECT_EQ(recs_[5].tiltCentre, c.keptTiltCentre);
        EXPECT_EQ(recs_[5].panCentre, c.keptPanCentre);
        deliver(4, ints(PEER_POSITION, {c.pan, c.tilt, c.channel, 1}));
        EXPECT_EQ(recs_[5].currentPan, c.keptPan);
        EXPECT_EQ(recs_[5].currentTilt, c.keptTilt);
        EXPECT_EQ(recs_[5].wirelessChannel, c.keptChannel);

        // The record sent back to the peer is clamped the same way on its target, first path point
        // and first preset, each read at its offset after the kind byte.
        CameraHeadRecord r = recs_[5];
        r.command = CMD_PATH;
        r.targetPan = c.pan, r.targetTilt = c.tilt;
        r.path[0] = {c.pan, c.tilt};
        r.presets[0].pan = c.pan, r.presets[0].tilt = c.tilt;
        remote_.sendRecord(4, r);
        const auto& sent = ports_.sent.back().bytes;
        ASSERT_EQ(sent.size(), 233u);
        for (const std::size_t at : {1 + offsetof(CameraHeadRecord, targetPan), 1 + offsetof(CameraHeadRecord, path),
                                     1 + offsetof(CameraHeadRecord, presets)})
            EXPECT_EQ(intAt(sent, at), c.keptPan) << at;
        for (const std::size_t at : {1 + offsetof(CameraHeadRecord, targetTilt),
                                     1 + offsetof(CameraHeadRecord, path) + 4,
                                     1 + offsetof(CameraHeadRecord, presets) + 4})
            EXPECT_EQ(intAt(sent, at), c.keptTilt) << at;
    }
}

// Once the asked peer ends the control, the request is over: a repeated end or a late answer
// from that peer reports nothing again, asks for no box and leaves its head's entry as it was.
TEST_F(RemoteControlTest, AfterTheAskedPeerEndsTheRequestItsFurtherWordsAnswerNothing)
{
    const struct {
        const char* name;
        std::vector<uint8_t> message;
    } cases[] = {
        {"ended again", {PEER_ENDED}},
        {"accepted late", ints(PEER_ACCEPTED, {35, 30, 2, 46, 40})},
        {"wrong password late", {PEER_WRONG_PASSWORD}},
        {"not allowed late", {PEER_NOT_ALLOWED}},
        {"already late", {PEER_ALREADY}},
    };
    recs_[5].notifyWnd = 66;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ports_.passwords = {std::string("Tiger7")};
        // Each case repeats the whole round: connect, accept, one wait tick for the result, then
        // the end that settles it as taken over.
        remote_.connect(99, 4);
        deliver(4, ints(PEER_ACCEPTED, {41, 45, 1, 46, 40}));
        remote_.onTimer(TIMER_CONNECT_WAIT);
        deliver(4, {PEER_ENDED});
        ASSERT_EQ(remote_.connectResult(), CONNECT_TAKEN_OVER);
        // Snapshot of the mirrored entry, to show that the late word leaves it alone.
        const CameraHeadRecord before = recs_[5];
        ports_.posted.clear();
        ports_.boxes.clear();

        deliver(4, c.message);
        EXPECT_EQ(ports_.count(WM_RMTCONREQ_CONNECT_RESULT, CONNECT_TAKEN_OVER), 0u) << "reported once only";
        EXPECT_TRUE(ports_.boxes.empty()) << ports_.boxes.front();
        EXPECT_EQ(remote_.connectResult(), CONNECT_TAKEN_OVER);
        EXPECT_EQ(recs_[5].currentPan, before.currentPan);
        EXPECT_EQ(recs_[5].currentTilt, before.currentTilt);
        EXPECT_EQ(recs_[5].wirelessChannel, before.wirelessChannel);
        EXPECT_TRUE(ports_.posted.empty()) << ports_.posted.front().message;
    }
}

TEST_F(RemoteControlTest, RequesterGivesUpAfterTwentyFiveTicksOrOnCancel)
{
    // The second connect's dialog returns no password, which cancels that request.
    ports_.passwords = {std::string("Tiger7"), std::nullopt};
    remote_.connect(99, 4);
    // Twenty-four ticks pass with no box; the twenty-fifth gives up with no response and stops the
    // wait timer.
    for (int i = 0; i < 24; ++i)
        remote_.onTimer(TIMER_CONNECT_WAIT);
    EXPECT_TRUE(ports_.boxes.empty());
    remote_.onTimer(TIMER_CONNECT_WAIT);
    EXPECT_EQ(ports_.boxes, std::vector<std::string>{"Sorry, no response."});
    EXPECT_EQ(ports_.count(WM_RMTCONREQ_CONNECT_RESULT, CONNECT_NO_RESPONSE), 1u);
    EXPECT_FALSE(ports_.timerOn(TIMER_CONNECT_WAIT));
    // The scripted nullopt makes this connect end as cancelled.
    remote_.connect(99, 4);
    EXPECT_EQ(ports_.count(WM_RMTCONREQ_CONNECT_RESULT, CONNECT_CANCELLED), 1u);
    EXPECT_EQ(ports_.boxes.size(), 1u) << "a cancel shows nothing";
}

} // namespace
} // namespace kvo::head
