// Voice across processes: clients (voice drivers, each with the peer kernel and the voice
// library on the virtual wave devices) on their own loopback addresses. What a client's
// microphone file holds comes out of its peers' speaker files.
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "voice_tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <thread>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

// The voice link follows the connection after 200 ms.
const char* kTimings = "peer.voice_link_delay=200";
constexpr int kRate = kToneRate;

class VoiceScenario : public ::testing::Test {
protected:
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    std::unique_ptr<ChildProcess> startClient(int host, const std::string& user, double toneHz)
    {
        std::vector<std::string> args{"--bind", address(host), "--user", user, "--home", file(user),
                                      "--speaker", file(user + "-speaker.wav")};
        std::filesystem::create_directories(file(user));
        if (toneHz > 0) {
            writeTone(file(user + "-microphone.wav"), toneHz);
            args.insert(args.end(), {"--microphone", file(user + "-microphone.wav")});
        }
        auto client = std::make_unique<ChildProcess>("voice_driver", args, std::map<std::string, std::string>{
                                                                               {"KAVUNO_INTERVALS", scaledIntervals(kTimings)}});
        const auto ready = client->waitFor(isEvent("ready"));
        EXPECT_TRUE(ready) << user << " did not start";
        if (ready) {
            EXPECT_EQ(ready->value("audio").toInt(), 1);
        }
        EXPECT_TRUE(client->waitFor(isNotice("HUB_AUDIO_DEVICES_OPENED"))) << user << "'s devices did not open";
        return client;
    }

