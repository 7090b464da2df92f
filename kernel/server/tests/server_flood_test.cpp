// A directory server that floods the client: the kernel's memory stays bounded, the
// user-interface thread is never needed to keep the connection alive nor held by it, and
// clean-up ends the connection whatever the server does.
#include "fake_directory.h"
#include "server_kernel.h"

#include "kvo/clock.h"
#include "kvo/server_protocol.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kvo::server;
using kvo::fake::FakeDirectory;
using kvo::fake::frameFields;
using kvo::fake::makeFrame;
using kvo::test::pumpPosted;
using kvo::test::RecordingWindow;
using kvo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 30s;

// A push kind, whether it goes to the community manager or the accessories manager, and the
// notice that tells the manager about it.
struct PushCase {
    const char* name;
    FrameKind push;
    bool toCommunity;
    uint32_t message;
};

// Waits on the calling thread without running its event loop, as a user interface busy
// elsewhere would: nothing posted to this thread's windows is handled meanwhile.
template <class Done>
bool waitWithoutEvents(Done done, std::chrono::milliseconds timeout = kWait)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class ServerFloodTest : public testing::Test {
protected:
    FakeDirectory fake;
    ServerKernel kernel;
    RecordingWindow community;
    RecordingWindow accessories;
    FakeDirectory::SessionId session = 0;

    void SetUp() override
    {
        kvo::clearIntervalOverrides();
        ASSERT_TRUE(fake.start("127.0.0.1:0"));
        ASSERT_EQ(kernel.startup(0), 1);
        kernel.setCommunityManager(community.hwnd());
        kernel.setAccessoriesManager(accessories.hwnd());
    }

    void TearDown() override
    {
        kernel.cleanup();
        fake.setDeaf(false);
        fake.stop();
        kvo::clearIntervalOverrides();
        pumpPosted();
    }

    int take(const PushCase& c, ServerFrame* out)
    {
        return c.toCommunity ? kernel.takeCommunityFrame(out) : kernel.takeAccessoriesFrame(out);
    }

    void connect()
    {
        const std::size_t before = fake.sessionCount();
        char local[LOCAL_ADDRESS_SIZE];
        ASSERT_EQ(kernel.connect(fake.address().c_str(), local), 1);
        const auto id = fake.waitForSession(before, kWait);
        ASSERT_TRUE(id);
        session = *id;
    }
};

} // namespace

TEST_F(ServerFloodTest, KeepAlivesAreAnsweredWithoutTheUserInterfaceAndCostNoQueue)
{
    connect();
    constexpr std::size_t kFlood = 200000;
    const ServerFrame keepAlive = makeFrame(SRV_KEEPALIVE.code, SRV_KEEPALIVE.sub);
    // This thread runs no events from here on: answers must come from the connection itself.
    ASSERT_EQ(fake.flood(keepAlive, kFlood, session), kFlood);
    ASSERT_TRUE(waitWithoutEvents([&] { return kernel.stats().connection.keepAlivesReceived == kFlood; }));
    ASSERT_TRUE(waitWithoutEvents([&] { return fake.keepAliveAnswers(session) >= 1; }));
    const auto stats = kernel.stats();
    // Coalesced: at most one answer per keep-alive, and every answer whole on the wire.
    EXPECT_LE(stats.connection.keepAliveAnswers, kFlood);
    EXPECT_TRUE(waitWithoutEvents([&] { return fake.keepAliveAnswers(session) == stats.connection.keepAliveAnswers; }));
    EXPECT_EQ(fake.receivedBytes(session).size(), 4 * fake.keepAliveAnswers(session));
    EXPECT_EQ(stats.communityQueued + stats.accessoriesQueued, 0u);
    EXPECT_FALSE(stats.connectionLost);

    // A single keep-alive after the flood still gets its own answer.
    const std::size_t answers = fake.keepAliveAnswers(session);
    ASSERT_TRUE(fake.sendKeepAlive(session));
    EXPECT_TRUE(waitWithoutEvents([&] { return fake.keepAliveAnswers(session) == answers + 1; }));
    pumpPosted();
    EXPECT_TRUE(community.posted.empty());
}

