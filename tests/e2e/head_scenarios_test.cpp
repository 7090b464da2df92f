// Remote control of a camera head across processes: three clients (head drivers, each with the
// peer kernel and the camera head library) on their own loopback addresses. A's own head is a
// simulated head on a pseudo-terminal; B and C ask A for control and steer it.
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

LineMatch isResult(int result)
{
    return [result](const QJsonObject& o) {
        return o.value("event").toString() == "notice" && o.value("name").toString() == "RMTCONREQ_CONNECT_RESULT" &&
               o.value("lParam").toInt() == result;
    };
}

LineMatch isOwnPosition(int tilt, int pan)
{
    return [tilt, pan](const QJsonObject& o) {
        return o.value("event").toString() == "position" && o.value("head").toInt() == -1 &&
               o.value("tilt").toInt() == tilt && o.value("pan").toInt() == pan;
    };
}

class HeadScenario : public ::testing::Test {
protected:
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }

    std::unique_ptr<ChildProcess> startClient(int host, const std::string& user, std::vector<std::string> extra = {})
    {
        const std::filesystem::path home = std::filesystem::path(dir_) / user;
        std::filesystem::create_directories(home);
        std::vector<std::string> args{"--bind", address(host), "--user", user, "--home", home.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto client = std::make_unique<ChildProcess>("head_driver", args,
                                                     std::map<std::string, std::string>{
                                                         {"KAVUNO_INTERVALS", "head.wrong_password_delay=100"}});
        const auto ready = client->waitFor(isEvent("ready"));
        EXPECT_TRUE(ready) << user << " did not start";
        if (ready) {
            EXPECT_EQ(ready->value("started").toInt(), 1);
        }
        return client;
    }

    void connect(ChildProcess& from, ChildProcess& to, int toHost, const std::string& user)
    {
        from.send("connect " + address(toHost) + " " + user);
        ASSERT_TRUE(from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"))) << "no answer to the request";
        ASSERT_TRUE(to.waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"))) << "the acceptor did not close the request";
    }

    QJsonObject state(ChildProcess& client)
    {
        client.send("state");
        auto s = client.waitFor(isEvent("state"));
        return s ? *s : QJsonObject{};
    }

    // The program's record of its head moves when a frame is written; the head itself (the
    // simulated one) gets there once it has read that frame, a moment later, as a real one
    // would. The state once the simulated head is at tilt and pan, or the last one seen.
    QJsonObject stateOnceTheHeadIsAt(ChildProcess& client, int tilt, int pan)
    {
        QJsonObject s;
        const auto end = std::chrono::steady_clock::now() + scaledWait(10000);
        do {
            s = state(client);
            if (s.value("simTilt").toInt() == tilt && s.value("simPan").toInt() == pan)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return s;
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/kvo-head-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int block_ = 151;
    std::string dir_;
};

TEST_F(HeadScenario, APeerWithThePasswordSteersTheHeadAndOnlyOneControlsAtATime)
{
    auto a = startClient(2, "alice", {"--sim-head", "--allow", "Tiger7"});
    auto b = startClient(3, "bob");
    auto c = startClient(4, "carol");
    ASSERT_TRUE(a->waitFor(isOwnPosition(46, 40))) << "A's head was not found";
    connect(*b, *a, 2, "alice");
    connect(*c, *a, 2, "alice");

    // B asks with the right password and steers A's head; A's head ends where B sent it.
    b->send("control 0 Tiger7");
    ASSERT_TRUE(b->waitFor(isResult(1))) << "B was not given control";
    b->send("move 0 50 30");
    ASSERT_TRUE(a->waitFor(isOwnPosition(50, 30))) << "A's head did not reach B's target";
    ASSERT_TRUE(b->waitFor([](const QJsonObject& o) {
        return o.value("event").toString() == "position" && o.value("head").toInt() == 0 &&
               o.value("tilt").toInt() == 50 && o.value("pan").toInt() == 30;
    })) << "B did not follow A's head";
    QJsonObject s = stateOnceTheHeadIsAt(*a, 50, 30);
    EXPECT_EQ(s.value("simTilt").toInt(), 50);
    EXPECT_EQ(s.value("simPan").toInt(), 30);

    // A wrong password is refused and leaves B in control.
    c->send("control 0 tiger7");
    ASSERT_TRUE(c->waitFor(isResult(2))) << "C's wrong password was not refused";

    // The right one moves control to C: B is told, and B's commands no longer run.
    c->send("control 0 Tiger7");
    ASSERT_TRUE(c->waitFor(isResult(1)));
    ASSERT_TRUE(b->waitFor(isResult(4))) << "B was not told that control passed on";
    b->send("move 0 60 50");
    c->send("move 0 44 35");
    ASSERT_TRUE(a->waitFor(isOwnPosition(44, 35))) << "A's head did not follow C";
    s = stateOnceTheHeadIsAt(*a, 44, 35);
    EXPECT_EQ(s.value("simTilt").toInt(), 44);
    EXPECT_EQ(s.value("simPan").toInt(), 35);
    EXPECT_TRUE(a->linesMatching([](const QJsonObject& o) {
                     return o.value("event").toString() == "position" && o.value("pan").toInt() > 40;
                 }).empty())
        << "B's command ran after C took over";

    for (ChildProcess* p : {a.get(), b.get(), c.get()}) {
        p->send("quit");
        EXPECT_TRUE(p->waitFor(isEvent("quit")));
        EXPECT_EQ(p->finish(), 0);
    }
}


// The main program's camera control dialog in B steers A's head once A accepted B's password.
TEST_F(HeadScenario, ThePeersControlDialogSteersTheHeadAfterThePassword)
{
    block_ = 200; // its own addresses, apart from the scenario above
    auto a = startClient(2, "alice", {"--sim-head", "--allow", "Tiger7"});
    auto b = startClient(3, "bob");
    ASSERT_TRUE(a->waitFor(isOwnPosition(46, 40))) << "A's head was not found";
    connect(*b, *a, 2, "alice");
    // Before the password the dialog's commands reach A but do not move its head.
    b->send("dialog 0");
    b->send("press 0 0 2");
    ASSERT_TRUE(b->waitFor(isEvent("pressed")));
    b->send("control 0 Tiger7");
    ASSERT_TRUE(b->waitFor(isResult(1))) << "B was not given control";
    auto headZeroAt = [](int tilt, int pan) {
        return [tilt, pan](const QJsonObject& o) {
            return o.value("event").toString() == "position" && o.value("head").toInt() == 0 &&
                   o.value("tilt").toInt() == tilt && o.value("pan").toInt() == pan;
        };
    };
    auto stopped = [](const QJsonObject& o) {
        return o.value("event").toString() == "notice" && o.value("name").toString() == "HUB_HEAD_MOVING" &&
               o.value("wParam").toInt() == 1 && o.value("lParam").toInt() == 2;
    };
    // B learns where A's head is from a first move; a step is taken from there.
    b->send("move 0 48 42");
    ASSERT_TRUE(b->waitFor(headZeroAt(48, 42)));
    ASSERT_TRUE(b->waitFor(stopped)) << "A's head did not report the end of the move";

    b->send("press 0 0 2");
    const auto pressed = b->waitFor([](const QJsonObject& o) {
        return o.value("event").toString() == "pressed" && o.value("step").toInt() == 2 &&
               o.value("command").toInt() == 0 && o.value("index").toInt() == 0;
    });
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->value("command").toInt(), 0);
    EXPECT_EQ(pressed->value("step").toInt(), 2);
    ASSERT_TRUE(a->waitFor(isOwnPosition(48, 40))) << "left by two did not reach A's head";
    ASSERT_TRUE(b->waitFor(headZeroAt(48, 40)));
    b->send("press 0 2 3");
    ASSERT_TRUE(a->waitFor(isOwnPosition(45, 40))) << "up by three did not reach A's head";
    QJsonObject s = stateOnceTheHeadIsAt(*a, 45, 40);
    EXPECT_EQ(s.value("simTilt").toInt(), 45);
    EXPECT_EQ(s.value("simPan").toInt(), 40);
    EXPECT_TRUE(a->linesMatching([](const QJsonObject& o) {
                     return o.value("event").toString() == "position" && o.value("pan").toInt() < 40;
                 }).empty())
        << "the press before the password moved the head";

    for (ChildProcess* p : {a.get(), b.get()}) {
        p->send("quit");
        EXPECT_TRUE(p->waitFor(isEvent("quit")));
        EXPECT_EQ(p->finish(), 0);
    }
}

} // namespace
} // namespace kvo::e2e
