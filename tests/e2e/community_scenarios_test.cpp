// Scenarios of the community across processes: community drivers (real clients with both
// kernels) on their own loopback addresses meet through the standalone directory fake, enter
// rooms and connect to each other directly, in reverse or through the relay fake, invite, hand
// the room over, force out and hear of their friends. Each test uses its own block of
// addresses (127.B.L.x: the fake on .1, the clients on .2, .3, .4, the relay on .5), so tests
// run side by side.
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

// Shortened timings: peers that go silent die within seconds, connection requests time out in
// 1.5 s, and the pending-connection queue steps every 2 s.
const char* kShortTimings =
    "peer.heartbeat_period=50,peer.watchdog_cycle=50,peer.connect_request_timeout=1500,"
    "peer.answer_dialog_timeout=1500,peer.voice_link_delay=200,peer.connect_back_timeout=3000,"
    "peer.relay_ready_timeout=3000,comm.connect_queue_step=2000,comm.connect_queue_skip=500";

constexpr int kWait = 30000;

LineMatch isHub(const std::string& name) { return isNotice("HUB_" + name); }

LineMatch isHub(const std::string& name, long long lParam) { return isNotice("HUB_" + name, "hub", lParam); }

LineMatch isPeer(const std::string& userId, bool connected)
{
    return [userId, connected](const QJsonObject& o) {
        return o.value("event").toString() == "peer" && o.value("userId").toString().toStdString() == userId &&
               o.value("connected").toBool() == connected;
    };
}

LineMatch isGreetingFrom(const std::string& userId)
{
    return [userId](const QJsonObject& o) {
        return o.value("event").toString() == "data" && o.value("text").toString().toStdString() == "hello from " + userId;
    };
}

// A line that matches, whenever it came: the clients' lines interleave in no fixed order, so
// waits here do not depend on where the cursor stands. A line absent now can only come after
// the cursor.
std::optional<QJsonObject> seen(ChildProcess& child, const LineMatch& match, int timeoutMs = kWait)
{
    const auto earlier = child.linesMatching(match);
    if (!earlier.empty())
        return earlier.front();
    return child.waitFor(match, timeoutMs);
}

class CommunityScenario : public ::testing::Test {
protected:
    // The clients go first (each logs out on its way), then the directory, told to stop. On a
    // failure every line of every process is shown, which is what tells a race from a fault.
    void TearDown() override
    {
        if (HasFailure()) {
            for (const auto& [name, child] : named())
                for (const QJsonObject& line : child->lines())
                    std::cerr << name << ": " << QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() << "\n";
        }
        clients_.clear();
        if (directory_)
            directory_->send("quit");
    }

    std::vector<std::pair<std::string, ChildProcess*>> named() const
    {
        std::vector<std::pair<std::string, ChildProcess*>> out;
        for (const auto& [name, client] : clients_)
            out.emplace_back(name, client.get());
        if (directory_)
            out.emplace_back("directory", directory_.get());
        return out;
    }

