// Scenarios of the peer kernel across processes: peer drivers bound to their own loopback
// addresses find each other, connect in every connect mode, refuse, exchange media and notice
// dead peers. Each test uses its own block of addresses (127.B.L.x), so tests run side by side.
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "wire/control_commands.h"
#include "kvo/net.h"
#include "wire/media_segment.h"
#include "wire/wire_packet.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

// Timings of the scenarios: the voice link follows the connection after 200 ms; the rest keep
// the system's values unless a scenario needs a shorter one (a loaded machine must never turn a
// slow answer into a time-out).
const char* kTimings = "peer.voice_link_delay=200";
// Pings every 50 ms: a silent peer is dead after about two seconds.
const char* kFastHeartbeats = "peer.heartbeat_period=50,peer.watchdog_cycle=50";

// Nine peer-change notices, in the order both sides of a mode-1 handshake are expected to emit
// them. peerChangeNames filters on these names and the handshake test compares against this order,
// so adding, dropping or moving an entry changes what that test expects.
const std::vector<std::string> kPeerChange = {
    "COMMMNGR_PEERS_CHANGED", "LOCVIDEOMNGR_PEERS_CHANGED", "AUDIOMNGR_PEERS_CHANGED",
    "MIDIMNGR_PEERS_CHANGED", "TEXTMNGR_PEERS_CHANGED",     "WBRDMNGR_PEERS_CHANGED",
    "ACSRYMNGR_PEERS_CHANGED", "WESCORTMNGR_PEERS_CHANGED", "ASMNGR_PEERS_CHANGED"};

// Checksum the video test expects a receiver to report for a frame of n bytes. Byte i is (i*7+3)
// cut to 8 bits, folded in as sum*31+byte. For n=2: byte 0 is 3, so sum is 3; byte 1 is 10, so sum
// is 3*31+10 = 103.
uint32_t patternSum(std::size_t n)
{
    // Unsigned, so the multiply wraps modulo 2^32 with defined results. The test casts the
    // reported JSON number back to uint32_t to match that wrap.
    uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum = sum * 31 + uint8_t(i * 7 + 3);
    return sum;
}

// Base fixture for the scenarios. A test picks its address block, starts drivers with startPeer,
// and inspects their JSON output lines only through the static helpers below, which take the
// drivers as arguments and keep no state of their own.
class PeerScenario : public ::testing::Test {
protected:
    // Each test names its own address block.
    void useBlock(int block) { block_ = block; }
    // Depends on block_, so useBlock must run before the first startPeer or address call.
    // Otherwise the default block is used and tests running side by side can collide.
    std::string address(int host) const
    {
        return kvo::test::loopbackAddress(block_, host);
    }

    // timings replaces kTimings entirely rather than adding to it. Passing "" leaves every
    // interval at the system's value, and passing kFastHeartbeats drops the voice link delay.
    std::unique_ptr<ChildProcess> startPeer(int host, const std::string& user, std::vector<std::string> args = {},
                                            const std::string& timings = kTimings)
    {
        // --bind and --user always come first; any scenario-specific flags follow them unchanged.
        std::vector<std::string> all = {"--bind", address(host), "--user", user};
        all.insert(all.end(), args.begin(), args.end());
        auto peer = std::make_unique<ChildProcess>("peer_driver", all,
                                                   std::map<std::string, std::string>{{"KAVUNO_INTERVALS", scaledIntervals(timings)}});
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void. A driver that never reports ready is still returned, and the test's
        // later waits fail instead.
        EXPECT_TRUE(peer->waitFor(isEvent("ready"))) << user << " did not start";
        return peer;
    }

    // The connected slots of a driver, by user id.
    static std::map<std::string, int> connectedSlots(ChildProcess& peer)
    {
        // Each call asks the driver anew, so repeated calls inside eventually see fresh state
        // rather than an old status line.
        peer.send("status");
        const auto status = peer.waitFor(isEvent("status"));
        std::map<std::string, int> out;
        // With no status reply the map is empty, the same result as a driver with no connected
        // slot.
        if (!status)
            return out;
        for (const QJsonValue& v : status->value("slots").toArray()) {
            const QJsonObject s = v.toObject();
            // Only slots flagged connected are kept. If two slots carried the same userId, the
            // later one in the array would overwrite the earlier.
            if (s.value("connected").toInt())
                out[s.value("userId").toString().toStdString()] = s.value("slot").toInt();
        }
        return out;
    }