TEST_F(ServerFloodTest, AServerThatOutrunsAWorkingUserInterfaceIsSlowedToItsPaceNotDropped)
{
    struct Case {
        const char* name;
        FrameKind push;
        bool toCommunity;
    } cases[] = {
        {"community", PUSH_FRIEND_LOGIN, true},
        {"accessories", PUSH_MESSAGE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        constexpr std::size_t kFlood = 5 * PUSH_QUEUE_LIMIT;
        const ServerFrame push = makeFrame(c.push.code, c.push.sub, {"dave"});
        std::size_t sent = 0;
        std::thread server([&] { sent = fake.flood(push, kFlood, session); });
        // A user interface that takes the pushes more slowly than the server sends them.
        std::size_t taken = 0;
        ServerFrame frame{};
        const bool all = waitWithoutEvents([&] {
            while ((c.toCommunity ? kernel.takeCommunityFrame(&frame) : kernel.takeAccessoriesFrame(&frame)) == 1) {
                ++taken;
                if (taken % 64 == 0)
                    return taken == kFlood;
            }
            return taken == kFlood;
        });
        server.join();
        EXPECT_TRUE(all) << taken << " of " << kFlood << " pushes taken";
        EXPECT_EQ(sent, kFlood);
        const auto stats = kernel.stats();
        EXPECT_FALSE(stats.connectionLost);
        EXPECT_LE(stats.communityNodes, PUSH_QUEUE_LIMIT + 1);
        EXPECT_LE(stats.accessoriesNodes, PUSH_QUEUE_LIMIT + 1);
        pumpPosted();
        EXPECT_EQ(community.count(WM_COMMMNGR_SERVER_LOST), 0u);
        kernel.disconnect();
    }
}

TEST_F(ServerFloodTest, AReplyBehindAFullQueueReachesItsRequestAndEveryPushFollowsInOrder)
{
    // The server answers the request only after more pushes than the queue holds; the user
    // interface, the requester, takes nothing until the reply has come.
    const PushCase cases[] = {
        {"community", PUSH_CONNECT_BACK, true, WM_COMMMNGR_CONNECT_BACK_REQUEST},
        {"accessories", PUSH_MESSAGE, false, WM_ACSRYMNGR_MESSAGE_ARRIVED},
    };
    constexpr uint8_t kAddressInfo = 0x1A;
    fake.setReply(kAddressInfo, 1, 1, {"127.0.0.9", "127.0.0.9", "0", "0"});
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        community.posted.clear();
        accessories.posted.clear();
        connect();
        constexpr std::size_t kPushes = PUSH_QUEUE_LIMIT + 700;
        std::vector<ServerFrame> pushes;
        for (std::size_t i = 0; i < kPushes; ++i)
            pushes.push_back(makeFrame(c.push.code, c.push.sub, {"asker" + std::to_string(i)}));
        ASSERT_TRUE(fake.sendMerged(pushes, session));
        ASSERT_TRUE(waitWithoutEvents([&] {
            const auto stats = kernel.stats();
            return (c.toCommunity ? stats.communityQueued : stats.accessoriesQueued) == PUSH_QUEUE_LIMIT;
        }));

        const ServerFrame request = makeFrame(kAddressInfo, 1, {"asker0"});
        ServerFrame reply{};
        ASSERT_EQ(kernel.exchange(&request, &reply, 0), 1) << "the reply stayed behind the pushes";
        EXPECT_EQ(reply.code, kAddressInfo);
        EXPECT_EQ(frameFields(reply)[0], "127.0.0.9");
        auto stats = kernel.stats();
        EXPECT_FALSE(stats.connectionLost);
        EXPECT_EQ(c.toCommunity ? stats.communityParked : stats.accessoriesParked, kPushes - PUSH_QUEUE_LIMIT);
        EXPECT_LE(stats.parkedBytes, PUSH_PARK_BYTES);

        // Every push reaches the manager once, in the order sent, with one notice each; the
        // manager's thread never holds more notices than the queue holds frames.
        std::size_t taken = 0;
        ServerFrame frame{};
        while (take(c, &frame) == 1) {
            ASSERT_EQ(frameFields(frame), std::vector<std::string>{"asker" + std::to_string(taken)});
            ++taken;
        }
        EXPECT_EQ(taken, kPushes);
        pumpPosted();
        RecordingWindow& manager = c.toCommunity ? community : accessories;
        EXPECT_EQ(manager.count(c.message), kPushes);
        stats = kernel.stats();
        EXPECT_EQ(stats.communityQueued + stats.accessoriesQueued + stats.parkedBytes, 0u);
        EXPECT_EQ(community.count(WM_COMMMNGR_SERVER_LOST), 0u);
        kernel.disconnect();
    }
}

