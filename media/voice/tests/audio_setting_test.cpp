/*
 * Tests the threshold calibration's choice of bucket, the trackbar and fader-scale conversions,
 * and then the whole library started on virtual wave devices with a stubbed peer kernel. The
 * library tests cover the settings dialog's layout and calibration, level notices only while
 * shown, the microphone-at-start buttons, the backlog drain, missing devices, a refused kernel,
 * out-of-range export arguments and a speaker-only system. The fixture installs kernel stubs on
 * the shared voiceModule and a microphone file holding a steady tone, and records every posted hub
 * message. TearDown restores the kernel so each test starts from the same state. Most tests start
 * the library, set the parent window, then pump events until the devices-opened notice arrives.
 */
#include "audio_calibration.h"
#include "audio_mngr_wnd.h"
#include "audio_setting_dlg.h"
#include "kvo/prompter.h"
#include "kvo/testing/label_fit.h"
#include "kvo/testing/screenshot.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/wave_file.h"
#include "kvoAudio.h"
#include "voice_library.h"
#include "voice_test_support.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <array>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace kvo::voice {
namespace {

TEST(ThresholdCalibration, PicksTheLowestMostFrequentBucketPlusOne)
{
    struct Case {
        const char* what;
        std::vector<double> levels;
        double threshold;
    };
    // Levels group by truncation: -45.2, -45.9 and -45.5 all fall in -45, and plus one gives -44.
    // In the tie, -30 and -20 both count two, and the lower gives -29. When nothing is counted the
    // result is the range's bottom plus one, -99.
    const std::vector<Case> cases = {
        {"a quiet room between -46 and -45 dB", {-45.2, -45.9, -45.5, -60.0}, -44},
        {"a room at the top of the range", {-1.5, -1.2, -1.9}, kTopThreshold},
        {"every level below -100 or at 0 and above", {-120, 0, 3.5, -100.5}, -99},
        {"silence (the bottom of the range)", {-100, -100, -100}, -99},
        {"a tie goes to the lower bucket", {-30.5, -30.5, -20.5, -20.5, -50.5}, -29},
        {"levels that are no number are not counted", {NAN, INFINITY, -INFINITY, -70.5}, -69},
        {"nothing heard at all", {}, -99},
    };
    for (const Case& c : cases) {
        ThresholdCalibration calibration;
        // The range -100..0 dB that the cases' buckets are counted over.
        calibration.Start(-100, 0);
        for (double level : c.levels)
            calibration.AddLevel(level);
        const double threshold = calibration.Finish();
        EXPECT_FALSE(std::isnan(threshold)) << c.what;
        EXPECT_DOUBLE_EQ(threshold, c.threshold) << c.what;
        // Finish also ends the run, for every case including the empty one.
        EXPECT_FALSE(calibration.running());
    }
}

TEST(ThresholdTrackbar, PositionsAndTheTopOfTheBar)
{
    // A position is the threshold's distance above the bottom, negated: -30 is 70 above -100, so
    // -70. The top position -100 gives kTopThreshold instead of 0.
    EXPECT_EQ(thresholdToPosition(-30, -100, 0), -70);
    EXPECT_DOUBLE_EQ(positionToThreshold(-70, -100, 0), -30);
    EXPECT_DOUBLE_EQ(positionToThreshold(-100, -100, 0), kTopThreshold); // dragged to the top: not 0
}

TEST(FaderScale, VolumesOnFadersOfAnyStepCount)
{
    // 65 steps give positions 0..64. Position 16 is a quarter of 64, and its device value counts
    // down from the top: 64 - 16 = 48 steps of 64, scaled to 65535.
    const FaderScale f(65);
    EXPECT_EQ(f.range, 64);
    EXPECT_EQ(f.page, 6);
    EXPECT_EQ(f.positionOfFraction(0.25), 16);
    EXPECT_EQ(f.valueOf(16), 48u * 65535 / 64);
    EXPECT_DOUBLE_EQ(f.fractionOf(12), 12.0 / 64);
    // A fader of one step (or none) divides by nothing.
    for (int steps : {1, 0, -5}) {
        // Steps of 1, 0 and negative all collapse to range 0, and every conversion stays finite.
        const FaderScale one(steps);
        EXPECT_EQ(one.range, 0);
        EXPECT_EQ(one.page, 1);
        EXPECT_TRUE(std::isfinite(one.fractionOf(3)));
        EXPECT_EQ(one.positionOf(40000), 0);
        EXPECT_EQ(one.positionOfFraction(0.7), 0);
        EXPECT_EQ(one.valueOf(0), 65535u);
    }
    // The range is capped at 32767 however many steps there are.
    EXPECT_EQ(FaderScale(100000).range, 32767);
}

// The whole library on the virtual devices, with the peer kernel left out.
class AudioSettingDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        setPrompter(&prompter);
        VoiceModule& module = voiceModule();
        // Nine clients is what the library accepts; the test with 8 shows a refusal.
        module.kernel.maxRemoteClients = [] { return 9; };
        module.kernel.setManagerWindow = [](KvoHWnd) { return 1; };
        // A kernel with no peer voice, so the playback side mixes nothing from peers.
        module.kernel.receive = [](int, void*, unsigned* length, int*, int*) {
            *length = 0;
            return 0;
        };
        module.kernel.feedback = [](void*, int*) { return 0; };
        module.kernel.post = [this](KvoHWnd, uint32_t message, uintptr_t, intptr_t lParam) {
            posted.emplace_back(message, lParam);
            return true;
        };
        // A microphone that hears a steady tone: one known level in every buffer.
        const auto tone = signal::sine16(500, 400, 8000);
        // The level is measured from the same tone the virtual microphone plays, so the
        // calibration's expected threshold is computed, not fixed. 3200 bytes of 16-bit mono at
        // 8000 Hz are 1600 samples, i.e. 200 ms.
        level = measureLevel(pcmWaveFormat(8000, 16, 1, 18), levelReference(pcmWaveFormat(8000, 16, 1, 18)),
                             tone.data(), 3200);
        std::vector<uint8_t> wav = waveFileHeader(pcmWaveFormat(8000, 16, 1, 0), uint32_t(tone.size()));
        wav.insert(wav.end(), tone.begin(), tone.end());
        std::ofstream(dir.file("mic.wav"), std::ios::binary).write((const char*)wav.data(), std::streamsize(wav.size()));
        VirtualWaveOptions options;
        options.microphoneFile = dir.file("mic.wav");
        module.waveSystem = makeVirtualWaveSystem(options);
        // Fixes the calibration's duration for these tests.
        setIntervalOverride(kCalibrationTime.name, 1200);
    }
    void TearDown() override
    {
        // The library is cleaned up before the wave system and kernel it uses are replaced.
        BvAudio_Cleanup();
        voiceModule().waveSystem.reset();
        voiceModule().kernel = peerKernel();
        clearIntervalOverrides();
        setPrompter(nullptr);
    }

    // Runs the event loop until done() or a bound.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(15))
    {
        // Events are processed in 20 ms slices with 5 ms sleeps. The final done() is returned so
        // the caller can assert on it.
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    int count(uint32_t message) const
    {
        return int(std::count_if(posted.begin(), posted.end(), [&](auto& p) { return p.first == message; }));
    }

    test::TempDir dir;
    ScriptedPrompter prompter;
    std::vector<std::pair<uint32_t, intptr_t>> posted;
    double level = 0;
};

