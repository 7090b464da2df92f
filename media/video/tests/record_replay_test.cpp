// The peers' remote video windows (receiving, private notices, recording) and the replay of
// .bvv recordings: the recorded frames come back in order at the recorded pace, and files
// that end early or lie about their lengths end the replay cleanly.
#include "bvv_file.h"
#include "kvo/peer_messages.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/video_messages.h"
#include "remote_video_window.h"
#include "replay_reader.h"
#include "video_fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kvo::video {
namespace {

// A sink that keeps what the replay showed.
class ShownFrames final : public FrameSink {
public:
    // Copies each frame's bytes, because the span is only known to be valid during the call. The
    // four vectors stay aligned by index.
    void show(int source, std::span<const uint8_t> frame, const FrameRect& rect, KvoHWnd window) override
    {
        sources.push_back(source);
        frames.emplace_back(frame.begin(), frame.end());
        windows.push_back(window);
        rects.push_back(rect);
    }
    std::vector<int> sources;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<KvoHWnd> windows;
    std::vector<FrameRect> rects;
};

// Takes the place of the replay's timer. Tests call onTick themselves while running is true, and
// delays lists every delay that was started.
class FakeTimer final : public ReplayTimer {
public:
    void start(uint32_t delayMs) override { running = true, delays.push_back(delayMs); }
    void stop() override { running = false; }
    bool running = false;
    std::vector<uint32_t> delays;
};

class RemoteVideoTest : public ::testing::Test {
protected:
    // The painter's address is kept before ownership moves into the display. uiParent sends
    // notices to the hub window, and the window is built for peer 2.
    RemoteVideoTest()
    {
        auto p = std::make_unique<test::RecordingPainter>();
        painter = p.get();
        display = std::make_unique<VideoDisplay>(std::move(p));
        context = std::make_unique<VideoContext>(*display, kernel, clock);
        context->uiParent = hub.hwnd();
        window = std::make_unique<RemoteVideoWindow>(*context, 2, 0);
    }

    // Queues the frame with the fake kernel for peer 2, then tells the window that data arrived,
    // passing 2, so the window fetches it.
    void arrive(std::vector<uint8_t> frame, int privateFlag = 0)
    {
        kernel.frames.push_back({2, std::move(frame), privateFlag});
        sendMessage(window->hwnd(), WM_RMTVIDEOMNGR_DATA_ARRIVED, 0, 2);
    }
    // Counts how many display levels, from 0 up to kDisplayLevels, hold an entry for peer 2.
    int queuedFrames()
    {
        int n = 0;
        for (int level = 0; level < kDisplayLevels; ++level)
            n += display->queue().usedEntry(level, 2) != nullptr;
        return n;
    }

