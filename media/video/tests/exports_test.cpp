// The exports as the main program calls them, through the shared library: argument ranges,
// and recording and replay around one module instance.
#include "kvoVideo.h"
#include "dialog_driving.h"
#include "kvo/clock.h"
#include "kvo/ini.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/screenshot.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Each test starts the library with its home set to a fresh temporary folder and with the virtual
// camera backend, then cleans up afterwards. Files and saved settings therefore never carry over
// from one test to the next.
class VideoExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KAVUNO_HOME", dir.path().c_str(), 1);
        setenv("KAVUNO_VIDEO_BACKEND", "virtual", 1);
        ASSERT_EQ(BvVideo_Startup(0), 1);
    }
    void TearDown() override { BvVideo_Cleanup(); }
    kvo::test::TempDir dir;
};

TEST_F(VideoExports, IndexesOutsideTheirRangesAreRefusedOrIgnored)
{
    int w = 5, h = 5;
    // Index 12 is refused with 0 and both sizes are zeroed. Index 9 is accepted.
    EXPECT_EQ(BvVideo_GetVideoSize(12, &w, &h, 0), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(BvVideo_GetVideoSize(9, &w, &h, 0), 1);
    // ResetVideo refuses 19. Redraw refuses -1 but accepts 18.
    EXPECT_EQ(BvVideo_ResetVideo(19), 0);
    EXPECT_EQ(BvVideo_ReDrawVideoImage(-1), 0);
    EXPECT_EQ(BvVideo_ReDrawVideoImage(18), 1);
    // Starting a recording gives -3 for index 9 and for -1, whereas index 4 is accepted in the
    // next test.
    EXPECT_EQ(BvVideo_StartRecord(9, dir.file("x.bvv").c_str()), -3);
    EXPECT_EQ(BvVideo_StartRecord(-1, dir.file("x.bvv").c_str()), -3);
    // The calls that return nothing are made with out-of-range indexes only to show that they
    // return.
    BvVideo_StopRecord(42, 1);
    BvVideo_SetRmtVideoDisp(-1, 0);
    BvVideo_SetRmtVideohWnd(9, 1, 0, 0, 0, 0);
    BvVideo_SetExtendhWnd(10, 1);
    BvVideo_UserAliasDisplay(1, 12);
    // The call gives back its first argument, 3 here.
    EXPECT_EQ(BvVideo_SetRmtControlhWnd(3, 0), 3);
}

TEST_F(VideoExports, RecordingStartsOnceAndStoppingWithoutKeepDeletesTheFile)
{
    const std::string path = dir.file("peer.bvv");
    // The first start gives 1 and creates the file. A second start on the same index gives -1.
    EXPECT_EQ(BvVideo_StartRecord(4, path.c_str()), 1);
    EXPECT_EQ(BvVideo_StartRecord(4, path.c_str()), -1);
    EXPECT_TRUE(std::filesystem::exists(path));
    // Stopping with 0 as the second argument removes the recorded file.
    BvVideo_StopRecord(4, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    // A path inside a folder that does not exist gives -2.
    EXPECT_EQ(BvVideo_StartRecord(4, dir.file("no/such/folder.bvv").c_str()), -2);
}

TEST_F(VideoExports, ReplayCallsWithoutAnOpenReplayGiveZero)
{
    int size[2] = {};
    // Every replay call gives 0 until a replay is open. Opening a file that does not exist also
    // gives 0.
    EXPECT_EQ(BvVideo_PlayReplay(), 0);
    EXPECT_EQ(BvVideo_PauseReplay(), 0);
    EXPECT_EQ(BvVideo_StopReplay(), 0);
    EXPECT_EQ(BvVideo_DisplayCurrentFrame(), 0);
    EXPECT_EQ(BvVideo_GetCurRpyVideoResolution(size), 0);
    EXPECT_EQ(BvVideo_CloseReplay(), 0);
    EXPECT_EQ(BvVideo_OpenReplay(dir.file("none.bvv").c_str(), 0, 0, 0, 0, 0), 0);
}

TEST_F(VideoExports, AReplayOpensShowsItsFirstFramesSizeAndCloses)
{
    // One record: a 160 x 120 frame header with a JPEG that need not decode for the size.
    const std::string path = dir.file("one.bvv");
    // From 'F' onwards the bytes are the six-byte frame header checked in frame_codec_test (0xA0 =
    // 160, 0x78 = 120), followed by 0xFF 0xD8, the start of a JPEG.
    const unsigned char record[] = {10, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 'F', 'A', 0xA0, 0, 0x78, 0, 0xFF, 0xD8};
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(record, 1, sizeof record, f);
    std::fclose(f);
    // A hidden window that answers every message with 0, giving the replay a window handle to open
    // on.
    struct Target final : kvo::HiddenWindow {
        intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    } window;
    ASSERT_EQ(BvVideo_OpenReplay(path.c_str(), window.hwnd(), 0, 0, 0, 0), 1);
    int size[2] = {};
    // The size comes back as 160 x 120, the values in the record's frame header.
    EXPECT_EQ(BvVideo_GetCurRpyVideoResolution(size), 1);
    EXPECT_EQ(size[0], 160);
    EXPECT_EQ(size[1], 120);
    EXPECT_EQ(BvVideo_PlayReplay(), 1);
    EXPECT_EQ(BvVideo_CloseReplay(), 1);
    // Once the replay is closed, play gives 0 again.
    EXPECT_EQ(BvVideo_PlayReplay(), 0);
}

} // namespace

namespace {

TEST_F(VideoExports, TheVirtualCameraConnectsAtTheSmallPictureAndTheSwitchesTakeTheirRanges)
{
    int format[4] = {};
    EXPECT_EQ(BvVideo_ConnectCapVideoWindow(0, 0), 0) << "no capture window yet";
    // There is no capture window handle until one is created.
    EXPECT_EQ(BvVideo_GetLocVideoCaphWnd(), 0u);
    ASSERT_EQ(BvVideo_CreateCapVideoWindow(0), 1);
    EXPECT_NE(BvVideo_GetLocVideoCaphWnd(), 0u);
    ASSERT_EQ(BvVideo_ConnectCapVideoWindow(0, 0), 1);
    EXPECT_EQ(BvVideo_IsDrvConnected(), 1);
    EXPECT_EQ(BvVideo_IsExistVideoDriver(), 1);
    // While the camera is connected, choosing driver 0 gives -2. In the driver dialog test, with
    // no camera connected, the same call gives 0.
    EXPECT_EQ(BvVideo_SelectCapureDriverIdx(0), -2);
    // The virtual camera connects at 160 x 120 with 12 bits, at 5 frames a second.
    ASSERT_EQ(BvVideo_GetVideoFormat(format), 1);
    EXPECT_EQ(format[0], 160);
    EXPECT_EQ(format[1], 120);
    EXPECT_EQ(format[2], 12);
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), 5);
    // Input type 3 is refused; type 1 is accepted and read back.
    EXPECT_EQ(BvVideo_SetVideoInputType(3), 0);
    EXPECT_EQ(BvVideo_SetVideoInputType(1), 1);
    EXPECT_EQ(BvVideo_GetInputType(), 1);
    BvVideo_SetSelectiveSendInfo(12, 1);
    // The first disconnect gives 0 and the second gives -1. After that, both format calls give 0.
    EXPECT_EQ(BvVideo_DisConnectCapVideoWindow(1), 0);
    EXPECT_EQ(BvVideo_DisConnectCapVideoWindow(1), -1);
    EXPECT_EQ(BvVideo_IsDrvConnected(), 0);
    EXPECT_EQ(BvVideo_GetVideoFormat(format), 0);
    EXPECT_EQ(BvVideo_SetVideoFormat(), 0);
}

} // namespace

