// The kernel's exports against the directory server fake over loopback, in this process.
#include "fake_directory.h"
#include "kvoSKernel.h"

#include "kvo/clock.h"
#include "kvo/program_end.h"
#include "kvo/server_protocol.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace kvo::server;
using kvo::fake::FakeDirectory;
using kvo::fake::frameFields;
using kvo::fake::makeFrame;
using kvo::fake::Reply;
using kvo::fake::WriteMode;
using kvo::test::pumpPosted;
using kvo::test::RecordingWindow;
using kvo::test::waitUntil;
using Fields = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// Upper bound for every wait on the fake (a new session, arriving requests, the client closing),
// far above what a loopback round trip needs.
constexpr auto kWait = 20s;

// Each test gets a fake directory on a free loopback port, a started kernel and two recording
// windows registered as the community and accessories managers; TearDown undoes this in reverse so
// no connection or posted message outlives the test.
class ServerKernelTest : public testing::Test {
protected:
    // The server end: tests script its answers with setReply or setHandler, push frames with send,
    // and read back what the kernel wrote.
    FakeDirectory fake;
    // Made in SetUp after the kernel has started, so the handle given to the kernel belongs to a
    // live window for the whole test.
    std::unique_ptr<RecordingWindow> community;
    std::unique_ptr<RecordingWindow> accessories;
    // Id of the fake's session from the most recent connect; 0 until a test connects. Helpers that
    // take it ignore sessions left over from an earlier connect.
    FakeDirectory::SessionId session = 0;

    void SetUp() override
    {
        // Interval overrides are process-wide, so a wait shortened or lengthened by an earlier
        // test is cleared before this one starts.
        kvo::clearIntervalOverrides();
        // Port 0 lets the system choose a free port; fake.address() reports the one it got.
        ASSERT_TRUE(fake.start("127.0.0.1:0"));
        // Startup must return 1 before any other export is used; the refusal tests rely on it
        // having run.
        ASSERT_EQ(BvSKernel_Startup(0), 1);
        community = std::make_unique<RecordingWindow>();
        accessories = std::make_unique<RecordingWindow>();
        // The setter returns the handle it was given. Registering both managers here is what lets
        // pushes be posted rather than dropped.
        EXPECT_EQ(BvSKernel_SetCommMngrhWnd(community->hwnd()), community->hwnd());
        EXPECT_EQ(BvSKernel_SetAcsryMngrhWnd(accessories->hwnd()), accessories->hwnd());
    }

    void TearDown() override
    {
        // Managers are unregistered first, so nothing Cleanup causes is posted to them; the fake
        // stops only after the kernel has closed its end.
        BvSKernel_SetCommMngrhWnd(0);
        BvSKernel_SetAcsryMngrhWnd(0);
        BvSKernel_Cleanup();
        fake.stop();
        kvo::clearIntervalOverrides();
        // Runs messages still queued on this thread, so a late notice cannot land in the next
        // test's windows.
        pumpPosted();
    }

    // An empty host means the fake's own address. The session count is read before connecting so
    // that a reconnect within one test picks up its new session rather than an old one.
    void connect(const std::string& host = {})
    {
        const std::size_t before = fake.sessionCount();
        char local[LOCAL_ADDRESS_SIZE];
        // Filling with 'x' makes the STREQ below prove that the kernel wrote a terminated address
        // itself.
        std::memset(local, 'x', sizeof local);
        ASSERT_EQ(BvSKernel_ConnectToServer((host.empty() ? fake.address() : host).c_str(), local), 1);
        EXPECT_STREQ(local, "127.0.0.1");
        // Waits for a session beyond the count taken before, and stores its id for roundTrip and
        // the close checks.
        const auto id = fake.waitForSession(before, kWait);
        ASSERT_TRUE(id);
        session = *id;
    }

    // The third argument 0 waits for the reply; 1 only sends (see
    // NoWaitSendsAndLeavesTheReplyBufferUntouched).
    static int exchange(const ServerFrame& request, ServerFrame& reply)
    {
        return BvSKernel_ExchangeInfoWithServer(&request, &reply, 0);
    }

    // Everything the server sent before has been routed once the kernel answers a keep-alive
    // sent after it.
    void roundTrip()
    {
        // The count is taken before sending, so the wait below ends only on the answer to this
        // keep-alive; since the stream is in order, every earlier frame has been handled by then.
        const std::size_t answers = fake.keepAliveAnswers(session);
        ASSERT_TRUE(fake.sendKeepAlive(session));
        ASSERT_TRUE(waitUntil([&] { return fake.keepAliveAnswers(session) > answers; }));
    }