    test::ManualClock clock;
    test::FakeKernel kernel;
    test::RecordingPainter* painter = nullptr;
    std::unique_ptr<VideoDisplay> display;
    std::unique_ptr<VideoContext> context;
    kvo::test::RecordingWindow hub;
    std::unique_ptr<RemoteVideoWindow> window;
    kvo::test::TempDir dir;
};

TEST_F(RemoteVideoTest, RegistersWithThePeerKernelAndQueuesEachReceivedFrame)
{
    // The window registered its handle for peer 2 when it was constructed.
    EXPECT_EQ(kernel.registered[2], window->hwnd());
    arrive(test::cameraFrame());
    EXPECT_EQ(queuedFrames(), 1);
    DisplayEntry stored;
    // A received frame is also kept in the display's store under peer 2.
    EXPECT_TRUE(display->store().take(2, stored));
}

TEST_F(RemoteVideoTest, FramesOfFourBytesOrWhileTheDisplayIsOffAreNeitherShownNorRecorded)
{
    const std::string path = dir.file("a.bvv");
    ASSERT_EQ(window->startRecord(path), 1);
    // Four bytes is too short to count as a frame.
    arrive({'F', 'A', 0xA0, 0});
    // With the display off, a full camera frame is dropped as well.
    window->setDisplaySwitch(false);
    arrive(test::cameraFrame());
    EXPECT_EQ(queuedFrames(), 0);
    window->stopRecord(true);
    // startRecord created the file, but neither frame reached it.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(RemoteVideoTest, AFrameShorterThanItsHeaderIsNotRecordedSoTheReplayGoesOnPastIt)
{
    const std::string path = dir.file("five.bvv");
    ASSERT_EQ(window->startRecord(path), 1);
    const std::vector<uint8_t> frame = test::cameraFrame();
    arrive(frame);
    // Five bytes passes the four-byte check but is shorter than a frame header, so it is dropped
    // instead of written.
    arrive({'F', 'A', 0xA0, 0, 0});
    arrive(frame);
    window->stopRecord(true);
    // Only the two whole frames were written, each behind a record header.
    EXPECT_EQ(std::filesystem::file_size(path), 2 * (kVideoRecordHeaderBytes + frame.size()));
}

TEST_F(RemoteVideoTest, AChangeOfThePrivateFlagPostsOneNotice)
{
    const auto frame = test::cameraFrame();
    // The flags 0, 1, 1, 0 change twice, from 0 to 1 and from 1 to 0. The first 0 is no change,
    // and the repeated 1 posts nothing.
    arrive(frame, 0);
    arrive(frame, 1);
    arrive(frame, 1);
    arrive(frame, 0);
    // Delivers the posted notices to the hub window so they can be counted.
    kvo::test::pumpPosted();
    EXPECT_EQ(hub.count(WM_HUB_VIDEO_PRIVATE_CHANGED), 2u);
    EXPECT_TRUE(hub.has(WM_HUB_VIDEO_PRIVATE_CHANGED, 2));
}

TEST_F(RemoteVideoTest, RecordingWritesEachFrameWithItsDelayAndTheAudioRecordIndex)
{
    const std::string path = dir.file("rec.bvv");
    ASSERT_EQ(window->startRecord(path), 1);
    // A second start while recording is refused with -1.
    EXPECT_EQ(window->startRecord(path), -1);
    std::vector<std::vector<uint8_t>> sent;
    for (int t = 0; t < 3; ++t) {
        // The clock moves 50 ms before the first frame and 200 ms before each later one. The
        // recorded deltas are therefore 50, 200 and 200, the first measured from the start of
        // recording.
        clock.ms += t == 0 ? 50 : 200;
        sent.push_back(test::cameraFrame(160, 120, t));
        arrive(sent.back());
    }
    window->stopRecord(true);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    auto record = std::make_unique<VideoRecord>();
    const uint32_t deltas[] = {50, 200, 200};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(readRecord(f, *record));
        EXPECT_EQ(record->header.deltaMs, deltas[i]);
        // Every record carries the same audio record index, 7.
        EXPECT_EQ(record->header.audioRecordIndex, 7u);
        EXPECT_EQ(std::vector<uint8_t>(record->bytes().begin(), record->bytes().end()), sent[i]);
    }
    // Nothing follows the third record.
    EXPECT_FALSE(readRecord(f, *record));
    std::fclose(f);
}

TEST_F(RemoteVideoTest, StoppingWithoutKeepingAndClosingTheWindowLeaveNoFile)
{
    const std::string first = dir.file("drop.bvv"), second = dir.file("closed.bvv");
    ASSERT_EQ(window->startRecord(first), 1);
    arrive(test::cameraFrame());
    // Stopping with false deletes the file.
    window->stopRecord(false);
    EXPECT_FALSE(std::filesystem::exists(first));
    ASSERT_EQ(window->startRecord(second), 1);
    // Destroying the window while it records also removes the file.
    window.reset();
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(RemoteVideoTest, AFileThatCannotBeCreatedIsRefused)
{
    // A path whose folders do not exist cannot be created, so the call gives -2 and no recording
    // starts.
    EXPECT_EQ(window->startRecord(dir.file("missing/folder/x.bvv")), -2);
    EXPECT_FALSE(window->recording());
}

TEST_F(RemoteVideoTest, TheRecordTimeOverTellsTheHubAndRecordingGoesOn)
{
    ASSERT_EQ(window->startRecord(dir.file("long.bvv")), 1);
    // Delivers the record-time timer directly instead of waiting for it.
    sendMessage(window->hwnd(), WM_TIMER, kRecordTimeTimer, 0);
    kvo::test::pumpPosted();
    EXPECT_TRUE(hub.has(WM_HUB_RECORD_TIME_UP, 2));
    // The notice does not stop the recording.
    EXPECT_TRUE(window->recording());
}

TEST_F(RemoteVideoTest, ThePhotoIsQueuedForTheWindowThatCameWithIt)
{
    kernel.photo = test::cameraFrame();
    // Keeps the test's photo within kMaxSnapshotBytes.
    ASSERT_LE(kernel.photo.size(), std::size_t(kMaxSnapshotBytes));
    kernel.photoWindow = 77;
    // The photo goes to level 0 under kSourcePhoto, tagged with 77, the window that came with it.
    showPhoto(*context);
    const DisplayEntry* e = display->queue().usedEntry(0, kSourcePhoto);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->window, 77u);
    EXPECT_EQ(e->length, int(kernel.photo.size()));
    // A photo with window 0 is not queued. The queue is cleared first so that the entry left from
    // above cannot pass the check.
    kernel.photoWindow = 0;
    display->queue().clear();
    showPhoto(*context);
    EXPECT_EQ(display->queue().usedEntry(0, kSourcePhoto), nullptr);
}

TEST_F(RemoteVideoTest, TheAliasTableComesFromThePeerKernel)
{
    test::setAlias(kernel.aliases, 2, "Jonas");
    // The alias set in the kernel's table for peer 2 reaches the display's targets through
    // refreshAliases.
    refreshAliases(*context);
    EXPECT_EQ(display->targets().alias(2), "Jonas");
}

// ---- Replay ----

void writeBvv(const std::string& path, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records,
              std::size_t cutLastBy = 0, int lieAbout = -1, uint32_t lie = 0)
{
    // Builds the file record by record, each as a header followed by its frame bytes.
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        uint8_t head[kVideoRecordHeaderBytes];
        // Each header holds the delay, an audio record index of 0 and the frame's real length.
        VideoRecordHeader h{records[i].first, 0, uint32_t(records[i].second.size())};
        if (int(i) == lieAbout)
            h.length = lie;
        writeRecordHeader(head, h);
        bytes.insert(bytes.end(), head, head + sizeof head);
        bytes.insert(bytes.end(), records[i].second.begin(), records[i].second.end());
    }
    // Drops cutLastBy bytes from the end of the file, cutting into the last record.
    bytes.resize(bytes.size() - cutLastBy);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ReplayTest : public ::testing::Test {
protected:
    // Counts each time the reader reports the end of the replay.
    ReplayReader reader{sink, timer, [this] { ++ended; }};
    ShownFrames sink;
    FakeTimer timer;
    int ended = 0;
    kvo::test::TempDir dir;
    // Three different 160x120 camera frames, told apart by their third argument.
    const std::vector<std::vector<uint8_t>> frames = {test::cameraFrame(160, 120, 0), test::cameraFrame(160, 120, 1),
                                                      test::cameraFrame(160, 120, 2)};
};

TEST_F(ReplayTest, ARecordingPlaysBackItsFramesInOrderAtTheRecordedPace)
{
    // Recorded by the recorder itself, with the clock moving 200 ms between frames.
    test::ManualClock clock;
    const std::string path = dir.file("r.bvv");
    {
        // The recorder takes its delays from the clock.
        VideoRecorder recorder(clock, [] { return 0; });
        ASSERT_EQ(recorder.open(path), 1);
        for (const auto& f : frames) {
            // Moving the clock 200 ms before each write makes each recorded delay 200.
            clock.ms += 200;
            recorder.write(f);
        }
        recorder.close(true);
    }
    // Opening for window 55 shows the first frame at once, in the given rectangle.
    ASSERT_EQ(reader.open(path, 55, FrameRect{1, 2, 161, 122}), 1);
    ASSERT_EQ(sink.frames.size(), 1u); // the first frame is shown on opening
    int size[2] = {};
    // resolution fills in the width, then the height.
    EXPECT_TRUE(reader.resolution(size));
    EXPECT_EQ(size[0], 160);
    EXPECT_EQ(size[1], 120);
    ASSERT_EQ(reader.play(), 1);
    // play starts the timer with the first record's delay.
    EXPECT_EQ(timer.delays, (std::vector<uint32_t>{200}));
    // Each tick shows a frame and starts the next delay, and the reader stops the timer at the
    // end.
    while (timer.running)
        reader.onTick();
    EXPECT_EQ(timer.delays, (std::vector<uint32_t>{200, 200, 200}));
    // Opening showed frame 0; the ticks show frames 0, 1 and 2 again at their moments.
    ASSERT_EQ(sink.frames.size(), 4u);
    EXPECT_EQ(sink.frames[1], frames[0]);
    EXPECT_EQ(sink.frames[2], frames[1]);
    EXPECT_EQ(sink.frames[3], frames[2]);
    for (std::size_t i = 0; i < sink.frames.size(); ++i) {
        EXPECT_EQ(sink.sources[i], kSourceReplay);
        EXPECT_EQ(sink.windows[i], 55u);
        EXPECT_EQ(sink.rects[i].x2, 161);
    }
    // The end was reported once.
    EXPECT_EQ(ended, 1);
    // Rewound at the end: playing again starts from the first frame.
    sink.frames.clear();
    // After the end, the file is rewound, so the next tick shows frame 0 again.
    ASSERT_EQ(reader.play(), 1);
    reader.onTick();
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0], frames[0]);
}