    void useBlock(int block) { block_ = block; }
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }

    // The directory fake with the users alice, bob and carol (password pw), the demonstration
    // top rooms and a public room 5 "Meeting" in top room 1 whose captain is alice.
    void startDirectory(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--json", "--listen", address(1) + ":4000", "--user", "alice:pw:Alice",
                                         "--user", "bob:pw:Bob", "--user", "carol:pw:Carol",
                                         "--room", "1:5:2:Meeting:10:alice"};
        args.insert(args.end(), extra.begin(), extra.end());
        directory_ = std::make_unique<ChildProcess>("fake-directory", args);
        ASSERT_TRUE(directory_->waitFor(isEvent("listening"), kWait)) << "the directory fake did not start";
    }

    // A client logged in as user on host, with the options given (--top-room, --room ...).
    ChildProcess& startClient(int host, const std::string& user, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--server", address(1) + ":4000", "--bind", address(host), "--user", user,
                                         "--password", "pw"};
        args.insert(args.end(), extra.begin(), extra.end());
        clients_.emplace_back(user, std::make_unique<ChildProcess>(
                                        "community_driver", args,
                                        std::map<std::string, std::string>{{"KAVUNO_INTERVALS", scaledIntervals(kShortTimings)}}));
        ChildProcess& client = *clients_.back().second;
        const auto ready = client.waitFor(isEvent("ready"), kWait);
        EXPECT_TRUE(ready) << user << " did not log in";
        if (ready) {
            EXPECT_EQ(ready->value("status").toInt(), 1) << user << " has no top room list";
        }
        return client;
    }

    // A client that entered room 5 of top room 1.
    ChildProcess& startInRoom(int host, const std::string& user, std::vector<std::string> extra = {})
    {
        extra.insert(extra.end(), {"--top-room", "1", "--room", "5"});
        ChildProcess& client = startClient(host, user, extra);
        const auto entered = client.waitFor(isEvent("entered"), kWait);
        EXPECT_TRUE(entered && entered->value("result").toInt() == 1) << user << " did not enter the room";
        return client;
    }

    // The user ids a client holds connected slots with, as its status tells.
    static std::set<std::string> connectedTo(ChildProcess& client)
    {
        client.send("status");
        const auto status = client.waitFor(isEvent("status"), kWait);
        std::set<std::string> out;
        if (status)
            for (const QJsonValue& id : status->value("connected").toArray())
                out.insert(id.toString().toStdString());
        return out;
    }

    static std::set<std::string> membersOf(ChildProcess& client)
    {
        std::set<std::string> out;
        for (const QJsonValue& id : statusOf(client).value("members").toArray())
            out.insert(id.toString().toStdString());
        return out;
    }

    // Asks again (every 50 ms, within the bound) until the condition holds.
    template <class Condition>
    static bool eventually(Condition condition, int timeoutMs = kWait)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }

    // The server tells the members of a room who is in it; its notice may come after the peers
    // met, so what depends on the list waits for it.
    static bool haveMembers(ChildProcess& client, const std::set<std::string>& members)
    {
        return eventually([&] { return membersOf(client) == members; });
    }

    static QJsonObject statusOf(ChildProcess& client)
    {
        client.send("status");
        return client.waitFor(isEvent("status"), kWait).value_or(QJsonObject());
    }

    // Both sides see the other connected and got its greeting.
    static void expectMet(ChildProcess& a, const std::string& aId, ChildProcess& b, const std::string& bId)
    {
        EXPECT_TRUE(seen(a, isPeer(bId, true), kWait)) << aId << " never saw " << bId << " connected";
        EXPECT_TRUE(seen(b, isPeer(aId, true), kWait)) << bId << " never saw " << aId << " connected";
        EXPECT_TRUE(seen(a, isGreetingFrom(bId), kWait)) << aId << " got no record from " << bId;
        EXPECT_TRUE(seen(b, isGreetingFrom(aId), kWait)) << bId << " got no record from " << aId;
    }

    // Requests the directory saw with that code (and sub), in order.
    std::vector<QJsonObject> requestsSeen(int code, int sub) const
    {
        return directory_->linesMatching([code, sub](const QJsonObject& o) {
            return o.value("event").toString() == "request" && o.value("code").toInt() == code &&
                   o.value("sub").toInt() == sub;
        });
    }

    int block_ = 80;
    std::unique_ptr<ChildProcess> directory_;
    std::vector<std::pair<std::string, std::unique_ptr<ChildProcess>>> clients_;
};

TEST_F(CommunityScenario, TwoUsersEnterOneRoomAndBecomeConnectedPeers)
{
    useBlock(81);
    startDirectory();
    ChildProcess& alice = startInRoom(2, "alice");
    ChildProcess& bob = startInRoom(3, "bob");
    expectMet(alice, "alice", bob, "bob");
    EXPECT_EQ(connectedTo(alice), std::set<std::string>{"bob"});
    EXPECT_EQ(connectedTo(bob), std::set<std::string>{"alice"});
    // The newcomer started the connection; both sides were told of the request.
    EXPECT_TRUE(bob.linesMatching(isHub("CONNECT_REQUEST_SENT", 1)).size() >= 1);
    EXPECT_TRUE(alice.linesMatching(isHub("CONNECT_REQUEST_RECEIVED", 1)).size() >= 1);
    const QJsonObject aliceStatus = statusOf(alice);
    EXPECT_EQ(aliceStatus.value("status").toInt(), 2);
    EXPECT_EQ(aliceStatus.value("captain").toInt(), 1) << "the room's captain entered as its captain";
    EXPECT_EQ(statusOf(bob).value("captain").toInt(), 0);
}

TEST_F(CommunityScenario, AThirdMemberConnectsToBoth)
{
    useBlock(82);
    startDirectory();
    ChildProcess& alice = startInRoom(2, "alice");
    ChildProcess& bob = startInRoom(3, "bob");
    expectMet(alice, "alice", bob, "bob");
    ChildProcess& carol = startInRoom(4, "carol");
    expectMet(carol, "carol", alice, "alice");
    expectMet(carol, "carol", bob, "bob");
    EXPECT_EQ(connectedTo(carol), (std::set<std::string>{"alice", "bob"}));
    EXPECT_EQ(connectedTo(alice), (std::set<std::string>{"bob", "carol"}));
    EXPECT_EQ(connectedTo(bob), (std::set<std::string>{"alice", "carol"}));
    EXPECT_TRUE(haveMembers(alice, {"alice", "bob", "carol"}));
}