    void expectConnectionClosedByKernel()
    {
        // waitForClientClose is polled with no wait of its own; waitUntil supplies the time limit
        // and keeps the event loop running meanwhile.
        EXPECT_TRUE(waitUntil([&] { return fake.waitForClientClose(0ms, session); }));
        // Runs the close notice the kernel posted, so later counts of posted messages include it.
        pumpPosted();
    }
};

} // namespace

TEST_F(ServerKernelTest, KeepAliveIsAnsweredWithFourBytes)
{
    connect();
    ASSERT_TRUE(fake.sendKeepAlive());
    ASSERT_TRUE(waitUntil([&] { return fake.keepAliveAnswers() == 1; }));
    // receivedBytes is everything the kernel wrote; with no request made, the four bytes can only
    // be the keep-alive answer.
    EXPECT_EQ(fake.receivedBytes(), (std::vector<uint8_t>{0x03, 0x02, 0x00, 0x00}));
    EXPECT_TRUE(community->posted.empty());
    EXPECT_TRUE(accessories->posted.empty());
}

TEST_F(ServerKernelTest, RequestAndReplyLeaveTheRequestAloneAndZeroTheReplysTail)
{
    connect();
    fake.setReply(0x3F, 1, 3, {"alice", "Alice A."});
    const ServerFrame request = makeFrame(0x3F, 1, {"alice"});
    const ServerFrame before = request;
    ServerFrame reply;
    // A 0xAA fill makes any byte the kernel left unwritten show up in the tail check below.
    std::memset(&reply, 0xAA, sizeof reply);

    ASSERT_EQ(exchange(request, reply), 1);
    EXPECT_EQ(std::memcmp(&request, &before, sizeof request), 0) << "length stays in host order";
    EXPECT_EQ(reply.code, 0x3F);
    EXPECT_EQ(reply.sub, 3);
    EXPECT_EQ(frameFields(reply), (Fields{"alice", "Alice A."}));
    // Every payload byte from reply.length to the end of the buffer must be zero, not left over.
    for (std::size_t i = reply.length; i < sizeof reply.payload; ++i)
        ASSERT_EQ(reply.payload[i], 0) << i;
    const std::vector<uint8_t> wire{0x3F, 0x01, 0x00, 0x06, 'a', 'l', 'i', 'c', 'e', 0x03};
    EXPECT_EQ(fake.receivedBytes(), wire);

    // A length past the buffer is refused, not sent.
    ServerFrame tooLong = request;
    // One past the length the kernel accepts; both the waiting and the sending-only calls must
    // refuse it.
    tooLong.length = 4097;
    EXPECT_EQ(exchange(tooLong, reply), 0);
    EXPECT_EQ(BvSKernel_ExchangeInfoWithServer(&tooLong, &reply, 1), 0);
    // After roundTrip everything sent has reached the fake, so a count of 1 proves neither
    // oversized frame went out.
    roundTrip();
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(ServerKernelTest, SendsFromSeveralThreadsArriveWhole)
{
    connect();
    // Keep-alive answers go out on this thread while another thread sends large requests.
    fake.setKeepAlivePeriod(1);
    std::atomic<int> sent{0};
    std::atomic<bool> done{false};
    std::thread requester([&] {
        // At least 200 requests, and more until 20 keep-alives have been answered, capped at
        // 100000 so the loop cannot run forever.
        for (int i = 0; i < 100000 && (i < 200 || fake.keepAliveAnswers() < 20); ++i) {
            // Each request carries its index and a 4000-byte field, so bytes from two writes mixed
            // together would break the field count or size checked below.
            const ServerFrame request = makeFrame(0x1D, 1, {std::to_string(i), std::string(4000, 'm')});
            ServerFrame unused;
            if (BvSKernel_ExchangeInfoWithServer(&request, &unused, 1) != 1) {
                ADD_FAILURE() << "request " << i << " not sent";
                break;
            }
            ++sent;
        }
        done = true;
    });
    // The main thread waits here, up to 60 s, rather than in join, so its event loop keeps running
    // and the keep-alive answers can go out.
    const bool finished = waitUntil([&] { return done.load(); }, 60s);
    requester.join();
    ASSERT_TRUE(finished);
    // Keep-alives stop before the requests are counted, so the count is taken on a quiet
    // connection.
    fake.setKeepAlivePeriod(0);
    ASSERT_TRUE(fake.waitForRequests(static_cast<std::size_t>(sent.load()), kWait));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(sent.load()));
    // Requests must arrive in send order, each with its own index as the first field.
    for (int i = 0; i < sent; ++i) {
        const Fields fields = frameFields(requests[i]);
        ASSERT_EQ(fields.size(), 2u) << i;
        ASSERT_EQ(fields[0], std::to_string(i));
        ASSERT_EQ(fields[1].size(), 4000u) << i;
    }
    EXPECT_GE(fake.keepAliveAnswers(), 20u);
}