TEST_F(ReplayTest, ARecordWithNoDelayShowsItsPredecessorAndPauses)
{
    const std::string path = dir.file("z.bvv");
    // The middle record's delay is 0.
    writeBvv(path, {{100, frames[0]}, {0, frames[1]}, {100, frames[2]}});
    ASSERT_EQ(reader.open(path, 55, {}), 1);
    reader.play();
    // The first tick shows frame 0, and the next record's zero delay stops the timer instead of
    // starting one.
    reader.onTick();
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(sink.frames.back(), frames[0]);
    reader.play(); // goes on from there
    // The next tick shows the zero-delay record's frame, and the timer runs again for the last
    // record.
    reader.onTick();
    EXPECT_EQ(sink.frames.back(), frames[1]);
    EXPECT_TRUE(timer.running);
}

TEST_F(ReplayTest, EveryFrameSizeTheRecorderWritesIsReplayed)
{
    std::vector<uint8_t> largest = frames[0];
    // Frame 0 padded with zeros up to kMaxFrameBytes, the largest frame the recorder writes.
    largest.resize(kMaxFrameBytes, 0);
    const std::string path = dir.file("big.bvv");
    writeBvv(path, {{10, frames[0]}, {10, largest}, {10, frames[1]}});
    ASSERT_EQ(reader.open(path, 55, {}), 1);
    reader.play();
    while (timer.running)
        reader.onTick();
    // Opening and three ticks show frame 0 twice, then the largest frame, then frame 1.
    ASSERT_EQ(sink.frames.size(), 4u);
    EXPECT_EQ(sink.frames[2].size(), std::size_t(kMaxFrameBytes));
    EXPECT_EQ(sink.frames[3], frames[1]);
}