// Under the tests' fonts (those a fresh machine has), every text of the dialog has its room.
TEST_F(AudioSettingDialogTest, EveryTextOfTheDialogFitsItsControl)
{
    ASSERT_EQ(BvAudio_Startup(0), 1);
    BvAudio_SetUIParenthWnd(1);
    // The devices open asynchronously; the notice is the sign that they are ready.
    ASSERT_TRUE(pumpUntil([&] { return count(WM_HUB_AUDIO_DEVICES_OPENED) == 1; }));
    ASSERT_EQ(BvAudio_ShowAudioSettingDialog(1), 1);
    CAudioSettingDlg* dlg = voiceManager()->dialog();
    ASSERT_NE(dlg, nullptr);
    // An empty list means no text is cut off.
    EXPECT_EQ(test::textsCutOff(dlg), std::vector<std::string>{});

    // The dB labels under the threshold bar are drawn in its scale font (Arial, 12 pixels),
    // each 9 pixels under the bar at its tick less 7: every one stays inside the bar's frame.
    const CLevelBar& bar = dlg->levelBar();
    QFont scaleFont(QStringLiteral("Arial"));
    scaleFont.setPixelSize(12);
    const QFontMetrics metrics(scaleFont);
    const QRect frame = dlg->levelBarView()->rect();
    ASSERT_FALSE(bar.scaleTicks().empty());
    for (const CLevelBar::Tick& tick : bar.scaleTicks()) {
        // "%3d" pads each label to three characters. The ink box is placed at the tick less 7 and
        // 9 pixels below the bar, with the ascent added to move from baseline to top.
        const QString label = QString::asprintf("%3d", tick.label);
        const QRect ink = metrics.tightBoundingRect(label).translated(tick.x - 7, bar.rect().bottom + 9 + metrics.ascent());
        EXPECT_TRUE(frame.contains(ink)) << label.toStdString() << " drawn at " << ink.x() << "," << ink.y() << " "
                                         << ink.width() << "x" << ink.height() << " in " << frame.width() << "x"
                                         << frame.height();
    }
}