TEST_F(ServerKernelTest, EveryPushGoesToItsManagersQueueWithItsMessage)
{
    connect();
    struct Case {
        FrameKind kind;
        bool toCommunity;
        uint32_t message;
    } cases[] = {
        {PUSH_OWNER_HANDED, true, WM_COMMMNGR_OWNERSHIP_RECEIVED},
        {PUSH_FORCED_OUT, true, WM_COMMMNGR_FORCED_OUT},
        {PUSH_CONNECT_BACK, true, WM_COMMMNGR_CONNECT_BACK_REQUEST},
        {PUSH_RELAY_CONNECT, true, WM_COMMMNGR_RELAY_CONNECT},
        {PUSH_ROOM_USERS, true, WM_COMMMNGR_ROOM_USERS},
        {PUSH_FRIEND_LOGIN, true, WM_COMMMNGR_FRIEND_LOGIN},
        {PUSH_FRIEND_LOGOUT, true, WM_COMMMNGR_FRIEND_LOGOUT},
        {PUSH_INVITATION, true, WM_COMMMNGR_INVITATION},
        {PUSH_ROOM_CHANGED, true, WM_COMMMNGR_ROOM_CHANGED},
        {PUSH_ROOM_HIDDEN, true, WM_COMMMNGR_ROOM_HIDDEN},
        {PUSH_ACSRY_IGNORED_20, false, WM_ACSRYMNGR_SERVER_SEGMENT},
        {PUSH_ACSRY_IGNORED_32, false, WM_ACSRYMNGR_MAIL_SEGMENT},
        {PUSH_MAIL_BODY, false, WM_ACSRYMNGR_MAIL_BODY},
        {PUSH_MESSAGE, false, WM_ACSRYMNGR_MESSAGE_ARRIVED},
    };
    for (const Case& c : cases) {
        // Labels each failure with the push's code and sub, since all cases share one test.
        SCOPED_TRACE(testing::Message() << "push 0x" << std::hex << int(c.kind.code) << "/" << std::dec << int(c.kind.sub));
        community->posted.clear();
        accessories->posted.clear();
        // The second field makes each case's payload different, so a frame left from an earlier
        // case would fail the field check.
        const Fields fields{"from server", std::to_string(c.message)};
        ASSERT_TRUE(fake.send(makeFrame(c.kind.code, c.kind.sub, fields)));
        RecordingWindow& manager = c.toCommunity ? *community : *accessories;
        RecordingWindow& other = c.toCommunity ? *accessories : *community;
        ASSERT_TRUE(waitUntil([&] { return !manager.posted.empty(); }));
        // Exactly one message per push, with wParam and lParam both 0; the frame itself is fetched
        // through the queue below.
        ASSERT_EQ(manager.posted.size(), 1u);
        EXPECT_EQ(manager.posted[0].message, c.message);
        EXPECT_EQ(manager.posted[0].wParam, 0u);
        EXPECT_EQ(manager.posted[0].lParam, 0);
        EXPECT_TRUE(other.posted.empty());

        ServerFrame frame{};
        // The manager's queue holds the frame exactly once: a second take gives 0, and the other
        // manager's queue stays empty.
        auto take = c.toCommunity ? BvSKernel_GetRcvCommSegment : BvSKernel_GetRcvAcsrySegment;
        auto takeOther = c.toCommunity ? BvSKernel_GetRcvAcsrySegment : BvSKernel_GetRcvCommSegment;
        ASSERT_EQ(take(&frame), 1);
        EXPECT_EQ(frame.code, c.kind.code);
        EXPECT_EQ(frame.sub, c.kind.sub);
        EXPECT_EQ(frameFields(frame), fields);
        EXPECT_EQ(take(&frame), 0);
        EXPECT_EQ(takeOther(&frame), 0);
    }
}

