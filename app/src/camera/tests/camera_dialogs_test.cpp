// The camera control and path dialogs offscreen, steering a simulated head on a pseudo-terminal
// through the camera head library's exports, as the main program does.
#include "camera/camera_dialogs.h"
#include "kvo/testing/label_fit.h"
#include "hub/tests/app_test_app.h"

#include "camera_records/head_records.h"
#include "kvo/clock.h"
#include "kvo/ini.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/program_path.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/screenshot.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/window.h"
#include "kvoRemoteCon.h"
#include "simulated_head.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kvo::app::camera {
namespace {

using kvo::test::waitUntil;

// Command byte of the simulated head's move frames. As the path test reads them, p1 carries the
// tilt and p2 the pan.
constexpr uint8_t kHeadMoveFrame = 0x30;

// Each test gets its own temp folder, simulated head, recording hub window and scripted prompter.
// It also gets a host whose callbacks log sends, closes and asked names into the vectors below,
// which the tests check after driving the widgets.
class CameraDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvo::app::test::appTestApp();
        // Prompts go to prompter_, so tests can read the asked texts and captions. TearDown unsets
        // it because prompter_ is destroyed with the fixture.
        kvo::setPrompter(&prompter_);
        // The library keeps the settings files it found at its first start for the process,
        // so every test of the process shares one program folder; the head is the test's own.
        static kvo::test::TempDir home;
        static kvo::test::ScopedEnv homeEnv("KAVUNO_HOME", home.path());
        const std::string config = GetProgramPath(FOLDER_CONFIG);
        std::filesystem::create_directories(config);
        // The settings file is rewritten for each test, so Startup finds this test's head by its
        // pseudo-terminal path.
        writeProfileString("Swivlet", "Device", head_.path(), config + "kavuno_user.ini");
        // A zero pause lets the head's frames follow each other without waiting. TearDown clears
        // every override again.
        kvo::setIntervalOverride("head.frame_pause", 0);
        // The records are zeroed by the member initialiser, then reset to the -1 "unset" values
        // that the library and dialogs expect.
        for (CameraHeadRecord& r : records_)
            resetHeadRecord(r);
        host_.records = records_;
        // Logs the head number of each send before passing it on. Tests use this to check that the
        // own head goes out as -1 and a peer in slot 2 as 2.
        host_.sendCommand = [this](int head, CameraHeadRecord* records) {
            sentHeads_.push_back(head);
            return BvRmtCon_SendCommand(head, records);
        };
        host_.setLocalControlWnd = [](KvoHWnd w) { BvRmtCon_SetLocRmtControlhWnd(w); };
        // These aliases appear in window titles such as "Control Swivlet(peer2)".
        host_.aliasOf = [](int slot) { return "peer" + std::to_string(slot); };
        host_.closed = [this](int index) { closed_.push_back(index); };
        host_.pathFolder = dir_.file("");
        // Offers names_ in order. The message of each refused name goes to refusals_, the first
        // accepted name is returned, and nullopt means every name was refused.
        host_.askPointName = [this](const auto& check) -> std::optional<std::string> {
            for (const std::string& name : names_) {
                if (auto refusal = check(name))
                    refusals_.push_back(*refusal);
                else
                    return name;
            }
            return std::nullopt;
        };
        // Returns the same file for saving and loading, so a file written by Save can be read back
        // by Load.
        host_.choosePathFile = [this](bool, const std::string& folder) -> std::optional<std::string> {
            EXPECT_EQ(folder, host_.pathFolder);
            return pathFile_;
        };
    }
    void TearDown() override
    {
        // Stops the library so that the next test's Startup begins from scratch.
        BvRmtCon_Cleanup();
        kvo::clearIntervalOverrides();
        kvo::setPrompter(nullptr);
    }

    // Starts the library with the own head and waits until the head reported its place.
    void startOwnHead()
    {
        // Startup must return 1 and StartController a positive value, or the test stops here.
        ASSERT_EQ(BvRmtCon_Startup(0), 1);
        // The hub window becomes the UI parent, so the head's movement notices land in
        // hub_.posted, where headAt reads them.
        BvRmtCon_SetUIParenthWnd(hub_.hwnd());
        ASSERT_GT(BvRmtCon_StartController(records_), 0);
        // The wait expects the head's first report to set both the current pan and the pan centre
        // to 40. The tests' positions are built around the centre 40/46.
        ASSERT_TRUE(waitUntil([&] { return records_[0].currentPan == 40 && records_[0].panCentre == 40; }))
            << "no position from the head";
    }

    // The head is there, and a movement that took it there has ended (the head takes no
    // further command before).
    bool headAt(int tilt, int pan)
    {
        return waitUntil([&] {
            const auto s = head_.state();
            // With no WM_HUB_HEAD_MOVING posted, the start value 2 passes. Otherwise the latest
            // notice must carry 2, which this test takes as the end of a movement.
            int lastMoving = 2;
            for (const kvo::test::WindowMessage& m : hub_.posted)
                if (m.message == WM_HUB_HEAD_MOVING)
                    lastMoving = int(m.lParam);
            return s.tilt == tilt && s.pan == pan && records_[0].currentTilt == tilt &&
                   records_[0].currentPan == pan && lastMoving == 2;
        });
    }

    static void press(QWidget* w)
    {
        // Press and release are sent as separate events, so a direction button sees both ends of a
        // hold.
        QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
    }
    static QPushButton* button(QWidget* dialog, int id)
    {
        // Controls are found by the object name "c" plus their numeric id, for example "c1250" for
        // the More/Less button.
        return dialog->findChild<QPushButton*>(QStringLiteral("c%1").arg(id));
    }
    static QComboBox* list(QWidget* dialog, int id) { return dialog->findChild<QComboBox*>(QStringLiteral("c%1").arg(id)); }

    void clickGrid(CCameraPathDlg* path, int pan, int tilt)
    {
        CPanTiltGrid* grid = path->Grid();
        const PanTiltGridMap map = grid->Map();
        // The middle of the cell, so that truncation lands on the position.
        const int x = map.xOfPan(pan) + grid->width() / 64;
        const int y = map.yOfTilt(tilt) + grid->height() / 76;
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(x, y));
    }

    kvo::test::TempDir dir_;
    kvo::test::RecordingWindow hub_; // hears the head's movement notices
    kvo::test::SimulatedHead head_;
    kvo::ScriptedPrompter prompter_;
    // Index 0 is the own head (head -1). A peer in slot n uses records_[n + 1], as the peer test
    // shows with slot 2 and records_[3].
    CameraHeadRecord records_[KVO_HEAD_RECORDS]{};
    CameraDialogHost host_;
    std::vector<int> sentHeads_;
    std::vector<int> closed_;
    // The blank first name makes askPointName go through a refusal before "door" is accepted.
    std::vector<std::string> names_{"  ", "door"};
    std::vector<std::string> refusals_;
    // dir_ is declared earlier, so it already exists when this initialiser asks it for a file
    // name.
    std::string pathFile_ = dir_.file("door.rmt");
};