TEST_F(ServerFloodTest, AReplyBehindMorePushesThanTheParkBoundLosesTheConnectionAndTheUserIsTold)
{
    connect();
    // Frames near the size limit, so that the bound is passed by bytes, not by count; the
    // server answers only once its flood is out.
    constexpr std::size_t kPushes = PUSH_QUEUE_LIMIT + PUSH_PARK_BYTES / 4000 + 200;
    const ServerFrame push = makeFrame(PUSH_FRIEND_LOGIN.code, PUSH_FRIEND_LOGIN.sub, {std::string(3990, 'f')});
    std::atomic<bool> floodOut{false};
    constexpr uint8_t kAddressInfo = 0x1A;
    fake.setHandler(kAddressInfo, 1, [&](FakeDirectory::SessionId, const ServerFrame&) {
        waitWithoutEvents([&] { return floodOut.load(); });
        return std::optional<kvo::fake::Reply>(kvo::fake::Reply{{makeFrame(kAddressInfo, 1, {"127.0.0.9"})}});
    });
    std::thread server([&] {
        fake.flood(push, kPushes, session);
        floodOut = true;
    });
    ASSERT_TRUE(waitWithoutEvents([&] { return kernel.stats().communityQueued == PUSH_QUEUE_LIMIT; }));
    const ServerFrame request = makeFrame(kAddressInfo, 1, {"asker"});
    ServerFrame reply{};
    EXPECT_EQ(kernel.exchange(&request, &reply, 0), 0);
    server.join();
    ASSERT_TRUE(waitWithoutEvents([&] { return kernel.stats().connectionLost; }));
    const auto stats = kernel.stats();
    // The announced frames stay for the manager; what was parked is given back.
    EXPECT_EQ(stats.communityQueued, PUSH_QUEUE_LIMIT);
    EXPECT_EQ(stats.parkedBytes, 0u);
    EXPECT_EQ(stats.communityParked, 0u);
    ASSERT_TRUE(waitUntil([&] { return community.count(WM_COMMMNGR_SERVER_LOST) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return fake.waitForClientClose(0ms, session); }));
    pumpPosted();
    EXPECT_EQ(community.count(WM_COMMMNGR_FRIEND_LOGIN), PUSH_QUEUE_LIMIT);
    ServerFrame frame{};
    std::size_t taken = 0;
    while (kernel.takeCommunityFrame(&frame) == 1)
        ++taken;
    EXPECT_EQ(taken, PUSH_QUEUE_LIMIT);
    pumpPosted();
    EXPECT_EQ(community.count(WM_COMMMNGR_FRIEND_LOGIN), PUSH_QUEUE_LIMIT) << "a parked frame was announced after the end";
}