TEST_F(CommunityScenario, AMemberBehindTranslationIsAskedToConnectBack)
{
    useBlock(83);
    // The directory sees bob from another address than his own: he cannot be reached.
    startDirectory({"--public", "bob=" + address(9)});
    ChildProcess& bob = startInRoom(3, "bob");
    ChildProcess& alice = startInRoom(2, "alice");
    expectMet(alice, "alice", bob, "bob");
    const auto asks = requestsSeen(0x51, 10);
    ASSERT_EQ(asks.size(), 1u) << "alice did not ask the server for a connection back";
    EXPECT_EQ(asks[0].value("fields").toArray().at(0).toString(), "bob");
    EXPECT_TRUE(requestsSeen(0x51, 13).empty());
    // Bob, told by the server, asked for alice's address and connected to it.
    EXPECT_FALSE(requestsSeen(0x1A, 1).empty());
    EXPECT_TRUE(alice.linesMatching(isHub("CONNECT_REQUEST_SENT", 1)).size() >= 1)
        << "in a connection back the asker becomes the requester";
}

TEST_F(CommunityScenario, MembersBehindDifferentTranslatorsMeetThroughTheRelay)
{
    useBlock(84);
    ChildProcess relay("relay_fake", {"--bind", address(5)});
    ASSERT_TRUE(seen(relay, isEvent("listening"), kWait));
    startDirectory({"--public", "alice=" + address(8), "--public", "bob=" + address(9), "--relay", address(5)});
    ChildProcess& bob = startInRoom(3, "bob");
    ChildProcess& alice = startInRoom(2, "alice");
    expectMet(alice, "alice", bob, "bob");
    EXPECT_TRUE(seen(relay, isEvent("paired"), kWait));
    ASSERT_EQ(requestsSeen(0x51, 13).size(), 1u);
    EXPECT_TRUE(requestsSeen(0x51, 10).empty());
    EXPECT_EQ(statusOf(alice).value("relayTried").toInt(), 1);
}

TEST_F(CommunityScenario, AnAcceptedInvitationBringsTheInviteeIntoTheRoom)
{
    useBlock(85);
    startDirectory();
    ChildProcess& alice = startInRoom(2, "alice");
    ChildProcess& bob = startInRoom(3, "bob");
    expectMet(alice, "alice", bob, "bob");
    // Carol only looks at the lobby of the top room.
    ChildProcess& carol = startClient(4, "carol", {"--top-room", "1", "--answer", "yes"});
    ASSERT_TRUE(seen(carol, isHub("ENTER_TOP_ROOM"), kWait));
    alice.send("invite carol");
    ASSERT_TRUE(seen(carol, isHub("INVITATION_ACCEPTED"), kWait));
    const auto entered = seen(carol, isEvent("entered"), kWait);
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->value("result").toInt(), 1);
    EXPECT_TRUE(entered->value("invitation").toBool());
    EXPECT_EQ(entered->value("room").toInt(), 5);
    expectMet(carol, "carol", alice, "alice");
    expectMet(carol, "carol", bob, "bob");
}

TEST_F(CommunityScenario, TheCaptainHandsTheRoomOver)
{
    useBlock(86);
    startDirectory();
    ChildProcess& alice = startInRoom(2, "alice");
    ChildProcess& bob = startInRoom(3, "bob");
    expectMet(alice, "alice", bob, "bob");
    ASSERT_TRUE(haveMembers(alice, {"alice", "bob"}));
    alice.send("handover");
    EXPECT_TRUE(seen(alice, isHub("CAPTAIN_CHANGED", 0), kWait));
    EXPECT_TRUE(seen(bob, isHub("CAPTAIN_CHANGED", 1), kWait)) << "bob was not told he owns the room";
    EXPECT_TRUE(seen(bob, isHub("ROOM_CHANGED"), kWait));
    EXPECT_EQ(statusOf(bob).value("captain").toInt(), 1);
    EXPECT_EQ(statusOf(alice).value("captain").toInt(), 0);
}

TEST_F(CommunityScenario, TheCaptainForcesAMemberOut)
{
    useBlock(87);
    startDirectory();
    ChildProcess& alice = startInRoom(2, "alice");
    ChildProcess& bob = startInRoom(3, "bob");
    expectMet(alice, "alice", bob, "bob");
    ASSERT_TRUE(haveMembers(alice, {"alice", "bob"}));
    alice.send("forceout bob");
    ASSERT_TRUE(seen(bob, isHub("FORCED_OUT"), kWait));
    // Forced out, bob lets his peers go and is back at the room list of the top room.
    EXPECT_TRUE(seen(alice, isPeer("", false), kWait)) << "alice still holds bob's slot";
    EXPECT_TRUE(haveMembers(alice, {"alice"})) << "alice's member list still holds bob";
    EXPECT_TRUE(eventually([&] {
        const QJsonObject status = statusOf(bob);
        return status.value("status").toInt() == 1 && status.value("connected").toArray().isEmpty();
    })) << "bob is not back at the room list without peers";
}

