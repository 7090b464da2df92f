// File transfer between two peer drivers over loopback: whole files of the sizes that matter,
// progress to 100, cancel from either side, rejection and the unanswered offer, a receiver that
// dies, and offers whose names a peer made up. Each test has its own address block
// (127.B.L.x, B from 101) and program folders.
#include "kvo/testing/child_process.h"
#include "wire/control_commands.h"
#include "kvo/net.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "noise_files.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

using peer::testing::filesIn;
using peer::testing::readAll;
using peer::testing::sourceWithPackedSize;
using peer::testing::writeNoise;

// Pings every 50 ms make a dead peer known within about two seconds; the offer dialog gives up
// after a second. The handshake's and the transfer's replies keep the system's time-outs, named
// here so that a slow machine stretches them with the scenario's waits.
const char* kTimings = "peer.heartbeat_period=50,peer.watchdog_cycle=50,peer.file_offer_dialog_timeout=1000,"
                       "peer.connect_request_timeout=15000,peer.accept_confirm_timeout=5000,"
                       "peer.file_offer_answer_timeout=15000,peer.file_reply_timeout=3000";
// Generous: a 1 MiB file crosses in a few seconds on a quiet machine.
constexpr int kTransferWaitMs = 120000;

class FileScenario : public ::testing::Test {
protected:
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }

    // Starts alice on .2 and bob on .3, each with a program folder of its own, bob receiving
    // into received(); alice connects to bob.
    void startPair(int block)
    {
        block_ = block;
        alice_ = startPeer(2, "alice", aliceHome_);
        bob_ = startPeer(3, "bob", bobHome_);
        std::filesystem::create_directories(received());
        bob_->send("savedir " + received());
        alice_->send("connect 1 " + address(3) + " bob");
        ASSERT_TRUE(alice_->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")));
        ASSERT_TRUE(bob_->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED")));
    }

    std::unique_ptr<ChildProcess> startPeer(int host, const std::string& user, const kvo::test::TempDir& home,
                                            std::vector<std::string> args = {})
    {
        std::vector<std::string> all = {"--bind", address(host), "--user", user};
        all.insert(all.end(), args.begin(), args.end());
        auto peer = std::make_unique<ChildProcess>(
            "peer_driver", all,
            std::map<std::string, std::string>{{"KAVUNO_INTERVALS", scaledIntervals(kTimings)}, {"KAVUNO_HOME", home.path()}});
        EXPECT_TRUE(peer->waitFor(isEvent("ready"))) << user << " did not start";
        return peer;
    }

    std::string received() const { return files_.path() + "/received"; }
    std::string sendFolder() const { return aliceHome_.path() + "/user/~send"; }

    // Alice offers the file to bob (slot 0 on both sides) and bob's user accepts.
    void offerAccepted(const std::string& path)
    {
        alice_->send("sendfile 0 " + path);
        const auto started = alice_->waitFor(isEvent("sendfile"));
        ASSERT_TRUE(started);
        ASSERT_EQ(started->value("result").toInt(), 0);
        ASSERT_TRUE(bob_->waitFor(isEvent("asked"))) << "no offer dialog";
        bob_->send("answer yes");
        ASSERT_TRUE(bob_->waitFor(isNotice("ACSRYMNGR_RECEIVE_STARTED")));
    }

    QJsonObject progress(ChildProcess& peer)
    {
        peer.send("progress 0");
        return peer.waitFor(isEvent("progress")).value_or(QJsonObject{});
    }

    int block_ = 100;
    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (ChildProcess* p : {alice_.get(), bob_.get()})
            if (p) {
                for (const auto& line : p->lines())
                    if (!line.value("name").toString().contains("PROGRESS") && !line.value("name").toString().contains("CHANGED"))
                        std::fprintf(stderr, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
                std::fprintf(stderr, "--\n");
            }
    }

    kvo::test::TempDir files_, aliceHome_, bobHome_;
    std::unique_ptr<ChildProcess> alice_, bob_;
};

struct SizeCase {
    const char* name;
    int block;
    std::size_t packedSize; // 0: a 1 MiB file of noise
};

class FileSizes : public FileScenario, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FileSizes, ReceivedFileIsIdenticalAndBothSidesReachAHundred)
{
    const SizeCase c = GetParam();
    std::string source = files_.path() + "/noise.dat";
    if (c.packedSize)
        source = sourceWithPackedSize(files_.path(), c.packedSize);
    else
        writeNoise(source, 1 << 20);
    ASSERT_NO_FATAL_FAILURE(startPair(c.block));
    offerAccepted(source);
    ASSERT_TRUE(alice_->waitFor(isNotice("ACSRYMNGR_SEND_COMPLETED", "acsry", 0), kTransferWaitMs));
    ASSERT_TRUE(bob_->waitFor(isNotice("ACSRYMNGR_RECEIVE_COMPLETED", "acsry", 0), kTransferWaitMs));
    EXPECT_EQ(readAll(received() + "/noise.dat"), readAll(source));
    EXPECT_EQ(filesIn(received()), std::vector<std::string>{"noise.dat"}) << "the packed file is gone";
    EXPECT_TRUE(filesIn(sendFolder()).empty());
    EXPECT_EQ(progress(*alice_).value("send").toInt(), 100);
    EXPECT_EQ(progress(*bob_).value("receive").toInt(), 100);
    // The media pause began and ended on both sides.
    for (ChildProcess* peer : {alice_.get(), bob_.get()}) {
        EXPECT_EQ(peer->linesMatching(isNotice("COMMMNGR_FILE_TRANSFER_MODE", "comm", 0)).size(), 1u);
        EXPECT_EQ(peer->linesMatching(isNotice("COMMMNGR_FILE_TRANSFER_MODE", "comm", 1)).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileSizes,
                         ::testing::Values(SizeCase{"UnderOneBlock", 101, 3000}, SizeCase{"AFewBlocks", 102, 3 * 4096 + 100},
                                           SizeCase{"ExactlyTwoBlocks", 103, 8192}, SizeCase{"OneMebibyte", 104, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CancelCase {
    const char* name;
    int block;
    bool bySender;
};

class FileCancel : public FileScenario, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(FileCancel, EitherSideEndsTheTransferForBoth)
{
    const CancelCase c = GetParam();
    const std::string source = files_.path() + "/big.bin";
    writeNoise(source, 8 << 20);
    ASSERT_NO_FATAL_FAILURE(startPair(c.block));
    offerAccepted(source);
    ASSERT_TRUE(bob_->waitFor(isNotice("ACSRYMNGR_RECEIVE_PROGRESS"), kTransferWaitMs));
    if (c.bySender) {
        alice_->send("sendcancel 0");
        ASSERT_TRUE(bob_->waitFor(isNotice("ACSRYMNGR_RECEIVE_CANCELLED"), kTransferWaitMs));
    } else {
        bob_->send("rcvcancel 0");
        ASSERT_TRUE(alice_->waitFor(isNotice("ACSRYMNGR_SEND_CANCELLED"), kTransferWaitMs));
    }
    for (ChildProcess* peer : {alice_.get(), bob_.get()})
        ASSERT_TRUE(peer->waitFor(isNotice("COMMMNGR_FILE_TRANSFER_MODE", "comm", 1))) << "the media pause ends";
    EXPECT_TRUE(filesIn(received()).empty());
    EXPECT_TRUE(filesIn(sendFolder()).empty());
    EXPECT_TRUE(alice_->linesMatching(isNotice("ACSRYMNGR_SEND_FAILED")).empty());
    EXPECT_TRUE(bob_->linesMatching(isNotice("ACSRYMNGR_RECEIVE_FAILED")).empty());
}

INSTANTIATE_TEST_SUITE_P(Sides, FileCancel,
                         ::testing::Values(CancelCase{"BySender", 105, true}, CancelCase{"ByReceiver", 106, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileScenario, RejectedAndUnansweredOffersEndTheSend)
{
    const std::string source = files_.path() + "/photo.jpg";
    writeNoise(source, 5000);
    ASSERT_NO_FATAL_FAILURE(startPair(107));
    alice_->send("sendfile 0 " + source);
    const auto asked = bob_->waitFor(isEvent("asked"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->value("text").toString(), "(alice) is sending a file(photo.jpg).");
    bob_->send("rcvname 0");
    const auto name = bob_->waitFor(isEvent("rcvname"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->value("alias").toString(), "alice");
    EXPECT_EQ(name->value("name").toString(), "photo.jpg");
    bob_->send("answer no");
    ASSERT_TRUE(alice_->waitFor(isNotice("ACSRYMNGR_SEND_REJECTED", "acsry", 0)));

    // Left open, the dialog gives up by itself (after a second here).
    alice_->send("sendfile 0 " + source);
    ASSERT_TRUE(bob_->waitFor(isEvent("asked")));
    ASSERT_TRUE(alice_->waitFor(isNotice("ACSRYMNGR_SEND_REJECTED", "acsry", 0)));
    EXPECT_TRUE(filesIn(received()).empty());
    EXPECT_TRUE(filesIn(sendFolder()).empty());
}

TEST_F(FileScenario, KilledReceiverEndsTheSendAsFailed)
{
    const std::string source = files_.path() + "/big.bin";
    writeNoise(source, 8 << 20);
    ASSERT_NO_FATAL_FAILURE(startPair(108));
    offerAccepted(source);
    ASSERT_TRUE(bob_->waitFor(isNotice("ACSRYMNGR_RECEIVE_PROGRESS"), kTransferWaitMs));
    bob_->kill9();
    ASSERT_TRUE(alice_->waitFor(isNotice("ACSRYMNGR_SEND_FAILED", "acsry", 0), kTransferWaitMs));
    ASSERT_TRUE(alice_->waitFor(isNotice("COMMMNGR_FILE_TRANSFER_MODE", "comm", 1)));
    EXPECT_TRUE(filesIn(sendFolder()).empty());
    alice_->send("sendfile 0 " + source);
    const auto again = alice_->waitFor(isEvent("sendfile"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value("result").toInt(), -2) << "bob's slot is free again";
}

// A receiver that dies leaves its partial packed file; its next start removes that file, and
// only that one.
TEST_F(FileScenario, RestartAfterACrashRemovesThePartialReceivedFile)
{
    const std::string source = files_.path() + "/big.bin";
    writeNoise(source, 8 << 20);
    ASSERT_NO_FATAL_FAILURE(startPair(110));
    offerAccepted(source);
    ASSERT_TRUE(bob_->waitFor(isNotice("ACSRYMNGR_RECEIVE_PROGRESS"), kTransferWaitMs));
    bob_->kill9();
    ASSERT_EQ(filesIn(received()), std::vector<std::string>{"big.bin.BVZ"});
    writeNoise(received() + "/kept.BVZ", 100); // the user's own file of that kind
    bob_ = startPeer(3, "bob", bobHome_);
    EXPECT_EQ(filesIn(received()), std::vector<std::string>{"kept.BVZ"});
}

TEST_F(FileScenario, OffersWithNamesAPeerMadeUpAreRefusedOrCutToTheirBaseName)
{
    ASSERT_NO_FATAL_FAILURE(startPair(109));
    // The test speaks from alice's address, as a peer that builds its own offers would.
    kvo::test::ScopedEnv from("KAVUNO_BIND_ADDRESS", address(2));
    net::Socket forger = net::Socket::udp();
    ASSERT_TRUE(forger.bindLocal(0));
    const auto bobPort = net::Address::parse(address(3), peer::PORT_DATA);
    auto offer = [&](const std::string& name) {
        std::vector<uint8_t> packet(peer::PACKET_MAX_SIZE);
        const std::size_t n = peer::buildFileOffer(packet, 0, 1, 0, name);
        ASSERT_TRUE(forger.sendTo(packet.data(), n, *bobPort));
    };
    for (const char* hostile : {"..", "..BVZ", "notes.txt", "a\x01.BVZ", "sub/"})
        offer(hostile);
    offer("../../outside.txt.BVZ");
    // Only the last offer opens a dialog, showing the name without its folders.
    const auto asked = bob_->waitFor(isEvent("asked"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->value("text").toString(), "(alice) is sending a file(outside.txt).");
    EXPECT_EQ(bob_->linesMatching(isEvent("asked")).size(), 1u);
    bob_->send("answer yes");
    ASSERT_TRUE(bob_->waitFor(isNotice("ACSRYMNGR_RECEIVE_STARTED")));
    EXPECT_EQ(filesIn(received()), std::vector<std::string>{"outside.txt.BVZ"});
    EXPECT_FALSE(std::filesystem::exists(files_.path() + "/outside.txt.BVZ"));
}

LineMatch isDataOfLength(const std::string& media, int length)
{
    return [media, length](const QJsonObject& o) { return isData(media)(o) && o.value("length").toInt() == length; };
}

// While alice offers bob a file, her media pause holds her video and voice back from every peer,
// carol too, who takes no part in the transfer: all of them were told that alice's video and
// voice are off. Alice's voice manager hears voice go off and on again without any voice being
// put, and once the pause ends her video and voice reach carol again.
TEST_F(FileScenario, MediaPauseHoldsVideoAndVoiceFromEveryPeerUntilItEnds)
{
    block_ = 111;
    alice_ = startPeer(2, "alice", aliceHome_);
    bob_ = startPeer(3, "bob", bobHome_);
    kvo::test::TempDir carolHome;
    auto carol = startPeer(4, "carol", carolHome, {"--poll-voice", "20"});
    for (auto [to, user] : {std::pair{bob_.get(), "bob"}, std::pair{carol.get(), "carol"}}) {
        alice_->send("connect 1 " + address(user == std::string("bob") ? 3 : 4) + " " + user);
        ASSERT_TRUE(alice_->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED")));
        ASSERT_TRUE(to->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED")));
    }
    const LineMatch voiceOn = isNotice("AUDIOMNGR_SEND_ENABLE", "audio", 1);
    ASSERT_TRUE(!alice_->linesMatching(voiceOn).empty() || alice_->waitFor(voiceOn));
    alice_->send("send video all bytes 1000");
    ASSERT_TRUE(carol->waitFor(isDataOfLength("video", 1000)));
    bool voiceBefore = false;
    for (int i = 0; i < 50 && !voiceBefore; ++i) {
        alice_->send("send voice all bytes 40");
        voiceBefore = carol->waitFor(isDataOfLength("voice", 40), 200).has_value();
    }
    ASSERT_TRUE(voiceBefore);

    // The voice and the main sender report their enables each from its own thread: in no fixed
    // order between them.
    auto enablesSeen = [](ChildProcess& peer, std::size_t from, int value) {
        for (const LineMatch& wanted : {isNotice("AUDIOMNGR_PLAY_ENABLE", "audio", value),
                                        isNotice("AUDIOMNGR_SEND_ENABLE", "audio", value),
                                        isNotice("LOCVIDEOMNGR_SEND_ENABLE", "locvideo", value)}) {
            const auto lines = peer.lines();
            const bool already = std::any_of(lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end(), wanted);
            if (!already && !peer.waitFor(wanted))
                return false;
        }
        return true;
    };
    const std::string source = files_.path() + "/photo.jpg";
    writeNoise(source, 5000);
    const std::size_t beforePause = alice_->lines().size();
    alice_->send("sendfile 0 " + source);
    ASSERT_TRUE(alice_->waitFor(isNotice("COMMMNGR_FILE_TRANSFER_MODE", "comm", 0)));
    ASSERT_TRUE(enablesSeen(*alice_, beforePause, 0)) << "the enables did not go off with the pause";
    alice_->send("send video all bytes 1001");
    alice_->send("send voice all bytes 41");
    alice_->send("send text all text during the pause");
    ASSERT_TRUE(carol->waitFor(isData("text"))) << "text goes on in the pause";

    ASSERT_TRUE(bob_->waitFor(isEvent("asked")));
    const std::size_t beforeEnd = alice_->lines().size();
    bob_->send("answer no");
    ASSERT_TRUE(alice_->waitFor(isNotice("COMMMNGR_FILE_TRANSFER_MODE", "comm", 1)));
    ASSERT_TRUE(enablesSeen(*alice_, beforeEnd, 1)) << "the enables did not come back after the pause";
    alice_->send("send video all bytes 1002");
    ASSERT_TRUE(carol->waitFor(isDataOfLength("video", 1002))) << "video does not flow again after the pause";
    bool voiceAfter = false;
    for (int i = 0; i < 50 && !voiceAfter; ++i) {
        alice_->send("send voice all bytes 42");
        voiceAfter = carol->waitFor(isDataOfLength("voice", 42), 200).has_value();
    }
    EXPECT_TRUE(voiceAfter) << "voice does not flow again after the pause";
    EXPECT_TRUE(carol->linesMatching(isDataOfLength("video", 1001)).empty()) << "a frame put in the pause arrived";
    EXPECT_TRUE(carol->linesMatching(isDataOfLength("voice", 41)).empty()) << "voice put in the pause arrived";
}

} // namespace
} // namespace kvo::e2e
