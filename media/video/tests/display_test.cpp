// The display queue, the last-frame store and the worker's drawing: which windows a frame of
// each source reaches, with or without the alias; the queue's limits; the codec busy wait.
#include "codec_gate.h"
#include "display_worker.h"
#include "video_display.h"
#include "video_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kvo::video {
namespace {

using test::Drawn;

class DisplayTest : public ::testing::Test {
protected:
    DisplayTest()
    {
        // The raw painter pointer must be taken before the move, because once the unique_ptr is
        // handed to VideoDisplay it is empty; the display owns the painter for the fixture's
        // lifetime.
        auto p = std::make_unique<test::RecordingPainter>();
        painter = p.get();
        display = std::make_unique<VideoDisplay>(std::move(p));
        PeerAliasTable aliases{};
        test::setAlias(aliases, 0, "Mira");
        test::setAlias(aliases, 3, "Jonas");
        test::setAlias(aliases, kSourceLocal, "Me");
        display->targets().setAliases(aliases);
    }
    DisplayTargets& targets() { return display->targets(); }
    // One worker pass run on the test thread, so tests see every queued frame drawn without
    // starting the worker thread.
    void drain() { display->worker().runPass(); }

    test::RecordingPainter* painter = nullptr;
    std::unique_ptr<VideoDisplay> display;
    const std::vector<uint8_t> frame = test::cameraFrame();
};

TEST_F(DisplayTest, APeerFrameGoesToItsPaneAndExtendWindowWithTheAliasAndToItsRemoteControlWithout)
{
    targets().setSlotDisplay(3, 101, FrameRect{10, 20, 170, 140});
    targets().setExtendWindow(3, 102);
    targets().setRemoteControlWindow(3, 103);
    targets().setSlotDisplay(4, 200, {}); // another slot's pane stays untouched
    display->show(3, frame, {}, 0);
    drain();
    const std::vector<Drawn> drawn = painter->take();
    // Order is pane picture, its alias, extend picture, its alias, then the remote control picture
    // without one; slot 4's window 200 gets nothing, or there would be more than five.
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[0].window, 101u);
    EXPECT_EQ(drawn[0].rect.x1, 10);
    EXPECT_EQ(drawn[0].rect.y2, 140);
    // 160 is both the rectangle's width (170 - 10) and the test frame's width, which
    // targets().size reports below as 160x120.
    EXPECT_EQ(drawn[0].width, 160);
    EXPECT_EQ(drawn[1].alias, "Jonas");
    EXPECT_EQ(drawn[2].window, 102u);
    EXPECT_EQ(drawn[3].alias, "Jonas");
    EXPECT_EQ(drawn[4].window, 103u);
    int w = 0, h = 0;
    EXPECT_TRUE(targets().size(3, w, h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
}

TEST_F(DisplayTest, TheLocalPictureReachesPreviewSnapshotExtendEffectsAndRemoteControl)
{
    targets().setLocalPreview(11, FrameRect{0, 0, 80, 60});
    targets().setSnapshotWindow(12);
    targets().setExtendWindow(kSourceLocal, 13);
    targets().setEffectWindow(2, 14);
    targets().setEffectWindow(5, 15);
    targets().setEffectBusy(5, true);
    targets().setRemoteControlWindow(kSourceLocal, 16);
    display->show(kSourceLocal, frame, {}, 0);
    drain();
    std::vector<KvoHWnd> pictures;
    std::vector<KvoHWnd> aliases;
    for (const Drawn& d : painter->take()) {
        // Alias draws carry no picture width, so a zero width separates them from pictures.
        if (d.width)
            pictures.push_back(d.window);
        else {
            aliases.push_back(d.window);
            EXPECT_EQ(d.alias, "Me");
        }
    }
    // Effect window 15 is missing because slot 5 was marked busy; the snapshot and remote control
    // windows get pictures but no alias.
    EXPECT_EQ(pictures, (std::vector<KvoHWnd>{11, 12, 13, 14, 16}));
    EXPECT_EQ(aliases.size(), 3u); // preview, extend, effect
}

TEST_F(DisplayTest, ALocalFrameAboveSnapshotSizeIsNotDrawnIntoTheSnapshotWindow)
{
    targets().setSnapshotWindow(12);
    const std::vector<uint8_t> big = test::cameraFrame(320, 240, 0, 85);
    // A 320x240 frame at quality 85 must exceed kMaxSnapshotBytes, or the test would prove
    // nothing; with only the snapshot window registered, nothing at all is drawn.
    ASSERT_GT(big.size(), std::size_t(kMaxSnapshotBytes));
    display->show(kSourceLocal, big, {}, 0);
    drain();
    EXPECT_TRUE(painter->take().empty());
}

TEST_F(DisplayTest, AnExplicitWindowOverridesTheRegisteredOnesAndGetsTheAliasOnlyForPeopleSources)
{
    targets().setSlotDisplay(0, 101, {});
    struct Case {
        int source;
        bool alias;
    };
    // Slot 0 and the local source get a picture plus alias (two draws); replay and photo sources
    // get the picture only.
    for (const Case c : {Case{0, true}, Case{kSourceLocal, true}, Case{kSourceReplay, false}, Case{kSourcePhoto, false}}) {
        SCOPED_TRACE(c.source);
        display->show(c.source, frame, FrameRect{1, 2, 3, 4}, 300);
        drain();
        const std::vector<Drawn> drawn = painter->take();
        ASSERT_EQ(drawn.size(), c.alias ? 2u : 1u);
        EXPECT_EQ(drawn[0].window, 300u);
        // The explicit rectangle is passed through unchanged, not replaced by slot 0's registered
        // one.
        EXPECT_EQ(drawn[0].rect.x2, 3);
    }
}

TEST_F(DisplayTest, TheEleventhFrameOfOneSourceBeforeTheWorkerRunsIsDropped)
{
    targets().setSlotDisplay(0, 101, {});
    // Each source holds kDisplayLevels frames before the worker runs; the put after that is
    // refused.
    for (int i = 0; i < kDisplayLevels; ++i)
        EXPECT_TRUE(display->queue().put(0, frame, {}, 0));
    EXPECT_FALSE(display->queue().put(0, frame, {}, 0));
    EXPECT_TRUE(display->queue().put(1, frame, {}, 0)); // other sources have their own levels
    drain();
    // Ten pictures, not eleven: source 1's frame is queued but no window is registered for it, so
    // it draws nothing.
    EXPECT_EQ(painter->pictures(), 10u);
}

TEST_F(DisplayTest, OutOfRangeSourcesWindowsAndFramesAreIgnored)
{
    EXPECT_FALSE(display->queue().put(-1, frame, {}, 0));
    EXPECT_FALSE(display->queue().put(kDisplaySources, frame, {}, 0));
    EXPECT_FALSE(display->queue().put(0, {}, {}, 0));
    std::vector<uint8_t> tooLong(kMaxFrameBytes + 1, 0);
    EXPECT_FALSE(display->queue().put(0, tooLong, {}, 0));
    // Registrations with out-of-range slots or windows are ignored, so showing every source
    // afterwards draws nothing.
    targets().setSlotDisplay(-1, 101, {});
    targets().setSlotDisplay(MAX_REMOTE_CLIENTS, 101, {});
    targets().setExtendWindow(10, 102);
    targets().setRemoteControlWindow(-3, 103);
    targets().setEffectWindow(kEffectWindows, 104);
    for (int s = 0; s < kDisplaySources; ++s)
        display->show(s, frame, {}, 0);
    drain();
    EXPECT_TRUE(painter->take().empty());
    // Outputs start non-zero so the test can see that a failed size lookup clears them to 0.
    int w = 5, h = 5;
    EXPECT_FALSE(targets().size(12, w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(display->redraw(19));
}

TEST_F(DisplayTest, WithTheSendSwitchOffNothingIsQueuedAndTheLastLevelIsEmptiedUndrawn)
{
    targets().setSlotDisplay(0, 101, {});
    targets().setSlotDisplay(1, 102, {});
    for (int i = 0; i < kDisplayLevels; ++i)
        display->queue().put(0, frame, {}, 0);
    display->queue().put(1, frame, {}, 0);
    display->queue().setSendSwitch(false);
    EXPECT_FALSE(display->queue().put(2, frame, {}, 0));
    drain();
    // Levels 0..8 of slot 0 and level 0 of slot 1 are drawn; slot 0's level 9 is discarded.
    EXPECT_EQ(painter->pictures(), 10u);
    // The dropped last level leaves its entry empty rather than kept for a later pass.
    EXPECT_EQ(display->queue().usedEntry(kDisplayLevels - 1, 0), nullptr);
}

// A redraw of what the windows already show (or are about to) decodes and draws nothing; once
// a window or rectangle changes, the stored last frame is drawn again where it now belongs.
TEST_F(DisplayTest, ARedrawShowsTheStoredLastFrameWhereItIsNotShownYetAndAResetForgetsIt)
{
    targets().setSlotDisplay(2, 101, {});
    display->show(2, frame, {}, 0);
    // The frame is still queued from show, so this redraw adds no second picture.
    EXPECT_TRUE(display->redraw(2)); // queued already
    drain();
    EXPECT_EQ(painter->pictures(), 1u);
    painter->take();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(display->redraw(2));
    drain();
    EXPECT_EQ(painter->pictures(), 0u) << "a redraw of the picture shown decoded it again";

    // Changing the rectangle makes the stored frame out of place, so the next redraw draws it
    // again; two redraws still yield one draw.
    targets().setSlotDisplay(2, 101, FrameRect{2, 2, 82, 62});
    EXPECT_TRUE(display->redraw(2));
    EXPECT_TRUE(display->redraw(2));
    drain();
    const std::vector<Drawn> drawn = painter->take();
    ASSERT_EQ(drawn.size(), 1u);
    // 80x60 is the new rectangle, 82 - 2 by 62 - 2, not the frame's 160x120.
    EXPECT_EQ(drawn[0].width, 80);
    EXPECT_EQ(drawn[0].height, 60);
    display->store().reset(2);
    // After reset the store has no last frame for slot 2, so redraw reports false.
    EXPECT_FALSE(display->redraw(2));
}

TEST_F(DisplayTest, RefusedFramesAreNotDrawn)
{
    targets().setSlotDisplay(0, 101, {});
    std::vector<uint8_t> bad = frame;
    // With the first byte changed, decodeAndShowFrame refuses the frame and returns 0.
    bad[0] = 'G';
    EXPECT_EQ(display->frameDisplay().decodeAndShowFrame(bad, 0, 0, {}), 0);
    EXPECT_TRUE(painter->take().empty());
}

TEST_F(DisplayTest, AFrameWaitingForABusyCodecIsSkippedAfterTheWait)
{
    // The busy wait is shortened to 20 so the skipped frame below does not slow the test.
    setIntervalOverride(kCodecBusyWait.name, 20);
    targets().setSlotDisplay(0, 101, {});
    ASSERT_TRUE(display->codec().tryTake()); // a sender is coding
    // While the codec is held, the call waits, gives up and returns 1 without drawing.
    EXPECT_EQ(display->frameDisplay().decodeAndShowFrame(frame, 0, 0, {}), 1);
    EXPECT_TRUE(painter->take().empty());
    display->codec().release();
    EXPECT_EQ(display->frameDisplay().decodeAndShowFrame(frame, 0, 0, {}), 1);
    EXPECT_EQ(painter->pictures(), 1u);
    // Success here shows the display released the codec after drawing.
    EXPECT_TRUE(display->codec().tryTake()); // released after drawing
    display->codec().release();
    clearIntervalOverrides();
}

TEST_F(DisplayTest, TheWorkerThreadDrawsWhatIsQueuedAndStops)
{
    targets().setSlotDisplay(5, 101, {});
    display->start();
    for (int t = 0; t < 3; ++t)
        display->show(5, test::cameraFrame(160, 120, t), {}, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls up to 20 seconds, since the worker thread draws asynchronously.
    while (painter->pictures() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    display->stop();
    EXPECT_EQ(painter->pictures(), 3u);
}

} // namespace
} // namespace kvo::video