    void connect(ChildProcess& from, ChildProcess& to, int toHost, const std::string& user)
    {
        // The connection is not what these scenarios test: a request lost on a busy machine is
        // made once more.
        from.send("connect " + address(toHost) + " " + user);
        if (!from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"), 10000)) {
            from.send("connect " + address(toHost) + " " + user);
            ASSERT_TRUE(from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"))) << "no answer to the request";
        }
        ASSERT_TRUE(to.waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"))) << "the acceptor did not close the request";
    }

    // Waits until the speaker file has grown by seconds of sound past from (bounded), and gives
    // the samples.
    std::vector<int16_t> listen(const std::string& speaker, std::size_t from, double seconds)
    {
        const std::size_t want = from + std::size_t(seconds * kRate);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<int16_t> s;
        while ((s = speakerSamples(speaker)).size() < want && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return s;
    }

    // Waits (bounded) until the speaker has stopped playing: its file went without new sound for
    // a while, so the voice that was on its way to it has played. False when it kept growing.
    bool fallsQuiet(const std::string& speaker)
    {
        using Clock = std::chrono::steady_clock;
        const auto quiet = std::chrono::milliseconds(500);
        const auto end = Clock::now() + scaledWait(20000);
        std::size_t size = speakerSamples(speaker).size();
        auto unchangedSince = Clock::now();
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::size_t now = speakerSamples(speaker).size();
            if (now != size) {
                size = now;
                unchangedSince = Clock::now();
            } else if (Clock::now() - unchangedSince >= quiet) {
                return true;
            }
        }
        return false;
    }

    // Waits (bounded) until the tone has left the speaker: the last quarter second of what it
    // played since from holds none of it. False when it never left.
    bool toneLeaves(const std::string& speaker, std::size_t from, double hz)
    {
        const std::size_t window = kRate / 4;
        const auto end = std::chrono::steady_clock::now() + scaledWait(20000);
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<int16_t> s = speakerSamples(speaker);
            if (s.size() >= from + window && toneShare(s, s.size() - window, s.size(), hz) < 0.02)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/kvo-voice-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int block_ = 231;
    std::string dir_;
};

TEST_F(VoiceScenario, BHearsBothPeersAWhisperReachesOnlyItsPeerAndALeaverFallsSilent)
{
    auto a = startClient(2, "alice", 500);
    auto b = startClient(3, "bob", 900);
    auto c = startClient(4, "carol", 1300);
    connect(*a, *b, 3, "bob");
    connect(*c, *b, 3, "bob");
    for (auto* client : {a.get(), b.get(), c.get()})
        client->send("talk on");

    // Both tones arrive in B's speaker; B's own tone reaches C.
    const std::string bSpeaker = file("bob-speaker.wav"), cSpeaker = file("carol-speaker.wav");
    std::size_t bStart = speakerSamples(bSpeaker).size();
    auto heard = listen(bSpeaker, bStart, 3);
    ASSERT_GE(heard.size(), bStart + 3 * kRate) << "B's speaker got too little";
    const std::size_t tail = heard.size() - kRate;
    EXPECT_GT(toneShare(heard, tail, heard.size(), 500), 0.1) << "A's tone is missing in B's speaker";
    EXPECT_GT(toneShare(heard, tail, heard.size(), 1300), 0.1) << "C's tone is missing in B's speaker";
    EXPECT_LT(toneShare(heard, tail, heard.size(), 700), 0.02);
    std::size_t cStart = speakerSamples(cSpeaker).size();
    auto cHeard = listen(cSpeaker, cStart, 2);
    ASSERT_GE(cHeard.size(), cStart + 2 * kRate);
    EXPECT_GT(toneShare(cHeard, cHeard.size() - kRate, cHeard.size(), 900), 0.1) << "C does not hear B";

    // B whispers to A only: C hears nothing from B any more (its speaker gets no new sound, or
    // none of B's tone), A still does.
    b->send("whisper alice");
    const std::string aSpeaker = file("alice-speaker.wav");
    // The voice queued for C before the whisper plays out; then C's speaker gets no more of B.
    ASSERT_TRUE(fallsQuiet(cSpeaker)) << "C's speaker never fell quiet after the whisper";
    cStart = speakerSamples(cSpeaker).size();
    const std::size_t aStart = speakerSamples(aSpeaker).size();
    auto aHeard = listen(aSpeaker, aStart, 2);
    ASSERT_GE(aHeard.size(), aStart + 2 * kRate) << "A no longer hears B's whisper";
    EXPECT_GT(toneShare(aHeard, aHeard.size() - kRate, aHeard.size(), 900), 0.1);
    cHeard = speakerSamples(cSpeaker);
    if (cHeard.size() > cStart) {
        EXPECT_LT(toneShare(cHeard, cStart, cHeard.size(), 900), 0.02) << "C still hears B after the whisper";
    }

    // A leaves: B hears C alone.
    a->send("quit");
    ASSERT_TRUE(a->waitFor(isEvent("quit")));
    a->finish();
    ASSERT_TRUE(b->waitFor(isNotice("COMMMNGR_PEERS_CHANGED")));
    ASSERT_TRUE(toneLeaves(bSpeaker, speakerSamples(bSpeaker).size(), 500)) << "A still sounds after leaving";
    bStart = speakerSamples(bSpeaker).size();
    heard = listen(bSpeaker, bStart, 2);
    ASSERT_GE(heard.size(), bStart + 2 * kRate);
    EXPECT_LT(toneShare(heard, bStart, heard.size(), 500), 0.02) << "A still sounds after leaving";
    EXPECT_GT(toneShare(heard, bStart, heard.size(), 1300), 0.1) << "C fell silent too";

    for (auto* client : {b.get(), c.get()}) {
        client->send("quit");
        EXPECT_TRUE(client->waitFor(isEvent("quit")));
        EXPECT_EQ(client->finish(), 0);
    }
}


// Mouth to ear: from the moment A starts talking (its microphone holds a steady tone) to the
// moment the tone sounds in B's speaker, on this process's monotonic clock. The virtual speaker
// writes a buffer to its file once it has played it, so the ear's onset is the write less the
// duration of what was written, plus the tone's place in it. Reported, not judged.
TEST_F(VoiceScenario, MouthToEarLatencyIsReported)
{
    block_ = 232;
    auto a = startClient(2, "alice", 500);
    auto b = startClient(3, "bob", 0);
    connect(*a, *b, 3, "bob");
    const std::string speaker = file("bob-speaker.wav");
    std::vector<double> latencies;
    for (int round = 0; round < 3; ++round) {
        a->send("talk off");
        ASSERT_TRUE(fallsQuiet(speaker)) << "B's speaker kept playing after A stopped talking";
        const std::size_t before = speakerSamples(speaker).size();
        a->send("talk on");
        const auto t0 = std::chrono::steady_clock::now();
        const auto end = t0 + std::chrono::seconds(10);
        std::vector<int16_t> s;
        std::size_t onset = 0;
        while (std::chrono::steady_clock::now() < end) {
            s = speakerSamples(speaker);
            for (onset = before; onset < s.size() && std::abs(int(s[onset])) < 1000; ++onset) {
            }
            if (onset < s.size())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto t1 = std::chrono::steady_clock::now();
        ASSERT_LT(onset, s.size()) << "the tone never reached B";
        const double writtenMs = double(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()) / 1000;
        // The samples from the onset to the end of the file had played by t1.
        latencies.push_back(writtenMs - double(s.size() - onset) * 1000 / kRate);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("mouth-to-ear latency over loopback: min %.0f ms, median %.0f ms, max %.0f ms\n", latencies.front(),
                latencies[1], latencies.back());
    RecordProperty("latency_median_ms", int(latencies[1]));
    for (auto* client : {a.get(), b.get()}) {
        client->send("quit");
        client->waitFor(isEvent("quit"));
        client->finish();
    }
}

} // namespace
} // namespace kvo::e2e