TEST_F(ServerKernelTest, ACodeIsAReplyWithOneSubAndAPushWithAnother)
{
    connect();
    // The push and the reply to request 'D' arrive in one write.
    fake.setHandler('D', 1, [](FakeDirectory::SessionId, const ServerFrame&) {
        // Both frames go out in a single write, the push first, so the kernel has to tell them
        // apart by sub within one read.
        return std::optional(Reply{{makeFrame('D', 6), makeFrame('D', 3, {"done"})}, 0, WriteMode::Merged});
    });
    ServerFrame reply{};
    ASSERT_EQ(exchange(makeFrame('D', 1, {"bob"}), reply), 1);
    EXPECT_EQ(reply.sub, 3);
    EXPECT_EQ(frameFields(reply), Fields{"done"});
    // The sub 6 frame with code 'D' is routed as a push even though a request with that code was
    // waiting.
    ASSERT_TRUE(waitUntil([&] { return community->count(WM_COMMMNGR_OWNERSHIP_RECEIVED) == 1; }));
    ServerFrame push{};
    ASSERT_EQ(BvSKernel_GetRcvCommSegment(&push), 1);
    EXPECT_EQ(push.code, 'D');
    EXPECT_EQ(push.sub, 6);
}

TEST_F(ServerKernelTest, AnUnlistedRoomNoticeIsDroppedAndAnswersNoRequest)
{
    // Shortens the exchange wait so the unanswered request returns 0 quickly.
    kvo::setIntervalOverride(kServerExchangeWait.name, 300);
    connect();
    fake.setHandler('n', 1, [](FakeDirectory::SessionId, const ServerFrame&) {
        return std::optional(Reply{{makeFrame('n', 7, {"noise"})}});
    });
    ServerFrame reply{};
    // The sub 7 frame neither answers the waiting request nor reaches a manager or a queue.
    EXPECT_EQ(exchange(makeFrame('n', 1), reply), 0);
    roundTrip();
    EXPECT_TRUE(community->posted.empty());
    EXPECT_EQ(BvSKernel_GetRcvCommSegment(&reply), 0);
}

TEST_F(ServerKernelTest, ALateReplyIsNotTakenAsTheAnswerToTheNextRequest)
{
    // A short wait lets the unanswered room list request give up quickly.
    kvo::setIntervalOverride(kServerExchangeWait.name, 300);
    connect();
    // The room list goes unanswered; its reply turns up just before the top room list's.
    fake.setHandler(0x4B, 1, [](FakeDirectory::SessionId, const ServerFrame&) {
        // The late room list reply comes first in the same answer; the waiting exchange must skip
        // it because its code differs.
        return std::optional(Reply{{makeFrame(0x40, 3, {"late room list"}), makeFrame(0x4B, 3, {"top rooms"})}});
    });
    ServerFrame reply{};
    EXPECT_EQ(exchange(makeFrame(0x40, 1, {"0"}), reply), 0);
    // A long wait for the second exchange, so only a wrong match could make it fail.
    kvo::setIntervalOverride(kServerExchangeWait.name, 20000);
    ASSERT_EQ(exchange(makeFrame(0x4B, 1), reply), 1);
    EXPECT_EQ(reply.code, 0x4B);
    EXPECT_EQ(frameFields(reply), Fields{"top rooms"});
}

TEST_F(ServerKernelTest, NoWaitSendsAndLeavesTheReplyBufferUntouched)
{
    connect();
    fake.setReply(0x16, 1, 3);
    ServerFrame reply;
    // A 0x5C fill makes any write to the reply buffer show up in the memcmp.
    std::memset(&reply, 0x5C, sizeof reply);
    const ServerFrame untouched = reply;
    const ServerFrame request = makeFrame(0x16, 1, {"Y", "N", "alice", "127.0.0.1", "Al"});
    EXPECT_EQ(BvSKernel_ExchangeInfoWithServer(&request, &reply, 1), 1);
    EXPECT_EQ(std::memcmp(&reply, &untouched, sizeof reply), 0);
    ASSERT_TRUE(fake.waitForRequests(1, kWait));
    EXPECT_EQ(frameFields(fake.requests()[0]), (Fields{"Y", "N", "alice", "127.0.0.1", "Al"}));
    // The reply that nobody waits for does not disturb the next exchange.
    fake.setReply(0x0C, 1, 3, {"announcement"});
    ASSERT_EQ(exchange(makeFrame(0x0C, 1), reply), 1);
    EXPECT_EQ(frameFields(reply), Fields{"announcement"});
}

