#include "threads/heartbeat.h"
#include "kernel_test_support.h"
#include "kvo/prompter.h"
#include "slots/peer_conn_window.h"
#include "peer_intervals.h"
#include "queues/reply_timeout_messages.h"
#include "transport/receive_dispatcher.h"
#include "slots/liveness_probes.h"
#include "slots/connect_requests.h"
#include "kvo/clock.h"
#include "wire/fixed_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <ostream>
#include <string>
#include <vector>

using namespace kvo::peer;
using namespace kvo::peer::testing;

namespace {

class ConnWindowTest : public KernelFixture, public ::testing::Test {
public:
    ConnWindowTest()
    {
        ManagerWindows& w = kernel.windows();
        for (auto [window, manager] : {std::pair{&audio, &w.audio}, std::pair{&midi, &w.midi},
                                       std::pair{&wbrd, &w.wbrd}, std::pair{&acsry, &w.acsry},
                                       std::pair{&wescort, &w.wescort}})
            *manager = window->hwnd();
        kvo::setPrompter(&prompter);
    }
    ~ConnWindowTest() override { kvo::setPrompter(nullptr); }

    void receive(const std::vector<uint8_t>& command)
    {
        std::vector<uint8_t> packet(PACKET_MAX_SIZE);
        std::copy(command.begin(), command.end(), packet.begin());
        kernel.rings().controlIn.Push(window.slot(), packet.data(), kernel.slotTable().slot(window.slot()).occupancy);
        kvo::postMessage(window.hwnd(), WM_PEERCONN_CONTROL_COMMAND, 0, 0);
        pumpPosted();
    }
    RecordingWindow audio, midi, wbrd, acsry, wescort;
    kvo::ScriptedPrompter prompter;
    CPeerConnWnd window{kernel, 0, 0};
};

TEST_F(ConnWindowTest, RequestIsAcceptedByItselfUnlessBlocked)
{
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTED);
    receive(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob"));
    EXPECT_EQ(kernel.slotTable().slot(0).state, SLOT_CONNECTED);
    EXPECT_EQ(sentCommands(0), (std::vector<int32_t>{CTRL_ACCEPT, CTRL_DATA_TRANS_STATUS}));
    EXPECT_EQ(window.peerAlias(), "Bobby");
    EXPECT_EQ(comm.messages(), (std::vector<uint32_t>{WM_COMMMNGR_REQUEST_RECEIVED}));
    ASSERT_EQ(text.posted.size(), 1u);
    EXPECT_EQ(text.posted[0].message, WM_TEXTMNGR_PEER_CONNECTED);
    EXPECT_TRUE(prompter.asked().empty());

    kernel.slotTable().ResetSlot(0);
    kernel.policy().blocked.add("BOB");
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTED);
    receive(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob"));
    EXPECT_EQ(sentCommands(0), (std::vector<int32_t>{CTRL_REJECTED}));
    EXPECT_EQ(comm.count(WM_COMMMNGR_REQUEST_CLOSED), 1u);
}

struct DialogCase {
    kvo::PromptAnswer answer;
    std::vector<int32_t> sent;
    int32_t state;
};

class DialogTest : public ConnWindowTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogTest, DialogAnswerDecidesAndSilenceRefusesAtTheTimeOut)
{
    kernel.policy().autoAnswer = 0;
    prompter.scriptAnswer(GetParam().answer);
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTED);
    receive(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob"));
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "Connect requested from (Bobby).");
    EXPECT_EQ(prompter.asked()[0].yesText + "/" + prompter.asked()[0].noText, "OK/Reject");
    if (GetParam().answer == kvo::PromptAnswer::Silent) {
        EXPECT_TRUE(window.requestDialogOpen());
        kvo::postMessage(window.hwnd(), WM_PEERCONN_ANSWER_TIMEOUT, 0, 0);
        pumpPosted();
    }
    EXPECT_EQ(sentCommands(0), GetParam().sent);
    EXPECT_EQ(kernel.slotTable().slot(0).state, GetParam().state);
    EXPECT_EQ(comm.count(WM_COMMMNGR_REQUEST_CLOSED), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, DialogTest,
                         ::testing::Values(DialogCase{kvo::PromptAnswer::Yes, {CTRL_ACCEPT, CTRL_DATA_TRANS_STATUS}, SLOT_CONNECTED},
                                           DialogCase{kvo::PromptAnswer::No, {CTRL_REJECTED}, SLOT_REQUESTED},
                                           DialogCase{kvo::PromptAnswer::Silent, {CTRL_REJECTED}, SLOT_REQUESTED}));

// A prompter that keeps what it was asked, with the handle that takes each question back, and
// leaves every question unanswered, as a user who has not looked yet.
class KeepingPrompter : public kvo::ScriptedPrompter {
public:
    std::vector<kvo::PromptRequest> requests;
    void ask(const kvo::PromptRequest& request, std::function<void(kvo::PromptAnswer)> done) override
    {
        requests.push_back(request);
        kvo::ScriptedPrompter::ask(request, std::move(done));
    }
};

// What ends the question the user has not answered: the peer asking again, or the answer's
// time running out. The box goes with it; a peer asking again has only his newest box standing.
struct QuestionEnd {
    const char* name;
    std::function<void(ConnWindowTest&)> end;
    std::size_t asked;
};

void PrintTo(const QuestionEnd& end, std::ostream* os) { *os << end.name; }

class QuestionEndTest : public ConnWindowTest, public ::testing::WithParamInterface<QuestionEnd> {
protected:
    QuestionEndTest() { kvo::setPrompter(&keeping); }
    ~QuestionEndTest() override { kvo::setPrompter(nullptr); }
    KeepingPrompter keeping;
};

