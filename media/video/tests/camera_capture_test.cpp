// The camera side of the local video manager: the size rules, the pacing of the stream to the
// frame rate, where a coded picture goes (peers, snapshot, local display), the driver choice
// and the frame-rate dialog.
#include "local_video_manager.h"
#include "video_display.h"
#include "video_fakes.h"

#include "kvo/capture_device.h"
#include "kvo/ini.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/video_messages.h"

#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"

#include <QTemporaryDir>
#include <thread>
#include <fstream>
#include <gtest/gtest.h>

namespace kvo::video {
namespace {

// Dialog double: each method records what it was shown and returns the answer preset by the test.
// The -1 answers for driver and rate are the defaults.
class ScriptedDialogs final : public VideoDialogs {
public:
    // Records how many drivers were offered; the preselected index is ignored.
    int chooseDriver(const std::vector<CaptureDriverInfo>& drivers, int) override
    {
        offered = int(drivers.size());
        return driverAnswer;
    }
    int chooseFrameRate(int current) override
    {
        rateShown = current;
        return rateAnswer;
    }
    RecordTimeAnswer chooseRecordMinutes(int shown) override
    {
        minutesShown = shown;
        return minutesAnswer;
    }
    // Never changes anything on the device; the kinds are recorded so a test can prove the
    // camera's controls were not opened.
    bool deviceSettings(CaptureDevice&, const char* kind) override
    {
        settingsKinds.push_back(kind);
        return false;
    }
    std::optional<CaptureFormat> chooseFormat(const std::vector<CaptureFormatOffer>& offers,
                                              const CaptureFormat& current) override
    {
        formatOffers = offers;
        formatShown = current;
        return formatAnswer;
    }
    void setWaitCursor(bool on) override { waitCursor.push_back(on); }
    std::vector<bool> waitCursor;
    std::vector<CaptureFormatOffer> formatOffers;
    CaptureFormat formatShown;
    std::optional<CaptureFormat> formatAnswer;
    int driverAnswer = -1, rateAnswer = -1, offered = 0, rateShown = 0, minutesShown = 0;
    RecordTimeAnswer minutesAnswer;
    std::vector<std::string> settingsKinds;
};

// Members are built in declaration order: the temporary folder comes first so the settings path
// exists, and the manager comes last because it holds references to the system, context, settings
// and dialogs.
class CameraCaptureTest : public ::testing::Test {
protected:
    // By default one virtual camera driver.
    explicit CameraCaptureTest(int drivers = 1) : CameraCaptureTest(makeVirtualCaptureSystem(drivers)) {}
    explicit CameraCaptureTest(std::unique_ptr<CaptureSystem> cameras)
        : system(std::move(cameras)),
          display(std::make_unique<test::RecordingPainter>()),
          context(display, kernel, clock),
          settings(dir.path().toStdString() + "/kavuno_user.ini"),
          manager(context, *system, settings, dialogs, 0)
    {
    }
    // disconnect(true) also removes the capture window, as ThreeCamerasTest shows, so nothing
    // stays running after the test.
    ~CameraCaptureTest() override { manager.disconnect(true); }

    // One picture of the test pattern in the capture size, handed in as the device would.
    void feed(uint32_t at, int w = 160, int h = 120, std::size_t cut = 0)
    {
        clock.ms = at;
        const CaptureFormat f{w, h, CapturePixels::I420};
        std::vector<uint8_t> picture(f.imageBytes());
        paintTestPattern(f, at / 40, picture.data());
        // cut only shortens the length handed to the manager; the buffer itself stays the full
        // picture size.
        manager.captured(picture.data(), picture.size() - cut, f);
    }

