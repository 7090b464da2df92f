/*
 * Tests the wave device layer over several back ends: virtual systems whose format answers the
 * test decides, a system with no device, QueryAnswers whose opens always fail, and ALSA's null
 * device. WaveOutDevice and WaveInDevice probe a list of formats, take their period from the first
 * one accepted, hand that format to the codec and keep a ring of buffers. The tests check probing
 * and its errors, the speaker ring filling and draining, the microphone's pacing and drain on
 * stop, and level measurement. SteppingTimer jumps the clock to each wait's deadline, so pacing is
 * counted exactly without real time passing.
 */
#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/wave_file.h"
#include "voice_codec.h"
#include "voice_recorder.h"
#include "voice_test_support.h"
#include "voice_test_timers.h"
#include "wave_devices.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace kvo::voice {
namespace {

// Time that jumps to whatever a device waits for: pacing is counted on this clock.
class SteppingTimer final : public WaveTimer {
public:
    uint32_t now() const override { return now_.load(); }
    // Returns at once if wake already holds; otherwise it moves the clock forward to tick, never
    // back, and returns without blocking on cv.
    void waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, uint32_t tick,
                   const std::function<bool()>& wake) override
    {
        if (wake())
            return;
        uint32_t current = now_.load();
        // The signed difference keeps the comparison right across uint32_t wraparound; on failure
        // compare_exchange_weak reloads current, so a concurrent step past tick ends the loop.
        while (int32_t(tick - current) > 0 && !now_.compare_exchange_weak(current, tick)) {
        }
    }

private:
    // Starts at 1000, the tick the FrozenTimer always reports.
    std::atomic<uint32_t> now_{1000};
};

class WaveDevicesTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(codec.Create()); }

    // Empty accepts, microphone or speaker leave those options at their defaults.
    std::unique_ptr<WaveSystem> virtualSystem(WaveTimer& timer, std::function<bool(WaveDirection, const WaveFormat&)> accepts = {},
                                              std::string microphone = {}, std::string speaker = {})
    {
        VirtualWaveOptions options;
        options.timer = &timer;
        options.accepts = std::move(accepts);
        options.microphoneFile = std::move(microphone);
        options.speakerFile = std::move(speaker);
        return makeVirtualWaveSystem(std::move(options));
    }

    VoiceCodec codec;
    // Shared by every device a test builds, so minimum and current are read from here.
    LevelMeter level;
    SteppingTimer stepping;
};

// As the query counts in ProbeTest show, probing starts at index 1, so the format at index k is
// accepted after k queries and 8000/8 at index 0 is never tried.
TEST(ProbeFormatTest, ListRunsThroughFourRatesAndTwoWidths)
{
    const WaveFormat f = probeFormatAt(5);
    EXPECT_EQ(f.samplesPerSec, 22050u);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.blockAlign, 2);
    EXPECT_EQ(f.avgBytesPerSec, 44100u);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.extraSize, 18);
    EXPECT_EQ(probeFormatAt(0).bitsPerSample, 8);
    EXPECT_EQ(probeFormatAt(7).samplesPerSec, 44100u);
}

struct ProbeCase {
    uint32_t rate;
    uint16_t bits;
    int queries; // formats asked for, the accepted one included
    // Expected period in ms: bufferBytes over avgBytesPerSec, truncated.
    int period;
};