namespace {

TEST_F(VideoExports, EffectProcessorsAreMadeInFreeIndexesAndTheirStateCopies)
{
    // -2 lets the next check show that the call wrote the index.
    int index = -2;
    // The first processor is made at index 0, which the call both returns and writes to index. The
    // next one is made at 1.
    ASSERT_EQ(BvVideo_CreateIAnalyzerWindow(0, &index, 0), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(BvVideo_CreateIAnalyzerWindow(0, &index, 0), 1);
    BvVideo_EffectForeMirror(0, 1);
    BvVideo_EffectForeEdge(0, 1, 2, 80);
    BvVideo_EffectMergeSubtraction(0, 1);
    BvVideo_EffectForeMirror(10, 1); // the local processor takes no setter
    BvVideo_EffectForeMirror(5, 1);  // none made there
    EffectStateBlock state{};
    // The setters' values land in the state block: the mirror in value[3], the edge arguments 2
    // and 80 in value[8] and value[9], and subtraction in value[117]. value[0] reads 45.
    BvVideo_GetEffectVideoInfo(0, &state);
    EXPECT_EQ(state.value[0], 45);
    EXPECT_EQ(state.value[3], 1);
    EXPECT_EQ(state.value[8], 2);
    EXPECT_EQ(state.value[9], 80);
    EXPECT_EQ(state.value[117], 1);
    EffectStateBlock local{};
    // The block for index 10 shows no mirror.
    BvVideo_GetEffectVideoInfo(10, &local);
    EXPECT_EQ(local.value[3], 0);
    // Copied to processor 1 at the 160 x 120 capture size (no camera connected).
    BvVideo_EffectApply(0, 1);
    EffectStateBlock copied{};
    BvVideo_GetEffectVideoInfo(1, &copied);
    // The copied block equals processor 0's block byte for byte.
    EXPECT_EQ(std::memcmp(&copied, &state, sizeof state), 0);
    state.value[4] = 1;
    // Exchange replaces processor 1's block with the one passed, which here has value[4] set.
    BvVideo_EffectExchange(1, state);
    BvVideo_GetEffectVideoInfo(1, &copied);
    EXPECT_EQ(copied.value[4], 1);
    // A bitmap that does not exist gives 0.
    EXPECT_EQ(BvVideo_EffectLoadBackImage(1, dir.file("missing.bmp").c_str()), 0);
    // Clearing everything resets the mirror in value[3].
    BvVideo_EffectAllClear(1);
    BvVideo_GetEffectVideoInfo(1, &copied);
    EXPECT_EQ(copied.value[3], 0);
    // This fills indexes 2 to 9. With ten processors made, the next create gives -1. Closing 4
    // frees that slot, and the next create returns 4.
    for (int i = 2; i < 10; ++i)
        BvVideo_CreateIAnalyzerWindow(0, &index, 0);
    EXPECT_EQ(BvVideo_CreateIAnalyzerWindow(0, &index, 0), -1);
    BvVideo_CloseIAnalyzerWindow(4);
    EXPECT_EQ(BvVideo_CreateIAnalyzerWindow(0, &index, 0), 4);
}

} // namespace

namespace {

using kvo::video::test::child;

// The settings dialogs as the main program opens them, worked by a user, and what they leave in
// kavuno_user.ini once the library has cleaned up.
class VideoSettingsDialogs : public VideoExports {
protected:
    void SetUp() override
    {
        // The driver dialog delay is cut to 1 so the tests do not wait on it. TearDown puts 500
        // back.
        kvo::setIntervalOverride("video.driver_dialog_delay", 1);
        std::filesystem::create_directories(dir.path() + "/system/config"); // as the main program leaves it
        VideoExports::SetUp();
        // The hub records the messages the library sends to its UI parent; settingsDone counts
        // them.
        BvVideo_SetUIParenthWnd(hub.hwnd());
    }
    void TearDown() override
    {
        VideoExports::TearDown();
        kvo::setIntervalOverride("video.driver_dialog_delay", 500); // the system's own again
    }
    // The record as the library saved it at clean-up.
    struct Record {
        // The layout of the record the library keeps under "User Info-Video" / "Value": five
        // 32-bit ints followed by a 260-byte path, 280 bytes in all. The ini entry is read with
        // exactly sizeof this struct.
        int32_t driverIndex, recordMinutes, frameRate, width, height;
        char characterPath[260];
    };
    Record saved()
    {
        // Cleanup makes the library write its record, which is then read back from the ini file.
        // The library is started again and the hub is set once more so the test can go on, but
        // capture windows must be made again.
        BvVideo_Cleanup();
        Record r{};
        EXPECT_TRUE(kvo::getProfileStruct("User Info-Video", "Value", &r, sizeof r,
                                          dir.path() + "/system/config/kavuno_user.ini"));
        EXPECT_EQ(BvVideo_Startup(0), 1);
        BvVideo_SetUIParenthWnd(hub.hwnd());
        return r;
    }
    bool settingsDone()
    {
        // Waits until the hub has more settings-done messages than were last counted, then stores
        // the new count so that each call waits for a fresh message. The comma expression gives
        // true after the store.
        return kvo::test::waitUntil([&] { return hub.count(WM_HUB_VIDEO_SETTINGS_DONE) > done_; }) &&
               (done_ = hub.count(WM_HUB_VIDEO_SETTINGS_DONE), true);
    }
    kvo::test::RecordingWindow hub;
    std::size_t done_ = 0;
};

TEST_F(VideoSettingsDialogs, TheFrameRateChosenInTheDialogIsSavedAndReadBack)
{
    ASSERT_EQ(BvVideo_CreateCapVideoWindow(0), 1);
    ASSERT_EQ(BvVideo_ConnectCapVideoWindow(0, 0), 1);
    kvo::video::test::whenDialogOpens([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Set Frame Rate");
        EXPECT_TRUE(child<QRadioButton>(dialog, "rate5").isChecked()) << "nothing stored: 5";
        child<QRadioButton>(dialog, "rate20").click();
        child<QPushButton>(dialog, "ok").click();
    });
    // SetFrame gives 1. The test then waits for the hub's message before reading the rate.
    EXPECT_EQ(BvVideo_SetFrame(), 1);
    ASSERT_TRUE(settingsDone());
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), 20);
    EXPECT_EQ(BvVideo_IsDrvConnected(), 1);
    // saved() restarts the library, so the rate read after it comes from the file.
    EXPECT_EQ(saved().frameRate, 20);
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), 20) << "read back at start-up";

    // A stored 30 opens on the hidden button; OK waits for a visible choice.
    ASSERT_EQ(BvVideo_CreateCapVideoWindow(0), 1);
    ASSERT_EQ(BvVideo_ConnectCapVideoWindow(0, 0), 1);
    kvo::video::test::whenDialogOpens([](QDialog& dialog) {
        child<QRadioButton>(dialog, "rate25").click();
        child<QPushButton>(dialog, "ok").click();
    });
    EXPECT_EQ(BvVideo_SetFrame(), 1);
    ASSERT_TRUE(settingsDone());
    Record r = saved();
    EXPECT_EQ(r.frameRate, 25);
    // Only frameRate is changed; the rest of the record is written back as it was read.
    r.frameRate = 30;
    BvVideo_Cleanup(); // clean-up writes the record the library holds: edit the file after it
    ASSERT_TRUE(kvo::writeProfileStruct("User Info-Video", "Value", &r, sizeof r,
                                        dir.path() + "/system/config/kavuno_user.ini"));
    ASSERT_EQ(BvVideo_Startup(0), 1);
    BvVideo_SetUIParenthWnd(hub.hwnd());
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), 30);
    ASSERT_EQ(BvVideo_CreateCapVideoWindow(0), 1);
    ASSERT_EQ(BvVideo_ConnectCapVideoWindow(0, 0), 1);
    kvo::video::test::whenDialogOpens([](QDialog& dialog) {
        // A stored 30 starts with rate30 checked. OK with that still chosen leaves the dialog open
        // until rate10 is picked.
        EXPECT_TRUE(child<QRadioButton>(dialog, "rate30").isChecked());
        child<QPushButton>(dialog, "ok").click();
        EXPECT_TRUE(dialog.isVisible());
        dialog.grab().save(kvo::test::screenshotPath("video_frame_rate_dialog_at_30.png"));
        child<QRadioButton>(dialog, "rate10").click();
        child<QPushButton>(dialog, "ok").click();
    });
    EXPECT_EQ(BvVideo_SetFrame(), 1);
    ASSERT_TRUE(settingsDone());
    EXPECT_EQ(saved().frameRate, 10);
}