// Under the tests' fonts the camera control dialog gives each text its room, widened with its
// path dialog too.
TEST_F(CameraDialogs, EveryTextOfTheCameraControlFitsItsControl)
{
    startOwnHead();
    // Both layouts are checked: the compact dialog, then the dialog widened by MoreOrLess.
    CCameraControlDlg* dialog = openCameraControlDialog(kOwnHeadIndex, host_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(kvo::test::textsCutOff(dialog), std::vector<std::string>{});
    dialog->MoreOrLess();
    EXPECT_EQ(kvo::test::textsCutOff(dialog), std::vector<std::string>{});
}

TEST_F(CameraDialogs, EachDirectionButtonMovesTheHeadByTheChosenStep)
{
    startOwnHead();
    CCameraControlDlg* dialog = openCameraControlDialog(kOwnHeadIndex, host_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Swivlet Control");
    // Radio 1206 selects step 2, one above 1205, which is step 1.
    QTest::mouseClick(dialog->findChild<QRadioButton*>(QStringLiteral("c1206")), Qt::LeftButton);
    EXPECT_EQ(dialog->Step(), 2);

    struct Case {
        int button, tilt, pan;
    } cases[] = {{0, 46, 38}, {1, 46, 40}, {2, 44, 40}, {3, 46, 40}, {0, 46, 38}, {4, 46, 40}};
    for (const Case& c : cases) {
        press(dialog->DirectionButton(c.button));
        EXPECT_EQ(records_[0].command, c.button);
        EXPECT_EQ(records_[0].step, 2);
        // The wait is needed because the head takes no new command until its movement has ended.
        ASSERT_TRUE(headAt(c.tilt, c.pan)) << "button " << c.button;
    }
    EXPECT_EQ(sentHeads_, std::vector<int>(6, -1)) << "the own head is head -1";

    // A held button repeats its command; the centre button sends once.
    const std::size_t before = sentHeads_.size();
    auto* left = dialog->DirectionButton(0);
    QTest::mousePress(left, Qt::LeftButton, {}, left->rect().center());
    EXPECT_TRUE(left->Repeating());
    left->RepeatTick();
    QTest::mouseRelease(left, Qt::LeftButton, {}, left->rect().center());
    EXPECT_FALSE(left->Repeating());
    EXPECT_EQ(sentHeads_.size(), before + 2);
    ASSERT_TRUE(headAt(46, 36));
    auto* centre = dialog->DirectionButton(4);
    QTest::mousePress(centre, Qt::LeftButton, {}, centre->rect().center());
    EXPECT_FALSE(centre->Repeating());
    QTest::mouseRelease(centre, Qt::LeftButton, {}, centre->rect().center());
    ASSERT_TRUE(headAt(46, 40));

    dialog->grab().save(kvo::test::screenshotPath("app_camera_control_dialog.png"));
    closeCameraControlDialog(dialog);
    // Closing reports the dialog's head index through host_.closed.
    EXPECT_EQ(closed_, std::vector<int>{kOwnHeadIndex});
}

TEST_F(CameraDialogs, AHeadOnAWirelessChannelRefusesMovesButTakesAChannelChange)
{
    // The rule is the dialog's: no head needs to answer (and none can reset the channel meanwhile).
    ASSERT_EQ(BvRmtCon_Startup(0), 1);
    // The channel is set before the dialog opens, and no controller is started, so the refusal
    // comes from the dialog itself.
    records_[0].wirelessChannel = 1;
    CCameraControlDlg* dialog = openCameraControlDialog(kOwnHeadIndex, host_);
    auto* left = dialog->DirectionButton(0);
    QTest::mousePress(left, Qt::LeftButton, {}, left->rect().center());
    EXPECT_FALSE(left->Repeating()) << "a refused button stops repeating";
    QTest::mouseRelease(left, Qt::LeftButton, {}, left->rect().center());
    EXPECT_TRUE(sentHeads_.empty());
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].text, kNoController);
    EXPECT_EQ(prompter_.asked()[0].caption, "kavuno");

    dialog->MoreOrLess();
    CCameraPathDlg* path = dialog->PathDialog();
    // List 1270 is the channel list. Position 1 shows the stored channel 1.
    QComboBox* channels = list(path, 1270);
    ASSERT_NE(channels, nullptr);
    EXPECT_TRUE(channels->isEnabled());
    EXPECT_EQ(channels->currentIndex(), 1);
    // setCurrentIndex alone does not emit activated, so the test emits it the way a user's choice
    // would.
    channels->setCurrentIndex(5);
    emit channels->activated(5);
    EXPECT_EQ(prompter_.asked().back().text, "This channel is not available.");
    EXPECT_EQ(channels->currentIndex(), 1) << "the list shows the stored channel again";
    EXPECT_TRUE(sentHeads_.empty());
    // Position 16 (Automatic) stands for channel 3. That channel is stored and sent as kChannel
    // even though moves to this head are refused.
    channels->setCurrentIndex(kChannelListAutomatic);
    emit channels->activated(kChannelListAutomatic);
    EXPECT_EQ(records_[0].wirelessChannel, 3);
    EXPECT_EQ(records_[0].command, kChannel);
    EXPECT_EQ(sentHeads_, std::vector<int>{-1}) << "a channel change is always sent";
    closeCameraControlDialog(dialog);
}