class ProbeTest : public WaveDevicesTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTest, FirstAcceptedFormatFixesThePeriod)
{
    const ProbeCase c = GetParam();
    int queries = 0;
    auto system = virtualSystem(stepping, [&](WaveDirection, const WaveFormat& f) {
        ++queries;
        return f.samplesPerSec == c.rate && f.bitsPerSample == c.bits;
    });
    WaveOutDevice speaker(*system, codec, level);
    // Set beforehand, so the later expectation of -100 shows that Open overwrites it.
    level.minimum = 7;
    ASSERT_EQ(speaker.Open(), 0);
    EXPECT_EQ(queries, c.queries + 1) << "the probe's queries, then the open's own check";
    EXPECT_EQ(speaker.format().samplesPerSec, c.rate);
    EXPECT_EQ(speaker.period(), c.period);
    EXPECT_EQ(speaker.periodLess30(), c.period - 30);
    EXPECT_EQ(speaker.bufferBytes(), 3200);
    EXPECT_EQ(level.minimum, -100);
    // Open hands the accepted format to the codec's playback side.
    EXPECT_EQ(codec.playbackFormat(), speaker.format());
    EXPECT_EQ(speaker.allocatedBuffers(), 15);
    EXPECT_EQ(speaker.Close(), 0);
}

// Periods follow 3200 bytes per buffer: at 44100 Hz 8-bit, 3200 · 1000 / 44100 = 72.56, truncated
// to 72; at 11025 Hz 16-bit, 1600 samples take 145 ms.
INSTANTIATE_TEST_SUITE_P(Formats, ProbeTest,
                         testing::Values(ProbeCase{8000, 16, 1, 200}, ProbeCase{11025, 8, 2, 290}, ProbeCase{11025, 16, 3, 145},
                                         ProbeCase{22050, 8, 4, 145}, ProbeCase{22050, 16, 5, 72},
                                         ProbeCase{44100, 8, 6, 72}, ProbeCase{44100, 16, 7, 36}));

// Only 8000/8 is accepted, and the probe never tries it, so both devices fail and are left with no
// buffers, no recorder, no capture format and the period from before the probe.
TEST_F(WaveDevicesTest, NoAcceptableFormatFailsBothDevicesWithNothingAllocated)
{
    auto system = virtualSystem(stepping, [](WaveDirection, const WaveFormat& f) { return f.samplesPerSec == 8000 && f.bitsPerSample == 8; });
    WaveOutDevice speaker(*system, codec, level);
    WaveInDevice microphone(*system, codec, level);
    EXPECT_EQ(speaker.Open(), WAVERR_BADFORMAT) << "8000/8 is never tried";
    EXPECT_EQ(microphone.Open(), WAVERR_BADFORMAT);
    EXPECT_EQ(speaker.state(), kWaveClosed);
    EXPECT_EQ(microphone.state(), kWaveClosed);
    EXPECT_EQ(speaker.allocatedBuffers(), 0);
    EXPECT_EQ(microphone.allocatedBuffers(), 0);
    EXPECT_EQ(microphone.ownRecorder(), nullptr);
    EXPECT_EQ(codec.captureFormat(), WaveFormat{});
    EXPECT_EQ(speaker.period(), kPeriodBeforeProbe);
}

// The no-device system makes both opens fail with MMSYSERR_NODRIVER, and Close still returns 0.
TEST_F(WaveDevicesTest, MachineWithoutDeviceReportsNoDevice)
{
    auto system = makeNoWaveSystem();
    WaveOutDevice speaker(*system, codec, level);
    WaveInDevice microphone(*system, codec, level);
    const int error = speaker.Open();
    EXPECT_EQ(error, MMSYSERR_NODRIVER);
    EXPECT_EQ(microphone.Open(), MMSYSERR_NODRIVER);
    EXPECT_EQ(speaker.ErrorText(error), "The sound device could not be opened: No sound device is installed.");
    EXPECT_EQ(speaker.Close(), 0) << "closing a device that never opened";
    EXPECT_EQ(microphone.Close(), 0);
}