TEST_P(QuestionEndTest, TakesTheRequestsBoxWithIt)
{
    kernel.policy().autoAnswer = 0;
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTED);
    receive(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob"));
    ASSERT_EQ(keeping.requests.size(), 1u);
    ASSERT_NE(keeping.requests[0].withdrawal, nullptr) << "the box cannot be taken back";
    EXPECT_FALSE(keeping.requests[0].withdrawal->withdrawn());

    GetParam().end(*this);
    ASSERT_EQ(keeping.requests.size(), GetParam().asked);
    EXPECT_TRUE(keeping.requests[0].withdrawal->withdrawn()) << "the box outlives its question";
    if (GetParam().asked > 1) {
        ASSERT_NE(keeping.requests.back().withdrawal, nullptr);
        EXPECT_FALSE(keeping.requests.back().withdrawal->withdrawn()) << "the newest question's box went";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, QuestionEndTest,
    ::testing::Values(QuestionEnd{"ThePeerAsksAgain",
                                  [](ConnWindowTest& t) { t.receive(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob")); }, 2},
                      QuestionEnd{"TheAnswersTimeRunsOut",
                                  [](ConnWindowTest& t) {
                                      kvo::postMessage(t.window.hwnd(), WM_PEERCONN_ANSWER_TIMEOUT, 0, 0);
                                      pumpPosted();
                                  },
                                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnWindowTest, AcceptanceOfTheOwnRequestConnectsAndAnnouncesThePeer)
{
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTING);
    kernel.timeouts().Arm(0, KEY_CONNECT_ANSWER, 15000);
    receive(identityCommand(CTRL_ACCEPT, "Bobby", "bob"));
    EXPECT_EQ(kernel.slotTable().slot(0).state, SLOT_CONNECTED);
    EXPECT_STREQ(kernel.slotTable().slot(0).alias, "Bobby");
    EXPECT_EQ(sentCommands(0), (std::vector<int32_t>{CTRL_CONFIRM, CTRL_DATA_TRANS_STATUS}));
    EXPECT_EQ(comm.messages(), (std::vector<uint32_t>{WM_COMMMNGR_REQUEST_ANSWERED, WM_COMMMNGR_PEERS_CHANGED}));
    EXPECT_EQ(text.messages(), (std::vector<uint32_t>{WM_TEXTMNGR_PEERS_CHANGED, WM_TEXTMNGR_PEER_CONNECTED}));

    // A second acceptance, or one for a slot that asked nobody, changes nothing.
    receive(identityCommand(CTRL_ACCEPT, "Bobby", "bob"));
    EXPECT_TRUE(sentCommands(0).empty());
    EXPECT_EQ(comm.count(WM_COMMMNGR_REQUEST_ANSWERED), 1u);
}

// What the peer sends right behind his acceptance (his greeting, his board) can reach the
// receive threads before this window has taken the acceptance: it waits, in order, and reaches
// the managers once they know him.
class EarlyDataTest : public ConnWindowTest {
public:
    // Where a segment carries its message's sequence number.
    static constexpr std::size_t kSegmentSequenceOffset = 20;

    void fromBob(const std::vector<uint8_t>& packet, const std::string& from = "10.0.0.7")
    {
        kernel.dispatcher().DispatchDataPacket(packet, from, AcceptedConn{}, -1);
    }
    // The sequence numbers of what reached the dispatcher's ring, each checked to name slot 0.
    std::vector<uint32_t> received()
    {
        std::vector<uint32_t> sequences;
        std::vector<uint8_t> packet(PACKET_MAX_SIZE);
        while (kernel.rings().received.Pop(packet.data())) {
            EXPECT_EQ(wordAt(packet.data(), 8), 0);
            sequences.push_back(uint32_t(wordAt(packet.data(), kSegmentSequenceOffset)));
        }
        return sequences;
    }
};

TEST_F(EarlyDataTest, WhatFollowsHisAcceptanceReachesTheManagersAfterTheyKnowHim)
{
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTING);
    kernel.timeouts().Arm(0, KEY_CONNECT_ANSWER, 15000);
    fromBob(identityCommand(CTRL_ACCEPT, "Bobby", "bob"));
    fromBob(mediaSegment(PACKET_TEXT, "\x09\x00\x00\x00greeting", 1));
    fromBob(mediaSegment(PACKET_BOARD, "board", 2));
    fromBob(mediaSegment(PACKET_VIDEO, "frame", 3));
    fromBob(mediaSegment(PACKET_TEXT, "\x09\x00\x00\x00stranger", 9), "10.0.0.99");
    EXPECT_TRUE(received().empty()) << "nothing reaches the managers before the window took his acceptance";
    EXPECT_TRUE(text.posted.empty());

    pumpPosted();
    EXPECT_EQ(kernel.slotTable().slot(0).state, SLOT_CONNECTED);
    EXPECT_EQ(text.messages(), (std::vector<uint32_t>{WM_TEXTMNGR_PEERS_CHANGED, WM_TEXTMNGR_PEER_CONNECTED}));
    EXPECT_EQ(received(), (std::vector<uint32_t>{1, 2, 3}));
    // Once he stands, his data goes straight on.
    fromBob(mediaSegment(PACKET_TEXT, "\x09\x00\x00\x00later", 4));
    EXPECT_EQ(received(), (std::vector<uint32_t>{4}));
}

TEST_F(EarlyDataTest, WhatWaitedForAnAcceptanceThatCameToNothingIsDropped)
{
    struct Case {
        const char* what;
        std::function<void(EarlyDataTest&)> between;
        std::size_t reached;
    } cases[] = {
        {"the slot ended and was taken again before the window looked",
         [](EarlyDataTest& t) {
             t.kernel.slotTable().ResetSlot(0);
             t.takeSlot("bob", "10.0.0.7", SLOT_REQUESTING);
         },
         0},
        {"a flood behind the acceptance", [](EarlyDataTest& t) {
             for (uint32_t n = 10; n < 10 + 3 * EarlyData::MAX_PACKETS; ++n)
                 t.fromBob(mediaSegment(PACKET_VIDEO, "frame", n));
         },
         EarlyData::MAX_PACKETS},
    };
    for (const Case& c : cases) {
        kernel.slotTable().ResetSlot(0);
        takeSlot("bob", "10.0.0.7", SLOT_REQUESTING);
        fromBob(identityCommand(CTRL_ACCEPT, "Bobby", "bob"));
        c.between(*this);
        pumpPosted();
        EXPECT_EQ(received().size(), c.reached) << c.what;
        EXPECT_FALSE(kernel.earlyData().anyWaiting()) << c.what;
        // Whatever comes next from him is judged by the slot as it stands.
        fromBob(mediaSegment(PACKET_TEXT, "\x09\x00\x00\x00next", 99));
        const bool connected = kernel.slotTable().slot(0).state == SLOT_CONNECTED;
        EXPECT_EQ(received().size(), connected ? 1u : 0u) << c.what;
    }
}

struct RefusalCase {
    int32_t command;
    std::vector<uint32_t> comm;
    intptr_t lParam;
};

class RefusalTest : public ConnWindowTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusalFreesTheSlot)
{
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTING);
    receive(bareCommand(GetParam().command));
    EXPECT_FALSE(kernel.slotTable().slot(0).inUse);
    EXPECT_EQ(comm.messages(), GetParam().comm);
    if (comm.posted.size() == 2) {
        EXPECT_EQ(comm.posted[1].lParam, GetParam().lParam);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RefusalTest,
    ::testing::Values(RefusalCase{CTRL_NO_FREE_LINE, {WM_COMMMNGR_REQUEST_ANSWERED, WM_COMMMNGR_LINES_BUSY}, 0},
                      RefusalCase{CTRL_REJECTED, {WM_COMMMNGR_REQUEST_ANSWERED, WM_COMMMNGR_REQUEST_REJECTED}, 0},
                      RefusalCase{CTRL_REFUSED, {WM_COMMMNGR_REQUEST_ANSWERED, WM_COMMMNGR_REQUEST_REFUSED}, 0},
                      RefusalCase{CTRL_ALREADY_CONNECTED, {}, 0}));

// The answer to a request made in a connected peer's name from his address goes to his address:
// his own connection, which asked nothing, must not end by it. An answer that finds a request
// of ours waiting at that address goes to that request.
TEST_F(ConnWindowTest, ARefusalReachingAConnectionLeavesItStanding)
{
    for (int32_t code : {CTRL_NO_FREE_LINE, CTRL_REJECTED, CTRL_REFUSED, CTRL_ALREADY_CONNECTED}) {
        kernel.slotTable().ResetSlot(0);
        kernel.slotTable().ResetSlot(1);
        comm.posted.clear();
        takeSlot("bob", "10.0.0.7", SLOT_CONNECTED);
        kernel.dispatcher().DispatchDataPacket(bareCommand(code), "10.0.0.7", AcceptedConn{}, -1);
        pumpPosted();
        EXPECT_EQ(kernel.slotTable().slot(0).state, SLOT_CONNECTED) << code;
        EXPECT_TRUE(comm.posted.empty()) << code;

        CPeerConnWnd second{kernel, 0, 1};
        ASSERT_EQ(takeSlot("bob", "10.0.0.7", SLOT_REQUESTING), 1);
        kernel.dispatcher().DispatchDataPacket(bareCommand(code), "10.0.0.7", AcceptedConn{}, -1);
        pumpPosted();
        EXPECT_FALSE(kernel.slotTable().slot(1).inUse) << code << ": the waiting request was not answered";
        EXPECT_EQ(kernel.slotTable().slot(0).state, SLOT_CONNECTED) << code;
    }
}

TEST_F(ConnWindowTest, RepeatedDisconnectIsReportedOnce)
{
    takeSlot("bob", "10.0.0.7", SLOT_CONNECTED);
    for (int i = 0; i < 5; ++i) // a UDP goodbye comes five times
        receive(bareCommand(CTRL_DISCONNECT));
    EXPECT_FALSE(kernel.slotTable().slot(0).inUse);
    EXPECT_EQ(comm.count(WM_COMMMNGR_PEERS_CHANGED), 1u);
}

TEST_F(ConnWindowTest, OwnDisconnectGoesOnlyToAConnectedPeer)
{
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTING);
    kvo::postMessage(window.hwnd(), WM_PEERCONN_DISCONNECT, 0, 0);
    pumpPosted();
    EXPECT_TRUE(sentCommands(0).empty());
    kernel.slotTable().SetSlotState(0, SLOT_CONNECTED);
    kvo::postMessage(window.hwnd(), WM_PEERCONN_DISCONNECT, 0, 0);
    pumpPosted();
    EXPECT_EQ(sentCommands(0), (std::vector<int32_t>{CTRL_DISCONNECT}));
}

// A connect request naming bob, who is connected in slot 0 of a full table. A request proves
// nothing of itself (a second program behind his address, a forged source), nor does anything
// that arrives from his address: his connection is asked with a ping of its own, and only his
// program can echo the value it carries. Echoed, the connection stands whatever the request's
// address, whatever the user would answer, blocked or not, and the request is answered "already
// connected". Not echoed within the probe's window, or ended by his goodbye, it makes room for
// the request.
enum class Echo {
    None,     // his program is gone: nothing answers
    Right,    // his program echoes the probe's value on his connection
    Forged,   // pings and echoes of other values from his address, and nothing else
    Replayed, // an echo of an earlier probe's value from his address
};

struct RequestAgainCase {
    const char* what;
    int32_t oldState = SLOT_CONNECTED;
    Echo echo = Echo::None;
    bool goodbyeFirst = false; // his goodbye is filed and not yet handled by the window
    std::string from = "10.0.0.7";
    int overHisConnection = -1; // the slot whose TCP connection brought the request
    int autoAnswer = 1;         // with it off, the user answers Reject
    bool blocked = false;
    bool fullTable = true;      // else every other slot is free
    int32_t answered = 0;       // the slotless answer, 0 when the request was taken
};

void PrintTo(const RequestAgainCase& c, std::ostream* out) { *out << c.what; }

// The server's word on the room: each member with the addresses it gives for him.
void setRoom(PeerKernel& kernel, const std::vector<std::pair<std::string, std::vector<std::string>>>& members)
{
    std::vector<RoomMemberAddresses> records(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        copyToField(records[i].userId, members[i].first);
        for (std::size_t k = 0; k < members[i].second.size(); ++k)
            copyToField(records[i].address[k], members[i].second[k]);
    }
    ASSERT_TRUE(kernel.room().Set(records.data(), int(records.size())));
}

class ProbeTest : public ConnWindowTest {
public:
    ~ProbeTest() override { kvo::clearIntervalOverrides(); }

    // The value of the ping that asks slot's connection, when one is queued for the sender.
    std::optional<uint32_t> probeSent(int slot)
    {
        std::vector<uint8_t> record(PACKET_MAX_SIZE);
        std::optional<uint32_t> value;
        while (kernel.rings().heartbeatsOut.Pop(record.data())) {
            if (wordAt(record.data(), PACKET_HEAD_SIZE) != HEARTBEAT_PING || wordAt(record.data(), 8) != 0)
                continue;
            if (wordAt(record.data(), PACKET_HEAD_SIZE + HEARTBEAT_PAYLOAD) == slot + 1)
                value = uint32_t(wordAt(record.data(), PACKET_HEAD_SIZE + 4));
        }
        return value;
    }
};

class RequestAgainTest : public ProbeTest, public ::testing::WithParamInterface<RequestAgainCase> {
public:
    // The server gives both addresses these requests come from for bob: his local and his
    // public one.
    RequestAgainTest() { setRoom(kernel, {{"bob", {"10.0.0.7", "10.0.0.8"}}}); }
};

TEST_P(RequestAgainTest, AConnectionThatEchoesStandsAndOneThatDoesNotMakesRoom)
{
    const RequestAgainCase& c = GetParam();
    ASSERT_EQ(takeSlot("bob", "10.0.0.7", c.oldState), 0);
    for (int slot = 1; c.fullTable && slot < SLOT_COUNT; ++slot)
        ASSERT_EQ(takeSlot("peer" + std::to_string(slot), "10.0.1." + std::to_string(slot), SLOT_CONNECTED), slot);
    const PeerSlot before = kernel.slotTable().slot(0);
    const auto dispatch = [&](const std::vector<uint8_t>& packet, const std::string& from, int hint) {
        kernel.dispatcher().DispatchDataPacket(packet, from, AcceptedConn{}, hint);
    };
    if (c.goodbyeFirst)
        dispatch(bareCommand(CTRL_DISCONNECT), "10.0.0.7", -1);
    kernel.policy().autoAnswer = c.autoAnswer;
    prompter.scriptAnswer(kvo::PromptAnswer::No);
    if (c.blocked)
        kernel.policy().blocked.add("BOB");
    // Every probe's window is over as soon as it is asked: what settles it is whether the
    // echo came first.
    kvo::setIntervalOverride("peer.liveness_probe_window", 0);

    uint32_t earlierProbe = 0;
    if (c.echo == Echo::Replayed) {
        // An earlier request was answered by his echo; its value is no answer to the next.
        dispatch(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob"), c.from, c.overHisConnection);
        const auto value = probeSent(0);
        ASSERT_TRUE(value.has_value());
        earlierProbe = *value;
        dispatch(heartbeat(HEARTBEAT_ECHO, earlierProbe), "10.0.0.7", -1);
        // The next probe's ping is made at a later tick than this one's.
        ASSERT_TRUE(kvo::test::waitUntil([&] { return kvo::tickCount() != earlierProbe; }));
        pumpPosted();
        std::string address;
        std::vector<uint8_t> answer(PACKET_MAX_SIZE);
        ASSERT_TRUE(kernel.rings().answers.Pop(address, answer.data()));
        ASSERT_EQ(wordAt(answer.data(), PACKET_HEAD_SIZE), CTRL_ALREADY_CONNECTED);
    }

    const uint32_t askedFrom = kvo::tickCount();
    dispatch(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob"), c.from, c.overHisConnection);
    const uint32_t askedBy = kvo::tickCount();
    const bool asked = c.oldState == SLOT_CONNECTED && c.overHisConnection < 0 && !c.goodbyeFirst;
    const auto probe = probeSent(0);
    EXPECT_EQ(probe.has_value(), asked) << "his connection is asked exactly when it looks alive";
    if (probe) {
        EXPECT_LE(*probe - askedFrom, askedBy - askedFrom) << "the ping that asks carries the tick it was made at";
    }
    if (asked) {
        std::string address;
        std::vector<uint8_t> answer(PACKET_MAX_SIZE);
        EXPECT_FALSE(kernel.rings().answers.Pop(address, answer.data())) << "the request waits for the probe";
        ASSERT_TRUE(probe.has_value());
        switch (c.echo) {
        case Echo::Right:
            dispatch(heartbeat(HEARTBEAT_ECHO, *probe, 0), "10.0.0.7", -1);
            break;
        case Echo::Forged:
            for (const uint32_t value : {*probe + 1, *probe - 1, *probe ^ 0x80000000u, 0u}) {
                dispatch(heartbeat(HEARTBEAT_PING, value), "10.0.0.7", -1);
                dispatch(heartbeat(HEARTBEAT_ECHO, value, 0), "10.0.0.7", -1);
            }
            break;
        case Echo::Replayed:
            ASSERT_NE(earlierProbe, *probe);
            dispatch(heartbeat(HEARTBEAT_ECHO, earlierProbe, 0), "10.0.0.7", -1);
            break;
        case Echo::None:
            break;
        }
        kvo::postMessage(window.hwnd(), WM_PEERCONN_PROBE_SETTLE, 0, 0);
    }
    pumpPosted();

    std::string address;
    std::vector<uint8_t> answer(PACKET_MAX_SIZE);
    const int32_t answered = kernel.rings().answers.Pop(address, answer.data()) ? wordAt(answer.data(), PACKET_HEAD_SIZE) : 0;
    EXPECT_EQ(answered, c.answered);
    EXPECT_FALSE(kernel.rings().answers.Pop(address, answer.data())) << "one answer to one request";

    const PeerSlot after = kernel.slotTable().slot(0);
    if (c.answered == CTRL_REJECTED) {
        EXPECT_EQ(address, c.from);
        EXPECT_FALSE(after.inUse) << "his connection that did not answer stays";
        EXPECT_EQ(kernel.slotTable().FindUserId("bob"), -1) << "a blocked request was taken";
        EXPECT_GE(comm.count(WM_COMMMNGR_PEERS_CHANGED), 1u) << "the old connection's end is told";
        return;
    }
    if (c.answered != 0) {
        EXPECT_EQ(address, c.from);
        EXPECT_TRUE(after.inUse);
        EXPECT_EQ(after.state, c.oldState) << "his slot is left as it was";
        EXPECT_EQ(after.occupancy, before.occupancy);
        EXPECT_STREQ(after.ipAddress, "10.0.0.7");
        if (!c.fullTable) {
            EXPECT_FALSE(kernel.slotTable().slot(1).inUse) << "the request took a free slot";
        }
        EXPECT_TRUE(prompter.asked().empty()) << "the user is not asked about a peer who is connected";
        EXPECT_TRUE(sentCommands(0).empty()) << "nothing goes to his connection";
        EXPECT_EQ(comm.count(WM_COMMMNGR_PEERS_CHANGED), 0u);
        if (c.oldState == SLOT_CONNECTED) {
            dispatch(mediaSegment(PACKET_VIDEO, "frame"), "10.0.0.7", -1);
            std::vector<uint8_t> received(PACKET_MAX_SIZE);
            bool media = false;
            while (!media && kernel.rings().received.Pop(received.data()))
                media = wordAt(received.data(), 0) == PACKET_VIDEO;
            ASSERT_TRUE(media) << "his media no longer arrives";
            EXPECT_EQ(wordAt(received.data(), 8), 0) << "his media goes to another slot";
        }
        return;
    }
    EXPECT_NE(after.occupancy, before.occupancy) << "the old connection still stands";
    EXPECT_EQ(after.state, SLOT_CONNECTED) << "the request was not taken, or its connection ended";
    EXPECT_STREQ(after.userId, "bob");
    EXPECT_STREQ(after.ipAddress, c.from.c_str());
    EXPECT_EQ(sentCommands(0), (std::vector<int32_t>{CTRL_ACCEPT, CTRL_DATA_TRANS_STATUS}))
        << "no goodbye goes to the connection he ended, and the new one is accepted";
    EXPECT_EQ(kernel.slotTable().FindSourceAddress(c.from, true), 0) << "his packets reach the new connection";
    EXPECT_GE(comm.count(WM_COMMMNGR_PEERS_CHANGED), 1u) << "the old connection's end is told";
}

// Requests in bob's name, however many, ask his connection about once a window: one probe is
// under way at a time, a request during it waits for the same answer (the one before it is
// answered at once), and a request just after his echo is answered by it. A probe neither
// echoed nor past its window settles nothing.
TEST_F(RequestAgainTest, RequestsInHisNameAskHisConnectionOnceAWindow)
{
    ASSERT_EQ(takeSlot("bob", "10.0.0.7", SLOT_CONNECTED), 0);
    kvo::setIntervalOverride("peer.liveness_probe_window", 60000);
    const auto request = [&] {
        kernel.dispatcher().DispatchDataPacket(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob"), "10.0.0.8",
                                               AcceptedConn{}, -1);
    };
    const auto answers = [&] {
        std::vector<int32_t> codes;
        std::string address;
        std::vector<uint8_t> answer(PACKET_MAX_SIZE);
        while (kernel.rings().answers.Pop(address, answer.data()))
            codes.push_back(wordAt(answer.data(), PACKET_HEAD_SIZE));
        return codes;
    };
    request();
    const auto probe = probeSent(0);
    ASSERT_TRUE(probe.has_value());
    kvo::postMessage(window.hwnd(), WM_PEERCONN_PROBE_SETTLE, 0, 0);
    pumpPosted();
    EXPECT_TRUE(answers().empty()) << "settled before its echo or its window";

    request();
    EXPECT_FALSE(probeSent(0).has_value()) << "a second ping while one is under way";
    EXPECT_EQ(answers(), (std::vector<int32_t>{CTRL_ALREADY_CONNECTED})) << "the earlier waiting request gives way";

    kernel.dispatcher().DispatchDataPacket(heartbeat(HEARTBEAT_ECHO, *probe, 0), "10.0.0.7", AcceptedConn{}, -1);
    pumpPosted();
    EXPECT_EQ(answers(), (std::vector<int32_t>{CTRL_ALREADY_CONNECTED}));

    for (int i = 0; i < 5; ++i)
        request();
    EXPECT_FALSE(probeSent(0).has_value()) << "his echo just now answers these";
    EXPECT_EQ(answers(), (std::vector<int32_t>{CTRL_ALREADY_CONNECTED})) << "one answer waits per address and kind";
    EXPECT_EQ(kernel.slotTable().slot(0).state, SLOT_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestAgainTest,
    ::testing::Values(
        RequestAgainCase{.what = "echoed from his address", .echo = Echo::Right, .answered = CTRL_ALREADY_CONNECTED},
        RequestAgainCase{.what = "echoed the user refusing", .echo = Echo::Right, .autoAnswer = 0,
                         .answered = CTRL_ALREADY_CONNECTED},
        RequestAgainCase{.what = "echoed blocked", .echo = Echo::Right, .blocked = true, .answered = CTRL_ALREADY_CONNECTED},
        RequestAgainCase{.what = "echoed asked from another address blocked", .echo = Echo::Right, .from = "10.0.0.8",
                         .blocked = true, .answered = CTRL_ALREADY_CONNECTED},
        RequestAgainCase{.what = "echoed asked from another address", .echo = Echo::Right, .from = "10.0.0.8",
                         .answered = CTRL_ALREADY_CONNECTED},
        RequestAgainCase{.what = "echoed with free slots", .echo = Echo::Right, .fullTable = false,
                         .answered = CTRL_ALREADY_CONNECTED},
        RequestAgainCase{.what = "asked over his own connection", .overHisConnection = 0, .answered = CTRL_ALREADY_CONNECTED},
        RequestAgainCase{.what = "while our own request to him waits", .oldState = SLOT_REQUESTING,
                         .answered = CTRL_ALREADY_CONNECTED},
        RequestAgainCase{.what = "unanswered blocked", .blocked = true, .answered = CTRL_REJECTED},
        RequestAgainCase{.what = "unanswered"},
        RequestAgainCase{.what = "unanswered asked from another address", .from = "10.0.0.8"},
        RequestAgainCase{.what = "forged heartbeats from his address", .echo = Echo::Forged},
        RequestAgainCase{.what = "forged heartbeats asked from another address", .echo = Echo::Forged, .from = "10.0.0.8"},
        RequestAgainCase{.what = "an earlier probe's echo replayed", .echo = Echo::Replayed},
        RequestAgainCase{.what = "his goodbye is still on its way", .goodbyeFirst = true}),
    [](const ::testing::TestParamInfo<RequestAgainCase>& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return name;
    });

// Who bob is, is what the server says and his own connection shows. Bob is connected from
// 10.0.0.7 and his echoes come late, after any probe's window: a request in his name from an
// address the server does not give for him is answered "already connected" and touches
// nothing; one from an address it gives for him asks his connection (his program came back)
// and, unanswered, takes his place; a slot at an address the server no longer gives for him
// gives way at once to one from his new address.
struct ServerWordCase {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> room;
    std::string from;
    bool probed;         // his connection is asked
    std::string takenAt; // where bob's slot is at the end; "" when his old connection stands
};

void PrintTo(const ServerWordCase& c, std::ostream* out) { *out << c.what; }

class ServerWordTest : public ProbeTest, public ::testing::WithParamInterface<ServerWordCase> {
public:
    ServerWordTest() { setRoom(kernel, GetParam().room); }
};

TEST_P(ServerWordTest, ARequestInAMembersNameCountsOnlyFromWhereTheServerSaysHeIs)
{
    const ServerWordCase& c = GetParam();
    ASSERT_EQ(takeSlot("bob", "10.0.0.7", SLOT_CONNECTED), 0);
    const PeerSlot before = kernel.slotTable().slot(0);
    kvo::setIntervalOverride("peer.liveness_probe_window", 0);

    kernel.dispatcher().DispatchDataPacket(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob"), c.from,
                                           AcceptedConn{}, -1);
    const auto probe = probeSent(0);
    EXPECT_EQ(probe.has_value(), c.probed) << "whether his connection is asked";
    kvo::postMessage(window.hwnd(), WM_PEERCONN_PROBE_SETTLE, 0, 0);
    pumpPosted();
    // His echo, late.
    kernel.dispatcher().DispatchDataPacket(heartbeat(HEARTBEAT_ECHO, probe.value_or(0)), "10.0.0.7", AcceptedConn{}, -1);
    pumpPosted();

    std::string address;
    std::vector<uint8_t> answer(PACKET_MAX_SIZE);
    const int32_t answered = kernel.rings().answers.Pop(address, answer.data()) ? wordAt(answer.data(), PACKET_HEAD_SIZE) : 0;
    const PeerSlot after = kernel.slotTable().slot(0);
    if (c.takenAt.empty()) {
        EXPECT_EQ(answered, CTRL_ALREADY_CONNECTED);
        EXPECT_EQ(address, c.from);
        EXPECT_TRUE(after.inUse);
        EXPECT_EQ(after.state, SLOT_CONNECTED);
        EXPECT_EQ(after.occupancy, before.occupancy) << "his place went to the request";
        EXPECT_STREQ(after.ipAddress, "10.0.0.7");
        EXPECT_TRUE(sentCommands(0).empty()) << "something went to his connection";
        EXPECT_EQ(comm.count(WM_COMMMNGR_PEERS_CHANGED), 0u);
        return;
    }
    EXPECT_EQ(answered, 0) << "the request was answered instead of taken";
    const int slot = kernel.slotTable().FindUserId("bob");
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(kernel.slotTable().slot(slot).ipAddress, c.takenAt.c_str());
    EXPECT_EQ(kernel.slotTable().slot(slot).state, SLOT_CONNECTED);
    EXPECT_EQ(kernel.slotTable().FindSourceAddress("10.0.0.7", false), -1) << "his old connection still stands";
    EXPECT_GE(comm.count(WM_COMMMNGR_PEERS_CHANGED), 1u) << "the old connection's end is told";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerWordTest,
    ::testing::Values(
        ServerWordCase{"a stranger at an address the server does not give for him", {{"bob", {"10.0.0.7"}}}, "10.0.0.8",
                       false, ""},
        ServerWordCase{"a stranger at another members address", {{"bob", {"10.0.0.7"}}, {"carol", {"10.0.0.8"}}},
                       "10.0.0.8", false, ""},
        ServerWordCase{"a request for a member the room does not show", {{"carol", {"10.0.0.8"}}}, "10.0.0.8", false,
                       ""},
        ServerWordCase{"the user in no room", {}, "10.0.0.8", false, ""},
        ServerWordCase{"from his old address after he came back elsewhere", {{"bob", {"10.0.0.9"}}}, "10.0.0.7", false,
                       ""},
        ServerWordCase{"from his other address the server gives", {{"bob", {"10.0.0.7", "10.0.0.8"}}}, "10.0.0.8", true,
                       "10.0.0.8"},
        ServerWordCase{"from the relay the server named for him", {{"bob", {"10.0.0.7", "", "10.0.0.8"}}}, "10.0.0.8",
                       true, "10.0.0.8"},
        ServerWordCase{"from his new address while his old one echoes", {{"bob", {"192.168.1.5", "10.0.0.9"}}},
                       "10.0.0.9", false, "10.0.0.9"}),
    [](const ::testing::TestParamInfo<ServerWordCase>& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return name;
    });

// Without the server's word (no room given yet) a request in the name of a member who holds a
// slot is answered "already connected" at once, never carried out; his connection is asked
// whether it stands, and only a connection found gone frees the slot, for his next request.
TEST_F(ProbeTest, WithoutTheServersWordARequestInHisNameIsAnsweredAndOnlyAsksHisConnection)
{
    PeerKernel& k = kernel;
    // Lists that are refused leave the kernel without a room.
    ASSERT_FALSE(k.room().Set(nullptr, 1));
    std::vector<RoomMemberAddresses> tooMany(KVO_ROOM_MEMBERS_MAX + 1);
    ASSERT_FALSE(k.room().Set(tooMany.data(), int(tooMany.size())));
    ASSERT_FALSE(k.room().Set(tooMany.data(), -1));
    ASSERT_EQ(takeSlot("bob", "10.0.0.7", SLOT_CONNECTED), 0);
    const uint32_t taking = k.slotTable().slot(0).occupancy;
    kvo::setIntervalOverride("peer.liveness_probe_window", 0);
    const auto request = [&] {
        k.dispatcher().DispatchDataPacket(identityCommand(CTRL_CONNECT_REQUEST, "Bobby", "bob"), "10.0.0.8",
                                          AcceptedConn{}, -1);
    };
    const auto answers = [&] {
        std::vector<int32_t> codes;
        std::string address;
        std::vector<uint8_t> answer(PACKET_MAX_SIZE);
        while (k.rings().answers.Pop(address, answer.data()))
            codes.push_back(wordAt(answer.data(), PACKET_HEAD_SIZE));
        return codes;
    };

    request();
    EXPECT_EQ(answers(), (std::vector<int32_t>{CTRL_ALREADY_CONNECTED})) << "answered at once";
    const auto probe = probeSent(0);
    ASSERT_TRUE(probe.has_value());
    // He echoes: the connection stands and nothing changes.
    k.dispatcher().DispatchDataPacket(heartbeat(HEARTBEAT_ECHO, *probe), "10.0.0.7", AcceptedConn{}, -1);
    pumpPosted();
    EXPECT_EQ(k.slotTable().slot(0).occupancy, taking);
    EXPECT_TRUE(answers().empty());

    ASSERT_TRUE(kvo::test::waitUntil([&] { return kvo::tickCount() != *probe; }));
    request();
    EXPECT_EQ(answers(), (std::vector<int32_t>{CTRL_ALREADY_CONNECTED}));
    ASSERT_TRUE(probeSent(0).has_value());
    kvo::postMessage(window.hwnd(), WM_PEERCONN_PROBE_SETTLE, 0, 0);
    pumpPosted();
    EXPECT_FALSE(k.slotTable().slot(0).inUse) << "a connection that did not answer stays";
    EXPECT_EQ(k.slotTable().FindUserId("bob"), -1) << "the answered request was carried out";
    EXPECT_TRUE(answers().empty());

    request();
    pumpPosted();
    EXPECT_TRUE(answers().empty());
    ASSERT_GE(k.slotTable().FindUserId("bob"), 0) << "his next request finds the slot free";
    EXPECT_STREQ(k.slotTable().slot(k.slotTable().FindUserId("bob")).ipAddress, "10.0.0.8");
}

TEST_F(ConnWindowTest, RequestTimeOutFreesTheSlotAndTellsTheCommunity)
{
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTING);
    kvo::postMessage(window.hwnd(), WM_PEERCONN_REQUEST_TIMEOUT, 0, 0);
    pumpPosted();
    EXPECT_FALSE(kernel.slotTable().slot(0).inUse);
    ASSERT_EQ(comm.messages(), (std::vector<uint32_t>{WM_COMMMNGR_REQUEST_TIMEOUT}));
    EXPECT_EQ(comm.posted[0].lParam, 0);
}

TEST_F(ConnWindowTest, HeartbeatsAreEchoedAndEchoesMeasured)
{
    takeSlot("bob", "10.0.0.7", SLOT_REQUESTED);
    HandleHeartbeat(kernel.heartbeatLinks(), 0, heartbeat(HEARTBEAT_PING, 77).data(), 1000);
    uint8_t echo[CHeartbeatRings::RECORD_SIZE];
    EXPECT_FALSE(kernel.rings().echoes.PopOfSlot(0, echo)) << "a peer not yet connected gets no echo";

    kernel.slotTable().SetSlotState(0, SLOT_CONNECTED);
    HandleHeartbeat(kernel.heartbeatLinks(), 0, heartbeat(HEARTBEAT_PING, 77).data(), 1000);
    ASSERT_TRUE(kernel.rings().echoes.PopOfSlot(0, echo));
    EXPECT_EQ(wordAt(echo, 12), HEARTBEAT_ECHO);
    EXPECT_EQ(wordAt(echo, 16), 77);

    kernel.slotTable().update(0, [](PeerSlot& s) { s.heartbeatMisses = 9; });
    struct Case {
        uint32_t sent, now;
        int32_t level;
    } cases[] = {{1000, 1250, 2}, {1000, 1099, 0}, {1000, 2234, 12}, {0xFFFFFF00u, 0x00000100u, 5}};
    for (const Case& c : cases) {
        HandleHeartbeat(kernel.heartbeatLinks(), 0, heartbeat(HEARTBEAT_ECHO, c.sent).data(), c.now);
        EXPECT_EQ(kernel.slotTable().slot(0).trafficLevel, c.level);
        EXPECT_EQ(kernel.slotTable().slot(0).heartbeatMisses, 0);
    }
}


// A wait armed for a step of a connection's set-up runs out after the connection stood: the
// peer's answer was handled before the wait was armed, or the wait belongs to an earlier peer
// of the slot. Neither ends the connection that stands; a set-up that never finished still ends.
struct LateWaitCase {
    const char* what;
    int32_t key;
    bool earlierTaking; // armed for the slot's previous peer
    int32_t state;      // the slot's state when the wait runs out
    bool ends;          // the wait ends the slot's set-up
};

void PrintTo(const LateWaitCase& c, std::ostream* out) { *out << c.what; }

class LateWaitTest : public ConnWindowTest, public ::testing::WithParamInterface<LateWaitCase> {};

TEST_P(LateWaitTest, AWaitOfAnEarlierStepNeverEndsAConnectionThatStands)
{
    const LateWaitCase& c = GetParam();
    if (c.earlierTaking) {
        ASSERT_EQ(takeSlot("bob", "10.0.0.7", SLOT_REQUESTING, 1), 0);
        kernel.timeouts().Arm(0, c.key, 0);
        kernel.slotTable().ResetSlot(0);
    }
    ASSERT_EQ(takeSlot("bob", "10.0.0.7", c.state, 1), 0);
    const uint32_t taking = kernel.slotTable().slot(0).occupancy;
    if (!c.earlierTaking)
        kernel.timeouts().Arm(0, c.key, 0);
    const uint32_t armed = kvo::tickCount();
    while (kvo::tickCount() == armed)
        std::this_thread::yield();
    kernel.timeouts().CheckExpired(0);
    pumpPosted();

    const PeerSlot s = kernel.slotTable().slot(0);
    if (c.ends) {
        EXPECT_FALSE(s.inUse) << "a set-up that got no answer in time still ends";
        return;
    }
    EXPECT_TRUE(s.inUse);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.occupancy, taking);
    EXPECT_EQ(comm.count(WM_COMMMNGR_REQUEST_TIMEOUT), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateWaitTest,
    ::testing::Values(LateWaitCase{"connect back armed after it stood", CTRL_REVERSE_REQUEST, false, SLOT_CONNECTED, false},
                      LateWaitCase{"relay readiness armed after it stood", CTRL_RELAY_DATA_READY, false, SLOT_CONNECTED,
                                   false},
                      LateWaitCase{"request armed after it stood", KEY_CONNECT_ANSWER, false, SLOT_CONNECTED, false},
                      LateWaitCase{"request of the slots earlier peer", KEY_CONNECT_ANSWER, true, SLOT_CONNECTED, false},
                      LateWaitCase{"request of the slots earlier peer while the next asks", KEY_CONNECT_ANSWER, true,
                                   SLOT_REQUESTING, false},
                      LateWaitCase{"connect back of the slots earlier peer", CTRL_REVERSE_REQUEST, true, SLOT_CONNECTED,
                                   false},
                      LateWaitCase{"connect back of the slots earlier peer while the next connects back",
                                   CTRL_REVERSE_REQUEST, true, SLOT_CONNECT_BACK, false},
                      LateWaitCase{"connect back never answered", CTRL_REVERSE_REQUEST, false, SLOT_CONNECT_BACK, true}),
    [](const ::testing::TestParamInfo<LateWaitCase>& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return name;
    });

// The watchdog found a wait of the slot's set-up run out and acts once it has let go of the
// list; meanwhile the slot may have gone to another peer, whose own set-up the late act must
// not end.
TEST_F(ConnWindowTest, AWaitThatRanOutForAnEarlierTakingLeavesTheNextSetUpAlone)
{
    ASSERT_EQ(takeSlot("bob", "10.0.0.7", SLOT_CONNECT_BACK, 1), 0);
    const uint32_t earlier = kernel.slotTable().slot(0).occupancy;
    kernel.slotTable().ResetSlot(0);
    ASSERT_EQ(takeSlot("carol", "10.0.0.8", SLOT_CONNECT_BACK, 1), 0);
    kernel.setUpUnanswered(0, earlier);
    EXPECT_TRUE(kernel.slotTable().slot(0).inUse);
    EXPECT_STREQ(kernel.slotTable().slot(0).userId, "carol");
    kernel.setUpUnanswered(0, kernel.slotTable().slot(0).occupancy);
    EXPECT_FALSE(kernel.slotTable().slot(0).inUse) << "its own wait that ran out ends it";
}

// The slot's earlier peer left a wait for his confirmation; the next peer of the slot confirms
// his own acceptance. His confirmation answers his own wait, not the earlier one, so his
// connection stands when the earlier wait runs out unheard.
TEST_F(ConnWindowTest, AConfirmationAnswersTheWaitOfItsOwnTakingOnly)
{
    ASSERT_EQ(takeSlot("bob", "10.0.0.7", SLOT_CONNECTED), 0);
    kernel.timeouts().Arm(0, CTRL_CONFIRM, 0);
    kernel.slotTable().ResetSlot(0);
    ASSERT_EQ(takeSlot("carol", "10.0.0.8", SLOT_CONNECTED), 0);
    const uint32_t taking = kernel.slotTable().slot(0).occupancy;
    kernel.timeouts().Arm(0, CTRL_CONFIRM, 0);
    receive(bareCommand(CTRL_CONFIRM));
    const uint32_t armed = kvo::tickCount();
    ASSERT_TRUE(kvo::test::waitUntil([&] { return kvo::tickCount() != armed; }));
    kernel.timeouts().CheckExpired(0);
    pumpPosted();
    const PeerSlot s = kernel.slotTable().slot(0);
    EXPECT_TRUE(s.inUse) << "her confirmed connection ended at the earlier wait's end";
    EXPECT_EQ(s.occupancy, taking);
}

// The server now gives bob only a new address; the user asks him there. Whatever still holds
// his old address gives way at once and the ask goes to the new one.
TEST_F(ConnWindowTest, AnAskAtHisNewAddressEndsTheConnectionAtTheOldOne)
{
    ASSERT_EQ(takeSlot("bob", "10.0.0.7", SLOT_CONNECTED), 0);
    setRoom(kernel, {{"bob", {"10.0.0.9"}}});
    ConnectRequest request;
    request.mode = 1;
    request.requester = 1;
    std::strcpy(request.address, "10.0.0.9");
    std::strcpy(request.userId, "bob");
    CarryOutConnectRequest(kernel, request);
    pumpPosted();
    EXPECT_EQ(kernel.slotTable().FindSourceAddress("10.0.0.7", false), -1) << "the old connection still stands";
    const PeerSlot s = kernel.slotTable().slot(0);
    EXPECT_TRUE(s.inUse);
    EXPECT_STREQ(s.ipAddress, "10.0.0.9");
    EXPECT_EQ(s.state, SLOT_REQUESTING);
    EXPECT_EQ(sentCommands(0), std::vector<int32_t>{CTRL_CONNECT_REQUEST});
    EXPECT_GE(comm.count(WM_COMMMNGR_PEERS_CHANGED), 1u) << "the old connection's end is told";
}

// Our request to bob was lost: its slot waits for an answer that never comes. Asking him again
// meanwhile, in another mode or the same, is not swallowed by that slot: the ask waits for the
// slot's wait to end and goes on then, unless the earlier request connected him after all.
struct AskAgainCase {
    const char* what;
    int32_t mode;
    int32_t firstEnds; // how the first request's slot ends: its time-out, or his acceptance (4)
    int32_t finalMode; // the connect mode of bob's slot at the end
    std::vector<int32_t> sentAfter; // what goes to bob once the first request ended
};

void PrintTo(const AskAgainCase& c, std::ostream* out) { *out << c.what; }

class AskAgainTest : public ConnWindowTest, public ::testing::WithParamInterface<AskAgainCase> {
public:
    void connect(int32_t mode)
    {
        ConnectRequest request;
        request.mode = mode;
        request.requester = 1;
        std::strcpy(request.address, "10.0.0.7");
        std::strcpy(request.userId, "bob");
        CarryOutConnectRequest(kernel, request);
        pumpPosted();
    }
};

TEST_P(AskAgainTest, AnAskMeetingOurWaitingRequestGoesOnOnceThatOneEnded)
{
    const AskAgainCase& c = GetParam();
    connect(1);
    ASSERT_EQ(kernel.slotTable().slot(0).state, SLOT_REQUESTING);
    ASSERT_EQ(sentCommands(0), (std::vector<int32_t>{CTRL_CONNECT_REQUEST}));
    const uint32_t first = kernel.slotTable().slot(0).occupancy;

    connect(c.mode);
    EXPECT_EQ(kernel.slotTable().slot(0).occupancy, first) << "the waiting request stays as it is";
    EXPECT_TRUE(sentCommands(0).empty()) << "nothing more goes out while it waits";

    // The kernel's connect worker, which the first request's end wakes: it carries out the
    // held ask by itself. Its posts are read once it has stopped.
    ASSERT_TRUE(kernel.threads().start(
        KernelThread::ConnectWorker, [&](WorkerThread& thread) { RunConnectWorker(kernel, thread); }, 5000));
    if (c.firstEnds == CTRL_ACCEPT) {
        receive(identityCommand(CTRL_ACCEPT, "Bobby", "bob"));
        sentCommands(0); // the acceptance's own confirmation and flags
    } else {
        // What the slot window does when the request's wait ran out.
        kernel.closeAndReset(0);
        // Watched without running this thread's event loop, which the worker posts to.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto carriedOut = [&] {
            const PeerSlot now = kernel.slotTable().slot(0);
            return now.inUse && now.occupancy != first;
        };
        while (!carriedOut() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(carriedOut()) << "the held ask was never carried out";
    }
    ASSERT_TRUE(kernel.threads().stop(KernelThread::ConnectWorker, 5000));
    pumpPosted();
    const std::vector<int32_t> sent = sentCommands(0);

    const PeerSlot s = kernel.slotTable().slot(0);
    EXPECT_TRUE(s.inUse);
    EXPECT_STREQ(s.userId, "bob");
    EXPECT_EQ(s.connectMode, c.finalMode);
    EXPECT_EQ(sent, c.sentAfter);
    RetryHeldConnects(kernel);
    pumpPosted();
    EXPECT_TRUE(sentCommands(0).empty()) << "one ask, carried out once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AskAgainTest,
    ::testing::Values(
        AskAgainCase{"another mode after the time out", 2, KEY_CONNECT_ANSWER, 2, {CTRL_CONNECT_REQUEST}},
        AskAgainCase{"the same mode after the time out", 1, KEY_CONNECT_ANSWER, 1, {CTRL_CONNECT_REQUEST}},
        AskAgainCase{"the first request answered after all", 2, CTRL_ACCEPT, 1, {}}),
    [](const ::testing::TestParamInfo<AskAgainCase>& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return name;
    });

} // namespace
