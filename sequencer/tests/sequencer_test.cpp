// The sequencer and its stream on the recording output: events reach the output at their
// scheduled times (by the test's clock), a stop silences all 16 channels and hands every buffer
// back, the end of a song is told, and the result codes of each state.
#include "kvo/sequencer/sequencer.h"

#include "midi_stream.h"
#include "smf_file.h"
#include "smf_builder.h"
#include "test_clocks.h"

#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace kvo::midi {
namespace {

using test::Bytes;
using test::Track;

// Hands what it gets to the test's recording, which outlives each opening of the output.
class ForwardingOut : public MidiOut {
public:
    explicit ForwardingOut(MidiOut& to) : to_(to) {}
    void shortMessage(uint32_t message) override { to_.shortMessage(message); }
    void longMessage(const uint8_t* data, std::size_t length) override { to_.longMessage(data, length); }

private:
    MidiOut& to_;
};

// Builds sequencers on test clocks with a counting output factory and an end callback, so each
// test can check what reached the output and how often it was opened.
class SequencerTest : public ::testing::Test {
protected:
    std::string writeFile(const std::string& name, const Bytes& bytes)
    {
        // Files go into the fixture's temporary directory; the path is handed to the open calls.
        const std::string path = dir_.path() + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return path;
    }

    std::unique_ptr<Sequencer> make(StreamClock& clock)
    {
        SequencerDevices devices;
        devices.clock = &clock;
        // opened_ counts every request for an output; while noDevice_ is set the request gets
        // nullptr.
        devices.openOut = [this, &clock](std::string*) -> std::unique_ptr<MidiOut> {
            ++opened_;
            if (noDevice_)
                return nullptr;
            // The recording is made on the first opening only and stamps each message with the
            // test clock's time, so later openings add to the same list.
            if (!recording_)
                recording_ = std::make_unique<RecordingMidiOut>([&clock] { return clock.nowUs(); });
            return std::make_unique<ForwardingOut>(*recording_);
        };
        // The callback stores the flags and counts ends; both are atomics that eventually polls
        // from the test thread.
        return std::make_unique<Sequencer>([this](uintptr_t flags) {
            lastFlags_ = int(flags);
            ++ended_;
        }, devices);
    }

