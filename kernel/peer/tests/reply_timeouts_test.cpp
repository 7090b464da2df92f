/*
 * Checks the reply time-out list against a fake clock and a recording poster. A wait armed for a
 * slot and command either is cancelled, or it posts that command's notice to the slot's window at
 * the first check strictly past its time-out. The fixture also acts as the slot reset the list
 * calls for connection steps. It reports which peer holds the slot, so tests can change that
 * between arms. Tests drain the poster with take to check one step at a time.
 */
#include "queues/reply_timeouts.h"

#include "recording_poster.h"
#include "queues/reply_timeout_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kvo::peer;
using kvo::peer::testing::Posted;
using kvo::peer::testing::RecordingPoster;

namespace {

// Time moves only when a test advances it or sets now_, so expiries land to the millisecond; now_
// is public so tests can jump across the 32-bit wrap.
class FakeClock : public kvo::Clock {
public:
    uint32_t now() const override { return now_; }
    void advance(uint32_t ms) { now_ += ms; }
    uint32_t now_ = 1000;
};

std::vector<uint32_t> messagesOf(const std::vector<Posted>& posted)
{
    std::vector<uint32_t> ids;
    for (const Posted& p : posted)
        ids.push_back(p.message);
    return ids;
}

class ReplyTimeoutsTest : public ::testing::Test, public SlotConnectionReset {
protected:
    static constexpr int kSlot = 4;
    static constexpr KvoHWnd kWindow = 0x4004;

    void SetUp() override { timeouts.SetSlotWindow(kSlot, kWindow); }

    // The slot reset may call back into the list: it must not be held then.
    void closeAndReset(int slot) override
    {
        resets.push_back(slot);
        // Cancelling the connect answer here shows whether the reset's call back into the list
        // takes effect.
        timeouts.Cancel(slot, KEY_CONNECT_ANSWER);
    }

    // The value the list gets as the slot's current peer; tests change taking to hand the slot to
    // another peer.
    uint32_t slotTaking(int) override { return taking; }

    // Arms command and lets it run out at the first check past its time-out.
    void runOut(int32_t command, uint32_t ms = 3000)
    {
        timeouts.Arm(kSlot, command, ms);
        // One millisecond past the time-out, since a wait exactly at its time-out has not run out
        // yet.
        clock.advance(ms + 1);
        timeouts.CheckExpired(kSlot);
    }

    FakeClock clock;
    RecordingPoster poster;
    std::vector<int> resets;
    uint32_t taking = 1; // which peer holds the slot
    // Declared last so that clock, poster and the fixture's other members exist before the list
    // that is given them.
    CReplyTimeouts timeouts{clock, poster, *this};
};

} // namespace

TEST_F(ReplyTimeoutsTest, CancelledRequestPostsNothing)
{
    timeouts.Arm(kSlot, KEY_CONNECT_ANSWER, 15000);
    clock.advance(10000);
    timeouts.CheckExpired(kSlot);
    timeouts.Cancel(kSlot, KEY_CONNECT_ANSWER);
    clock.advance(20000);
    timeouts.CheckExpired(kSlot);
    EXPECT_TRUE(poster.take().empty());
}

TEST_F(ReplyTimeoutsTest, RequestLeftArmedPostsAtTheFirstCheckPastItsTimeout)
{
    timeouts.Arm(kSlot, KEY_CONNECT_ANSWER, 15000);
    clock.advance(15000);
    timeouts.CheckExpired(kSlot);
    EXPECT_TRUE(poster.take().empty()) << "exactly 15000 ms has not run out yet";
    clock.advance(1);
    timeouts.CheckExpired(kSlot);
    EXPECT_EQ(poster.take(), (std::vector<Posted>{{kWindow, WM_PEERCONN_REQUEST_TIMEOUT, 0, 0}}));
    clock.advance(400);
    timeouts.CheckExpired(kSlot);
    EXPECT_TRUE(poster.take().empty()) << "a reported time-out is freed";
}

TEST_F(ReplyTimeoutsTest, ExpiresOnTimeAcrossTheTickWrap)
{
    // Armed 4096 ms before the 32-bit counter wraps, so the deadline 0xFFFFF000 + 15000 wraps to
    // 10904.
    clock.now_ = 0xFFFFF000u;
    timeouts.Arm(kSlot, KEY_CONNECT_ANSWER, 15000);
    clock.now_ = 0x00000010u; // 4112 ms later, after the wrap
    // At tick 16 the raw value is below the arming tick, yet only 4112 ms have passed, so nothing
    // may post.
    timeouts.CheckExpired(kSlot);
    clock.now_ = 0xFFFFF000u + 15000u;
    timeouts.CheckExpired(kSlot);
    EXPECT_TRUE(poster.take().empty());
    clock.advance(1);
    timeouts.CheckExpired(kSlot);
    EXPECT_EQ(messagesOf(poster.take()), std::vector<uint32_t>{WM_PEERCONN_REQUEST_TIMEOUT});
}