TEST_F(VideoSettingsDialogs, TheCurrentFrameRateIsTheStoredValueAndReadingItWritesNothing)
{
    // With no record stored, the rate is 0, and asking a second time gives the same.
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), 0) << "nothing stored";
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), 0);
    Record r = saved();
    EXPECT_EQ(r.frameRate, 0) << "asking wrote a default back";
    // A negative rate written into the file is given back unchanged and is saved unchanged at the
    // next clean-up.
    r.frameRate = -3;
    BvVideo_Cleanup();
    ASSERT_TRUE(kvo::writeProfileStruct("User Info-Video", "Value", &r, sizeof r,
                                        dir.path() + "/system/config/kavuno_user.ini"));
    ASSERT_EQ(BvVideo_Startup(0), 1);
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), -3);
    EXPECT_EQ(saved().frameRate, -3);
}

TEST_F(VideoSettingsDialogs, TheRecordingTimeTypedIsSavedAndTheChangeIsTold)
{
    // Nothing has changed before the dialog is used.
    EXPECT_EQ(BvVideo_IsChangedOption(), 0);
    kvo::video::test::whenDialogOpens([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Set Max RecordTime");
        auto& edit = child<QLineEdit>(dialog, "minutes");
        EXPECT_EQ(edit.text(), "30") << "nothing stored: 30";
        // Selecting all and then typing replaces the default 30 with 45.
        edit.selectAll();
        QTest::keyClicks(&edit, "45");
        child<QPushButton>(dialog, "ok").click();
    });
    BvVideo_SetRecordTime();
    EXPECT_EQ(BvVideo_IsChangedOption(), 1);
    EXPECT_EQ(saved().recordMinutes, 45);

    kvo::video::test::whenDialogOpens([](QDialog& dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "minutes").text(), "45");
        // Up followed by Cancel keeps the stored 45.
        child<QToolButton>(dialog, "up").click();
        child<QPushButton>(dialog, "cancel").click();
    });
    BvVideo_SetRecordTime();
    EXPECT_EQ(BvVideo_IsChangedOption(), 1) << "changed, then cancelled";
    EXPECT_EQ(saved().recordMinutes, 45);
}