TEST_F(CameraDialogs, APresetIsStoredAndRecalled)
{
    startOwnHead();
    CCameraControlDlg* dialog = openCameraControlDialog(kOwnHeadIndex, host_);
    // The compact size is kept to compare with the size after "<< Less".
    const QSize compact = dialog->size();
    press(button(dialog, 1250));
    CCameraPathDlg* path = dialog->PathDialog();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(button(dialog, 1250)->text(), "<< Less");
    EXPECT_EQ(dialog->width(), compact.width() + path->width());
    EXPECT_NE(records_[0].notifyWnd, 0) << "the path dialog hears of positions";
    // Both keys go to the path dialog while it is embedded in the control dialog.
    QTest::keyClick(path, Qt::Key_Escape);
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible()) << "Enter and Escape in the path dialog close nothing";
    EXPECT_TRUE(closed_.empty());

    // A click on the grid sets the target; Move takes the head there.
    clickGrid(path, 42, 48);
    EXPECT_EQ(records_[0].targetPan, 42);
    EXPECT_EQ(records_[0].targetTilt, 48);
    // List 1259 is the move list. A grid click selects kMoveToTarget there.
    EXPECT_EQ(list(path, 1259)->currentIndex(), kMoveToTarget);
    press(button(path, 1260));
    EXPECT_EQ(records_[0].command, kToTarget);
    // 300 ms is the tick of speed entry 0, so Move passed the speed list's first entry.
    EXPECT_EQ(records_[0].moveTickMs, 300);
    ASSERT_TRUE(headAt(48, 42));

    // The current place becomes preset "door" (a blank name is refused first).
    press(button(path, 1261));
    EXPECT_EQ(refusals_, std::vector<std::string>{kEnterName});
    EXPECT_EQ(records_[0].presets[0].pan, 42);
    EXPECT_EQ(records_[0].presets[0].tilt, 48);
    EXPECT_STREQ(records_[0].presets[0].name, "door");
    ASSERT_EQ(list(path, 1259)->count(), 10);
    EXPECT_EQ(list(path, 1259)->itemText(9), "door");
    EXPECT_EQ(list(path, 1259)->currentIndex(), 9);
    press(button(path, 1261));
    // A second preset at an occupied position is refused through the prompter.
    EXPECT_EQ(prompter_.asked().back().text, kAlreadySet);

    // Away to the centre, then back to the preset.
    list(path, 1259)->setCurrentIndex(1);
    press(button(path, 1260));
    ASSERT_TRUE(headAt(46, 40));
    list(path, 1259)->setCurrentIndex(9);
    press(button(path, 1260));
    EXPECT_EQ(records_[0].command, kToPreset);
    EXPECT_EQ(records_[0].presetIndex, 0);
    ASSERT_TRUE(headAt(48, 42));

    // The presets go to a path file and come back from it.
    press(button(path, 1263));
    std::ifstream saved(pathFile_, std::ios::binary | std::ios::ate);
    EXPECT_EQ(saved.tellg(), 180);
    list(path, 1259)->setCurrentIndex(9);
    press(button(path, 1262)); // Clear deletes the selected preset
    EXPECT_EQ(records_[0].presets[0].pan, 0);
    EXPECT_EQ(list(path, 1259)->count(), 9);
    // Button 1274 loads the same file back, restoring "door" at presets[0].
    press(button(path, 1274));
    EXPECT_STREQ(records_[0].presets[0].name, "door");
    EXPECT_EQ(list(path, 1259)->count(), 10);

    dialog->grab().save(kvo::test::screenshotPath("app_camera_path_dialog.png"));
    press(button(dialog, 1250));
    EXPECT_EQ(dialog->PathDialog(), nullptr);
    EXPECT_EQ(dialog->size(), compact) << "<< Less returns to the compact size";
    EXPECT_EQ(records_[0].notifyWnd, 0) << "no notices to a closed path dialog";
    closeCameraControlDialog(dialog);
}