// A system whose format queries answer as a case says, to tell a device that refuses every
// format from one that never opens.
class QueryAnswers final : public WaveSystem {
public:
    explicit QueryAnswers(std::function<int(int rate, int bits)> answer) : answer_(std::move(answer)) {}
    // Each format query is answered by the case's function from rate and bits.
    int query(WaveDirection, const WaveFormat& f) override { return answer_(int(f.samplesPerSec), f.bitsPerSample); }
    // Both opens fail with MMSYSERR_ERROR and leave the port empty.
    int openIn(const WaveFormat&, WaveNotify&, std::unique_ptr<WaveInPort>& out) override
    {
        out.reset();
        return MMSYSERR_ERROR;
    }
    int openOut(const WaveFormat&, WaveNotify&, std::unique_ptr<WaveOutPort>& out) override
    {
        out.reset();
        return MMSYSERR_ERROR;
    }
    std::string errorText(int error) override { return waveErrorText(error); }
    const char* name() const override { return "answers"; }

private:
    std::function<int(int, int)> answer_;
};

// A device that refuses every format reports WAVERR_BADFORMAT with its own text, one that never
// opens reports its open error; the last case returns MMSYSERR_ERROR below 22050 Hz and
// WAVERR_BADFORMAT above, and still ends in WAVERR_BADFORMAT.
TEST_F(WaveDevicesTest, AFailedProbeSaysWhetherTheDeviceOpenedOrRefusedTheFormats)
{
    const struct {
        const char* name;
        std::function<int(int, int)> answer;
        int error;
        const char* text;
    } cases[] = {
        {"every format refused", [](int, int) { return WAVERR_BADFORMAT; }, WAVERR_BADFORMAT,
         "The sound device accepts none of the voice formats."},
        {"device in use", [](int, int) { return MMSYSERR_ALLOCATED; }, MMSYSERR_ALLOCATED,
         "The sound device could not be opened: The sound device is in use by another program."},
        {"device absent", [](int, int) { return MMSYSERR_BADDEVICEID; }, MMSYSERR_BADDEVICEID,
         "The sound device could not be opened: The sound device is not present."},
        {"opens for some rates, refuses their formats",
         [](int rate, int) { return rate < 22050 ? MMSYSERR_ERROR : WAVERR_BADFORMAT; }, WAVERR_BADFORMAT,
         "The sound device accepts none of the voice formats."},
    };
    for (const auto& c : cases) {
        // Labels any failure below with the case's name.
        SCOPED_TRACE(c.name);
        QueryAnswers system(c.answer);
        WaveOutDevice speaker(system, codec, level);
        WaveInDevice microphone(system, codec, level);
        const int error = speaker.Open();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(speaker.ErrorText(error), c.text);
        EXPECT_EQ(microphone.Open(), c.error);
        EXPECT_EQ(speaker.state(), kWaveClosed);
        EXPECT_EQ(speaker.period(), kPeriodBeforeProbe);
    }
}

// Under the FrozenTimer nothing lent comes back; each Queue copies the 4000 bytes, cut to 3200,
// into the next ring buffer and returns 1 until the ring is full, then 0.
TEST_F(WaveDevicesTest, SpeakerRingHoldsFifteenLentBuffersAndRefusesTheSixteenth)
{
    FrozenTimer frozen;
    auto system = virtualSystem(frozen);
    WaveOutDevice speaker(*system, codec, level, frozen);
    ASSERT_EQ(speaker.Open(), 0);
    const std::vector<uint8_t> data(4000, 7);
    for (int i = 0; i < kWaveRingBuffers; ++i) {
        ASSERT_EQ(speaker.Queue(data.data(), data.size(), 5), 1) << i;
        speaker.Write();
        speaker.Write(); // the same buffer is not lent twice
        EXPECT_TRUE(speaker.queuedAt(i));
    }
    EXPECT_EQ(speaker.queuedTotal(), kWaveRingBuffers * 3200) << "each copy is cut to one buffer";
    EXPECT_EQ(speaker.Queue(data.data(), data.size(), 5), 0) << "the ring is full";
    // The frozen clock's tick, 1000.
    EXPECT_EQ(speaker.lastWriteTime(), 1000u);
    // Nothing has played, so the position has not moved.
    EXPECT_FALSE(speaker.PositionChanged());
    EXPECT_EQ(speaker.Close(), 0);
    EXPECT_EQ(speaker.allocatedBuffers(), 0);
}

