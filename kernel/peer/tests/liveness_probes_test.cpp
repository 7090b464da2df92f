#include "slots/liveness_probes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace kvo::peer;

namespace {

constexpr uint32_t kWindow = 1000;
constexpr int kSlot = 3;
constexpr uint32_t kTaking = 7;

ParkedRequest fromAddress(const char* source)
{
    ParkedRequest request;
    request.source = source;
    return request;
}

// A probe's life on its own clock: its ping carries the tick it was made at, and so does its
// one repeat when half its window passed in silence; it is settled by an echo of one of those
// ticks only, and by nothing else before its window ends.
TEST(LivenessProbesTest, OnlyTheTicksOfItsOwnPingsAnswerAProbeBeforeItsWindowEnds)
{
    LivenessProbes probes;
    const auto tick = probes.Park(kSlot, kTaking, fromAddress("10.0.0.7"), 1000, nullptr);
    ASSERT_EQ(tick, std::optional<uint32_t>(1000)) << "the ping carries the tick it was made at";

    EXPECT_TRUE(probes.Due(1499, kWindow).empty());
    EXPECT_FALSE(probes.Repeat(kSlot, 1499, kWindow).has_value());
    EXPECT_EQ(probes.Due(1500, kWindow), std::vector<int>{kSlot});
    EXPECT_EQ(probes.Repeat(kSlot, 1500, kWindow), std::optional<uint32_t>(1500)) << "asked again, made now";
    EXPECT_FALSE(probes.Repeat(kSlot, 1600, kWindow).has_value()) << "repeated once";
    EXPECT_TRUE(probes.Due(1600, kWindow).empty());

    for (const uint32_t other : {999u, 1001u, 1499u, 1501u, 0u})
        EXPECT_FALSE(probes.Echo(kSlot, other)) << other;
    EXPECT_FALSE(probes.Echo(kSlot + 1, 1000)) << "his tick on another connection";
    EXPECT_FALSE(probes.Settle(kSlot, 1999, kWindow, kTaking, true).has_value());

    const auto gone = probes.Settle(kSlot, 2000, kWindow, kTaking, true);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->outcome, SettledProbe::Gone);
    EXPECT_EQ(gone->request.source, "10.0.0.7");
    EXPECT_FALSE(probes.anyArmed());
    EXPECT_FALSE(probes.Echo(kSlot, 1000)) << "a late echo answers no probe";

    // The repeat's echo answers as well as the first ping's.
    ASSERT_TRUE(probes.Park(kSlot, kTaking, fromAddress("10.0.0.7"), 3000, nullptr).has_value());
    ASSERT_TRUE(probes.Repeat(kSlot, 3500, kWindow).has_value());
    EXPECT_TRUE(probes.Echo(kSlot, 3500));
    const auto stands = probes.Settle(kSlot, 3600, kWindow, kTaking, true);
    ASSERT_TRUE(stands.has_value());
    EXPECT_EQ(stands->outcome, SettledProbe::Stands);
}

TEST(LivenessProbesTest, AnEchoSettlesOnlyWhileItsConnectionHoldsTheSlot)
{
    struct Case {
        const char* what;
        uint32_t takingAtSettle;
        bool connected;
        SettledProbe::Outcome outcome;
    } cases[] = {
        {"the connection asked", kTaking, true, SettledProbe::Stands},
        {"the slot went to another", kTaking + 1, true, SettledProbe::Gone},
        {"the connection ended meanwhile", kTaking, false, SettledProbe::Gone},
    };
    for (const Case& c : cases) {
        LivenessProbes probes;
        const auto value = probes.Park(kSlot, kTaking, fromAddress("10.0.0.7"), 1000, nullptr);
        ASSERT_TRUE(value.has_value());
        EXPECT_TRUE(probes.Echo(kSlot, *value)) << c.what;
        const auto settled = probes.Settle(kSlot, 1001, kWindow, c.takingAtSettle, c.connected);
        ASSERT_TRUE(settled.has_value()) << c.what;
        EXPECT_EQ(settled->outcome, c.outcome) << c.what;
        EXPECT_EQ(probes.StoodWithin(kSlot, kTaking, 1001 + kWindow - 1, kWindow), c.outcome == SettledProbe::Stands)
            << c.what;
        EXPECT_FALSE(probes.StoodWithin(kSlot, kTaking, 1001 + kWindow, kWindow)) << c.what;
    }
}

// While one probe is under way, further requests wait for its answer: a peer's request is kept
// before an own one, a newer before an older of its kind, and one over an accepted connection
// before one that is not (its answer belongs to the window's thread). The one giving way is
// handed back; no second ping goes out.
TEST(LivenessProbesTest, ARequestDuringAProbeWaitsForTheSameAnswer)
{
    const auto own = [] {
        ParkedRequest request;
        request.kind = ParkedRequest::Own;
        return request;
    };
    const auto nothing = [] {
        ParkedRequest request;
        request.kind = ParkedRequest::Nothing;
        return request;
    };
    const auto accepted = [] {
        ParkedRequest request = fromAddress("10.0.0.7");
        request.conn.node = 2;
        return request;
    };
    struct Case {
        const char* what;
        ParkedRequest first, second;
        bool secondKept;
    } cases[] = {
        {"a newer peer's request", fromAddress("10.0.0.7"), fromAddress("10.0.0.8"), true},
        {"an own request after a peer's", fromAddress("10.0.0.7"), own(), false},
        {"a peer's request after an own", own(), fromAddress("10.0.0.8"), true},
        {"a datagram's after an accepted connection's", accepted(), fromAddress("10.0.0.8"), false},
        {"an accepted connection's after a datagram's", fromAddress("10.0.0.8"), accepted(), true},
        {"nothing to carry out after a peer's request", fromAddress("10.0.0.7"), nothing(), false},
        {"a peer's request after nothing to carry out", nothing(), fromAddress("10.0.0.8"), true},
    };
    for (Case& c : cases) {
        LivenessProbes probes;
        const ParkedRequest::Kind firstKind = c.first.kind, secondKind = c.second.kind;
        const int firstNode = c.first.conn.node, secondNode = c.second.conn.node;
        ASSERT_TRUE(probes.Park(kSlot, kTaking, c.first, 1000, nullptr).has_value()) << c.what;
        std::optional<ParkedRequest> displaced;
        EXPECT_FALSE(probes.Park(kSlot, kTaking, c.second, 1100, &displaced).has_value()) << c.what;
        ASSERT_TRUE(displaced.has_value()) << c.what;
        EXPECT_EQ(displaced->kind, c.secondKept ? firstKind : secondKind) << c.what;
        EXPECT_EQ(displaced->conn.node, c.secondKept ? firstNode : secondNode) << c.what;
        const auto settled = probes.Settle(kSlot, 1000 + kWindow, kWindow, kTaking, true);
        ASSERT_TRUE(settled.has_value()) << c.what;
        EXPECT_EQ(settled->request.kind, c.secondKept ? secondKind : firstKind) << c.what;
        EXPECT_EQ(settled->request.conn.node, c.secondKept ? secondNode : firstNode) << c.what;
    }
}

} // namespace