TEST_F(CommunityScenario, FriendsHearOfEachOthersLoginAndLogout)
{
    useBlock(88);
    startDirectory({"--friend", "alice:bob:school"});
    ChildProcess& alice = startClient(2, "alice");
    ChildProcess& bob = startClient(3, "bob");
    EXPECT_TRUE(seen(alice, isHub("FRIEND_LOGIN", 1), kWait)) << "alice was not told of bob's login";
    bob.send("quit");
    EXPECT_EQ(bob.finish(kWait), 0);
    EXPECT_TRUE(seen(alice, isHub("FRIEND_LOGOUT", 1), kWait)) << "alice was not told of bob's logout";
}

TEST_F(CommunityScenario, AFloodingServerNeitherFreezesTheClientNorKeepsItFromQuitting)
{
    useBlock(95);
    // dave is on alice's friend list: logins of others are not kept.
    startDirectory({"--friend", "alice:dave"});
    ChildProcess& alice = startClient(2, "alice");

    // Keep-alives by the hundred thousand to a client whose answers the server does not read:
    // the client takes them all and its user interface still answers.
    directory_->send("deaf on");
    directory_->send("flood 200000 3 1");
    const auto keepAlives = directory_->waitFor(isEvent("flooded"), kWait);
    ASSERT_TRUE(keepAlives);
    EXPECT_EQ(keepAlives->value("frames").toInt(), 200000);
    alice.send("status");
    EXPECT_TRUE(alice.waitFor(isEvent("status"), kWait)) << "the user interface stopped answering";
    directory_->send("deaf off");

    // Pushes far faster than the user interface takes them: the client reads them at its own
    // pace, answering meanwhile, and neither queues without end nor drops the server.
    directory_->send("flood 100000 0x68 6 dave");
    alice.send("status");
    EXPECT_TRUE(alice.waitFor(isEvent("status"), kWait)) << "the user interface stopped answering";
    const auto pushes = directory_->waitFor(isEvent("flooded"), kWait);
    ASSERT_TRUE(pushes) << "the client stopped taking the pushes";
    EXPECT_EQ(pushes->value("frames").toInt(), 100000);
    EXPECT_TRUE(seen(alice, isHub("FRIEND_LOGIN"), kWait)) << "the pushes never reached the community";
    alice.send("status");
    EXPECT_TRUE(alice.waitFor(isEvent("status"), kWait));
    EXPECT_TRUE(alice.linesMatching(isHub("SERVER_LOST")).empty()) << "the flood ended the connection";
    alice.send("quit");
    EXPECT_EQ(alice.finish(kWait), 0);
}

// A driver that its test ends leaves nothing in the temporary folder: killed outright, it
// cannot clean up, and its temporary folder goes with it; stopped by a signal, it removes the
// home it made for itself.
TEST(CommunityDriverLeftovers, NoneWhenTheDriverIsKilledOrStoppedBySignal)
{
    struct Case {
        const char* what;
        int signal;
    };
    const Case cases[] = {{"killed", SIGKILL}, {"terminated", SIGTERM}, {"interrupted", SIGINT}};
    // No directory listens there: the login fails and the driver waits for commands.
    const std::vector<std::string> args = {"--server", kvo::test::loopbackAddress(97, 1) + ":4000", "--bind", kvo::test::loopbackAddress(97, 2),
                                           "--user", "alice", "--password", "pw"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signal == SIGKILL) {
            ChildProcess driver("community_driver", args);
            ASSERT_TRUE(driver.waitFor(isEvent("login"), kWait)) << "the driver did not start";
            const std::string temp = driver.tempDir();
            ASSERT_FALSE(temp.empty());
            EXPECT_FALSE(std::filesystem::is_empty(temp)) << "the driver made its home there";
            driver.kill9();
            EXPECT_FALSE(std::filesystem::exists(temp));
            continue;
        }
        // The driver's temporary folder is the test's own: what is left in it, the driver left.
        const kvo::test::TempDir temp;
        ChildProcess driver("community_driver", args, {{"TMPDIR", temp.path()}});
        ASSERT_TRUE(driver.waitFor(isEvent("login"), kWait)) << "the driver did not start";
        EXPECT_FALSE(std::filesystem::is_empty(temp.path())) << "the driver made its home there";
        ::kill(driver.pid(), c.signal);
        EXPECT_EQ(driver.waitForExit(kWait), 0) << "the signal did not end the driver cleanly";
        EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    }
}

} // namespace
} // namespace kvo::e2e