TEST_F(AudioSettingDialogTest, CalibratesAgainstTheMicrophoneAndKeepsTheThreshold)
{
    EXPECT_EQ(BvAudio_ShowAudioSettingDialog(1), 0) << "no dialog before the library started";
    ASSERT_EQ(BvAudio_Startup(0), 1);
    BvAudio_SetUIParenthWnd(1);
    ASSERT_TRUE(pumpUntil([&] { return count(WM_HUB_AUDIO_DEVICES_OPENED) == 1; }));
    EXPECT_EQ(count(WM_HUB_AUDIO_STATE), 1);
    // The devices-opened notice is the last posted, and its lParam 1 means both the speaker and
    // the microphone opened.
    EXPECT_EQ(posted.back().second, 1) << "both devices opened";
    // A volume of 0.25 lands on position 16 of 64, read back below as 16/64. The threshold -30
    // shows as bar position -70.
    BvAudio_SetVolume(0.25, 0.5, -30);
    EXPECT_EQ(count(WM_HUB_AUDIO_STATE), 1) << "the state is told once";

    ASSERT_EQ(BvAudio_ShowAudioSettingDialog(1), 1);
    EXPECT_EQ(BvAudio_IsShowAudioSettingDialog(), 1);
    CAudioSettingDlg* dlg = voiceManager()->dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->thresholdBar()->value(), -70);
    EXPECT_TRUE(dlg->mixerPanel().initialised());
    double waveOut = 0, mic = 0, threshold = 0;
    BvAudio_GetVolume(&waveOut, &mic, &threshold);
    EXPECT_DOUBLE_EQ(waveOut, 16.0 / 64);
    EXPECT_DOUBLE_EQ(threshold, -30);

    // One scripted answer for each of the two message boxes the calibration shows.
    prompter.scriptMessageBox(IDOK); // "This will adjust the threshold..."
    prompter.scriptMessageBox(IDOK); // "...has been finished."
    dlg->findChild<QPushButton*>("startAutoSet")->click();
    ASSERT_TRUE(dlg->calibrating());
    ASSERT_TRUE(pumpUntil([&] { return !dlg->calibrating(); }));
    // The same rule as the first test: the tone's level truncated, plus one.
    const double expected = std::trunc(level) + 1;
    BvAudio_GetVolume(&waveOut, &mic, &threshold);
    EXPECT_DOUBLE_EQ(threshold, expected) << "the microphone's level was " << level;
    EXPECT_EQ(dlg->thresholdBar()->value(), thresholdToPosition(expected, -100, 0));
    EXPECT_EQ(BvAudio_IsChangedOption(), 1);
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(prompter.asked()[1].text, "The threshold adjustment has been finished.");
    dlg->grab().save(test::screenshotPath("audio_setting.png"));

    // The silent calibration of the hub runs hidden and tells the hub at its end.
    BvAudio_CloseAudioSettingDialog();
    EXPECT_EQ(BvAudio_IsShowAudioSettingDialog(), 0);
    // SetThreshHold runs the calibration with the dialog hidden, and its end is told by a posted
    // notice.
    ASSERT_EQ(BvAudio_SetThreshHold(), 1);
    ASSERT_TRUE(pumpUntil([&] { return count(WM_HUB_AUDIO_THRESHOLD_DONE) == 1; }));
    BvAudio_GetVolume(&waveOut, &mic, &threshold);
    EXPECT_DOUBLE_EQ(threshold, expected);
    EXPECT_EQ(BvAudio_IsShowAudioSettingDialog(), 0);
}

