// Two peer drivers in UDP mode under loss and floods. A lossy link (tests/support/lossy_link)
// stands between them: each knows the other by the link's face for it, and the link loses the
// chosen copies of a transfer's commands or a random share of everything. A stranger floods a
// client's port with junk while two clients chat. Each test has its own address block
// (127.B.L.x, B from 160) and program folders.
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/temp_dir.h"
#include "noise_files.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

using peer::testing::filesIn;
using peer::testing::readAll;
using peer::testing::writeNoise;

// A dead peer is known within about two seconds, the offer dialog gives up after two, and a
// transfer's commands and blocks are sent again after half a second instead of three. The offer
// goes out as many times as its reply time fits into the wait for its answer: both are named so
// that they stretch together.
const char* kTimings = "peer.heartbeat_period=50,peer.watchdog_cycle=50,peer.file_offer_dialog_timeout=2000,"
                       "peer.file_reply_timeout=500,peer.file_offer_answer_timeout=15000";
constexpr int kTransferWaitMs = 60000;

class LossScenario : public ::testing::Test {
protected:
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }

    std::unique_ptr<ChildProcess> startPeer(int host, const std::string& user, const kvo::test::TempDir& home)
    {
        auto peer = std::make_unique<ChildProcess>(
            "peer_driver", std::vector<std::string>{"--bind", address(host), "--user", user},
            std::map<std::string, std::string>{{"KAVUNO_INTERVALS", scaledIntervals(kTimings)}, {"KAVUNO_HOME", home.path()}});
        EXPECT_TRUE(peer->waitFor(isEvent("ready"))) << user << " did not start";
        return peer;
    }

    // Alice on .2 and bob on .3; with a link, alice knows bob as .5 and bob knows alice as .4.
    void startPair(int block, std::vector<std::string> linkArgs)
    {
        block_ = block;
        alice_ = startPeer(2, "alice", aliceHome_);
        bob_ = startPeer(3, "bob", bobHome_);
        std::string bobSeen = address(3);
        if (!linkArgs.empty()) {
            linkArgs.insert(linkArgs.end(), {"--client", address(2) + "=" + address(4), "--client", address(3) + "=" + address(5)});
            link_ = std::make_unique<ChildProcess>("lossy_link", linkArgs);
            ASSERT_TRUE(link_->waitFor(isEvent("ready")));
            bobSeen = address(5);
        }
        std::filesystem::create_directories(received());
        bob_->send("savedir " + received());
        alice_->send("connect 1 " + bobSeen + " bob");
        ASSERT_TRUE(alice_->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")));
        ASSERT_TRUE(bob_->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED")));
    }

    std::string received() const { return files_.path() + "/received"; }

    // Alice sends a 1 MiB file of noise to bob, whose user accepts; both sides must complete
    // with the file identical.
    void transferArrivesWhole()
    {
        const std::string source = files_.path() + "/noise.dat";
        writeNoise(source, 1 << 20);
        alice_->send("sendfile 0 " + source);
        const auto started = alice_->waitFor(isEvent("sendfile"));
        ASSERT_TRUE(started);
        ASSERT_EQ(started->value("result").toInt(), 0);
        ASSERT_TRUE(bob_->waitFor(isEvent("asked"))) << "no offer dialog";
        bob_->send("answer yes");
        ASSERT_TRUE(alice_->waitFor(isNotice("ACSRYMNGR_SEND_COMPLETED", "acsry", 0), kTransferWaitMs));
        ASSERT_TRUE(bob_->waitFor(isNotice("ACSRYMNGR_RECEIVE_COMPLETED", "acsry", 0), kTransferWaitMs));
        EXPECT_EQ(readAll(received() + "/noise.dat"), readAll(source));
        EXPECT_EQ(filesIn(received()), std::vector<std::string>{"noise.dat"});
        EXPECT_TRUE(alice_->linesMatching(isNotice("ACSRYMNGR_SEND_FAILED")).empty());
        EXPECT_TRUE(bob_->linesMatching(isNotice("ACSRYMNGR_RECEIVE_FAILED")).empty());
        EXPECT_EQ(bob_->linesMatching(isEvent("asked")).size(), 1u) << "a repeated offer opens no second dialog";
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (ChildProcess* p : {alice_.get(), bob_.get(), link_.get()}) {
            if (!p)
                continue;
            const auto lines = p->lines();
            for (const auto& line : lines)
                if (!line.value("name").toString().contains("PROGRESS") && !line.value("name").toString().contains("CHANGED"))
                    std::fprintf(stderr, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
            std::fprintf(stderr, "--\n");
        }
    }

    int block_ = 160;
    kvo::test::TempDir files_, aliceHome_, bobHome_;
    std::unique_ptr<ChildProcess> alice_, bob_, link_;
};

struct DropCase {
    const char* name;
    int block;
    const char* drop; // CODE:FROM[-TO] for the link
};

class CommandDrop : public LossScenario, public ::testing::WithParamInterface<DropCase> {};

TEST_P(CommandDrop, OneMebibyteArrivesWhole)
{
    const DropCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE((startPair(c.block, {"--drop", c.drop})));
    transferArrivesWhole();
    EXPECT_FALSE(link_->linesMatching(isEvent("dropped")).empty()) << "the link lost nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandDrop,
    ::testing::Values(DropCase{"Offer", 160, "81:1"}, DropCase{"Accept", 161, "83:1"},
                      DropCase{"FirstBlockAnswer", 162, "102:1"}, DropCase{"BlockAnswer", 163, "102:40"},
                      DropCase{"AnswerAcknowledgements", 164, "104:100-140"}, DropCase{"End", 165, "141:1"},
                      DropCase{"EndAnswer", 166, "142:1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LossScenario, OneMebibyteArrivesWholeWhenFivePercentOfDatagramsAreLost)
{
    ASSERT_NO_FATAL_FAILURE((startPair(167, {"--seed", "13"})));
    // Lossless while the peers meet; then one datagram in twenty is lost either way.
    link_->send("loss 5");
    transferArrivesWhole();
    link_->send("stats");
    const auto stats = link_->waitFor(isEvent("stats"));
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->value("lost").toInt(), 0);
}

// A stranger sends 50000 junk datagrams to bob's data port, 5000 a second for ten seconds, while
// alice chats with bob: every line arrives and the peers stay connected. A machine too busy to
// run bob's reader often enough lets the system drop datagrams from a full socket buffer,
// whoever sent them: there the flood is stretched over a longer time at a lower rate.
TEST_F(LossScenario, ChatSurvivesAFloodOfJunkDatagrams)
{
    ASSERT_NO_FATAL_FAILURE(startPair(168, {}));
    // At most four times as long, a quarter of the rate.
    const double stretch = std::min(waitStretch(), 4.0);
    const int rate = int(5000 / stretch);
    const int seconds = 50000 / rate + (50000 % rate != 0);
    ChildProcess flood("lossy_link", {"--flood", address(9), "--to", address(3) + ":10010", "--rate",
                                      std::to_string(rate), "--seconds", std::to_string(seconds)});
    const auto isLine = [](int n) {
        return [text = "line " + std::to_string(n)](const QJsonObject& o) {
            return isData("text")(o) && o.value("text").toString().toStdString() == text;
        };
    };
    int sent = 0;
    for (; sent < 20 && flood.linesMatching(isEvent("flooded")).empty(); ++sent) {
        alice_->send("send text all text line " + std::to_string(sent));
        // Lines go out a moment apart; one that is late is looked for again below.
        bob_->waitFor(isLine(sent), 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const auto done = flood.waitFor(isEvent("flooded"), 30000 + seconds * 1000);
    ASSERT_TRUE(done) << "the flood did not run";
    EXPECT_GE(done->value("sent").toInt(), 50000);
    EXPECT_GE(sent, 10);
    for (int n = 0; n < sent; ++n)
        EXPECT_FALSE(bob_->linesMatching(isLine(n)).empty()) << "line " << n << " was lost";
    EXPECT_TRUE(bob_->linesMatching(isNotice("COMMMNGR_PEER_DEAD")).empty());
    bob_->send("send text all text after the flood");
    EXPECT_TRUE(alice_->waitFor(isData("text")));
}

} // namespace
} // namespace kvo::e2e