TEST_F(ServerFloodTest, PushesPastTheQueueBoundLoseTheConnectionAndTheUserIsTold)
{
    kvo::setIntervalOverride(kServerPushWait.name, 50);
    const PushCase cases[] = {
        {"community", PUSH_FRIEND_LOGIN, true, WM_COMMMNGR_FRIEND_LOGIN},
        {"accessories", PUSH_MESSAGE, false, WM_ACSRYMNGR_MESSAGE_ARRIVED},
    };
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        community.posted.clear();
        accessories.posted.clear();
        connect();
        constexpr std::size_t kFlood = 5 * PUSH_QUEUE_LIMIT;
        const ServerFrame push = makeFrame(c.push.code, c.push.sub, {"dave"});
        // A user interface that takes nothing meanwhile: the queue fills to its bound and no
        // further, and the connection is given up.
        const std::size_t sent = fake.flood(push, kFlood, session);
        EXPECT_GT(sent, PUSH_QUEUE_LIMIT);
        ASSERT_TRUE(waitWithoutEvents([&] { return kernel.stats().connectionLost; }));
        auto stats = kernel.stats();
        const std::size_t queued = c.toCommunity ? stats.communityQueued : stats.accessoriesQueued;
        const std::size_t nodes = c.toCommunity ? stats.communityNodes : stats.accessoriesNodes;
        EXPECT_EQ(queued, PUSH_QUEUE_LIMIT);
        EXPECT_LE(nodes, PUSH_QUEUE_LIMIT + 1);

        // Once the user interface runs, the manager gets what was queued, then the loss; the
        // kernel closes the connection. The close is itself a message to the kernel's window,
        // posted just after the loss, so events keep running until the server sees it.
        ASSERT_TRUE(waitUntil([&] { return community.count(WM_COMMMNGR_SERVER_LOST) == 1; }));
        ASSERT_TRUE(waitUntil([&] { return fake.waitForClientClose(0ms, session); }));
        pumpPosted();
        RecordingWindow& manager = c.toCommunity ? community : accessories;
        EXPECT_EQ(manager.count(c.message), PUSH_QUEUE_LIMIT);
        EXPECT_EQ(community.posted.back().message, WM_COMMMNGR_SERVER_LOST);
        ServerFrame frame{};
        ASSERT_EQ(take(c, &frame), 1);
        EXPECT_EQ(frameFields(frame), std::vector<std::string>{"dave"});
        EXPECT_EQ(kernel.stats().communityQueued + kernel.stats().accessoriesQueued, PUSH_QUEUE_LIMIT - 1);

        // The next connection starts with empty queues and their memory given back.
        connect();
        stats = kernel.stats();
        EXPECT_EQ(stats.communityQueued + stats.accessoriesQueued, 0u);
        EXPECT_EQ(stats.communityNodes + stats.accessoriesNodes, 2u);
        EXPECT_EQ(take(c, &frame), 0);
        kernel.disconnect();
    }
}

TEST_F(ServerFloodTest, AServerThatStopsReadingHoldsNoSendPastTheBoundAndCleanupEndsIt)
{
    kvo::setIntervalOverride(kServerSendTimeout.name, 200);
    connect();
    fake.setDeaf(true);
    // Keep-alives keep coming while the server reads nothing; their answers back up behind the
    // requests below.
    std::thread flooder([&] { fake.flood(makeFrame(SRV_KEEPALIVE.code, SRV_KEEPALIVE.sub), 20000, session); });

    // Requests from the user-interface thread fill the socket buffers, then fail: none waits
    // past the bound, so this loop ends.
    std::size_t sent = 0;
    for (int i = 0; i < 100000; ++i) {
        const ServerFrame request = makeFrame(0x1D, 1, {std::to_string(i), std::string(4000, 'm')});
        ServerFrame unused;
        if (kernel.exchange(&request, &unused, 1) != 1)
            break;
        ++sent;
    }
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, 100000u) << "a server that reads nothing took every request";

    // When the server reads again it gets every request whole and in order, and nothing after
    // a frame that went out only in part: the client gave the stream up there.
    fake.setDeaf(false);
    flooder.join();
    ASSERT_TRUE(fake.waitForRequests(sent, kWait, session));
    std::size_t whole = 0;
    std::size_t received = 0;
    const bool settled = waitWithoutEvents([&] {
        const auto requests = fake.requests(session);
        received = fake.receivedBytes(session).size();
        whole = 4 * fake.keepAliveAnswers(session);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const auto fields = frameFields(requests[i]);
            if (fields.size() != 2 || fields[0] != std::to_string(i))
                return false;
            whole += 4 + requests[i].length;
        }
        return received >= whole && received - whole < FRAME_MAX_SIZE;
    });
    EXPECT_TRUE(settled) << "received " << received << " bytes, whole frames " << whole;
    if (received != whole) {
        EXPECT_TRUE(kernel.stats().connectionLost) << "part of a frame went out and the connection carried on";
    }

    // The user-interface thread handles its messages, and clean-up ends the connection.
    RecordingWindow probe;
    ASSERT_TRUE(kvo::postMessage(probe.hwnd(), kvo::WM_USER + 1, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return probe.count(kvo::WM_USER + 1) == 1; }));
    kernel.cleanup();
    EXPECT_TRUE(fake.waitForClientClose(kWait, session));
}