// The hub keeps the dialog made but hidden for the whole session: the microphone's level is
// posted to it only while it is shown (or calibrates, above), so an idle program is not woken for
// every captured buffer.
TEST_F(AudioSettingDialogTest, TheLevelReachesTheDialogOnlyWhileItIsShown)
{
    ASSERT_EQ(BvAudio_Startup(0), 1);
    BvAudio_SetUIParenthWnd(1);
    ASSERT_TRUE(pumpUntil([&] { return count(WM_HUB_AUDIO_DEVICES_OPENED) == 1; }));
    ASSERT_EQ(BvAudio_ShowAudioSettingDialog(1), 1);
    CAudioSettingDlg* dlg = voiceManager()->dialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return dlg->graph().count() >= 2; })) << "levels come while it shows";

    ASSERT_EQ(BvAudio_ShowAudioSettingDialog(0), 1);
    ASSERT_FALSE(dlg->isVisible());
    // Lets a notice already in flight land before the count is taken as the baseline.
    pumpUntil([] { return false; }, std::chrono::milliseconds(300)); // a notice already posted lands
    const int hidden = dlg->graph().count();
    // The microphone fills a buffer every 200 ms: a second and a half hidden is seven of them.
    pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(dlg->graph().count(), hidden) << "no level while hidden";

    ASSERT_EQ(BvAudio_ShowAudioSettingDialog(1), 1);
    EXPECT_TRUE(pumpUntil([&] { return dlg->graph().count() >= hidden + 2; })) << "levels come again once shown";
}

TEST_F(AudioSettingDialogTest, TheHiddenOnOffButtonsKeepTheMicrophoneAtStartFlag)
{
    ASSERT_EQ(BvAudio_Startup(0), 1);
    BvAudio_SetUIParenthWnd(1);
    ASSERT_TRUE(pumpUntil([&] { return count(WM_HUB_AUDIO_DEVICES_OPENED) == 1; }));
    // Both flag values, so each button is checked once.
    for (int atStart : {0, 1}) {
        BvAudio_SetStartMicStatus(atStart);
        ASSERT_EQ(BvAudio_ShowAudioSettingDialog(1), 1);
        CAudioSettingDlg* dlg = voiceManager()->dialog();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->micOnButton()->isChecked(), atStart == 1);
        EXPECT_EQ(dlg->micOffButton()->isChecked(), atStart == 0);
        EXPECT_FALSE(dlg->micOnButton()->isVisible());
        EXPECT_FALSE(dlg->micOffButton()->isVisible());
        // Opening the dialog alone does not count as a change.
        EXPECT_EQ(BvAudio_IsChangedOption(), 0);
        // The other button: the flag follows and the settings count as changed.
        (atStart ? dlg->micOffButton() : dlg->micOnButton())->click();
        EXPECT_EQ(BvAudio_GetStartMicStatus(), 1 - atStart);
        EXPECT_EQ(BvAudio_IsChangedOption(), 1);
        // The calibration choice radio stays checked after the click.
        EXPECT_TRUE(dlg->findChild<QRadioButton*>("autoSet")->isChecked()) << "a choice of its own";
        BvAudio_CloseAudioSettingDialog();
    }
}