TEST_F(ReplayTest, TruncatedOrLyingRecordingsEndTheReplayCleanly)
{
    struct Case {
        const char* name;
        std::size_t cut;
        int lieAbout;
        uint32_t lie;
    };
    // The second cut removes all of frame 2 and the last five bytes of its header. The lying
    // lengths sit on record 2 or record 1.
    const Case cases[] = {
        {"cut inside the last frame", 100, -1, 0},
        {"cut inside the last header", frames[2].size() + 5, -1, 0},
        {"length beyond the file", 0, 2, 8000},
        {"length beyond a frame slot", 0, 1, kMaxFrameBytes + 1},
        {"length of four", 0, 1, 4},
        {"length of 0xFFFFFFFF", 0, 1, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.bvv");
        // The file is rewritten for each case at the same path.
        writeBvv(path, {{10, frames[0]}, {10, frames[1]}, {10, frames[2]}}, c.cut, c.lieAbout, c.lie);
        sink.frames.clear();
        ended = 0;
        ASSERT_EQ(reader.open(path, 55, {}), 1);
        reader.play();
        int ticks = 0;
        // Ticks are capped at ten, so a reader that never stops fails instead of looping.
        while (timer.running && ticks++ < 10)
            reader.onTick();
        EXPECT_FALSE(timer.running);
        EXPECT_EQ(ended, 1);
        // Only frame 0 or frame 1 may have been shown, because in every case frame 2 is cut off or
        // follows a lying length.
        for (const auto& shown : sink.frames)
            EXPECT_TRUE(shown == frames[0] || shown == frames[1]);
    }
}

TEST_F(ReplayTest, ARecordOfFiveBytesEndsTheReplay)
{
    const std::string path = dir.file("five.bvv");
    // The middle record holds only five bytes.
    writeBvv(path, {{10, frames[0]}, {10, {'F', 'A', 0xA0, 0, 0}}, {10, frames[2]}});
    ASSERT_EQ(reader.open(path, 55, {}), 1);
    reader.play();
    int ticks = 0;
    // Ticks are capped at ten, as in the test above.
    while (timer.running && ticks++ < 10)
        reader.onTick();
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(sink.frames.size(), 2u) << "the first frame, on opening and on its tick";
    EXPECT_EQ(sink.frames[1], frames[0]);
}

TEST_F(ReplayTest, StopRewindsAndCloseForgetsTheFile)
{
    const std::string path = dir.file("s.bvv");
    writeBvv(path, {{10, frames[0]}, {10, frames[1]}, {10, frames[2]}});
    ASSERT_EQ(reader.open(path, 55, {}), 1);
    reader.play();
    reader.onTick();
    reader.onTick();
    // After two ticks, stop halts the timer and rewinds, so showCurrent shows frame 0 again.
    reader.stop();
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(reader.showCurrent(), 1);
    EXPECT_EQ(sink.frames.back(), frames[0]);
    reader.close();
    // After close, play and showCurrent return 0 and no resolution is known.
    EXPECT_EQ(reader.play(), 0);
    EXPECT_EQ(reader.showCurrent(), 0);
    int size[2];
    EXPECT_FALSE(reader.resolution(size));
}

TEST_F(ReplayTest, OpeningWithoutAWindowOrAFileFails)
{
    const std::string path = dir.file("o.bvv");
    writeBvv(path, {{10, frames[0]}});
    // Window 0 is refused even with a readable file, and a missing file is refused too. Neither
    // shows anything.
    EXPECT_EQ(reader.open(path, 0, {}), 0);
    EXPECT_EQ(reader.open(dir.file("none.bvv"), 55, {}), 0);
    EXPECT_TRUE(sink.frames.empty());
}

TEST_F(ReplayTest, TheReplayWindowTellsTheHubWhenTheRecordingEnds)
{
    const std::string path = dir.file("w.bvv");
    writeBvv(path, {{10, frames[0]}});
    kvo::test::RecordingWindow hub;
    // The replay window is given the sink and a function that returns the hub's handle.
    ReplayReaderWindow replay(sink, 0, [&] { return hub.hwnd(); });
    ASSERT_EQ(replay.reader().open(path, 55, {}), 1);
    ASSERT_EQ(replay.reader().play(), 1);
    // A timer message to the window drives the tick. The single record is shown and the replay
    // ends.
    sendMessage(replay.hwnd(), WM_TIMER, 0, 0);
    kvo::test::pumpPosted();
    // The end is posted to the hub once.
    EXPECT_EQ(hub.count(WM_HUB_REPLAY_ENDED), 1u);
}

} // namespace
} // namespace kvo::video