// Paused, Queue takes nothing; unpaused, a 3200-byte and a 1000-byte buffer are lent and played
// into the speaker file, 4200 bytes in all, and each is tagged played.
TEST_F(WaveDevicesTest, SpeakerPlaysQueuedBuffersIntoItsFileAndTagsThemPlayed)
{
    test::TempDir dir;
    auto system = virtualSystem(stepping, {}, {}, dir.file("speaker.wav"));
    WaveOutDevice speaker(*system, codec, level, stepping);
    ASSERT_EQ(speaker.Open(), 0);
    speaker.SetPaused(true);
    const std::vector<uint8_t> a(3200, 0x11), b(1000, 0x22);
    EXPECT_EQ(speaker.Queue(a.data(), a.size(), 5), 0) << "paused";
    speaker.SetPaused(false);
    ASSERT_EQ(speaker.Queue(a.data(), a.size(), 5), 1);
    speaker.Write();
    ASSERT_EQ(speaker.Queue(b.data(), b.size(), 6), 1);
    speaker.Write();
    // Waits up to about 3 s for both slots to come back.
    for (int i = 0; i < 3000 && (speaker.queuedAt(0) || speaker.queuedAt(1)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(speaker.tagAt(0), kTagPlayed);
    EXPECT_EQ(speaker.tagAt(1), kTagPlayed);
    EXPECT_TRUE(speaker.PositionChanged());
    // A move is reported once; the next call is false until the position moves again.
    EXPECT_FALSE(speaker.PositionChanged());
    EXPECT_EQ(speaker.Close(), 0);

    const auto file = readWholeFile(dir.file("speaker.wav"));
    ASSERT_TRUE(file);
    const auto view = parseWaveFile(*file);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->data.size(), 4200u);
    EXPECT_EQ(view->data[0], 0x11);
    EXPECT_EQ(view->data[4199], 0x22);
}

// Collects the microphone's buffers with the clock at each.
class Collector final : public CaptureSink {
public:
    explicit Collector(const Clock& clock) : clock_(clock) {}
    // Each buffer is stamped with the clock's time under the mutex, and waiters are woken.
    void onBufferFilled(const uint8_t* data, std::size_t bytes) override
    {
        std::lock_guard lock(mutex);
        times.push_back(clock_.now());
        pcm.insert(pcm.end(), data, data + bytes);
        cv.notify_all();
    }
    // Waits at most 30 s for count buffers; false on timeout.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return times.size() >= count; });
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return times.size();
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint32_t> times;
    std::vector<uint8_t> pcm;

private:
    // Held by reference, so the clock must outlive the collector.
    const Clock& clock_;
};

// With the SteppingTimer each microphone buffer comes one 200 ms period after the last, so buffer
// k is stamped origin + 200·(k + 1).
TEST_F(WaveDevicesTest, MicrophoneDeliversOneBufferPerPeriodAndDrainsOnStop)
{
    test::TempDir dir;
    const WaveFormat fileFormat = pcmWaveFormat(8000, 16, 1);
    std::vector<uint8_t> wav = waveFileHeader(fileFormat, 16000);
    const std::vector<uint8_t> tone = signal::sine16(500, 9000, 8000);
    wav.insert(wav.end(), tone.begin(), tone.end());
    std::ofstream(dir.file("mic.wav"), std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));

    auto system = virtualSystem(stepping, {}, dir.file("mic.wav"));
    WaveInDevice microphone(*system, codec, level);
    Collector sink(stepping);
    microphone.SetSink(&sink);
    // Read before Open, so the first buffer's stamp is origin + 200.
    const uint32_t origin = stepping.now();
    ASSERT_EQ(microphone.Open(), 0);
    EXPECT_NE(microphone.ownRecorder(), nullptr);
    EXPECT_NE(microphone.sendBuffer(), nullptr);
    EXPECT_EQ(codec.captureFormat(), pcmWaveFormat(8000, 16, 1, 18));
    ASSERT_TRUE(sink.waitFor(40));
    microphone.SetStopFlag(true);
    // Buffers already lent come back once more and are kept; then the position stands still.
    bool moving = true;
    // Checks twice per round, 5 ms apart, for up to 3000 rounds; moving stays true while either
    // check saw a change.
    for (int i = 0; i < 3000 && moving; ++i) {
        moving = microphone.PositionChanged();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        moving = moving || microphone.PositionChanged();
    }
    EXPECT_FALSE(moving);
    EXPECT_EQ(microphone.Close(), 0);
    EXPECT_EQ(microphone.ownRecorder(), nullptr);
    EXPECT_EQ(microphone.allocatedBuffers(), 0);

    std::lock_guard lock(sink.mutex);
    ASSERT_GE(sink.times.size(), 40u);
    for (std::size_t k = 0; k < sink.times.size(); ++k)
        ASSERT_EQ(sink.times[k] - origin, 200 * (k + 1)) << "buffer " << k;
    // The first buffer is the file's first 3200 PCM bytes unchanged.
    EXPECT_EQ(std::vector<uint8_t>(sink.pcm.begin(), sink.pcm.begin() + 3200), std::vector<uint8_t>(tone.begin(), tone.begin() + 3200));
    EXPECT_GT(microphone.MeasureLevel(sink.pcm.data(), 3200), -20);
    // MeasureLevel also stores its result in level.current.
    EXPECT_EQ(level.current.load(), microphone.MeasureLevel(sink.pcm.data(), 3200));
}