TEST_F(AudioSettingDialogTest, ABacklogNoticeDropsWhatEachSlotHasQueued)
{
    // With slots 1, 4 and 8 holding 3, 500 and 1 packets, the expected takes are 4, 101 and 2:
    // each slot's queue plus the take that finds it empty, capped for slot 4. Every other slot
    // takes once.
    std::array<int, 9> queued{0, 3, 0, 0, 500, 0, 0, 0, 1};
    std::array<int, 9> takes{};
    voiceModule().kernel.receive = [&](int slot, void*, unsigned* length, int*, int*) {
        *length = 0;
        if (slot < 0 || slot > 8)
            return 0;
        ++takes[std::size_t(slot)];
        if (queued[std::size_t(slot)] == 0)
            return 0;
        --queued[std::size_t(slot)];
        *length = 33;
        return 1;
    };
    ASSERT_EQ(BvAudio_Startup(0), 1);
    BvAudio_SetUIParenthWnd(1);
    ASSERT_TRUE(pumpUntil([&] { return count(WM_HUB_AUDIO_DEVICES_OPENED) == 1; }));
    // Takes made during startup are dropped, so only the backlog notice's takes are compared.
    takes.fill(0);
    sendMessage(voiceManager()->hwnd(), WM_AUDIOMNGR_AUDIO_BACKLOG, 0, 0);
    // Until a take finds nothing, at most 101 takes a slot.
    EXPECT_EQ(takes, (std::array<int, 9>{1, 4, 1, 1, 101, 1, 1, 1, 2}));
    // 101 of 500 taken leaves 399.
    EXPECT_EQ(queued[4], 500 - 101);
    BvAudio_Cleanup(); // before the counts it takes into go
}

TEST_F(AudioSettingDialogTest, WithoutDevicesTheHubIsToldOnceAndNoDialogOpens)
{
    // No devices at all: startup still succeeds, but the hub gets the failure notice.
    voiceModule().waveSystem = makeNoWaveSystem();
    ASSERT_EQ(BvAudio_Startup(0), 1);
    BvAudio_SetUIParenthWnd(1);
    ASSERT_TRUE(pumpUntil([&] { return count(WM_HUB_AUDIO_DEVICES_FAILED) == 1; }));
    EXPECT_EQ(BvAudio_ShowAudioSettingDialog(1), 0);
    EXPECT_EQ(BvAudio_SetThreshHold(), 0);
    char text[1024];
    // The failure leaves an error text, so more than one character is copied.
    EXPECT_GT(BvAudio_GetLastErrorMessage(text), 1);
    EXPECT_EQ(count(WM_HUB_AUDIO_STATE), 0);
}

TEST_F(AudioSettingDialogTest, AWrongPeerKernelStartsNothing)
{
    // One client fewer than the library needs makes startup refuse, with a prompt.
    voiceModule().kernel.maxRemoteClients = [] { return 8; };
    EXPECT_EQ(BvAudio_Startup(0), 0);
    EXPECT_EQ(voiceManager(), nullptr);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "Sorry... Library Version does not matched(Audio Manager) !");
}