    QTemporaryDir dir;
    std::unique_ptr<CaptureSystem> system;
    test::FakeKernel kernel;
    test::ManualClock clock;
    VideoDisplay display;
    VideoContext context;
    VideoSettings settings;
    ScriptedDialogs dialogs;
    LocalVideoManager manager;
};

// Supported sizes are kept; any other size, zero included, becomes 160 x 120 and is stored back.
TEST_F(CameraCaptureTest, TheSettingsSizeIsAskedWhenSupportedElseTheSmallPicture)
{
    struct Case {
        int width, height, expectWidth, expectHeight;
    };
    const Case cases[] = {{176, 144, 176, 144}, {320, 240, 320, 240}, {160, 120, 160, 120},
                          {640, 480, 160, 120}, {0, 0, 160, 120},     {100, 100, 160, 120}};
    ASSERT_TRUE(manager.createCaptureWindow());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        settings.setCaptureSize(c.width, c.height);
        ASSERT_TRUE(manager.connect(false, false));
        EXPECT_EQ(manager.captureSize().width, c.expectWidth);
        EXPECT_EQ(manager.captureSize().height, c.expectHeight);
        EXPECT_EQ(settings.get().width, c.expectWidth); // written back
        int format[4] = {};
        ASSERT_TRUE(manager.driverFormat(format));
        // Every case reports 12 as the driver format's third entry, the bit count of the I420
        // pictures asked for.
        EXPECT_EQ(format[2], 12);
        EXPECT_EQ(manager.captureStatus(), kCaptureRunning);
        EXPECT_EQ(manager.disconnect(false), 0);
    }
    // A second disconnect with nothing connected gives -1, against 0 for a real one.
    EXPECT_EQ(manager.disconnect(false), -1);
}

// 1000 to 2000 in 40 ms steps makes 26 buffers, and only three of them are sent. The fresh
// settings hold rate 0, so the frame rate reads as 5 and is written back.
TEST_F(CameraCaptureTest, BuffersEvery40msAreKeptEvery300msAtTheDefaultRateAndCodedAtTheCaptureSize)
{
    ASSERT_TRUE(manager.createCaptureWindow());
    settings.setCaptureSize(176, 144);
    ASSERT_TRUE(manager.connect(false, false));
    // Disconnected so that only feed() supplies pictures. The 176 x 144 capture size survives the
    // disconnect and is what gets coded.
    manager.disconnect(false); // the picture comes from feed(), not the device's thread
    manager.setSendPermission(true);
    for (uint32_t t = 1000; t <= 2000; t += 40)
        feed(t, 176, 144);
    // The first buffer starts the clock; then 1320, 1640, 1960.
    ASSERT_EQ(kernel.sent.size(), 3u);
    EXPECT_EQ(settings.get().frameRate, kDefaultFrameRate);
    for (const auto& s : kernel.sent) {
        VideoFrameHeader h;
        ASSERT_TRUE(readFrameHeader(s.frame, h));
        EXPECT_EQ(h.width, 176);
        EXPECT_EQ(h.height, 144);
        EXPECT_EQ(h.source, kSourceCamera);
        PackedBitmap decoded;
        EXPECT_EQ(decodeVideoFrame(s.frame, decoded), DecodeStatus::Ok);
    }
    // At 25 frames a second every buffer 60 ms apart is kept.
    kernel.sent.clear();
    settings.setFrameRate(25);
    // 3000 to 3540 gives 10 buffers, and at 25 a second every one of them is sent, the first
    // included, since 3000 is 1040 ms after the last send.
    for (uint32_t t = 3000; t < 3600; t += 60)
        feed(t, 176, 144);
    EXPECT_EQ(kernel.sent.size(), 10u);
}

// Sending needs the permission and the send switch; the capture switch or another input type stops
// camera pictures from reaching anything that is sent.
TEST_F(CameraCaptureTest, APictureGoesToThePeersTheSnapshotAndTheLocalDisplayAsTheSwitchesSay)
{
    ASSERT_TRUE(manager.createCaptureWindow());
    feed(1000); // starts the clock
    feed(1300); // no send permission yet: shown locally only
    EXPECT_TRUE(kernel.sent.empty());
    EXPECT_TRUE(kernel.snapshot.empty());
    // The send enable message turns on permission through its last argument, 1.
    manager.onMessage(WM_LOCVIDEOMNGR_SEND_ENABLE, 0, 1);
    // The last argument, 77, becomes the snapshot window, as checked further down.
    manager.onMessage(WM_LOCVIDEOMNGR_SHOW_IN_WINDOW, 0, 77);
    // Selecting only slot 2 makes the send selective, with target[2] set.
    manager.setSelectiveSend(2, true);
    feed(1600);
    ASSERT_EQ(kernel.sent.size(), 1u);
    EXPECT_EQ(kernel.sent[0].info.selective, 1);
    EXPECT_EQ(kernel.sent[0].info.target[2], 1);
    // A sent picture is also handed over as the snapshot.
    EXPECT_FALSE(kernel.snapshot.empty());
    manager.setSendSwitch(false);
    manager.setCaptureSwitch(true);
    feed(1900);
    EXPECT_EQ(kernel.sent.size(), 1u);
    // Another input type or the capture switch off: the camera's pictures are dropped.
    manager.setSendSwitch(true);
    manager.setCaptureSwitch(false);
    feed(2200);
    manager.setCaptureSwitch(true);
    manager.setInputType(kInputScreenView);
    feed(2500);
    EXPECT_EQ(kernel.sent.size(), 1u);
    // The local source's last picture is in the store even while none were being sent.
    auto entry = std::make_unique<DisplayEntry>();
    EXPECT_TRUE(display.store().take(kSourceLocal, *entry)); // the local picture is kept for a redraw
    EXPECT_EQ(display.targets().snapshotWindow(), 77u);
    // Showing in the parent sets the snapshot window back to 0.
    manager.onMessage(WM_LOCVIDEOMNGR_SHOW_IN_PARENT, 0, 0);
    EXPECT_EQ(display.targets().snapshotWindow(), 0u);
}

TEST_F(CameraCaptureTest, ShortOrWrongSizedBuffersAreNotCoded)
{
    ASSERT_TRUE(manager.createCaptureWindow());
    manager.setSendPermission(true);
    feed(1000);
    // 1000 bytes short of a 160 x 120 picture.
    feed(1300, 160, 120, 1000); // fewer bytes than the picture needs
    // 176 x 144 while the capture size is 160 x 120.
    feed(1600, 176, 144);       // not the capture size
    EXPECT_TRUE(kernel.sent.empty());
    // A correct buffer after the two refused ones is sent.
    feed(1900);
    EXPECT_EQ(kernel.sent.size(), 1u);
}

// Selective means some but not all of the nine slots: eight chosen gives 1, all nine gives 0, and
// indexes 9 and -1 change nothing.
TEST_F(CameraCaptureTest, SelectiveSendIsOnlyForSomeButNotAllSlots)
{
    EXPECT_EQ(manager.sendInfo().selective, 0);
    for (int slot = 0; slot < 8; ++slot)
        manager.setSelectiveSend(slot, true);
    EXPECT_EQ(manager.sendInfo().selective, 1);
    manager.setSelectiveSend(8, true);
    EXPECT_EQ(manager.sendInfo().selective, 0);
    manager.setSelectiveSend(9, true); // outside the slots: ignored
    manager.setSelectiveSend(-1, true);
    EXPECT_EQ(manager.sendInfo().selective, 0);
}

TEST_F(CameraCaptureTest, TheFrameRateAndFormatDialogsStoreTheirChoiceAndRestartTheCapture)
{
    // Without a capture window the dialog does not open; with one it does, camera or not.
    dialogs.rateAnswer = 15;
    // With no capture window the dialog is refused (0), and the timer message with id 6 then shows
    // nothing, so rateShown stays 0.
    EXPECT_EQ(manager.startFrameRateDialog(), 0);
    manager.onMessage(WM_TIMER, 6, 0);
    EXPECT_EQ(dialogs.rateShown, 0);
    ASSERT_TRUE(manager.createCaptureWindow());
    // A capture window is enough; no camera has to be connected.
    EXPECT_EQ(manager.startFrameRateDialog(), 1);
    manager.onMessage(WM_TIMER, 6, 0);
    EXPECT_EQ(settings.get().frameRate, 15);
    ASSERT_TRUE(manager.connect(false, false));
    struct Case {
        int answer, stored;
    };
    // 25 is stored; 0 and 45 are out of range and store 5; a negative answer counts as a cancel
    // and keeps 7. The dialog is always shown 7, the stored rate.
    for (const Case& c : {Case{25, 25}, Case{0, 5}, Case{45, 5}, Case{-1, 5}}) {
        settings.setFrameRate(7);
        dialogs.rateAnswer = c.answer;
        EXPECT_EQ(manager.startFrameRateDialog(), 1);
        manager.onMessage(WM_TIMER, 6, 0);
        EXPECT_EQ(settings.get().frameRate, c.answer < 0 ? 7 : c.stored) << c.answer;
        EXPECT_EQ(dialogs.rateShown, 7);
        EXPECT_EQ(manager.captureStatus(), kCaptureRunning);
    }
    // The format dialog runs on the timer message with id 3 and leaves the capture running.
    EXPECT_EQ(manager.startFormatDialog(), 1);
    manager.onMessage(WM_TIMER, 3, 0);
    EXPECT_TRUE(dialogs.settingsKinds.empty()) << "the format is not the camera's controls";
    EXPECT_FALSE(dialogs.formatOffers.empty());
    EXPECT_EQ(manager.captureStatus(), kCaptureRunning);
}

// Stored minutes of 1, 0 or 75 open the dialog at 30; 20 and 45 open as stored. A -1 answer keeps
// the stored value, and the answer's flag alone decides optionsChanged.
TEST_F(CameraCaptureTest, TheRecordingTimeDialogOpensAt30ForStoredMinutesOutsideTheRangeAndStoresOk)
{
    struct Case {
        int stored, shown;
        RecordTimeAnswer answer;
        int kept;
        bool changed;
    };
    // A change the user made and then cancelled still counts as a changed option.
    const Case cases[] = {{0, 30, {-1, false}, 0, false},
                          {1, 30, {45, true}, 45, true},
                          {45, 45, {45, false}, 45, false},
                          {20, 20, {-1, true}, 20, true},
                          {75, 30, {10, true}, 10, true}};
    for (const Case& c : cases) {
        VideoSettingsRecord r = settings.get();
        r.recordMinutes = c.stored;
        settings.set(r);
        dialogs.minutesAnswer = c.answer;
        // A new manager for each case, reading the record just set.
        LocalVideoManager fresh(context, *system, settings, dialogs, 0);
        fresh.runRecordTimeDialog();
        EXPECT_EQ(dialogs.minutesShown, c.shown) << c.stored;
        EXPECT_EQ(settings.get().recordMinutes, c.kept) << c.stored;
        EXPECT_EQ(fresh.optionsChanged(), c.changed) << c.stored;
    }
    // The last case's kept 10 also reached the shared context, the value recordings are limited
    // by.
    EXPECT_EQ(context.recordMinutes.load(), 10);
}

TEST_F(CameraCaptureTest, TheSettingsRecordSurvivesASaveAndADamagedOneLoadsZeroed)
{
    VideoSettingsRecord r{};
    r.driverIndex = 2;
    r.frameRate = 15;
    r.width = 176;
    r.height = 144;
    settings.set(r);
    ASSERT_TRUE(settings.setCharacterPath("/home/me/face.bmp"));
    ASSERT_TRUE(settings.save());
    VideoSettings again(settings.path());
    again.load();
    EXPECT_EQ(again.get().frameRate, 15);
    EXPECT_EQ(again.get().width, 176);
    EXPECT_EQ(again.characterPath(), "/home/me/face.bmp");
    // The save is on the disk before the file is damaged behind its back.
    ASSERT_TRUE(kvo::flushProfiles());
    // The stored value is two bytes long, far from the record's 280, so load zeroes the whole
    // record, path included.
    std::ofstream(settings.path()) << "[User Info-Video]\nValue=0102\n";
    again.load();
    EXPECT_EQ(again.get().frameRate, 0);
    EXPECT_EQ(again.characterPath(), "");
}

TEST_F(CameraCaptureTest, StartingTheImageEffectBringsALargeCaptureDownTo160x120)
{
    // Refused while no camera is connected.
    EXPECT_FALSE(manager.startImageEffect()) << "no camera connected";
    int changes = 0;
    manager.setCaptureSizeChanged([&] { ++changes; });
    ASSERT_TRUE(manager.createCaptureWindow());
    settings.setCaptureSize(320, 240);
    ASSERT_TRUE(manager.connect(false, false));
    EXPECT_EQ(manager.captureSize().width, 320);
    ASSERT_TRUE(manager.startImageEffect());
    EXPECT_EQ(manager.captureSize().width, 160);
    EXPECT_EQ(manager.captureSize().height, 120);
    EXPECT_EQ(settings.get().width, 160);
    // The callback ran for the connect and again when the effect cut 320 x 240 to 160 x 120.
    EXPECT_EQ(changes, 2); // the connect and the effect start
    EXPECT_EQ(manager.captureStatus(), kCaptureRunning);
}

TEST_F(CameraCaptureTest, ADeviceFailureIsToldInAWarningBoxWithItsNumberFromTheWindowThread)
{
    ScriptedPrompter scripted;
    setPrompter(&scripted);
    // Errors come from another thread. Code 0 raises no box, and each other code raises a box
    // titled "Error# N" carrying the message, shown only on the window thread.
    std::thread device([this] {
        manager.captureError(0, "no error"); // nothing to tell
        manager.captureError(5, "Input/output error");
        manager.captureError(19, "No such device");
    });
    device.join();
    // Right after the join nothing has been asked yet; waitUntil gives the window thread the time
    // to show both boxes.
    EXPECT_TRUE(scripted.asked().empty()) << "the box waits for the window thread";
    ASSERT_TRUE(kvo::test::waitUntil([&] { return scripted.asked().size() == 2; }));
    setPrompter(nullptr);
    const auto asked = scripted.asked();
    EXPECT_EQ(asked[0].caption, "Error# 5");
    EXPECT_EQ(asked[0].text, "Input/output error");
    EXPECT_EQ(asked[0].style, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(asked[1].caption, "Error# 19");
    EXPECT_EQ(asked[1].text, "No such device");
}

// The virtual camera, remembering the picture interval it was last asked for.
class WatchedCameras final : public CaptureSystem {
public:
    std::vector<CaptureDriverInfo> listDrivers() override { return inner->listDrivers(); }
    std::unique_ptr<CaptureDevice> connect(int index, std::string& error) override
    {
        auto device = inner->connect(index, error);
        // The device writes through a reference to interval, so this object must outlive every
        // device it returns.
        return device ? std::make_unique<Device>(std::move(device), interval) : nullptr;
    }
    const char* name() const override { return "watched"; }

    std::unique_ptr<CaptureSystem> inner = makeVirtualCaptureSystem(1);
    uint32_t interval = 0;

private:
    class Device final : public CaptureDevice {
    public:
        Device(std::unique_ptr<CaptureDevice> inner, uint32_t& interval) : inner_(std::move(inner)), interval_(interval) {}
        bool setFormat(const CaptureFormat& wanted) override { return inner_->setFormat(wanted); }
        CaptureFormat format() const override { return inner_->format(); }
        std::vector<CaptureFormatOffer> formatOffers() override { return inner_->formatOffers(); }
        void setFrameInterval(uint32_t microseconds) override
        {
            interval_ = microseconds;
            inner_->setFrameInterval(microseconds);
        }
        bool start(CaptureSink& sink) override { return inner_->start(sink); }
        void stop() override { inner_->stop(); }
        bool streaming() const override { return inner_->streaming(); }
        std::vector<CaptureControl> controls() override { return inner_->controls(); }
        bool setControl(uint32_t id, int value) override { return inner_->setControl(id, value); }

    private:
        std::unique_ptr<CaptureDevice> inner_;
        uint32_t& interval_;
    };
};

TEST_F(CameraCaptureTest, TheCameraIsAskedForTheStoredRateFromTheConnectOnAndForTheDialogsChoice)
{
    WatchedCameras cameras;
    LocalVideoManager watched(context, cameras, settings, dialogs, 0);
    ASSERT_TRUE(watched.createCaptureWindow());
    struct Case {
        int stored;
        uint32_t interval;
    };
    // Intervals are one second divided by the rate, in microseconds: 25 gives 40000 and 15 gives
    // 66666. 0, 45 and -3 fall back to 5, which gives 200000.
    for (const Case& c : {Case{0, 200000}, Case{25, 40000}, Case{15, 66666}, Case{45, 200000}, Case{-3, 200000}}) {
        settings.setFrameRate(c.stored);
        ASSERT_TRUE(watched.connect(false, false));
        EXPECT_EQ(cameras.interval, c.interval) << c.stored;
    }
    dialogs.rateAnswer = 10;
    watched.startFrameRateDialog();
    watched.onMessage(WM_TIMER, 6, 0);
    // The dialog's 10 reaches the camera at once as 100000.
    EXPECT_EQ(cameras.interval, 100000u);
    watched.disconnect(true);
}

TEST_F(CameraCaptureTest, TheFormatDialogOffersTheCamerasFormatsAndAChangeFollowsTheSizeRules)
{
    WatchedCameras cameras;
    LocalVideoManager watched(context, cameras, settings, dialogs, 0);
    ASSERT_TRUE(watched.createCaptureWindow());
    kvo::test::RecordingWindow hub;
    // The settings-done message goes to the context's uiParent, here the recording window.
    context.uiParent = hub.hwnd();
    constexpr auto I420 = CapturePixels::I420;
    constexpr auto Bgr = CapturePixels::Bgr24;
    struct Case {
        const char* what;
        std::optional<CaptureFormat> answer;
        int width, height, bits; // the capture size after the change
        // Choices of 320 x 240 or larger end at 320 x 240 with the rate forced to 5. At 24 bits,
        // 320 x 240 is exactly kMaxPictureBytes (230400), so it is kept.
        int rate;                // the stored frame rate after it (15 before)
    } cases[] = {
        {"cancelled", std::nullopt, 160, 120, 12, 15},
        {"the same format", CaptureFormat{160, 120, I420}, 160, 120, 12, 15},
        {"176 x 144", CaptureFormat{176, 144, I420}, 176, 144, 12, 15},
        {"320 x 240: 5 frames a second", CaptureFormat{320, 240, I420}, 320, 240, 12, 5},
        {"24-bit 320 x 240 is 230400 bytes: kept", CaptureFormat{320, 240, Bgr}, 320, 240, 24, 5},
        {"640 x 480 needs more: 320 x 240", CaptureFormat{640, 480, I420}, 320, 240, 12, 5},
        {"24-bit 352 x 288 needs more: 320 x 240 at 24 bits", CaptureFormat{352, 288, Bgr}, 320, 240, 24, 5},
        {"352 x 288 no peer shows: 320 x 240", CaptureFormat{352, 288, I420}, 320, 240, 12, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from zero size, which connects at 160 x 120, and from rate 15, which
        // gives 66666 µs.
        settings.setCaptureSize(0, 0);
        settings.setFrameRate(15);
        ASSERT_TRUE(watched.connect(false, false));
        ASSERT_EQ(cameras.interval, 66666u);
        // Counted before the dialog, so each case checks for exactly one more settings-done
        // message after pumpPosted.
        const std::size_t done = hub.count(WM_HUB_VIDEO_SETTINGS_DONE);
        dialogs.formatAnswer = c.answer;
        ASSERT_EQ(watched.startFormatDialog(), 1);
        watched.onMessage(WM_TIMER, 3, 0);
        EXPECT_EQ(dialogs.formatShown.width, 160);
        EXPECT_EQ(dialogs.formatShown.height, 120);
        ASSERT_EQ(dialogs.formatOffers.size(), 2u) << "both layouts of the virtual camera";
        EXPECT_GE(dialogs.formatOffers[0].sizes.size(), 4u);
        const CaptureSize size = watched.captureSize();
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(size.bitCount, c.bits);
        int format[4] = {};
        ASSERT_TRUE(watched.driverFormat(format));
        EXPECT_EQ(format[0], c.width);
        EXPECT_EQ(format[1], c.height);
        EXPECT_EQ(settings.get().width, c.width) << "stored for the next connect";
        EXPECT_EQ(settings.get().height, c.height);
        EXPECT_EQ(settings.get().frameRate, c.rate);
        // The camera's interval follows the stored rate: 200000 at 5, 66666 at 15.
        EXPECT_EQ(cameras.interval, c.rate == 5 ? 200000u : 66666u);
        EXPECT_EQ(watched.captureStatus(), kCaptureRunning);
        kvo::test::pumpPosted();
        EXPECT_EQ(hub.count(WM_HUB_VIDEO_SETTINGS_DONE), done + 1);
    }
    watched.disconnect(true);
}

// No drivers at all.
class NoCameraTest : public CameraCaptureTest {
protected:
    NoCameraTest() : CameraCaptureTest(0) {}
};

TEST_F(NoCameraTest, WithoutADriverConnectFailsAndTheChoiceSaysSo)
{
    ScriptedPrompter scripted;
    setPrompter(&scripted);
    ASSERT_TRUE(manager.createCaptureWindow());
    // A failed connect asks nothing; only selectDriver(true) tells the user there is no driver.
    EXPECT_FALSE(manager.connect(false, false));
    EXPECT_TRUE(scripted.asked().empty());
    EXPECT_EQ(manager.selectDriver(true), -1);
    setPrompter(nullptr);
    ASSERT_EQ(scripted.asked().size(), 1u);
    EXPECT_EQ(scripted.asked()[0].text, "There is no available camera driver.");
    EXPECT_EQ(scripted.asked()[0].caption, "kavuno");
    EXPECT_FALSE(manager.driversFound());
}

// Three virtual drivers, for the choice and the fallback.
class ThreeCamerasTest : public CameraCaptureTest {
protected:
    ThreeCamerasTest() : CameraCaptureTest(3) {}
};

TEST_F(ThreeCamerasTest, TheChosenDriverIsConnectedAndAnIndexPastTheDriversFallsBackToTheFirst)
{
    ASSERT_TRUE(manager.createCaptureWindow());
    dialogs.driverAnswer = 2;
    EXPECT_EQ(manager.selectDriver(false), 2);
    EXPECT_EQ(dialogs.offered, 3);
    EXPECT_EQ(dialogs.waitCursor, (std::vector<bool>{true, false})) << "the wait cursor shows while drivers are listed";
    ASSERT_TRUE(manager.connect(false, false));
    // Choosing a driver while connected is refused with -2.
    EXPECT_EQ(manager.selectDriver(false), -2);
    // disconnect(false) returns the connected driver's index, here 2.
    EXPECT_EQ(manager.disconnect(false), 2);
    VideoSettingsRecord r = settings.get();
    // 7 is past the three drivers, so connect uses driver 0, which the 0 from disconnect(true)
    // confirms.
    r.driverIndex = 7;
    settings.set(r);
    ASSERT_TRUE(manager.connect(false, false));
    EXPECT_EQ(manager.disconnect(true), 0);
    EXPECT_FALSE(manager.connect(false, false)); // no capture window any more
}

// One camera whose name and version are longer than the driver table's fields.
class LongNamedCameras final : public CaptureSystem {
public:
    std::vector<CaptureDriverInfo> listDrivers() override
    {
        return {CaptureDriverInfo{0, std::string(60, 'n'), std::string(50, 'v')}};
    }
    std::unique_ptr<CaptureDevice> connect(int, std::string& error) override
    {
        error = "none";
        return nullptr;
    }
    const char* name() const override { return "long"; }
};

class LongNamedCameraTest : public CameraCaptureTest {
protected:
    LongNamedCameraTest() : CameraCaptureTest(std::make_unique<LongNamedCameras>()) {}
};

// Both strings are cut to 49 bytes, leaving room for the terminator in 50-byte fields.
TEST_F(LongNamedCameraTest, NamesAndVersionsAreCutToTheirFiftyByteFields)
{
    ASSERT_TRUE(manager.createCaptureWindow());
    dialogs.driverAnswer = 0;
    manager.selectDriver(true);
    ASSERT_EQ(manager.drivers().size(), 1u);
    EXPECT_EQ(manager.drivers()[0].name, std::string(49, 'n'));
    EXPECT_EQ(manager.drivers()[0].version, std::string(49, 'v'));
}

} // namespace
} // namespace kvo::video