    // Bounded wait for what the player thread does on its own.
    template <class Condition>
    static bool eventually(Condition condition)
    {
        // At most 2000 polls of 5 ms, about ten seconds, then one last check so a condition that
        // just turned true still passes.
        for (int i = 0; i < 2000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    }

    // Channel messages the output got, without the time.
    std::vector<MidiOutEvent> received() const { return recording_ ? recording_->events() : std::vector<MidiOutEvent>{}; }

    kvo::test::TempDir dir_;
    std::unique_ptr<RecordingMidiOut> recording_;
    std::atomic<int> ended_{0}, lastFlags_{0}, opened_{0};
    bool noDevice_ = false;
};

TEST_F(SequencerTest, EventsReachTheOutputAtTheirScheduledTimesThenTheEndIsTold)
{
    test::JumpClock clock;
    // 96 ticks a quarter: 500 ms a quarter, then 250 ms from tick 192.
    Track t;
    t.tempo(0, 500000)
        .event(0, {0xC0, 5})
        .event(0, {0x90, 60, 100})
        .event(96, {0x80, 60, 0})
        .event(96, {0x90, 62, 100})
        .tempo(0, 250000)
        .event(96, {0x80, 62, 0})
        .end();
    auto seq = make(clock);
    ASSERT_EQ(seq->seqOpenFile(writeFile("song.mid", test::smfFile(0, 96, {t}))), 0);
    EXPECT_EQ(seq->state(), SEQ_S_OPENED);
    ASSERT_EQ(seq->seqPlayAll(), 0);
    ASSERT_TRUE(eventually([&] { return ended_.load() == 1; }));
    EXPECT_EQ(seq->state(), SEQ_S_OPENED);
    EXPECT_TRUE(lastFlags_ & SEQ_F_EOF);

    // Times are measured from the stream's time base, so when playing began does not matter.
    const int64_t base = seq->stream().timeBaseUs();
    std::vector<std::pair<int64_t, Bytes>> got;
    // Controller messages are left out; only program and note messages are compared.
    for (const MidiOutEvent& e : received())
        if ((e.bytes[0] & 0xF0) != 0xB0)
            got.emplace_back(e.timeUs - base, e.bytes);
    // 96 ticks at 500000 us a quarter end at 500000 us, tick 192 at 1000000 us, and the last 96
    // ticks at 250000 us a quarter add 250000 us, giving 1250000.
    const std::vector<std::pair<int64_t, Bytes>> expected = {
        {0, {0xC0, 5}},          {0, {0x90, 60, 100}},
        {500000, {0x80, 60, 0}}, {1000000, {0x90, 62, 100}}, {1250000, {0x80, 62, 0}}};
    EXPECT_EQ(got, expected);
}

TEST_F(SequencerTest, StopSilencesEveryChannelAndTheSongCanPlayAgain)
{
    test::ManualClock clock;
    auto seq = make(clock);
    ASSERT_EQ(seq->seqOpenFile(writeFile("beats.mid", test::beatSong(200, 400000))), 0);
    // Prerolling over the whole song sets its tempo before start, which getTempo then reports.
    ASSERT_EQ(seq->seqPreroll(0, seq->file()->lengthTicks()), 0);
    // The song's tempo is in force before anything has played.
    uint32_t tempo = 0;
    ASSERT_TRUE(seq->getTempo(tempo));
    EXPECT_EQ(tempo, 400000u);
    ASSERT_EQ(seq->seqStart(), 0);
    EXPECT_EQ(seq->state(), SEQ_S_PLAYING);
    ASSERT_TRUE(eventually([&] { return received().size() >= 2; })); // program, first note
    clock.advanceUs(960000); // into the third beat (400 ms a beat)
    // Waits until the player has sent the note-on of the beat the clock moved into.
    ASSERT_TRUE(eventually([&] {
        const auto r = received();
        return !r.empty() && r.back().bytes == Bytes({0x90, 62, 100});
    }));
    const std::size_t before = received().size();

    EXPECT_EQ(seq->seqStop(), 0);
    EXPECT_EQ(seq->state(), SEQ_S_OPENED);
    EXPECT_TRUE(eventually([&] { return ended_.load() == 1; }));
    // 32 messages: All Notes Off (controller 123) and All Sound Off (controller 120) for each of
    // the 16 channels, in channel order.
    ASSERT_TRUE(eventually([&] { return received().size() >= before + 32; }));
    const auto all = received();
    for (uint8_t ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(all[before + 2 * ch].bytes, Bytes({uint8_t(0xB0 | ch), 123, 0})) << "All Notes Off " << int(ch);
        EXPECT_EQ(all[before + 2 * ch + 1].bytes, Bytes({uint8_t(0xB0 | ch), 120, 0})) << "All Sound Off " << int(ch);
    }
    // Five more seconds with the stream idle shows nothing was left queued after the stop.
    clock.advanceUs(5000000);
    ASSERT_TRUE(eventually([&] { return seq->stream().idle(); })) << "the player still has something to play";
    EXPECT_EQ(received().size(), before + 32) << "nothing plays after the stop";

    // Stopping again, or when only opened, changes nothing.
    EXPECT_EQ(seq->seqStop(), 0);
    EXPECT_EQ(seq->state(), SEQ_S_OPENED);

    // From the beginning again, on a new output.
    const std::size_t again = received().size();
    ASSERT_EQ(seq->seqPlayAll(), 0);
    ASSERT_TRUE(eventually([&] { return received().size() >= again + 2; }));
    // The second message after playing again is the first note-on, and the output was opened a
    // second time.
    EXPECT_EQ(received()[again + 1].bytes, Bytes({0x90, 60, 100}));
    EXPECT_EQ(opened_.load(), 2);
}

TEST_F(SequencerTest, ResultCodesOfStatesAndFiles)
{
    test::JumpClock clock;
    auto seq = make(clock);
    // Without a file only stop succeeds; start, preroll and close are refused.
    EXPECT_EQ(seq->seqStop(), 0) << "stop without a file";
    EXPECT_EQ(seq->seqStart(), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(seq->seqPreroll(0, 10), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(seq->seqCloseFile(), MCIERR_UNSUPPORTED_FUNCTION);
    // A file that does not exist and eight bytes of text both give MCIERR_INVALID_FILE.
    EXPECT_EQ(seq->AttemptFileOpen(dir_.path() + "/missing.mid"), MCIERR_INVALID_FILE);
    EXPECT_EQ(seq->AttemptFileOpen(writeFile("text.mid", Bytes{'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'})),
              MCIERR_INVALID_FILE);
    Track good;
    good.event(0, {0x90, 1, 1}).end();
    EXPECT_EQ(seq->AttemptFileOpen(writeFile("three.mid", test::smfFile(1, 96, {good, good}, 3))), MCIERR_INVALID_FILE);
    // A refused file leaves the sequencer without a file.
    EXPECT_EQ(seq->state(), SEQ_S_NOFILE);

    const std::string ok = writeFile("ok.mid", test::smfFile(0, 96, {good}));
    EXPECT_EQ(seq->AttemptFileOpen(ok), 0);
    EXPECT_EQ(seq->seqOpenFile(ok), MCIERR_UNSUPPORTED_FUNCTION) << "a second open without a close";
    // Another attempt on an open file succeeds, unlike seqOpenFile just before.
    EXPECT_EQ(seq->AttemptFileOpen(ok), 0) << "attempting closes the file first";

    // Many controllers before the start: the preroll grows to 32768 bytes and then gives up.
    Track crowded;
    // Two rounds set every controller 0 to 119 on all 16 channels at tick 0; the seek keeps only
    // the last value of each, 16 × 120 = 1920 controller events.
    for (int round = 0; round < 2; ++round)
        for (int ch = 0; ch < 16; ++ch)
            for (int cc = 0; cc < 120; ++cc)
                crowded.event(0, {uint8_t(0xB0 | ch), uint8_t(cc), uint8_t(round)});
    crowded.event(10, {0x90, 1, 1}).end();
    EXPECT_EQ(seq->AttemptFileOpen(writeFile("crowded.mid", test::smfFile(0, 96, {crowded}))), 0);
    // 1 tempo and 1920 controllers: 23052 bytes, which the preroll buffer grows to hold.
    EXPECT_EQ(seq->seqPreroll(5, 20), 0);
    EXPECT_EQ(seq->state(), SEQ_S_PREROLLED);
    EXPECT_EQ(seq->seqPreroll(5, 20), 0) << "a preroll again resets the stream first";
    // The factory reads noDevice_ at each request, so from here no output is given and playing
    // fails while the file stays open.
    noDevice_ = true;
    seq = make(clock);
    ASSERT_EQ(seq->AttemptFileOpen(ok), 0);
    EXPECT_EQ(seq->seqPlayAll(), MCIERR_DEVICE_NOT_READY);
    EXPECT_EQ(seq->state(), SEQ_S_OPENED);
    uint32_t tempo;
    EXPECT_FALSE(seq->getTempo(tempo)) << "no stream, no tempo";

    // mapSmfResult turns reader results into the sequencer's result codes.
    EXPECT_EQ(mapSmfResult(SMF_NO_MEMORY), MCIERR_OUT_OF_MEMORY);
    EXPECT_EQ(mapSmfResult(SMF_OPEN_FAILED), MCIERR_INVALID_FILE);
    EXPECT_EQ(mapSmfResult(SMF_END_OF_FILE), MCIERR_UNSUPPORTED_FUNCTION);
}

TEST_F(SequencerTest, SysexAcrossBuffersReachesTheOutputWhole)
{
    test::JumpClock clock;
    // 2500 data bytes and the closing F7 follow the F0 the reader inserts, 2502 bytes that must
    // arrive as one message though the stream carries them across buffers.
    Bytes body(2500, 0x11);
    body.push_back(0xF7);
    Track t;
    t.event(0, {0x90, 60, 1}).sysex(10, body).event(10, {0x80, 60, 0}).end();
    auto seq = make(clock);
    ASSERT_EQ(seq->seqOpenFile(writeFile("sysex.mid", test::smfFile(0, 96, {t}))), 0);
    ASSERT_EQ(seq->seqPlayAll(), 0);
    ASSERT_TRUE(eventually([&] { return ended_.load() == 1; }));
    std::vector<Bytes> got;
    for (const MidiOutEvent& e : received())
        if ((e.bytes[0] & 0xF0) != 0xB0)
            got.push_back(e.bytes);
    Bytes sysex = {0xF0};
    sysex.insert(sysex.end(), body.begin(), body.end());
    // Exactly three messages: note-on, the sysex, note-off, with the sysex whole between the
    // notes.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], sysex);
    EXPECT_EQ(got[2], Bytes({0x80, 60, 0}));
}

} // namespace
} // namespace kvo::midi
