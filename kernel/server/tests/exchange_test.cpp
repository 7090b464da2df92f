/*
 * Tests ExchangeSlot from one thread or two. They check that a slot accepts only the first frame
 * whose code matches the request begun, and that wait ends with Reply, TimedOut, ServerClosed,
 * NotPending or GaveUp. They also check that a late frame for a request whose wait ended without a
 * reply is refused rather than kept. kLong is a bound no test expects to reach, so a wait that
 * ends shows an outcome and not the clock.
 */
#include "exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using kvo::server::ExchangeSlot;
using Outcome = ExchangeSlot::Outcome;

namespace {

ServerFrame frameOf(uint8_t code, uint8_t sub, const char* payload)
{
    ServerFrame frame{};
    frame.code = code;
    frame.sub = sub;
    // The length comes from strlen, so these payloads cannot hold a zero byte; the
    // value-initialised frame keeps every byte after the payload zero.
    frame.length = static_cast<uint16_t>(std::strlen(payload));
    std::memcpy(frame.payload, payload, frame.length);
    return frame;
}

constexpr uint32_t kLong = 60000;

} // namespace

TEST(ExchangeSlot, TakesOnlyTheReplyOfThePendingRequestAndZeroesTheRest)
{
    ExchangeSlot slot;
    EXPECT_FALSE(slot.offer(frameOf(0x40, 3, "early"))) << "nothing is pending yet";
    slot.begin(0x40);
    EXPECT_FALSE(slot.offer(frameOf(0x4B, 3, "other request")));
    EXPECT_TRUE(slot.offer(frameOf(0x40, 3, "1\x02room\x03")));
    EXPECT_FALSE(slot.offer(frameOf(0x40, 4, "second"))) << "the first reply stays";

    ServerFrame reply;
    // Filling the reply with 0xAA lets the loop below prove that wait zeroes the payload after the
    // length instead of leaving old bytes.
    std::memset(&reply, 0xAA, sizeof reply);
    ASSERT_EQ(slot.wait(reply, kLong), Outcome::Reply);
    EXPECT_EQ(reply.code, 0x40);
    EXPECT_EQ(reply.sub, 3);
    ASSERT_EQ(reply.length, 7);
    EXPECT_EQ(std::memcmp(reply.payload, "1\x02room\x03", 7), 0);
    for (std::size_t i = reply.length; i < sizeof reply.payload; ++i)
        ASSERT_EQ(reply.payload[i], 0) << i;
}

TEST(ExchangeSlot, AReplyAfterTheTimeOutIsDroppedNotKeptForTheNextRequest)
{
    ExchangeSlot slot;
    ServerFrame reply{};
    slot.begin(0x17);
    // A 1 ms wait with nothing offered times out and withdraws the request, so the offer that
    // follows is refused.
    EXPECT_EQ(slot.wait(reply, 1), Outcome::TimedOut);
    EXPECT_FALSE(slot.offer(frameOf(0x17, 3, "late")));

    slot.begin(0x17);
    EXPECT_TRUE(slot.offer(frameOf(0x17, 3, "fresh")));
    ASSERT_EQ(slot.wait(reply, kLong), Outcome::Reply);
    EXPECT_EQ(std::memcmp(reply.payload, "fresh", 5), 0);
}

TEST(ExchangeSlot, FailEndsAWaitAtOnceAndOnlyAWait)
{
    ExchangeSlot slot;
    ServerFrame reply{};
    slot.fail(); // nothing pending: no effect on the next request
    slot.begin(0x0B);
    // The fail may run before or during the wait; the test expects ServerClosed either way.
    std::thread receiver([&] { slot.fail(); });
    EXPECT_EQ(slot.wait(reply, kLong), Outcome::ServerClosed);
    receiver.join();

    slot.begin(0x0B);
    // After cancel nothing is pending, so the wait returns NotPending at once instead of waiting
    // kLong.
    slot.cancel();
    EXPECT_EQ(slot.wait(reply, kLong), Outcome::NotPending);
}

TEST(ExchangeSlot, AReplyFromAnotherThreadWakesTheWaiter)
{
    ExchangeSlot slot;
    ServerFrame reply{};
    slot.begin(0x3F);
    std::thread receiver([&] {
        // The non-matching frame is refused and does not end the wait; only the frame with code
        // 0x3F does.
        slot.offer(frameOf(0x4B, 3, "not this"));
        slot.offer(frameOf(0x3F, 3, "alice"));
    });
    EXPECT_EQ(slot.wait(reply, kLong), Outcome::Reply);
    receiver.join();
    EXPECT_EQ(reply.code, 0x3F);
}

// A waiting caller that is told to give up (the program is ending) returns soon after, long
// before its time-out, and the reply that comes later is not kept for the next request.
TEST(ExchangeSlot, GivingUpEndsTheWaitAtOnceAndDropsTheLateReply)
{
    ExchangeSlot slot;
    ServerFrame reply{};
    std::atomic<bool> ending{false};
    slot.begin(0x17);
    std::thread signal([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ending = true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(slot.wait(reply, kLong, [&] { return ending.load(); }), Outcome::GaveUp);
    signal.join();
    // Five seconds is a loose bound, far below kLong, showing that the wait ended by giving up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(slot.offer(frameOf(0x17, 3, "late")));

    // A reply that is there already is taken, whatever giving up would say.
    slot.begin(0x17);
    EXPECT_TRUE(slot.offer(frameOf(0x17, 3, "fresh")));
    // The predicate says to give up from the start, yet the reply already offered is returned.
    EXPECT_EQ(slot.wait(reply, kLong, [] { return true; }), Outcome::Reply);
}