TEST_F(VideoSettingsDialogs, TheDriverChoiceListsTheCameraAndCancelKeepsTheStoredDriver)
{
    kvo::video::test::whenDialogOpens([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select Driver");
        auto& list = child<QComboBox>(dialog, "drivers");
        // The virtual backend offers one driver, shown as "Virtual Camera 0".
        EXPECT_EQ(list.count(), 1);
        EXPECT_EQ(list.currentText(), "Virtual Camera 0");
        child<QPushButton>(dialog, "ok").click();
    });
    // Asking with 1 opens the dialog and gives 0, whether it is closed with OK or with Cancel.
    EXPECT_EQ(BvVideo_SelectCapureDriverIdx(1), 0);
    kvo::video::test::whenDialogOpens([](QDialog& dialog) { child<QPushButton>(dialog, "cancel").click(); });
    EXPECT_EQ(BvVideo_SelectCapureDriverIdx(1), 0);
    EXPECT_EQ(BvVideo_SelectCapureDriverIdx(0), 0) << "one driver and no dialog wanted";
    // The saved record keeps driver index 0.
    EXPECT_EQ(saved().driverIndex, 0);
}

TEST_F(VideoSettingsDialogs, TheFormatDialogListsTheCamerasFormatsAndSizesAndTheChosenSizeIsCaptured)
{
    ASSERT_EQ(BvVideo_CreateCapVideoWindow(0), 1);
    ASSERT_EQ(BvVideo_ConnectCapVideoWindow(0, 0), 1);
    // choose picks a pixel format and a size by their shown text in the Video Format dialog (two
    // formats, five sizes) and clicks OK. It expects SetVideoFormat to give 1, the hub to be told,
    // and the dialog to have opened.
    auto choose = [&](const char* pixels, const char* size, bool screenshot = false) {
        bool shown = false;
        kvo::video::test::whenDialogOpens([&](QDialog& dialog) {
            shown = true;
            EXPECT_EQ(dialog.windowTitle(), "Video Format");
            auto& formats = child<QComboBox>(dialog, "pixels");
            auto& sizes = child<QComboBox>(dialog, "sizes");
            EXPECT_EQ(formats.count(), 2);
            formats.setCurrentIndex(formats.findText(pixels));
            EXPECT_EQ(sizes.count(), 5);
            sizes.setCurrentIndex(sizes.findText(size));
            if (screenshot)
                dialog.grab().save(kvo::test::screenshotPath("video_format_dialog.png"));
            child<QPushButton>(dialog, "ok").click();
        });
        EXPECT_EQ(BvVideo_SetVideoFormat(), 1);
        EXPECT_TRUE(settingsDone());
        EXPECT_TRUE(shown);
    };
    int format[4] = {};
    ASSERT_EQ(BvVideo_GetVideoFormat(format), 1);
    EXPECT_EQ(format[0], 160);
    // Before any choice is made: 160 wide and 5 frames a second.
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), 5);

    // YUV 4:2:0 at 176 x 144 is captured at that size with 12 bits.
    choose("Planar YUV 4:2:0 (12 bit)", "176 x 144", true);
    ASSERT_EQ(BvVideo_GetVideoFormat(format), 1);
    EXPECT_EQ(format[0], 176);
    EXPECT_EQ(format[1], 144);
    EXPECT_EQ(format[2], 12);

    // 640 x 480 needs more than the work buffer holds: the camera falls back to 320 x 240, sent at
    // 5 frames a second.
    kvo::video::test::whenDialogOpens([](QDialog& dialog) {
        child<QRadioButton>(dialog, "rate20").click();
        child<QPushButton>(dialog, "ok").click();
    });
    ASSERT_EQ(BvVideo_SetFrame(), 1);
    ASSERT_TRUE(settingsDone());
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), 20);
    choose("24-bit BGR 8-8-8 (24 bit)", "640 x 480");
    ASSERT_EQ(BvVideo_GetVideoFormat(format), 1);
    EXPECT_EQ(format[0], 320);
    EXPECT_EQ(format[1], 240);
    EXPECT_EQ(format[2], 24);
    EXPECT_EQ(BvVideo_GetCurrentFrameRate(), 5);
    EXPECT_EQ(BvVideo_IsDrvConnected(), 1);
    // The fallback size and rate are what get saved.
    const Record r = saved();
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);
    EXPECT_EQ(r.frameRate, 5);

    // The stored size is asked for at the next connect.
    ASSERT_EQ(BvVideo_CreateCapVideoWindow(0), 1);
    ASSERT_EQ(BvVideo_ConnectCapVideoWindow(0, 0), 1);
    ASSERT_EQ(BvVideo_GetVideoFormat(format), 1);
    EXPECT_EQ(format[0], 320);
    EXPECT_EQ(format[1], 240);
}