    // Asks again (every 50 ms, within the bound) until the condition holds.
    template <class Condition>
    static bool eventually(Condition condition, int timeoutMs = 10000)
    {
        // The bound goes through scaledWait, so a slow machine stretches it together with the
        // drivers' own intervals.
        const auto deadline = std::chrono::steady_clock::now() + scaledWait(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // One last check after the deadline, so a condition that became true during the final
        // sleep still counts.
        return condition();
    }

    // Connects from to the peer at host (user id user) and waits until both sides stand.
    static void connect(ChildProcess& from, ChildProcess& to, const std::string& toAddress, const std::string& user,
                        int mode = 1)
    {
        from.send("connect " + std::to_string(mode) + " " + toAddress + " " + user);
        // A failed ASSERT here returns from connect only. The calling test carries on unless it
        // checks for a fatal failure itself.
        ASSERT_TRUE(from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"))) << "no answer to the request";
        ASSERT_TRUE(to.waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"))) << "the acceptor did not close the request";
    }

    // Voice goes out only once the voice link is bound, a moment after the connection stands:
    // the sender offers a packet until one arrives.
    static bool voiceArrives(ChildProcess& from, ChildProcess& to)
    {
        // Each try sends a fresh 33-byte voice packet and waits 100 ms for any voice data. Packets
        // from earlier tries that arrive late also satisfy the check, since only some arrival
        // matters.
        return eventually([&] {
            from.send("send voice all bytes 33");
            return to.waitFor(isData("voice"), 100).has_value();
        });
    }

    // The names of the peer-change notices (and the peer-connected one) from the cursor on.
    static std::vector<std::string> peerChangeNames(ChildProcess& peer, std::size_t from, std::size_t count)
    {
        std::vector<std::string> names;
        const auto lines = peer.lines();
        // Stops once count names are gathered, so notices about later peers past that point are
        // not compared.
        for (std::size_t i = from; i < lines.size() && names.size() < count; ++i) {
            const std::string name = lines[i].value("name").toString().toStdString();
            // TEXTMNGR_PEER_CONNECTED is collected too: on the requester it falls inside the
            // sequence of change notices.
            if (std::find(kPeerChange.begin(), kPeerChange.end(), name) != kPeerChange.end() ||
                name == "TEXTMNGR_PEER_CONNECTED")
                names.push_back(name);
        }
        return names;
    }

    // Default block, used only by a test that never calls useBlock.
    int block_ = 50;
};

TEST_F(PeerScenario, ModeOneHandshakeAnnouncesThePeerInOrder)
{
    useBlock(51);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob");
    alice->send("connect 1 " + address(3) + " bob");
    ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_SENT")));
    ASSERT_TRUE(bob->waitFor(isNotice("COMMMNGR_REQUEST_RECEIVED")));
    ASSERT_TRUE(bob->waitFor(isNotice("TEXTMNGR_PEER_CONNECTED", "text", 0)));
    ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")));
    // Names are compared from alice's cursor after the answered notice onward, so notices from
    // before the answer are not included.
    const std::size_t answeredAt = alice->cursor();
    ASSERT_TRUE(alice->waitFor(isNotice("ASMNGR_PEERS_CHANGED")));
    std::vector<std::string> expected = kPeerChange;
    // Inserted at index 7, between ACSRYMNGR_PEERS_CHANGED and WESCORTMNGR_PEERS_CHANGED, giving
    // ten expected names on alice.
    expected.insert(expected.begin() + 7, "TEXTMNGR_PEER_CONNECTED");
    EXPECT_EQ(peerChangeNames(*alice, answeredAt, expected.size()), expected);

    ASSERT_TRUE(bob->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED")));
    const std::size_t closedAt = bob->cursor();
    ASSERT_TRUE(bob->waitFor(isNotice("ASMNGR_PEERS_CHANGED")));
    // Bob's TEXTMNGR_PEER_CONNECTED was already awaited before his request closed, so from
    // closedAt only the nine change notices are expected.
    EXPECT_EQ(peerChangeNames(*bob, closedAt, kPeerChange.size()), kPeerChange);

    // The first connection takes slot 0 on each side.
    EXPECT_EQ(connectedSlots(*alice), (std::map<std::string, int>{{"bob", 0}}));
    EXPECT_EQ(connectedSlots(*bob), (std::map<std::string, int>{{"alice", 0}}));
}

TEST_F(PeerScenario, TextGoesToEverySlotOrToTheAddressedOne)
{
    useBlock(52);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob");
    auto carol = startPeer(4, "carol");
    connect(*alice, *bob, address(3), "bob");
    connect(*alice, *carol, address(4), "carol");
    // Carol is alice's slot 1, the slot that "to 1" addresses below.
    ASSERT_EQ(connectedSlots(*alice), (std::map<std::string, int>{{"bob", 0}, {"carol", 1}}));

    alice->send("send text all text hello everyone");
    for (ChildProcess* p : {bob.get(), carol.get()}) {
        const auto text = p->waitFor(isData("text"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->value("text").toString(), "hello everyone");
        // Both receivers must see the same addressee value for a line sent to all.
        EXPECT_EQ(text->value("addressee").toInt(), 9);
    }
    // Order carries the check. The slot-1 line goes out before "after", so bob's first text after
    // the greeting must be "after"; had the addressed line reached slot 0 too, bob would see it
    // first.
    alice->send("send text all to 1 text only for carol");
    alice->send("send text all text after");
    const auto carolsFirst = carol->waitFor(isData("text"));
    ASSERT_TRUE(carolsFirst);
    EXPECT_EQ(carolsFirst->value("text").toString(), "only for carol");
    const auto bobsNext = bob->waitFor(isData("text"));
    ASSERT_TRUE(bobsNext);
    EXPECT_EQ(bobsNext->value("text").toString(), "after") << "the line addressed to slot 1 reached slot 0";
}

TEST_F(PeerScenario, VideoFrameOfTwoSegmentsArrivesWhole)
{
    useBlock(53);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob");
    connect(*alice, *bob, address(3), "bob");
    alice->send("send video all bytes 8161");
    const auto frame = bob->waitFor(isData("video"));
    ASSERT_TRUE(frame);
    // Length and checksum are both checked, so a lost, doubled or misplaced segment shows as a
    // mismatch.
    EXPECT_EQ(frame->value("length").toInt(), 8161);
    EXPECT_EQ(frame->value("slot").toInt(), 0);
    EXPECT_EQ(uint32_t(frame->value("sum").toInteger()), patternSum(8161));
}

TEST_F(PeerScenario, HeartbeatEchoSetsTheTrafficLevel)
{
    useBlock(54);
    // Only the heartbeat period is set here, so the voice link delay from kTimings is not applied
    // in this test.
    auto alice = startPeer(2, "alice", {}, "peer.heartbeat_period=100");
    auto bob = startPeer(3, "bob", {}, "peer.heartbeat_period=100");
    connect(*alice, *bob, address(3), "bob");
    // A new slot shows level 5 until the first echo; on loopback the round trip is level 0.
    EXPECT_TRUE(eventually([&] {
        // Asked repeatedly: the level only falls to 0 once an echo has come back.
        alice->send("traffic 0");
        const auto level = alice->waitFor(isEvent("traffic"));
        return level && level->value("level").toInt() == 0;
    }));
}

TEST_F(PeerScenario, DisconnectFreesTheSlotOnBothSides)
{
    useBlock(55);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob");
    connect(*alice, *bob, address(3), "bob");
    // Bob's last peer-change notice shows his side of the connection is fully set up before alice
    // disconnects.
    ASSERT_TRUE(bob->waitFor(isNotice("ASMNGR_PEERS_CHANGED")));
    alice->send("disconnect 0");
    ASSERT_TRUE(alice->waitFor(isEvent("disconnect")));
    ASSERT_TRUE(bob->waitFor(isNotice("COMMMNGR_PEERS_CHANGED")));
    // Each side frees its slot on its own schedule, so both are polled until empty.
    EXPECT_TRUE(eventually([&] { return connectedSlots(*alice).empty() && connectedSlots(*bob).empty(); }));
}

TEST_F(PeerScenario, KilledPeerIsDeclaredDeadAndItsSlotFreed)
{
    useBlock(56);
    auto alice = startPeer(2, "alice", {}, kFastHeartbeats);
    auto bob = startPeer(3, "bob", {}, kFastHeartbeats);
    connect(*alice, *bob, address(3), "bob");
    bob->kill9();
    const auto dead = alice->waitFor(isNotice("COMMMNGR_PEER_DEAD"));
    ASSERT_TRUE(dead) << "the silent peer was not declared dead";
    // lParam names the slot that died: bob held alice's slot 0.
    EXPECT_EQ(dead->value("lParam").toInt(), 0);
    EXPECT_TRUE(connectedSlots(*alice).empty());
}

struct TcpCase {
    const char* name;
    int mode;
    // Extra flags for the requester only; the acceptor always starts plain.
    std::vector<std::string> requesterArgs;
};

// Gives gtest a readable name for the parameter in failure output instead of a raw byte dump.
void PrintTo(const TcpCase& c, std::ostream* os)
{
    *os << c.name;
}

class TcpScenario : public PeerScenario, public ::testing::WithParamInterface<TcpCase> {};

// Over TCP the peer's close is seen at once: the slot is freed long before heartbeats could
// tell (the default timings are kept, under which a silent peer takes 82 s to die).
TEST_P(TcpScenario, ClosedConnectionIsReportedAsPeerLost)
{
    const TcpCase& c = GetParam();
    // Block chosen by mode: 57 for mode 3, 58 otherwise. A further case with either mode would
    // share a block with an existing one.
    useBlock(c.mode == 3 ? 57 : 58);
    auto alice = startPeer(2, "alice", c.requesterArgs, "");
    auto bob = startPeer(3, "bob", {}, "");
    connect(*alice, *bob, address(3), "bob", c.mode);
    alice->send("send text all text over tcp");
    const auto text = bob->waitFor(isData("text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value("text").toString(), "over tcp");
    // The last change notice shows the connection fully announced on alice before bob is killed.
    ASSERT_TRUE(alice->waitFor(isNotice("ASMNGR_PEERS_CHANGED")));
    bob->kill9();
    EXPECT_TRUE(eventually([&] { return connectedSlots(*alice).empty(); }));
    // No dead notice is expected: the closed connection, not missing heartbeats, freed the slot.
    EXPECT_TRUE(alice->linesMatching(isNotice("COMMMNGR_PEER_DEAD")).empty());

    alice->send("cleanup");
    const auto cleanup = alice->waitFor(isEvent("cleanup"));
    ASSERT_TRUE(cleanup);
    // Equal thread counts before and after clean-up are the pass condition.
    EXPECT_EQ(cleanup->value("threadsAfter").toInt(), cleanup->value("threadsBefore").toInt())
        << "clean-up left threads running";
}

INSTANTIATE_TEST_SUITE_P(Modes, TcpScenario,
                         ::testing::Values(TcpCase{"mode3", 3, {}}, TcpCase{"firewall", 1, {"--firewall"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerScenario, VoiceTravelsOverTheTcpVoiceLink)
{
    useBlock(59);
    auto alice = startPeer(2, "alice", {"--poll-voice", "20"});
    auto bob = startPeer(3, "bob", {"--poll-voice", "20"});
    connect(*alice, *bob, address(3), "bob", 3);
    EXPECT_TRUE(voiceArrives(*alice, *bob));
    EXPECT_TRUE(voiceArrives(*bob, *alice));
}

TEST_F(PeerScenario, ConnectBackTurnsTheRequestRound)
{
    useBlock(60);
    auto alice = startPeer(2, "alice", {"--poll-voice", "20"});
    auto bob = startPeer(3, "bob", {"--poll-voice", "20"});
    alice->send("connect 4 " + address(3) + " bob");
    // Bob is asked to request the connection; alice accepts it.
    ASSERT_TRUE(bob->waitFor(isNotice("COMMMNGR_REQUEST_SENT")));
    ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_RECEIVED")));
    ASSERT_TRUE(bob->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")));
    ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED")));
    EXPECT_EQ(connectedSlots(*alice), (std::map<std::string, int>{{"bob", 0}}));
    EXPECT_EQ(connectedSlots(*bob), (std::map<std::string, int>{{"alice", 0}}));
    bob->send("send text all text reversed");
    const auto text = alice->waitFor(isData("text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value("text").toString(), "reversed");
    EXPECT_TRUE(voiceArrives(*bob, *alice));
}

TEST_F(PeerScenario, RelayPairsTwoClients)
{
    useBlock(61);
    ChildProcess relay("relay_fake", {"--bind", address(5)});
    // The relay must be listening before either client asks it to pair them.
    ASSERT_TRUE(relay.waitFor(isEvent("listening")));
    auto alice = startPeer(2, "alice", {"--poll-voice", "20"});
    auto bob = startPeer(3, "bob", {"--poll-voice", "20"});
    alice->send("connect 5 " + address(5) + " bob 11 1");
    bob->send("connect 5 " + address(5) + " alice 11 0");
    ASSERT_TRUE(relay.waitFor(isEvent("paired")));
    ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")));
    ASSERT_TRUE(bob->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED")));
    const auto joins = relay.linesMatching(isEvent("joined"));
    // Four joins are expected. Those on the data channel must carry relay 11 and every other join
    // 12, as the loop below checks.
    ASSERT_EQ(joins.size(), 4u);
    for (const QJsonObject& join : joins)
        EXPECT_EQ(join.value("relay").toInt(), join.value("channel").toString() == "data" ? 11 : 12);
    alice->send("send text all text through the relay");
    const auto text = bob->waitFor(isData("text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value("text").toString(), "through the relay");
    EXPECT_TRUE(voiceArrives(*bob, *alice));
}

TEST_F(PeerScenario, BlockedRequesterIsRejected)
{
    useBlock(62);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob", {"--block", "ALICE"});
    alice->send("connect 1 " + address(3) + " bob");
    ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")));
    ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_REJECTED", "comm", 0)));
    EXPECT_TRUE(connectedSlots(*alice).empty());
    // Bob never reports the request as received, so the refusal comes before any request dialog on
    // his side.
    EXPECT_TRUE(bob->linesMatching(isNotice("COMMMNGR_REQUEST_RECEIVED")).empty());
}

TEST_F(PeerScenario, FullSlotLimitAnswersLinesBusy)
{
    useBlock(63);
    auto alice = startPeer(2, "alice");
    // Bob's single slot is taken by alice below, so carol's later request finds it full.
    auto bob = startPeer(3, "bob", {"--max-users", "1"});
    auto carol = startPeer(4, "carol");
    connect(*alice, *bob, address(3), "bob");
    carol->send("connect 1 " + address(3) + " bob");
    ASSERT_TRUE(carol->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")));
    ASSERT_TRUE(carol->waitFor(isNotice("COMMMNGR_LINES_BUSY", "comm", 0)));
    EXPECT_EQ(connectedSlots(*bob), (std::map<std::string, int>{{"alice", 0}}));
}

TEST_F(PeerScenario, RequestFromAUserAlreadyPresentIsAnsweredSilently)
{
    useBlock(64);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob");
    // Another client that calls itself alice, limited to one slot: only a slot freed by the
    // answer 10 lets its next request go out.
    auto impostor = startPeer(4, "alice", {"--max-users", "1"});
    auto dave = startPeer(5, "dave");
    connect(*alice, *bob, address(3), "bob");
    // Bob already holds a connection for this user id, so the impostor's request takes the silent
    // answer described above.
    impostor->send("connect 1 " + address(3) + " bob");
    ASSERT_TRUE(impostor->waitFor(isNotice("COMMMNGR_REQUEST_SENT")));
    // Each retry waits 300 ms for an answer. Only once bob's answer has freed the impostor's one
    // slot can the request to dave go out.
    EXPECT_TRUE(eventually([&] {
        impostor->send("connect 1 " + address(5) + " dave");
        return impostor->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"), 300).has_value();
    }));
    EXPECT_EQ(connectedSlots(*impostor), (std::map<std::string, int>{{"dave", 0}}));
    // Bob keeps the first alice in slot 0; the impostor's request changed nothing there.
    EXPECT_EQ(connectedSlots(*bob), (std::map<std::string, int>{{"alice", 0}}));
    EXPECT_TRUE(impostor->linesMatching(isNotice("COMMMNGR_REQUEST_REJECTED")).empty());
    EXPECT_TRUE(impostor->linesMatching(isNotice("COMMMNGR_LINES_BUSY")).empty());
}

TEST_F(PeerScenario, BothSidesRequestingAtOnceEndSymmetric)
{
    useBlock(65);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob");
    alice->send("connect 1 " + address(3) + " bob");
    bob->send("connect 1 " + address(2) + " alice");
    // Both connect commands were sent back to back, before either driver replied, so the two
    // requests can cross on the wire.
    ASSERT_TRUE(alice->waitFor(isEvent("connect")));
    ASSERT_TRUE(bob->waitFor(isEvent("connect")));
    // Whichever request got there first, the two never disagree: either one connection stands
    // on both sides, or each answered the other 10 and neither stands.
    EXPECT_TRUE(eventually([&] {
        const auto a = connectedSlots(*alice), b = connectedSlots(*bob);
        // Both sides must report the same number of slots, at most one. When there is one, each
        // side must hold the other.
        return a.size() == b.size() && a.size() <= 1 && (a.empty() || (a.count("bob") && b.count("alice")));
    }));
}

struct DialogCase {
    const char* name;
    const char* answer;
    bool accepted;
    int block;
};

void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogScenario : public PeerScenario, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogScenario, AnswerOfTheConnectRequestDialogDecides)
{
    const DialogCase& c = GetParam();
    useBlock(c.block);
    // The asker's own time-out stretches with the answerer's: only the dialog's stretched, on a
    // slow (sanitized, loaded) run bob's silence outlasted alice's fixed 15 s and she heard a
    // time-out instead of his answer.
    auto alice = startPeer(2, "alice", {}, std::string(kTimings) + ",peer.connect_request_timeout=15000");
    // With auto answer off, bob's prompt gives the answer. In the silent case his 1.5 s dialog
    // time-out ends the request, and it must end as a rejection, just like "no".
    auto bob = startPeer(3, "bob", {"--auto-answer", "off", "--prompt", c.answer}, "peer.answer_dialog_timeout=1500");
    alice->send("connect 1 " + address(3) + " bob");
    ASSERT_TRUE(bob->waitFor(isNotice("COMMMNGR_REQUEST_RECEIVED")));
    ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")));
    ASSERT_TRUE(bob->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED")));
    if (c.accepted) {
        EXPECT_EQ(connectedSlots(*alice), (std::map<std::string, int>{{"bob", 0}}));
    } else {
        ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_REJECTED", "comm", 0)));
        // Bob may free the slot after alice's rejection notice, so it is polled rather than read
        // once.
        EXPECT_TRUE(eventually([&] { return connectedSlots(*bob).empty(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, DialogScenario,
                         ::testing::Values(DialogCase{"yes", "yes", true, 66}, DialogCase{"no", "no", false, 67},
                                           DialogCase{"silent", "silent", false, 68}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerScenario, RequestToASilentAddressTimesOut)
{
    useBlock(72);
    auto alice = startPeer(2, "alice", {}, "peer.connect_request_timeout=1500");
    // No driver runs on .9, so nothing ever answers and only the 1.5 s time-out ends the request.
    alice->send("connect 1 " + address(9) + " nobody");
    ASSERT_TRUE(alice->waitFor(isNotice("COMMMNGR_REQUEST_SENT")));
    const auto timeout = alice->waitFor(isNotice("COMMMNGR_REQUEST_TIMEOUT"));
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->value("lParam").toInt(), 0);
}

TEST_F(PeerScenario, ThreeClientsFormAFullMesh)
{
    useBlock(73);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob");
    auto carol = startPeer(4, "carol");
    connect(*alice, *bob, address(3), "bob");
    connect(*alice, *carol, address(4), "carol");
    // Carol's second connection comes from bob, completing the mesh: each of the three holds two
    // slots.
    connect(*bob, *carol, address(4), "carol");
    EXPECT_EQ(connectedSlots(*alice).size(), 2u);
    EXPECT_EQ(connectedSlots(*bob).size(), 2u);
    EXPECT_EQ(connectedSlots(*carol).size(), 2u);
    std::vector<std::pair<ChildProcess*, std::string>> peers = {
        {alice.get(), "alice"}, {bob.get(), "bob"}, {carol.get(), "carol"}};
    for (auto& [peer, name] : peers)
        peer->send("send text all text from " + name);
    for (auto& [peer, name] : peers) {
        std::set<QString> got;
        // Exactly two lines are read per peer, one from each other peer; a third, such as its own,
        // is not waited for.
        for (int i = 0; i < 2; ++i) {
            const auto text = peer->waitFor(isData("text"));
            ASSERT_TRUE(text) << name << " missed a line";
            got.insert(text->value("text").toString());
        }
        // A sender's own line must not come back to it.
        EXPECT_EQ(got.count(QString::fromStdString("from " + name)), 0u);
    }
}

TEST_F(PeerScenario, PacketsFromAnUnknownAddressAreDropped)
{
    useBlock(74);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob");
    connect(*alice, *bob, address(3), "bob");

    // A stranger on another address sends a text segment and a disconnect to bob's data port.
    ::setenv("KAVUNO_BIND_ADDRESS", address(9).c_str(), 1);
    // The socket is bound while KAVUNO_BIND_ADDRESS names .9, so its datagrams come from an
    // address bob does not know. The variable is unset right after, so later sockets in this
    // process are unaffected.
    net::Socket stranger = net::Socket::udp();
    ASSERT_TRUE(stranger.bindLocal(0));
    ::unsetenv("KAVUNO_BIND_ADDRESS");
    const auto bobPort = net::Address::parse(address(3), peer::PORT_DATA);
    ASSERT_TRUE(bobPort);

    std::vector<uint8_t> segment(peer::PACKET_MAX_SIZE);
    // sizeof includes the literal's terminating NUL, hence the minus one: the 11-byte array holds
    // a 10-byte record.
    const char record[] = "\x09\x00\x00\x00forged";
    uint8_t message[64];
    const std::size_t m = peer::sealMessage(record, sizeof record - 1, message);
    BoundedWriter out(segment);
    // The length field is m+16, the sealed message plus the 16 counted for the head.
    peer::writeSegmentHead(out, {peer::PACKET_TEXT, int32_t(m + 16), 0, 0, 1, 77, 0});
    out.bytes(message, m);
    ASSERT_TRUE(stranger.sendTo(segment.data(), out.size(), *bobPort));
    uint8_t goodbye[16];
    // A bare disconnect from the stranger, too: had bob accepted it, alice's slot would be gone.
    const std::size_t g = peer::buildBareCommand(goodbye, 0, peer::CTRL_DISCONNECT);
    ASSERT_TRUE(stranger.sendTo(goodbye, g, *bobPort));

    // Bob's first reported text must be the genuine line, so the forged segment was not delivered.
    // Alice still holding slot 0 shows the forged disconnect was ignored as well.
    alice->send("send text all text genuine");
    const auto text = bob->waitFor(isData("text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value("text").toString(), "genuine");
    EXPECT_EQ(connectedSlots(*bob), (std::map<std::string, int>{{"alice", 0}}));
}

TEST_F(PeerScenario, CleanupSaysGoodbyeAndJoinsEveryThread)
{
    useBlock(75);
    auto alice = startPeer(2, "alice");
    auto bob = startPeer(3, "bob");
    connect(*alice, *bob, address(3), "bob");
    alice->send("cleanup");
    const auto cleanup = alice->waitFor(isEvent("cleanup"));
    ASSERT_TRUE(cleanup);
    // Clean-up must leave the thread count where it was before.
    EXPECT_EQ(cleanup->value("threadsAfter").toInt(), cleanup->value("threadsBefore").toInt());
    ASSERT_TRUE(bob->waitFor(isNotice("COMMMNGR_PEERS_CHANGED")));
    // Bob frees his slot on receiving alice's goodbye, not by heartbeat time-out; the default
    // heartbeat timings used here would take far longer than this wait.
    EXPECT_TRUE(eventually([&] { return connectedSlots(*bob).empty(); }));
}

} // namespace
} // namespace kvo::e2e