// Before Probe there is no reference and any buffer measures kLevelMinimum; after Probe(1) the
// reference is levelReference of 8000 Hz 16-bit mono.
TEST_F(WaveDevicesTest, LevelIsMeasuredAgainstTheProbeReference)
{
    auto system = virtualSystem(stepping);
    WaveInDevice microphone(*system, codec, level);
    const std::vector<uint8_t> loud(3200, 0x40);
    EXPECT_EQ(microphone.MeasureLevel(loud.data(), loud.size()), kLevelMinimum) << "no reference before the probe";
    ASSERT_EQ(microphone.Probe(1), 0);
    const double reference = microphone.levelReference();
    EXPECT_EQ(reference, levelReference(pcmWaveFormat(8000, 16, 1)));

    const std::vector<uint8_t> silence(3200, 0);
    EXPECT_EQ(microphone.MeasureLevel(silence.data(), silence.size()), kLevelMinimum) << "silence is the bottom, not -inf";
    EXPECT_EQ(level.current.load(), kLevelMinimum);

    // Samples whose absolute sum is exactly the reference measure 0 dB (a 16-bit buffer of
    // 3200 bytes cannot reach it: the reference carries the offset 32767 per sample).
    std::vector<uint8_t> exact(6400, 0);
    // Lays down samples of at most 32767 until they sum to the reference, so the buffer's absolute
    // sum equals it.
    auto remaining = int64_t(reference);
    ASSERT_EQ(double(remaining), reference);
    for (std::size_t i = 0; i < 3200 && remaining > 0; ++i) {
        const auto v = int16_t(std::min<int64_t>(remaining, 32767));
        exact[2 * i] = uint8_t(v);
        exact[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
        remaining -= v;
    }
    ASSERT_EQ(remaining, 0);
    EXPECT_EQ(microphone.MeasureLevel(exact.data(), exact.size()), 0.0);
    std::vector<uint8_t> twice = exact;
    twice.insert(twice.end(), exact.begin(), exact.end());
    // Doubling the absolute sum is expected to read 20·log10(2), about 6.02 dB.
    EXPECT_NEAR(microphone.MeasureLevel(twice.data(), twice.size()), 6.02, 0.01) << "louder than the reference: not clamped";

    const WaveFormat eight = pcmWaveFormat(8000, 8, 1);
    // 8-bit silence is 128, not 0.
    const std::vector<uint8_t> silence8(3200, 128);
    EXPECT_EQ(measureLevel(eight, levelReference(eight), silence8.data(), silence8.size()), kLevelMinimum);
    // 0x40 bytes read as 8-bit samples lie 64 below the midpoint 128.
    EXPECT_GT(measureLevel(eight, levelReference(eight), loud.data(), loud.size()), -20);
}

// The ALSA back end through the devices, on its null device; a missing device reports why.
TEST_F(WaveDevicesTest, AlsaNullDeviceOpensBothSides)
{
    // The null device is expected to accept the first probed format, 8000 Hz 16-bit mono.
    auto system = makeAlsaWaveSystem("null");
    WaveOutDevice speaker(*system, codec, level);
    ASSERT_EQ(speaker.Open(), 0) << speaker.ErrorText(1);
    EXPECT_EQ(speaker.format(), pcmWaveFormat(8000, 16, 1, 18));
    const std::vector<uint8_t> data(3200, 1);
    ASSERT_EQ(speaker.Queue(data.data(), data.size(), 5), 1);
    speaker.Write();
    EXPECT_EQ(speaker.Close(), 0);

    WaveInDevice microphone(*system, codec, level);
    // Only the number of buffers is checked here, so the system clock is enough.
    Collector sink(systemClock());
    microphone.SetSink(&sink);
    ASSERT_EQ(microphone.Open(), 0);
    ASSERT_TRUE(sink.waitFor(3));
    EXPECT_EQ(microphone.Close(), 0);

    // A device ALSA cannot open must report an open error, not a format refusal, with text that
    // starts with the open message, names ALSA and fits in 255 characters.
    auto missing = makeAlsaWaveSystem("kavuno_no_such_device");
    WaveInDevice absent(*missing, codec, level);
    const int error = absent.Open();
    EXPECT_NE(error, WAVERR_BADFORMAT) << "the device never opened, so it refused no format";
    EXPECT_EQ(absent.ErrorText(error).rfind("The sound device could not be opened: ", 0), 0u) << absent.ErrorText(error);
    EXPECT_NE(absent.ErrorText(error).find("ALSA"), std::string::npos);
    EXPECT_LE(absent.ErrorText(error).size(), 255u);
}

// KAVUNO_HOME points the program folders at a temporary directory and KAVUNO_WAVE_BACKEND is
// cleared, so the ini setting picks the virtual system; setting the variable to none then wins
// over the ini.
TEST(VoiceWaveSystemTest, ChosenByTheProgramSettingsAndTheEnvironment)
{
    test::TempDir home;
    test::ScopedEnv root("KAVUNO_HOME", home.path());
    test::ScopedEnv backend("KAVUNO_WAVE_BACKEND", std::nullopt);
    ASSERT_TRUE(ensureDirectory(GetProgramPath(FOLDER_CONFIG)));
    writeProfileString("Wave Device", "Backend", "virtual", GetProgramPath(FOLDER_CONFIG) + "kavuno.ini");
    EXPECT_STREQ(makeVoiceWaveSystem()->name(), "virtual");
    test::ScopedEnv none("KAVUNO_WAVE_BACKEND", "none");
    EXPECT_STREQ(makeVoiceWaveSystem()->name(), "none");
}

// Fills 3200 bytes with the format's silence, 0x80 for 8-bit and 0 for 16-bit, sets length to 0
// and leaves byte 3200 untouched.
TEST(SilenceFillTest, FillsWithTheFormatsSilence)
{
    uint8_t buffer[4096];
    int length = 99;
    std::memset(buffer, 0x33, sizeof buffer);
    SilenceFill(pcmWaveFormat(8000, 8, 1), 3200, buffer, length);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], 0x80);
    EXPECT_EQ(buffer[3199], 0x80);
    EXPECT_EQ(buffer[3200], 0x33);
    SilenceFill(pcmWaveFormat(8000, 16, 1), 3200, buffer, length);
    EXPECT_EQ(buffer[3199], 0);
}

} // namespace
} // namespace kvo::voice