TEST_F(CameraDialogs, APathOfThreePointsIsDrawnAndRun)
{
    startOwnHead();
    CCameraControlDlg* dialog = openCameraControlDialog(kOwnHeadIndex, host_);
    dialog->MoreOrLess();
    CCameraPathDlg* path = dialog->PathDialog();
    // Button 1267 starts drawing. Move and the direction buttons stay disabled until button 1268
    // ends the drawing.
    press(button(path, 1267));
    EXPECT_TRUE(path->Grid()->Drawing());
    EXPECT_FALSE(button(path, 1260)->isEnabled()) << "Move waits for the drawing";
    EXPECT_FALSE(dialog->DirectionButton(0)->isEnabled()) << "the control dialog waits too";
    clickGrid(path, 40, 46);
    clickGrid(path, 40, 46); // the same place twice is one point
    clickGrid(path, 42, 47);
    clickGrid(path, 41, 49);
    // Button 1268 ends the drawing with the three clicked points and adds no closing point.
    press(button(path, 1268));
    EXPECT_FALSE(path->Grid()->Drawing());
    EXPECT_TRUE(dialog->DirectionButton(0)->isEnabled());
    ASSERT_EQ(pathPointCount(records_[0]), 3);
    EXPECT_EQ(records_[0].path[1].pan, 42);
    EXPECT_EQ(records_[0].path[2].tilt, 49);

    // Only frames sent after this mark are searched, so frames from the head's start cannot match.
    const std::size_t framesBefore = head_.frames().size();
    list(path, 1259)->setCurrentIndex(kMoveAlongPath);
    press(button(path, 1260));
    EXPECT_EQ(records_[0].command, kAlongPath);
    ASSERT_TRUE(headAt(49, 41)) << "the head did not reach the path's end";
    std::vector<std::pair<int, int>> places;
    const auto frames = head_.frames();
    for (std::size_t i = framesBefore; i < frames.size(); ++i)
        if (frames[i].command == kHeadMoveFrame)
            places.emplace_back(frames[i].p1, frames[i].p2);
    // Point 1 is pan 42, tilt 47; since p1 is tilt and p2 is pan, its frame reads (47, 42).
    const auto point1 = std::find(places.begin(), places.end(), std::make_pair(47, 42));
    EXPECT_NE(point1, places.end()) << "the head did not pass point 1";
    // The search starts at point 1's frame, so it also requires the end point to come after it.
    EXPECT_NE(std::find(point1, places.end(), std::make_pair(49, 41)), places.end()) << "point 2 after point 1";
    closeCameraControlDialog(dialog);
}

