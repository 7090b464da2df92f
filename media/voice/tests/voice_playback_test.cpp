/*
 * Exercises the voice library against fakes: mixing and target selection on their own, then the
 * sender and the playback loop driven through a FakeKernel that stands in for the peer kernel and
 * a virtual wave system timed by a FrozenTimer. VoiceFixture wires the codec, the kernel callbacks
 * and the module together, and packetOf encodes test PCM into packets. PlaybackTest adds a started
 * WaveformPlay whose Cycle each test calls itself, so one call is one step of work. Results are
 * read back from what the kernel received through put, the notices it collected through post, the
 * last mixed output and the files written under a temporary directory.
 */
#include "kvo/testing/temp_dir.h"
#include "voice_codec.h"
#include "voice_mixer.h"
#include "voice_module.h"
#include "voice_recorder.h"
#include "voice_sender.h"
#include "voice_test_support.h"
#include "voice_test_timers.h"
#include "waveform_play.h"

#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

namespace kvo::voice {
namespace {

using signal::goertzel;
using signal::samples16;
using signal::sine16;

// Packs each int as a 16-bit little-endian sample, low byte first; negatives wrap through
// uint16_t, so -5 becomes 0xFFFB and is stored as FB FF.
std::vector<uint8_t> le16(std::initializer_list<int> samples)
{
    std::vector<uint8_t> out;
    for (int s : samples) {
        out.push_back(uint8_t(uint16_t(s)));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

// One table case per sample width, each mixing two sources and an empty slot into a preset output;
// in the 8-bit case 200 and 200 over the 128 output give 272, held at 255, and 40 and 40 give -48,
// held at 0; in the 16-bit case 30000 + 30000 is held at 32767 and 100 - 300 gives -200.
TEST(VoiceMixer, SaturatesAtBothEndsForBothWidths)
{
    struct Case {
        int bits;
        std::vector<uint8_t> a, b, out, expected;
    };
    const std::vector<Case> cases = {
        // 8-bit: a + b - 128, clamped to 0..255; a silent output of 128.
        {8, {200, 40, 128, 130}, {200, 40, 128, 120}, {128, 128, 128, 128}, {255, 0, 128, 122}},
        // 16-bit: sums beyond either end stay at the end.
        {16, le16({30000, -30000, 100, -5}), le16({30000, -30000, -300, 5}), le16({0, 0, 0, 0}),
         le16({32767, -32768, -200, 0})},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out = c.out;
        const std::span<const uint8_t> sources[] = {c.a, c.b, {}}; // the empty one is a slot without voice
        // The output is mixed in place, so it starts as a copy of the case's out and is then
        // compared with expected.
        mixSources(c.bits, out.data(), out.size(), sources);
        EXPECT_EQ(out, c.expected) << c.bits << "-bit";
    }
    // A shorter source adds nothing beyond its end.
    std::vector<uint8_t> out = le16({1, 2, 3});
    const std::vector<uint8_t> shortSource = le16({10});
    // A single 2-byte source mixed into a 6-byte output changes only the first sample: 1 + 10 =
    // 11.
    mixInto(16, out.data(), shortSource.data(), shortSource.size());
    EXPECT_EQ(out, le16({11, 2, 3}));
}

// SetTarget keeps one flag per slot 0..8; selective is 1 while some but not all nine are on, and 0
// once all nine are on, as the steps below check.
TEST(VoiceModuleTargets, SelectiveCountsOneToEightTargets)
{
    VoiceModule module;
    module.SetTarget(3, 1);
    SelectiveSendInfo t = module.targets();
    EXPECT_EQ(t.selective, 1);
    // After the first call only slot 3 is on.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.target[i], i == 3 ? 1 : 0);
    for (int i = 0; i < 9; ++i)
        module.SetTarget(i, 1);
    EXPECT_EQ(module.targets().selective, 0);
    module.SetTarget(9, 0); // outside 0..8: ignored
    module.SetTarget(-1, 0);
    EXPECT_EQ(module.targets().selective, 0);
    // Clearing one of the nine leaves eight targets, which counts as selective again.
    module.SetTarget(0, 0);
    EXPECT_EQ(module.targets().selective, 1);
}

// The peer kernel as the library sees it: voice queued per slot, what was put, notices posted.
struct FakeKernel {
    // One FIFO of packets per slot 0..8; receive takes from the front.
    std::array<std::deque<std::vector<uint8_t>>, 9> queued;
    // Handed out through priv on every receive for that slot, even when its queue is empty.
    std::array<int, 9> privateFlag{};
    // Each put call, with copies of the packet bytes and of the targets it was sent for.
    std::vector<std::pair<std::vector<uint8_t>, SelectiveSendInfo>> put;
    // Each post call as message and lParam; count filters on the message.
    std::vector<std::pair<uint32_t, intptr_t>> posted;
    // The last value passed to setAudioRecord.
    int audioRecord = 0;

    // Builds the VoiceKernel callbacks; every lambda that touches state captures this, so the
    // FakeKernel must outlive whatever holds the result.
    VoiceKernel calls()
    {
        VoiceKernel k;
        k.put = [this](const void* data, int length, const SelectiveSendInfo* targets) {
            put.emplace_back(std::vector<uint8_t>((const uint8_t*)data, (const uint8_t*)data + length), *targets);
            return 1;
        };
        // The length is cleared first, so every failing return leaves 0; slots outside 0..8 fail
        // before priv is written.
        k.receive = [this](int slot, void* buffer, unsigned* length, int* priv, int* pending) {
            *length = 0;
            if (slot < 0 || slot > 8)
                return 0;
            *priv = privateFlag[slot];
            if (queued[slot].empty())
                return 0;
            // The whole kVoiceBufferBytes are zeroed before the packet is copied in, so the
            // caller's buffer must hold that many bytes and anything past the packet reads as
            // zeros.
            std::memset(buffer, 0, kVoiceBufferBytes);
            std::memcpy(buffer, queued[slot].front().data(), queued[slot].front().size());
            *length = unsigned(queued[slot].front().size());
            queued[slot].pop_front();
            *pending = int(queued[slot].size());
            return 1;
        };
        // Feedback never has anything, the manager window call does nothing, and nine remote
        // clients match the nine slots above.
        k.feedback = [](void*, int*) { return 0; };
        // Returns the value it stores, so the caller sees the new state.
        k.setAudioRecord = [this](int on) { return audioRecord = on; };
        k.setManagerWindow = [](KvoHWnd) { return 0; };
        k.maxRemoteClients = [] { return 9; };
        k.post = [this](KvoHWnd, uint32_t message, uintptr_t, intptr_t lParam) {
            posted.emplace_back(message, lParam);
            return true;
        };
        return k;
    }
    // Number of posted notices with the given message.
    int count(uint32_t message) const
    {
        return int(std::count_if(posted.begin(), posted.end(), [&](auto& p) { return p.first == message; }));
    }
};

class VoiceFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // Create must succeed before anything is encoded or decoded.
        ASSERT_TRUE(codec.Create());
        module.kernel = kernel.calls();
        module.hub = 77;
        VirtualWaveOptions options;
        // The virtual devices take their time from the FrozenTimer, whose clock never moves.
        options.timer = &timer;
        system = makeVirtualWaveSystem(options);
        // A 3200-byte buffer of 16-bit mono is 1600 samples, 200 ms at 8000 Hz.
        codec.SetCaptureFormat(pcmWaveFormat(8000, 16, 1, 18), 3200);
    }

    // Encodes with the live encoder into a buffer of kVoiceBufferBytes and trims it to the length
    // EncodePcm returns, so the packet is exactly what FakeKernel::receive copies later.
    std::vector<uint8_t> packetOf(const std::vector<uint8_t>& pcm)
    {
        std::vector<uint8_t> packet(kVoiceBufferBytes);
        packet.resize(std::size_t(codec.EncodePcm(VoiceCodec::kLiveEncoder, pcm.data(), pcm.size(), packet)));
        return packet;
    }

    // Declared before system, which points at it; members are destroyed in reverse order, so the
    // timer outlives the wave system.
    FrozenTimer timer;
    VoiceCodec codec;
    // Declared before module, whose kernel callbacks capture this object, so it is destroyed after
    // the module.
    FakeKernel kernel;
    VoiceModule module;
    std::unique_ptr<WaveSystem> system;
};

using VoiceSendTest = VoiceFixture;

// Each case feeds one 1600-sample buffer to onBufferFilled and counts puts; level is the measured
// level of the 500 Hz tone itself, so thresholds of level, level - 0.1 and level + 0.1 pin the
// test to strictly greater.
TEST_F(VoiceSendTest, VoiceActivationSendsOnlyStrictlyAboveTheThreshold)
{
    WaveInDevice device(*system, codec, module.level);
    // Probe(1) fixes the device format, which the codec then captures in.
    ASSERT_EQ(device.Probe(1), 0);
    codec.SetCaptureFormat(device.format(), 3200);
    VoiceSender sender(module, codec, device);
    const std::vector<uint8_t> tone = sine16(500, 3000, 1600);
    const double level = device.MeasureLevel(tone.data(), tone.size());
    const std::vector<uint8_t> silence(3200, 0);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* pcm;
        double threshold;
        int kernelEnable, userSend, activation, administrator;
        bool sent;
    };
    const Case cases[] = {
        {"equal is not above", &tone, level, 1, 1, 1, 0, false},
        {"just above", &tone, level - 0.1, 1, 1, 1, 0, true},
        {"just below", &tone, level + 0.1, 1, 1, 1, 0, false},
        {"silence never goes", &silence, -99.9, 1, 1, 1, 0, false},
        {"activation off sends silence", &silence, 0, 1, 1, 0, 0, true},
        {"kernel has not enabled", &tone, -99, 0, 1, 1, 0, false},
        {"user's send flag off", &tone, -99, 1, 0, 0, 0, false},
        {"administrator never sends", &tone, -99, 1, 1, 1, 1, false},
    };
    // Each case resets put and sets every switch, so no case depends on the one before.
    for (const Case& c : cases) {
        kernel.put.clear();
        module.threshold = c.threshold;
        module.sendFlag = c.userSend;
        module.voiceActivation = c.activation;
        module.administrator = c.administrator;
        sender.SetSendEnable(c.kernelEnable != 0);
        sender.onBufferFilled(c.pcm->data(), c.pcm->size());
        EXPECT_EQ(kernel.put.size(), c.sent ? 1u : 0u) << c.what;
    }
    // What is sent is one packet of the buffer, for the current targets.
    module.administrator = 0;
    module.voiceActivation = 0;
    module.sendFlag = 1;
    module.SetTarget(2, 1);
    kernel.put.clear();
    sender.onBufferFilled(tone.data(), tone.size());
    ASSERT_EQ(kernel.put.size(), 1u);
    EXPECT_EQ(kernel.put[0].first.size(), voicePacketBytes(1600));
    EXPECT_EQ(kernel.put[0].second.selective, 1);
    EXPECT_EQ(kernel.put[0].second.target[2], 1);
}

// An administrator's own recording still receives every buffer, while nothing reaches the kernel.
TEST_F(VoiceSendTest, OwnRecordingGoesOnWhileTheAdministratorSendsNothing)
{
    test::TempDir dir;
    WaveInDevice device(*system, codec, module.level);
    ASSERT_EQ(device.Probe(1), 0);
    codec.SetCaptureFormat(device.format(), 3200);
    VoiceSender sender(module, codec, device);
    module.administrator = 1;
    module.sendFlag = 1;
    module.voiceActivation = 0;
    sender.SetSendEnable(true);
    const std::string path = dir.path() + "/own.bva";
    ASSERT_TRUE(sender.StartOwnRecording(path));
    const std::vector<uint8_t> tone = sine16(500, 3000, 1600);
    for (int i = 0; i < 4; ++i)
        sender.onBufferFilled(tone.data(), tone.size());
    sender.StopOwnRecording();
    EXPECT_TRUE(kernel.put.empty());
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // Four buffers recorded: 18 + 4 * 332 = 1346 bytes.
    EXPECT_EQ(int(file.tellg()), 18 + 4 * 332);
    // A file that cannot be made: the flag is set, nothing written, the handler goes on.
    EXPECT_FALSE(sender.StartOwnRecording(dir.path() + "/missing/own.bva"));
    sender.onBufferFilled(tone.data(), tone.size());
    sender.StopOwnRecording();
}

// Adds a WaveformPlay started with false; each test then steps it by calling Cycle.
class PlaybackTest : public VoiceFixture {
protected:
    void SetUp() override
    {
        VoiceFixture::SetUp();
        play = std::make_unique<WaveformPlay>(module, codec, *system);
        ASSERT_TRUE(play->Start(false));
    }
    // Destroys the player while every fixture member it was built over still exists.
    void TearDown() override { play.reset(); }
    std::unique_ptr<WaveformPlay> play;
};

// The loop's own thread: while nothing plays it sleeps instead of cycling every period, and
// opening playback wakes it at once.
TEST_F(VoiceFixture, TheLoopSleepsWhileNothingPlaysAndWakesWhenPlaybackOpens)
{
    WaveformPlay play(module, codec, *system);
    ASSERT_TRUE(play.Start(true));
    // The device's period in milliseconds sets how long the test sleeps between checks.
    const auto period = std::chrono::milliseconds(play.device().period());
    // Polls every 2 ms for at most 10 s and reports whether n cycles were reached, so a slow
    // machine fails the expectation instead of hanging.
    const auto waitForCycles = [&](int n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (play.cycles() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return play.cycles() >= n;
    };
    // The first cycle runs once the thread starts, before any playback is open.
    ASSERT_TRUE(waitForCycles(1));
    // Several periods with nothing to play: no further cycle.
    std::this_thread::sleep_for(4 * period);
    EXPECT_EQ(play.cycles(), 1);
    // Playing, the loop keeps its beat (nobody talks, so it takes and writes nothing).
    play.OpenPlayback();
    EXPECT_TRUE(waitForCycles(4));
    // Closed again: at most the cycle under way, then it sleeps.
    play.ClosePlayback();
    // A cycle may already be under way when ClosePlayback returns, hence settled + 1 below.
    const int settled = play.cycles();
    std::this_thread::sleep_for(4 * period);
    EXPECT_LE(play.cycles(), settled + 1);
    // Asks the loop to stop at the end of the test.
    play.RequestStop();
}

// Slots 0 and 4 each hold one packet, at 500 Hz and 1300 Hz; one cycle's mix must carry each tone
// at more than 100 times the power at 900 Hz, which neither packet holds.
TEST_F(PlaybackTest, PeersAreDecodedAndMixedAndSilentSlotsAddNothing)
{
    play->OpenPlayback();
    kernel.queued[0].push_back(packetOf(sine16(500, 4000, 1600)));
    kernel.queued[4].push_back(packetOf(sine16(1300, 4000, 1600)));
    // After ArmFirstData(4, 1) the cycle is expected to post exactly one WM_HUB_AUDIO_FIRST_DATA.
    module.ArmFirstData(4, 1);
    EXPECT_TRUE(play->Cycle());
    const auto mix = samples16(play->lastOutput());
    // One buffer of 1600 16-bit samples.
    ASSERT_EQ(mix.size(), 1600u);
    const double p500 = goertzel(mix, 500), p1300 = goertzel(mix, 1300), p900 = goertzel(mix, 900);
    EXPECT_GT(p500, 100 * p900);
    EXPECT_GT(p1300, 100 * p900);
    EXPECT_EQ(kernel.count(WM_HUB_AUDIO_FIRST_DATA), 1);
    // Nobody talking and nothing playing: nothing is mixed or written.
    EXPECT_FALSE(play->Cycle());
    EXPECT_TRUE(play->lastOutput().empty());
    // A private flag that changes is told once, also without voice.
    kernel.privateFlag[6] = 1;
    // Both cycles see the same flag; only the change is posted, with the slot number as lParam.
    play->Cycle();
    play->Cycle();
    ASSERT_EQ(kernel.count(WM_HUB_AUDIO_PRIVATE_CHANGED), 1);
    EXPECT_EQ(kernel.posted.back().second, 6);
}

// With writeSwitch at 0 a cycle still mixes a full 3200-byte buffer but returns false, having
// written nothing.
TEST_F(PlaybackTest, WriteSwitchOffStillMixesButWritesNothing)
{
    play->OpenPlayback();
    module.writeSwitch = 0;
    kernel.queued[1].push_back(packetOf(sine16(500, 4000, 1600)));
    EXPECT_FALSE(play->Cycle());
    EXPECT_EQ(play->lastOutput().size(), 3200u);
}

TEST_F(PlaybackTest, AFullSpeakerRingDropsTheMixUntilThePositionStopsMoving)
{
    // The speaker's clock stands still: nothing lent to it comes back.
    play->OpenPlayback();
    const auto packet = packetOf(sine16(500, 4000, 1600));
    // Three packets more than the ring holds, one taken per cycle.
    for (int i = 0; i < kWaveRingBuffers + 3; ++i)
        kernel.queued[2].push_back(packet);
    for (int i = 0; i < kWaveRingBuffers; ++i)
        ASSERT_TRUE(play->Cycle()) << i;
    // Each cycle lent one full 3200-byte buffer, and none came back.
    EXPECT_EQ(play->device().queuedTotal(), kWaveRingBuffers * 3200);
    // The ring is full: this cycle's mix is not queued, and the next one only looks at the
    // position (still) and drops its mix too.
    play->Cycle();
    EXPECT_FALSE(play->Cycle());
    EXPECT_EQ(play->device().queuedTotal(), kWaveRingBuffers * 3200);
    // kWaveRingBuffers + 2 cycles each took one packet from slot 2, leaving 1 of the
    // kWaveRingBuffers + 3.
    EXPECT_EQ(kernel.queued[2].size(), 1u) << "the peer's voice was still taken and decoded";
}

// A three-buffer 700 Hz tone written through VoiceRecorderSet is played back; the first cycle's
// mix must carry 700 Hz, and WM_HUB_AUDIO_FILE_PLAYED must come on the third cycle and never
// again.
TEST_F(PlaybackTest, RecordingIsMixedAndItsEndIsToldOnce)
{
    test::TempDir dir;
    const std::string path = dir.path() + "/talk.bva";
    {
        VoiceRecorderSet recorder(codec);
        ASSERT_TRUE(recorder.Open(0, path, play->device().format()));
        const auto tone = sine16(700, 5000, 1600 * 3);
        recorder.Append(0, tone.data(), tone.size());
        recorder.Close(0);
    }
    ASSERT_TRUE(play->OpenRecording(path));
    play->PlayRecording();
    int cycles = 0;
    // Stops at the notice or after 10 cycles, whichever comes first.
    while (kernel.count(WM_HUB_AUDIO_FILE_PLAYED) == 0 && cycles < 10) {
        play->Cycle();
        if (cycles == 0) {
            const auto mix = samples16(play->lastOutput());
            EXPECT_GT(goertzel(mix, 700), 100 * goertzel(mix, 1500));
        }
        ++cycles;
    }
    // 1600 * 3 samples fill three buffers, so the notice comes with the third cycle.
    EXPECT_EQ(cycles, 3);
    // Further cycles after the end must not repeat the notice.
    for (int i = 0; i < 3; ++i)
        play->Cycle();
    EXPECT_EQ(kernel.count(WM_HUB_AUDIO_FILE_PLAYED), 1);
    // A recording that could not be opened ends at once, with its notice.
    EXPECT_FALSE(play->OpenRecording(dir.path() + "/none.bva"));
    play->PlayRecording();
    play->Cycle();
    EXPECT_EQ(kernel.count(WM_HUB_AUDIO_FILE_PLAYED), 2);
}

// A 1000-sample WAV file is played looped, then once; sample 1101 of a 1600-sample buffer lies
// past the file's end, so it is nonzero only if the sound restarted, where it is sample 101 of the
// tone, about -4243.
TEST_F(PlaybackTest, SoundEffectsLoopOrEndWithoutTheReplayNotice)
{
    test::TempDir dir;
    const std::string path = dir.path() + "/ring.wav";
    {
        // 1000 samples: shorter than one buffer, so a loop restarts inside it.
        const auto pcm = sine16(1000, 6000, 1000);
        std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                    1,   0,   1,   0,   0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0,
                                    'd', 'a', 't', 'a'};
        // The data chunk size is the PCM byte count, 2000, stored little-endian.
        const uint32_t size = uint32_t(pcm.size());
        for (int i = 0; i < 4; ++i)
            wav.push_back(uint8_t(size >> (8 * i)));
        wav.insert(wav.end(), pcm.begin(), pcm.end());
        // The RIFF size counts every byte after its own 8 and is patched into bytes 4..7.
        const uint32_t riff = uint32_t(wav.size() - 8);
        for (int i = 0; i < 4; ++i)
            wav[4 + i] = uint8_t(riff >> (8 * i));
        std::ofstream(path, std::ios::binary).write((const char*)wav.data(), std::streamsize(wav.size()));
    }
    ASSERT_TRUE(play->PlaySoundFile(path, true));
    play->Cycle();
    auto mix = samples16(play->lastOutput());
    ASSERT_EQ(mix.size(), 1600u);
    EXPECT_NE(mix[1101], 0); // the loop went on past the file's end
    ASSERT_TRUE(play->PlaySoundFile(path, false));
    play->Cycle();
    mix = samples16(play->lastOutput());
    // Played once, the buffer is silent past the file's 1000 samples.
    EXPECT_EQ(mix[1101], 0);
    play->Cycle();
    // With the sound over, the next cycle outputs nothing.
    EXPECT_TRUE(play->lastOutput().empty());
    // Sound effects end without WM_HUB_AUDIO_FILE_PLAYED.
    EXPECT_EQ(kernel.count(WM_HUB_AUDIO_FILE_PLAYED), 0);
    EXPECT_FALSE(play->PlaySoundFile(dir.path() + "/none.wav", false));
}

// Starting the recording of slot 2 turns the kernel's audio record on and stopping turns it off;
// four cycles with a packet each put four buffers in the file, 18 + 4 * 332 bytes.
TEST_F(PlaybackTest, SlotRecordingWritesTheMixAndSwitchesTheKernelsRecordBuffer)
{
    test::TempDir dir;
    play->OpenPlayback();
    ASSERT_TRUE(play->StartSlotRecording(2, dir.path() + "/slot2.bva"));
    EXPECT_EQ(kernel.audioRecord, 1);
    for (int i = 0; i < 4; ++i) {
        kernel.queued[2].push_back(packetOf(sine16(500, 4000, 1600)));
        play->Cycle();
    }
    play->StopSlotRecording(2);
    EXPECT_EQ(kernel.audioRecord, 0);
    std::ifstream file(dir.path() + "/slot2.bva", std::ios::binary | std::ios::ate);
    EXPECT_EQ(int(file.tellg()), 18 + 4 * 332);
    // Slot 9 lies outside 0..8 and is refused.
    EXPECT_FALSE(play->StartSlotRecording(9, dir.path() + "/x.bva"));
}

} // namespace
} // namespace kvo::voice