// Once the program is ending, what it sends still reaches the server (the room leave and the
// logout among it), and nothing waits for an answer: a silent server holds no end up. The end is
// for the whole process, so it is watched in a child.
TEST_F(ServerKernelTest, OnceTheProgramIsEndingRequestsGoOutAndWaitForNothing)
{
    // The threadsafe style runs this test again from the start in a fresh process, so the child
    // has its own fake, kernel and connection, and endProgram does not end this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A wait this long would outlast the alarm.
    kvo::setIntervalOverride(kServerExchangeWait.name, 600000);
    connect();
    // The silent fake sends nothing back, so a call that waits for an answer could only return on
    // time if the kernel does not wait.
    fake.setSilent(true);
    const Fields leaveFields{"1", "0", "9999"};
    // _Exit ends the child with the result alone, with no destructors or exit handlers run after
    // endProgram.
    EXPECT_EXIT(
        {
            ::alarm(20);
            kvo::endProgram();
            ServerFrame reply{};
            const int leave = exchange(makeFrame(0x17, 1, leaveFields), reply);
            const ServerFrame logout = makeFrame(0x69, 1);
            const int noWait = BvSKernel_ExchangeInfoWithServer(&logout, &reply, 1);
            const bool arrived = fake.waitForRequests(2, kWait, session);
            const auto requests = fake.requests(session);
            const bool inOrder = arrived && requests[0].code == 0x17 && frameFields(requests[0]) == leaveFields &&
                                 requests[1].code == 0x69;
            // A waiting request has no answer to give; one that waits for none was sent.
            std::_Exit(leave == 0 && noWait == 1 && inOrder ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ServerKernelTest, AServerClosedNoticeFailsAWaitingExchangeAtOnce)
{
    // A wait this long would time the test out: the exchange must end with the notice.
    kvo::setIntervalOverride(kServerExchangeWait.name, 600000);
    connect();
    fake.setHandler(0x17, 1, [](FakeDirectory::SessionId, const ServerFrame&) {
        return std::optional(Reply{{makeFrame(0x6E, 5)}});
    });
    ServerFrame reply{};
    EXPECT_EQ(exchange(makeFrame(0x17, 1, {"0", "1", "9999"}), reply), 0);
    // The notice also posts SERVER_LOST once, and the kernel closes the connection; the count of
    // one shows it was not posted twice.
    ASSERT_TRUE(waitUntil([&] { return community->count(WM_COMMMNGR_SERVER_LOST) == 1; }));
    expectConnectionClosedByKernel();
    EXPECT_EQ(community->posted.size(), 1u);
    EXPECT_EQ(BvSKernel_GetRcvCommSegment(&reply), 0);
    // After the loss the kernel takes no requests.
    EXPECT_EQ(exchange(makeFrame(0x17, 1), reply), 0);
}

// Each case connects anew, since the previous case's notice closed the connection; connect picks
// up the new session.
TEST_F(ServerKernelTest, ConnectionEndNoticesTellTheCommunityOnceAndCloseTheConnection)
{
    struct Case {
        uint8_t code;
        uint32_t message;
    } cases[] = {
        {CODE_DUPLICATE_LOGIN, WM_COMMMNGR_DUPLICATE_LOGIN},
        {0x6E, WM_COMMMNGR_SERVER_LOST},
        {SRV_KEEPALIVE.code, WM_COMMMNGR_SERVER_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(c.code));
        community->posted.clear();
        connect();
        // The fake's keep-alive code with this sub ends the connection too, and counts as a loss,
        // like 0x6E.
        ASSERT_TRUE(fake.send(makeFrame(c.code, SUB_CONNECTION_END)));
        expectConnectionClosedByKernel();
        ASSERT_EQ(community->posted.size(), 1u);
        EXPECT_EQ(community->posted[0].message, c.message);
        EXPECT_TRUE(accessories->posted.empty());
        ServerFrame frame{};
        EXPECT_EQ(BvSKernel_GetRcvCommSegment(&frame), 0);
    }
}

TEST_F(ServerKernelTest, ADuplicateLoginLeavesAWaitingExchangeToItsReply)
{
    connect();
    fake.setHandler(0x0B, 1, [](FakeDirectory::SessionId, const ServerFrame&) {
        // The duplicate-login notice arrives before the reply; the waiting exchange still gets the
        // sub 3 reply, and only then is the connection closed.
        return std::optional(Reply{{makeFrame(0x0B, 5), makeFrame(0x0B, 3, {"{normal}"})}});
    });
    ServerFrame reply{};
    ASSERT_EQ(exchange(makeFrame(0x0B, 1, {"alice", "secret"}), reply), 1);
    EXPECT_EQ(reply.sub, 3);
    ASSERT_TRUE(waitUntil([&] { return community->count(WM_COMMMNGR_DUPLICATE_LOGIN) == 1; }));
    expectConnectionClosedByKernel();
}

TEST_F(ServerKernelTest, SplitAndMergedFramesAreAllDelivered)
{
    connect();
    const ServerFrame invitation = makeFrame(0x53, 6, {"carol", "2", "5", "9999"});
    // The invitation arrives in pieces of 1, 2, 3, 4 and 9 bytes, and must be put back together
    // before routing.
    ASSERT_TRUE(fake.sendSplit(invitation, {1, 2, 3, 4, 9}));
    ASSERT_TRUE(waitUntil([&] { return community->count(WM_COMMMNGR_INVITATION) == 1; }));
    ServerFrame frame{};
    ASSERT_EQ(BvSKernel_GetRcvCommSegment(&frame), 1);
    EXPECT_EQ(frameFields(frame), (Fields{"carol", "2", "5", "9999"}));

    community->posted.clear();
    // Four frames in one write: the two community pushes reach its queue in order, 0x0D goes to
    // accessories, and 0x03/1 is answered as a keep-alive, as the wait below counts.
    ASSERT_TRUE(fake.sendMerged({makeFrame(0x68, 6, {"dave"}), makeFrame(0x03, 1), makeFrame(0x0D, 6, {"date", "erin", "Ahi"}),
                                 makeFrame(0x69, 6, {"frank"})}));
    ASSERT_TRUE(waitUntil([&] {
        return community->posted.size() == 2 && accessories->posted.size() == 1 && fake.keepAliveAnswers() == 1;
    }));
    EXPECT_EQ(community->posted[0].message, WM_COMMMNGR_FRIEND_LOGIN);
    EXPECT_EQ(community->posted[1].message, WM_COMMMNGR_FRIEND_LOGOUT);
    ASSERT_EQ(BvSKernel_GetRcvCommSegment(&frame), 1);
    EXPECT_EQ(frameFields(frame), Fields{"dave"});
    ASSERT_EQ(BvSKernel_GetRcvCommSegment(&frame), 1);
    EXPECT_EQ(frameFields(frame), Fields{"frank"});
    ASSERT_EQ(BvSKernel_GetRcvAcsrySegment(&frame), 1);
    EXPECT_EQ(frameFields(frame), (Fields{"date", "erin", "Ahi"}));

    // A reply in pieces is a reply all the same.
    fake.setHandler(0x4B, 1, [](FakeDirectory::SessionId, const ServerFrame&) {
        // The reply itself comes in pieces, and the waiting exchange must put it together.
        return std::optional(Reply{{makeFrame(0x4B, 3, {"1", "0", "Lobby", "open", "3"})}, 0, WriteMode::Split});
    });
    ASSERT_EQ(exchange(makeFrame(0x4B, 1), frame), 1);
    EXPECT_EQ(frameFields(frame), (Fields{"1", "0", "Lobby", "open", "3"}));
}

TEST_F(ServerKernelTest, ALengthOverTheLimitEndsTheConnectionAsLost)
{
    kvo::setIntervalOverride(kServerExchangeWait.name, 600000);
    connect();
    fake.setHandler(0x40, 1, [this](FakeDirectory::SessionId id, const ServerFrame&) {
        // The handler writes the oversized head itself and returns no Reply, so the fake sends
        // nothing else.
        fake.sendOversizeHead(0x40, 3, 4097, id);
        return std::optional<Reply>();
    });
    ServerFrame reply{};
    // A length of 4097 is treated as a lost connection, so the 600000 wait does not run out; the
    // exchange ends with 0.
    EXPECT_EQ(exchange(makeFrame(0x40, 1, {"0"}), reply), 0);
    ASSERT_TRUE(waitUntil([&] { return community->count(WM_COMMMNGR_SERVER_LOST) == 1; }));
    expectConnectionClosedByKernel();
    EXPECT_EQ(community->posted.size(), 1u);
}

TEST_F(ServerKernelTest, TheServerClosingIsNoticedAtOnceAndAReconnectWorks)
{
    kvo::setIntervalOverride(kServerExchangeWait.name, 600000);
    connect();
    fake.setHandler(0x40, 1, [this](FakeDirectory::SessionId id, const ServerFrame&) {
        // The fake closes the session while the request waits; the long wait shows the close ends
        // the exchange at once.
        fake.close(id);
        return std::optional<Reply>();
    });
    ServerFrame reply{};
    EXPECT_EQ(exchange(makeFrame(0x40, 1, {"0"}), reply), 0);
    EXPECT_EQ(exchange(makeFrame(0x4B, 1), reply), 0) << "a lost connection takes no requests";
    // Reconnecting straight away, before the kernel's window has closed the lost connection.
    fake.setReply(0x4B, 1, 3, {"0"});
    // connect waits for a new session beyond the closed one, so the session id now refers to the
    // new connection.
    connect();
    ASSERT_EQ(exchange(makeFrame(0x4B, 1), reply), 1);
    pumpPosted();
    // The old connection's loss is posted exactly once, even though a new connection came up
    // before the notice ran.
    EXPECT_EQ(community->count(WM_COMMMNGR_SERVER_LOST), 1u);
    roundTrip(); // the new connection is still open after the old one's close notice ran
}

TEST_F(ServerKernelTest, ASilentServerTripsTheWatchdog)
{
    // A 300 watchdog interval makes the silent server noticed quickly.
    kvo::setIntervalOverride(kServerSilenceWatchdog.name, 300);
    connect();
    fake.setSilent(true);
    ASSERT_TRUE(waitUntil([&] { return community->count(WM_COMMMNGR_SERVER_LOST) == 1; }));
    expectConnectionClosedByKernel();
}

TEST_F(ServerKernelTest, ATalkingServerKeepsTheWatchdogQuiet)
{
    // Keep-alives every 50 ms for several watchdog intervals of 1.5 s.
    kvo::setIntervalOverride(kServerSilenceWatchdog.name, 1500);
    connect();
    fake.setKeepAlivePeriod(50);
    // 80 answers at 50 ms are about 4 s, more than two watchdog intervals of 1.5 s with no loss
    // posted.
    ASSERT_TRUE(waitUntil([&] { return fake.keepAliveAnswers() >= 80; }, 60s));
    fake.setKeepAlivePeriod(0);
    EXPECT_EQ(community->count(WM_COMMMNGR_SERVER_LOST), 0u);
}

TEST_F(ServerKernelTest, ConnectingWhileConnectedFailsAndKeepsTheConnection)
{
    connect();
    char local[LOCAL_ADDRESS_SIZE];
    std::memset(local, 'x', sizeof local);
    // A second connect is refused and clears the address buffer; the fake sees no second session.
    EXPECT_EQ(BvSKernel_ConnectToServer(fake.address().c_str(), local), 0);
    EXPECT_EQ(local[0], '\0');
    EXPECT_EQ(fake.sessionCount(), 1u);
    fake.setReply(0x4B, 1, 3, {"0"});
    ServerFrame reply{};
    EXPECT_EQ(exchange(makeFrame(0x4B, 1), reply), 1);
}

TEST_F(ServerKernelTest, FailedConnectsLeaveNothingOpen)
{
    const std::string refused = "127.0.0.1:1";
    const std::string badPort = "127.0.0.1:70000";
    // Port 1 is expected to refuse, 70000 is beyond the port range, and the empty and null hosts
    // cannot be used; each must leave the address empty.
    for (const char* host : {refused.c_str(), badPort.c_str(), "", static_cast<const char*>(nullptr)}) {
        char local[LOCAL_ADDRESS_SIZE];
        std::memset(local, 'x', sizeof local);
        EXPECT_EQ(BvSKernel_ConnectToServer(host, local), 0) << (host ? host : "(null)");
        EXPECT_EQ(local[0], '\0');
    }
    ServerFrame reply{};
    EXPECT_EQ(exchange(makeFrame(0x4B, 1), reply), 0) << "not connected";
    // A connect after the failures still works, so none of them left a connection behind.
    connect();
}

TEST_F(ServerKernelTest, APushForAnUnregisteredManagerIsDropped)
{
    connect();
    fake.setReply(0x67, 1, 3, {"1", "0"});
    // With no community manager, the push below is dropped rather than queued.
    BvSKernel_SetCommMngrhWnd(0);
    ASSERT_TRUE(fake.send(makeFrame(0x68, 6, {"gina"})));
    // roundTrip ensures the push was handled before the manager is registered again.
    roundTrip();
    EXPECT_EQ(BvSKernel_SetCommMngrhWnd(community->hwnd()), community->hwnd());
    ServerFrame frame{};
    EXPECT_EQ(BvSKernel_GetRcvCommSegment(&frame), 0);
    // Requests still work, and the dropped push never shows up in the queue or as a posted
    // message.
    ASSERT_EQ(exchange(makeFrame(0x67, 1), frame), 1);
    EXPECT_EQ(frame.code, 0x67);
    EXPECT_TRUE(community->posted.empty());
}

TEST_F(ServerKernelTest, ADisconnectByTheCallerIsNoLoss)
{
    connect();
    // A disconnect asked for by the caller returns 0 and posts no loss; a second one also returns
    // 0.
    EXPECT_EQ(BvSKernel_DisconnectFromServer(), 0);
    ASSERT_TRUE(fake.waitForClientClose(kWait));
    pumpPosted();
    EXPECT_TRUE(community->posted.empty());
    ServerFrame reply{};
    EXPECT_EQ(exchange(makeFrame(0x4B, 1), reply), 0);
    EXPECT_EQ(BvSKernel_DisconnectFromServer(), 0);
}

TEST_F(ServerKernelTest, MailBoxAndLoggedInNoticesGoToTheAccessoriesManager)
{
    // These need no connection: each posts its notice to the accessories manager in call order and
    // returns 1.
    EXPECT_EQ(BvSKernel_ShowMailBox(), 1);
    EXPECT_EQ(BvSKernel_SvrLoggedIn(), 1);
    ASSERT_TRUE(waitUntil([&] { return accessories->posted.size() == 2; }));
    EXPECT_EQ(accessories->posted[0].message, WM_ACSRYMNGR_SHOW_MAILBOX);
    EXPECT_EQ(accessories->posted[1].message, WM_ACSRYMNGR_SERVER_LOGGED_IN);
    BvSKernel_SetAcsryMngrhWnd(0);
    // Without an accessories manager both return 0.
    EXPECT_EQ(BvSKernel_ShowMailBox(), 0);
    EXPECT_EQ(BvSKernel_SvrLoggedIn(), 0);
}

TEST_F(ServerKernelTest, CleanupClosesTheConnectionAndTheExportsRefuseAfterwards)
{
    connect();
    // Cleanup runs here and again in TearDown, so a second Cleanup must be harmless.
    BvSKernel_Cleanup();
    EXPECT_TRUE(fake.waitForClientClose(kWait));
    ServerFrame frame{};
    EXPECT_EQ(BvSKernel_GetRcvCommSegment(&frame), 0);
    EXPECT_EQ(BvSKernel_GetRcvAcsrySegment(&frame), 0);
    EXPECT_EQ(exchange(makeFrame(0x4B, 1), frame), 0);
    char local[LOCAL_ADDRESS_SIZE];
    // Connect is refused after Cleanup too, and nothing is posted to the managers.
    EXPECT_EQ(BvSKernel_ConnectToServer(fake.address().c_str(), local), 0);
    pumpPosted();
    EXPECT_TRUE(community->posted.empty());
}

TEST(ServerKernelBinding, TheConnectionComesFromTheBoundAddress)
{
    // Set before any thread of this test starts; the fake binds there too.
    setenv("KAVUNO_BIND_ADDRESS", "127.0.0.2", 1);
    FakeDirectory fake;
    ASSERT_TRUE(fake.start("127.0.0.2:0"));
    // A plain test with no fixture: no managers are registered, and the kernel is started and
    // cleaned up here.
    ASSERT_EQ(BvSKernel_Startup(0), 1);
    char local[LOCAL_ADDRESS_SIZE];
    EXPECT_EQ(BvSKernel_ConnectToServer(fake.address().c_str(), local), 1);
    EXPECT_STREQ(local, "127.0.0.2");
    ASSERT_TRUE(fake.waitForSession(0, kWait));
    EXPECT_EQ(fake.peerAddress().rfind("127.0.0.2:", 0), 0u) << fake.peerAddress();
    BvSKernel_Cleanup();
    fake.stop();
    unsetenv("KAVUNO_BIND_ADDRESS");
    pumpPosted();
}