TEST_F(AudioSettingDialogTest, ExportsIgnoreSlotsOutsideTheRangeAndBoundTheirTexts)
{
    ASSERT_EQ(BvAudio_Startup(0), 1);
    BvAudio_SetUIParenthWnd(1);
    ASSERT_TRUE(pumpUntil([&] { return count(WM_HUB_AUDIO_DEVICES_OPENED) == 1; }));
    // Both sides of 0..8 and a far value; none may change the targets or create a file.
    for (int slot : {-1, 9, 1000}) {
        BvAudio_SetSelectiveSendInfo(slot, 1);
        EXPECT_EQ(BvAudio_SetRcvFirstData(slot, 1), 1);
        EXPECT_EQ(BvAudio_SetAudioRecord(slot, dir.file("slot").c_str()), 0) << slot;
        BvAudio_SetAudioRecordStop(slot);
    }
    const SelectiveSendInfo targets = voiceModule().targets();
    EXPECT_EQ(targets.selective, 0);
    for (int32_t t : targets.target)
        EXPECT_EQ(t, 0);
    // A base path that would not fit the path buffer with ".bva" is refused, not cut.
    const std::string longPath = dir.path() + "/" + std::string(300, 'x');
    // The 300-character name makes the path too long.
    EXPECT_EQ(BvAudio_SetAudioRecord(0, longPath.c_str()), 0);
    EXPECT_EQ(BvAudio_SetOwnAudioRecord(longPath.c_str()), 0);
    EXPECT_EQ(BvAudio_SetAudioRecord(0, dir.file("slot0").c_str()), 1);
    BvAudio_SetAudioRecordStop(0);
    // The recording file is the base path with ".bva" added.
    EXPECT_TRUE(std::filesystem::exists(dir.file("slot0.bva")));
    voiceModule().SetLastError(std::string(5000, 'e'));
    // 1040 bytes of 'z': at most 1024 are written, and the last byte stays untouched.
    std::vector<char> out(1024 + 16, 'z');
    EXPECT_LE(BvAudio_GetLastErrorMessage(out.data()), 1024);
    EXPECT_EQ(out[1024 + 15], 'z');
    EXPECT_EQ(BvAudio_SetAudioCodec(0x107), 7);

    // The microphone closes and opens again while the library runs; the own voice records.
    EXPECT_EQ(BvAudio_StopAudioRecording(), 1);
    // With the microphone stopped there is no own-voice recording to stop.
    EXPECT_EQ(BvAudio_SetOwnAudioRecordStop(), 0) << "no microphone";
    EXPECT_EQ(BvAudio_StartAudioRecording(), 1);
    EXPECT_EQ(BvAudio_SetOwnAudioRecord(dir.file("own").c_str()), 1);
    EXPECT_EQ(BvAudio_SetOwnAudioRecordStop(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("own.bva")));
}

TEST_F(AudioSettingDialogTest, ASpeakerWithoutAMicrophoneStillOpens)
{
    VirtualWaveOptions options;
    // The virtual system accepts only the playback direction, so the microphone cannot open.
    options.accepts = [](WaveDirection direction, const WaveFormat&) { return direction == WaveDirection::Playback; };
    voiceModule().waveSystem = makeVirtualWaveSystem(options);
    ASSERT_EQ(BvAudio_Startup(0), 1);
    BvAudio_SetUIParenthWnd(1);
    ASSERT_TRUE(pumpUntil([&] { return count(WM_HUB_AUDIO_DEVICES_OPENED) == 1; }));
    const auto opened = std::find_if(posted.begin(), posted.end(), [](auto& p) { return p.first == WM_HUB_AUDIO_DEVICES_OPENED; });
    // lParam 0 here, against 1 when both devices open.
    EXPECT_EQ(opened->second, 0) << "no microphone";
    EXPECT_EQ(count(WM_HUB_AUDIO_STATE), 1);
    EXPECT_EQ(BvAudio_ShowAudioSettingDialog(1), 1);
}

} // namespace
} // namespace kvo::voice