TEST_F(CameraDialogs, APeersHeadGetsItsRecordAndTheTitleFollowsTheController)
{
    ASSERT_EQ(BvRmtCon_Startup(0), 1);
    BvRmtCon_StartController(records_);
    // Slot 2 is a peer. Its commands go out as head 2 and use records_[3].
    CCameraControlDlg* peer = openCameraControlDialog(2, host_);
    EXPECT_EQ(peer->windowTitle(), "Control Swivlet(peer2)");
    // Radio 1207 selects step 3.
    QTest::mouseClick(peer->findChild<QRadioButton*>(QStringLiteral("c1207")), Qt::LeftButton);
    press(peer->DirectionButton(1));
    EXPECT_EQ(sentHeads_, std::vector<int>{2});
    EXPECT_EQ(records_[3].command, kRight);
    EXPECT_EQ(records_[3].step, 3);
    closeCameraControlDialog(peer);

    CCameraControlDlg* own = openCameraControlDialog(kOwnHeadIndex, host_);
    // The posted message with lParam 4 retitles the dialog after peer 4. The one with lParam 0
    // restores the own title.
    kvo::postMessage(own->MessageWindow(), 0x91FD, 0, 4);
    // Delivers the posted message before the title is checked.
    kvo::test::pumpPosted();
    EXPECT_EQ(own->windowTitle(), "Control Swivlet(peer4)");
    kvo::postMessage(own->MessageWindow(), 0x91FD, 0, 0);
    kvo::test::pumpPosted();
    EXPECT_EQ(own->windowTitle(), "Swivlet Control") << "no controller, or the peer in slot 0";
    closeCameraControlDialog(own);
}