TEST_F(ReplyTimeoutsTest, EachKeyPostsItsMessage)
{
    struct Case {
        int32_t key;
        uint32_t message; // 0: nothing
    };
    const Case cases[] = {
        {KEY_CONNECT_ANSWER, WM_PEERCONN_REQUEST_TIMEOUT},
        {CTRL_CONFIRM, WM_PEERCONN_CONFIRM_TIMEOUT},
        {KEY_USER_ANSWER, WM_PEERCONN_ANSWER_TIMEOUT},
        {KEY_FILE_OFFER_DIALOG, WM_PEERCONN_OFFER_TIMEOUT},
        {KEY_FILE_OFFER_ANSWER, WM_PEERCONN_OFFER_UNANSWERED},
        {KEY_FILE_BLOCK_ANSWER, WM_PEERCONN_BLOCK_TIMEOUT},
        {CTRL_DISCONNECT, 0},
        {0, 0},
    };
    for (const Case& c : cases) {
        // Drops anything posted earlier so each case's posts are checked alone.
        poster.take();
        runOut(c.key);
        std::vector<uint32_t> want;
        if (c.message != 0)
            want.push_back(c.message);
        EXPECT_EQ(messagesOf(poster.take()), want) << "key " << c.key;
    }
    EXPECT_TRUE(resets.empty());
}

TEST_F(ReplyTimeoutsTest, RetriesWhileTheBudgetLastsThenGivesUp)
{
    struct Case {
        int32_t key;
        uint32_t retry;
        uint32_t spent; // 0: nothing once the budget is spent
    };
    const Case cases[] = {
        {CTRL_FILE_ACCEPT_ACK, WM_PEERCONN_ACCEPT_RETRY, WM_PEERCONN_RECEIVE_GIVE_UP},
        {CTRL_FILE_BLOCK_OK_ACK, WM_PEERCONN_BLOCK_ACK_RETRY, WM_PEERCONN_RECEIVE_GIVE_UP},
        {CTRL_FILE_BLOCK_BAD_ACK, WM_PEERCONN_RESEND_ASK_RETRY, WM_PEERCONN_RECEIVE_GIVE_UP},
        {CTRL_FILE_SEND_CANCEL_ACK, WM_PEERCONN_SEND_CANCEL, 0},
        {CTRL_FILE_RECV_CANCEL_ACK, WM_PEERCONN_RECEIVE_CANCEL, 0},
        {CTRL_FILE_DONE_ACK, WM_PEERCONN_END_RETRY, WM_PEERCONN_OFFER_UNANSWERED},
    };
    for (const Case& c : cases) {
        poster.take();
        // With a budget of 2, the first two run-outs post the retry notice. The third finds the
        // budget spent and posts the give-up notice, or nothing for the two cancel
        // acknowledgements.
        timeouts.SetRetryBudget(kSlot, 2);
        for (int i = 0; i < 3; ++i)
            runOut(c.key);
        std::vector<uint32_t> want{c.retry, c.retry};
        if (c.spent != 0)
            want.push_back(c.spent);
        EXPECT_EQ(messagesOf(poster.take()), want) << "key " << c.key;
    }
}

TEST_F(ReplyTimeoutsTest, ConnectionStepsEndTheSlotOutsideTheList)
{
    timeouts.Arm(kSlot, KEY_CONNECT_ANSWER, 60000);
    for (int32_t key : {CTRL_REVERSE_REQUEST, CTRL_RELAY_DATA_READY, CTRL_RELAY_VOICE_READY, CTRL_RELAY_READY})
        runOut(key, 15000);
    EXPECT_EQ(resets, std::vector<int>(4, kSlot));
    EXPECT_TRUE(poster.take().empty());
    clock.advance(60000);
    timeouts.CheckExpired(kSlot);
    EXPECT_TRUE(poster.take().empty()) << "the reset's cancel reached the list";
}

TEST_F(ReplyTimeoutsTest, WithoutAWindowARunOutReplyIsDroppedAndTheBudgetKept)
{
    // Window 0 means the slot has no window: run-outs then neither post nor reset, and the budget
    // of 1 is not used up.
    timeouts.SetSlotWindow(kSlot, 0);
    timeouts.SetRetryBudget(kSlot, 1);
    runOut(CTRL_FILE_BLOCK_OK_ACK);
    runOut(CTRL_REVERSE_REQUEST);
    EXPECT_TRUE(poster.take().empty());
    EXPECT_TRUE(resets.empty());

    timeouts.SetSlotWindow(kSlot, kWindow);
    clock.advance(10000);
    timeouts.CheckExpired(kSlot);
    EXPECT_TRUE(poster.take().empty()) << "the dropped entries were freed";
    // The kept budget of 1 yields a retry here, not the give-up that an empty budget would post.
    runOut(CTRL_FILE_BLOCK_OK_ACK);
    EXPECT_EQ(messagesOf(poster.take()), std::vector<uint32_t>{WM_PEERCONN_BLOCK_ACK_RETRY});
}