TEST_F(VideoSettingsDialogs, TheCamerasOwnSettingsOpenAfterTheCaptureStopsAndTheHubIsToldWhenDone)
{
    ASSERT_EQ(BvVideo_CreateCapVideoWindow(0), 1);
    ASSERT_EQ(BvVideo_ConnectCapVideoWindow(0, 0), 1);
    // The source and display settings go through the same flow. Each call gives 1, leaves no
    // config dialog open once it returns, and tells the hub when done.
    for (auto start : {&BvVideo_SetVideoSource, &BvVideo_SetVideoDisplay}) {
        bool shown = false;
        kvo::video::test::whenDialogOpens([&](QDialog& dialog) {
            shown = true;
            EXPECT_NE(dialog.findChild<QLabel*>(), nullptr) << "the virtual camera has no controls";
            dialog.grab().save(kvo::test::screenshotPath("video_camera_settings_dialog.png"));
            child<QPushButton>(dialog, "ok").click();
        });
        EXPECT_EQ(start(), 1);
        EXPECT_EQ(BvVideo_IsExistConfigDialog(), 0);
        ASSERT_TRUE(settingsDone());
        EXPECT_TRUE(shown);
    }
    // The camera is still connected after both dialogs.
    EXPECT_EQ(BvVideo_IsDrvConnected(), 1);
}

} // namespace