TEST_F(CameraDialogs, AMovementInProgressKeepsTheDialogOpenUntilStop)
{
    int state = 2;
    // No library is started in this test. The host's moveState alone decides what the dialog
    // shows: 1 is shown as a movement, 2 is not.
    host_.moveState = [&](int index) { return index == kOwnHeadIndex ? state : 2; };
    bool gone = false;
    host_.closed = [&](int) { gone = true; };
    CCameraControlDlg* dialog = openCameraControlDialog(kOwnHeadIndex, host_);
    dialog->MoreOrLess();
    state = 1;
    refreshCameraControlDialog(dialog);
    CCameraPathDlg* path = dialog->PathDialog();
    EXPECT_TRUE(path->Moving());
    EXPECT_EQ(button(path, 1260)->text(), "Stop");
    // Button 1 is the dialog's close button, pressed at the end.
    EXPECT_FALSE(button(dialog, 1)->isEnabled());
    EXPECT_FALSE(button(dialog, 1250)->isEnabled()) << "no Less while the path dialog shows a movement";
    // Escape must not close the dialog while a movement is shown.
    dialog->reject(); // Escape
    kvo::test::pumpPosted();
    EXPECT_FALSE(gone);
    press(button(path, 1260));
    EXPECT_EQ(records_[0].command, kStop);
    state = 2;
    refreshCameraControlDialog(dialog);
    EXPECT_EQ(button(path, 1260)->text(), "Move");
    EXPECT_TRUE(button(dialog, 1)->isEnabled());
    press(button(dialog, 1));
    // Runs the deferred deletions queued by the close before the callback is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone);
}

TEST_F(CameraDialogs, TheGridShowsPositionTargetPresetAndPathInTheirColours)
{
    // The record is filled by hand. The test checks the grid's colour at the pixel each position
    // maps to.
    CameraHeadRecord& r = records_[0];
    r.panCentre = 40;
    r.tiltCentre = 46;
    r.currentPan = 40;
    r.currentTilt = 46;
    r.targetPan = 45;
    r.targetTilt = 50;
    r.presets[0] = {35, 40, "desk"};
    r.path[0] = {30, 30};
    r.path[1] = {30, 60};
    CCameraControlDlg* dialog = openCameraControlDialog(kOwnHeadIndex, host_);
    dialog->MoreOrLess();
    CPanTiltGrid* grid = dialog->PathDialog()->Grid();
    const QImage picture = grid->grab().toImage();
    const PanTiltGridMap map = grid->Map();
    auto at = [&](int pan, int tilt) { return picture.pixelColor(map.xOfPan(pan), map.yOfTilt(tilt)); };
    EXPECT_EQ(at(40, 46), QColor(255, 0, 0)) << "the current position";
    EXPECT_EQ(at(45, 50), QColor(255, 255, 0)) << "the target";
    EXPECT_EQ(at(35, 40), QColor(14, 222, 24)) << "the preset";
    // Pan 30, tilt 45 lies on the line between the path points (30, 30) and (30, 60).
    EXPECT_EQ(at(30, 45), QColor(255, 128, 255)) << "the path between its points";
    // Pixel (2, 2) lies away from every drawn mark.
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(48, 75, 48)) << "the background";
    closeCameraControlDialog(dialog);
}

} // namespace
} // namespace kvo::app::camera