TEST_F(ReplyTimeoutsTest, ArmingTwiceNeedsTwoCancels)
{
    timeouts.Arm(kSlot, KEY_FILE_OFFER_ANSWER, 15000);
    // Two arms of one key make two waits; one cancel removes one, and the notices come in arming
    // order.
    timeouts.Arm(kSlot, KEY_FILE_OFFER_ANSWER, 15000);
    timeouts.Arm(kSlot, KEY_CONNECT_ANSWER, 15000);
    timeouts.Cancel(kSlot, KEY_FILE_OFFER_ANSWER);
    clock.advance(15001);
    timeouts.CheckExpired(kSlot);
    EXPECT_EQ(messagesOf(poster.take()), (std::vector<uint32_t>{WM_PEERCONN_OFFER_UNANSWERED, WM_PEERCONN_REQUEST_TIMEOUT}));
}

TEST_F(ReplyTimeoutsTest, SlotsAreKeptApart)
{
    timeouts.SetSlotWindow(0, 0x4000);
    // Slot 0's budget of 5 must not reach kSlot, whose budget was never set, so its accept
    // acknowledgement gives up at once.
    timeouts.SetRetryBudget(0, 5);
    timeouts.Arm(0, KEY_CONNECT_ANSWER, 100);
    for (int slot : {-1, 9})
        timeouts.Arm(slot, KEY_CONNECT_ANSWER, 100);
    // runOut advances 3001 ms, past slot 0's 100 ms wait, but checking kSlot leaves that wait in
    // place.
    runOut(CTRL_FILE_ACCEPT_ACK);
    EXPECT_EQ(poster.take(), (std::vector<Posted>{{kWindow, WM_PEERCONN_RECEIVE_GIVE_UP, 0, 0}}));
    for (int slot : {-1, 0, 9})
        timeouts.CheckExpired(slot);
    EXPECT_EQ(poster.take(), (std::vector<Posted>{{0x4000, WM_PEERCONN_REQUEST_TIMEOUT, 0, 0}}));
}

// A wait belongs to the peer who held the slot when it was armed. The next peer's answer cancels
// his own wait, not the one left from before, and the wait left from before runs out unheard.
TEST_F(ReplyTimeoutsTest, AWaitLeftFromTheSlotsEarlierPeerNeitherTakesACancelNorRunsOutLoud)
{
    // Two of these keys post when they run out and two reset the slot; the first peer's wait must
    // do neither.
    const int32_t setUpKeys[] = {KEY_CONNECT_ANSWER, CTRL_CONFIRM, CTRL_REVERSE_REQUEST, CTRL_RELAY_DATA_READY};
    for (const int32_t key : setUpKeys) {
        taking = 1;
        timeouts.Arm(kSlot, key, 15000);
        taking = 2;
        timeouts.Arm(kSlot, key, 15000);
        // Cancelled while taking is 2, so only the second peer's wait goes and the first peer's
        // runs out at the check.
        timeouts.Cancel(kSlot, key);
        clock.advance(15001);
        timeouts.CheckExpired(kSlot);
        EXPECT_TRUE(poster.take().empty()) << key;
        EXPECT_TRUE(resets.empty()) << key;
        EXPECT_FALSE(timeouts.anyArmed()) << key;
    }
}

// Arming far past the bound watches the first replies up to it; cancelling them makes room for
// the next, and nothing is left armed once they are all cancelled or run out.
TEST_F(ReplyTimeoutsTest, ArmingPastTheBoundWatchesUpToIt)
{
    // Three times the bound of connect waits are armed, but only REPLY_TIMEOUT_LIMIT of them are
    // kept.
    for (std::size_t i = 0; i < 3 * REPLY_TIMEOUT_LIMIT; ++i)
        timeouts.Arm(kSlot, KEY_CONNECT_ANSWER, 15000);
    timeouts.Cancel(kSlot, KEY_CONNECT_ANSWER);
    // The one cancel freed one place, which this offer wait takes, giving REPLY_TIMEOUT_LIMIT - 1
    // connect notices plus one offer notice.
    timeouts.Arm(kSlot, KEY_FILE_OFFER_ANSWER, 15000);
    clock.advance(15001);
    timeouts.CheckExpired(kSlot);
    const std::vector<uint32_t> posted = messagesOf(poster.take());
    EXPECT_EQ(std::size_t(std::count(posted.begin(), posted.end(), WM_PEERCONN_REQUEST_TIMEOUT)), REPLY_TIMEOUT_LIMIT - 1);
    EXPECT_EQ(int(std::count(posted.begin(), posted.end(), WM_PEERCONN_OFFER_UNANSWERED)), 1)
        << "a cancelled reply makes room for the next";
    EXPECT_FALSE(timeouts.anyArmed());
}
