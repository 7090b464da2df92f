// The main program's controls, small dialogs, wait window and friend popup, offscreen. Pictures
// of each window land in <build>/screenshots/.
#include "hub/tests/app_test_app.h"
#include "hub/tests/hub_fakes.h"

#include "app_pictures.h"
#include "controls/app_buttons.h"
#include "controls/skin_wnd.h"
#include "controls/slider_mapping.h"
#include "controls/volume_slider.h"
#include "dialogs/character_dlg.h"
#include "dialogs/float_video_dlg.h"
#include "dialogs/small_dialogs.h"
#include "dialogs/wait_window.h"
#include "hub/notify_wnd.h"
#include "login/announce_wnd.h"
#include "login/login_wnd.h"
#include "kvo/skin/picture_file.h"
#include "kvo/skin/skin_resources.h"

#include "kvo/clock.h"
#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/label_fit.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/testing/screenshot.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace kvo::app::test {
namespace {

using kvo::test::screenshotPath;

// --- Pictures ----------------------------------------------------------------------------------

// The windows are built around these sizes and frame layouts.
TEST(AppPictures, HaveTheSizesTheWindowsExpect)
{
    appTestApp();
    // Each built-in bitmap with the size the windows are laid out for.
    const struct {
        int id;
        QSize size;
    } bitmaps[] = {
        {app_pictures::kServerButton, {96, 20}},   {app_pictures::kViewTypeButton, {96, 20}},
        {app_pictures::kLoginButton, {264, 26}},   {app_pictures::kRegisterButton, {264, 26}},
        {app_pictures::kExitButton, {264, 26}},    {app_pictures::kAnnounceButton, {320, 26}},
        {app_pictures::kWaitAnimation, {600, 50}}, {app_pictures::kWaitBackground, {100, 100}},
        {app_pictures::kTrayFrames, {112, 16}},    {app_pictures::kPopupPicture, {169, 69}},
        {app_pictures::kPopupCloseButton, {72, 16}}, {app_pictures::kMicThumb, {20, 8}},
        {app_pictures::kSpeakerThumb, {20, 8}},
    };
    // The id is streamed after each check, so a failure names the bitmap that changed.
    for (const auto& b : bitmaps)
        EXPECT_EQ(kvo::skin::loadBitmapResource(b.id).size(), b.size) << b.id;
    EXPECT_TRUE(kvo::skin::loadCursorResource(app_pictures::kHandCursor).has_value());

    // The skin files the build writes beside the program.
    kvo::test::TempDir home;
    // The variable points at the fresh temporary folder for this scope; the skin files are then
    // copied and read back through GetProgramPath(FOLDER_SKIN).
    kvo::test::ScopedEnv homeEnv("KAVUNO_HOME", home.path());
    copyMissingAssets("system/skin/");
    const struct {
        std::string name;
        QSize size;
    } skins[] = {{"kavuno_login.gif", {300, 262}}, {"kavuno_ann.gif", {400, 466}}, {"kavuno_pv1.gif", {160, 120}},
                 {"kavuno_pv5.gif", {160, 120}}};
    for (const auto& f : skins) {
        QImage picture;
        // ASSERT ends the test on an unreadable file, so no size is compared against an empty
        // picture.
        ASSERT_TRUE(LoadPictureFile(QString::fromStdString(GetProgramPath(FOLDER_SKIN) + f.name), &picture)) << f.name;
        EXPECT_EQ(picture.size(), f.size) << f.name;
    }
}

// --- Volume slider -----------------------------------------------------------------------------

TEST(SliderMapping, BothEndsOfTheRangeAreReachable)
{
    // The main panel's track: 108 pixels high, a 20 x 8 thumb, range 0..1000.
    const SliderMapping map({10, 50, 30, 158}, 20, 8, 0, 1000);
    // Travel is bottom less top less the thumb's height: 158 - 50 - 8 = 100.
    EXPECT_EQ(map.travel(), 100);
    struct Case {
        int top;
        int value;
    };
    // Top 149 is offset 99: (99 * 1000 + 50) / 100 = 990. Top 40 lies above the track and clamps
    // to offset 0; top 200 clamps to the full travel of 100 and gives 1000.
    const Case tops[] = {{50, 0}, {150, 1000}, {100, 500}, {51, 10}, {149, 990}, {40, 0}, {200, 1000}};
    for (const Case& c : tops)
        EXPECT_EQ(map.valueForTop(c.top), c.value) << "top " << c.top;
    // Value -5 clamps to 0 and gives top 50; 5000 clamps to 1000 and gives top 150; value 50 gives
    // (50 * 100 + 500) / 1000 = 5, so top 55.
    const Case values[] = {{50, 0}, {150, 1000}, {100, 500}, {50, -5}, {150, 5000}, {55, 50}};
    for (const Case& c : values)
        EXPECT_EQ(map.topForValue(c.value), c.top) << "value " << c.value;
    // With 10 value steps per pixel, every multiple of 10 lands on an exact pixel and comes back
    // unchanged.
    for (int value = 0; value <= 1000; value += 10)
        EXPECT_EQ(map.valueForTop(map.topForValue(value)), value);
}

TEST(SliderMapping, ClampKeepsTheThumbInItsTrack)
{
    const SliderMapping map({10, 50, 30, 158}, 20, 8, 0, 1000);
    struct Case {
        ThumbPlace proposed, expected;
    };
    // The track is exactly as wide as the thumb (10 to 30 for a 20-pixel thumb), so both sideways
    // cases end at x 10: 25 + 20 exceeds 30 and is put back at 30 - 20.
    const Case cases[] = {
        {{0, 100}, {10, 100}},   // sideways to the left: back to the left edge
        {{25, 100}, {10, 100}},  // sideways to the right: right edge less the thumb
        {{10, 10}, {10, 50}},    // above the track
        {{10, 300}, {10, 150}},  // below: the bottom less the thumb's height
    };
    for (const Case& c : cases) {
        const ThumbPlace p = map.clamp(c.proposed);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
    // A track 8 pixels high for an 8-pixel thumb leaves travel 8 - 0 - 8 = 0.
    const SliderMapping full({0, 0, 20, 8}, 20, 8, 0, 1000);
    EXPECT_EQ(full.travel(), 0);
    // With no travel, valueForTop returns the range's minimum.
    EXPECT_EQ(full.valueForTop(0), 0) << "a thumb that fills its track stays at the minimum";
}

TEST(VolumeSlider, ReportsTheUsersMovesButNotTheProgramsOnes)
{
    appTestApp();
    QWidget parent;
    parent.resize(100, 200);
    kvo::test::RecordingWindow notify;
    CVolumeSlider slider;
    slider.SetThumbBitmap(app_pictures::kMicThumb);
    slider.SetTrack({10, 50, 30, 158});
    slider.SetNotifyWindow(notify.hwnd());
    slider.SetRange(0, 1000);
    // The control id 91050 comes back below as the change notice's parameter.
    ASSERT_TRUE(slider.Create(QStringLiteral("Microphone"), &parent, 91050));
    // The slider takes the size of the microphone thumb bitmap, 20 x 8.
    EXPECT_EQ(slider.size(), QSize(20, 8));

    slider.SetPos(0);
    // Value 0 stands at the track's left edge and top.
    EXPECT_EQ(slider.pos(), QPoint(10, 50));
    slider.SetPos(1000);
    EXPECT_EQ(slider.GetPos(), 1000);
    // Posted notices are delivered first, so a count of zero means none was posted at all.
    kvo::test::pumpPosted();
    EXPECT_EQ(notify.count(WM_PANEL_VOLUME_CHANGED), 0u) << "SetPos sends no change notice";

    // x 40 is put back to the track's left edge 10; y 100 is offset 50 of the travel of 100, which
    // gives 500.
    slider.MoveThumb(QPoint(40, 100));
    EXPECT_EQ(slider.pos(), QPoint(10, 100));
    EXPECT_EQ(slider.GetPos(), 500);
    kvo::test::pumpPosted();
    EXPECT_TRUE(notify.has(WM_PANEL_VOLUME_CHANGED, 91050));

    // A drag with the mouse down the track ends at the bottom.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(5, 4));
    // The move is built by hand so that it carries the left button as held while the mouse goes
    // far below the track.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 400), slider.mapToGlobal(QPointF(5, 400)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slider, &move);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(5, 4));
    // The drag is clamped to the track's bottom less the thumb's height, top 150, which is the
    // maximum 1000.
    EXPECT_EQ(slider.GetPos(), 1000);
    EXPECT_EQ(slider.y(), 150);
}

TEST(VolumeSlider, WithoutItsThumbItIsNotMade)
{
    appTestApp();
    QWidget parent;
    CVolumeSlider slider;
    // An id that no bitmap resource answers to.
    slider.SetThumbBitmap(4242);
    EXPECT_FALSE(slider.Create(QString(), &parent, 1));
}

// --- Skinned window ----------------------------------------------------------------------------

TEST(SkinWnd, TakesItsPicturesSizeAndShape)
{
    appTestApp();
    kvo::test::TempDir dir;
    QImage picture(40, 30, QImage::Format_RGB32);
    // An all-magenta picture, the colour the skin region cuts out.
    picture.fill(0xFF00FF);
    const QString magenta = QString::fromStdString(dir.file("magenta.png"));
    ASSERT_TRUE(picture.save(magenta));
    CSkinWnd invisible(magenta);
    ASSERT_TRUE(invisible.Create(nullptr, 1));
    EXPECT_EQ(invisible.size(), QSize(40, 30));
    // The mask, limited to the window's rectangle, must be empty: no pixel of the window stays
    // visible.
    EXPECT_TRUE(invisible.mask().intersected(invisible.rect()).isEmpty()) << "an all-magenta picture leaves nothing visible";

    picture.fill(Qt::white);
    // A white picture with a single magenta pixel at the origin: only that pixel is cut out, its
    // neighbour stays.
    picture.setPixel(0, 0, 0xFF00FF);
    const QString cut = QString::fromStdString(dir.file("cut.png"));
    ASSERT_TRUE(picture.save(cut));
    CSkinWnd window(cut);
    ASSERT_TRUE(window.Create(nullptr, 1));
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window.mask().contains(QPoint(1, 0)));

    CSkinWnd missing(QString::fromStdString(dir.file("none.gif")));
    EXPECT_FALSE(missing.Create(nullptr, 1)) << "a missing picture fails the creation";
    // A window that was made can lose its picture: ReloadPicture clears it before it tries to read
    // the missing file.
    window.SetPicturePath(QString::fromStdString(dir.file("none.gif")));
    EXPECT_FALSE(window.ReloadPicture());
    EXPECT_TRUE(window.Picture().isNull());
}

// --- Buttons -----------------------------------------------------------------------------------

class RecordingHead final : public HeadMoveTarget {
public:
    // Records each move so the test can compare the whole sequence.
    void Direction(int index) override { moves.push_back(index); }
    std::vector<int> moves;
};

TEST(HeadMoveButton, RepeatsWhileHeldExceptTheSingleStep)
{
    appTestApp();
    QWidget parent;
    // Index 0 stands for the repeating directions, index 4 for the single step.
    for (int index : {0, 4}) {
        RecordingHead head;
        CHeadMoveButton button(index, head);
        ASSERT_TRUE(button.Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE, 0, 0, app_pictures::kServerButton, 4, 0,
                                  -1, &parent, 91500 + index));
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_EQ(button.Repeating(), index != 4);
        // The ticks are driven by hand instead of waiting for the 300 ms timer; with the press,
        // the index 0 button has moved three times.
        button.RepeatTick();
        button.RepeatTick();
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(3, 3));
        // A tick after the release moves nothing, so index 4 has one move and index 0 still three.
        button.RepeatTick();
        const std::vector<int> expected = index == 4 ? std::vector<int>{4} : std::vector<int>{0, 0, 0};
        EXPECT_EQ(head.moves, expected) << index;
        EXPECT_FALSE(button.Repeating());
    }
}

// --- Wait window -------------------------------------------------------------------------------

// Whether the window was deleted once the event loop came round (deferred deletes included).
bool gone(const QPointer<CWaitWnd>& window)
{
    // Deferred deletes are sent by hand on each round, because an object given to deleteLater is
    // deleted only by the event loop.
    return kvo::test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    });
}

TEST(WaitWindow, ClosesWhenClosedRightAfterItOpened)
{
    appTestApp();
    CWaitDialog wait;
    wait.text = QStringLiteral("Please wait...\nNow detecting the camera.");
    wait.Open();
    QPointer<CWaitWnd> window = wait.Window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->TextLabel()->text(), QStringLiteral("Please wait...\nNow detecting the camera."));
    window->Animation()->Tick();
    window->grab().save(screenshotPath("app_wait_window.png"));
    wait.Close();
    // The tick that follows Close is what lets the window go; the test drives it directly rather
    // than waiting for the timer.
    window->CloseTick(); // the window's next tick
    ASSERT_TRUE(gone(window)) << "the wait window stayed";
}

TEST(WaitWindow, ClosesAfterItsHandleIsGone)
{
    appTestApp();
    QPointer<CWaitWnd> window;
    {
        CWaitDialog wait;
        wait.Open();
        // The dialog object ends here while its window lives on, which is the case this test
        // covers.
        window = wait.Window();
    }
    ASSERT_TRUE(window);
    window->CloseTick();
    ASSERT_TRUE(gone(window));
}

TEST(WaitWindow, AnimationWrapsFromTheLastFrameToTheFirst)
{
    appTestApp();
    CWaitAnimWnd anim(nullptr);
    // A 600-pixel strip cut into 50 x 50 frames gives 600 / 50 = 12 frames, with magenta as the
    // transparent colour.
    ASSERT_TRUE(anim.Load(app_pictures::kWaitAnimation, 50, 50, 0xFF00FF));
    EXPECT_EQ(anim.FrameCount(), 12);
    // No frame is shown before the first tick; twelve ticks reach the last frame, 11, and the
    // thirteenth wraps to 0.
    EXPECT_EQ(anim.Frame(), -1);
    for (int i = 0; i < 12; ++i)
        anim.Tick();
    EXPECT_EQ(anim.Frame(), 11);
    anim.Tick();
    EXPECT_EQ(anim.Frame(), 0);
}

TEST(WaitWindow, LongWorkRunsOffTheUserInterfaceThread)
{
    appTestApp();
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id worker;
    // The call returns once the work is done, so worker holds the id of the thread that ran it.
    RunWithWaitWindow(QStringLiteral("Preparing to upgrade... \nWait a minute please..."), QString(),
                      [&] { worker = std::this_thread::get_id(); });
    // A default-constructed id means the lambda never ran.
    EXPECT_TRUE(worker != std::thread::id()) << "the work did not run";
    EXPECT_TRUE(worker != ui) << "the work ran on the user-interface thread";
}

// --- Friend popup ------------------------------------------------------------------------------

TEST(FriendPopup, TimeOutAndCloseButtonBothEndIt)
{
    appTestApp();
    kvo::test::RecordingWindow hub;
    CNotifyWnd popup(hub.hwnd());
    ASSERT_TRUE(popup.Create());
    // The popup takes the size of its picture, 169 x 69.
    EXPECT_EQ(popup.size(), QSize(169, 69));
    EXPECT_TRUE(popup.TimerRunning());
    popup.SetFirstLine(QStringLiteral("jonas"));
    popup.grab().save(screenshotPath("app_friend_popup.png"));
    // Expire stands in for the time-out's tick: the timer stops and the hub gets one expiry
    // notice.
    popup.Expire(); // the time-out's tick
    EXPECT_FALSE(popup.TimerRunning());
    kvo::test::pumpPosted();
    EXPECT_EQ(hub.count(WM_HUB_NOTIFY_EXPIRED), 1u);

    CNotifyWnd second(hub.hwnd());
    ASSERT_TRUE(second.Create());
    // The close button ends the second popup with the same notice, bringing the count to two.
    QTest::mouseClick(second.CloseButton(), Qt::LeftButton);
    kvo::test::pumpPosted();
    EXPECT_EQ(hub.count(WM_HUB_NOTIFY_EXPIRED), 2u);
}

TEST(FriendPopup, TheTimeOutFiresThroughItsInterval)
{
    appTestApp();
    // A 20 ms time-out for this test, so the expiry can be awaited quickly.
    kvo::setIntervalOverride("app.friend_popup_timeout", 20);
    kvo::test::RecordingWindow hub;
    CNotifyWnd popup(hub.hwnd());
    ASSERT_TRUE(popup.Create());
    // Cleared right after Create: the popup has taken its interval by then, as the wait below
    // shows.
    kvo::clearIntervalOverrides();
    ASSERT_TRUE(kvo::test::waitUntil([&] { return hub.count(WM_HUB_NOTIFY_EXPIRED) == 1; }));
}

// --- Small dialogs -----------------------------------------------------------------------------

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        appTestApp();
        // Each test copies the skin files into its own temporary home before anything reads them.
        copyMissingAssets("system/skin/");
    }
    kvo::test::TempDir home_;
    // Declared after home_, so the folder exists when the variable is set; both last for the whole
    // test, from before SetUp until after TearDown.
    kvo::test::ScopedEnv homeEnv_{"KAVUNO_HOME", home_.path()};
};

class RecordingCharacterOwner final : public CharacterDlgOwner {
public:
    void LoadSelfCharacter(const std::string& path) override { loaded.push_back(path); }
    void SelectCharacterInput() override { ++selected; }
    void CharacterDialogGone() override { gone = true; }
    std::vector<std::string> loaded;
    int selected = 0;
    bool gone = false;
};

// Under the tests' fonts the program's own small dialogs give each text its room.
TEST_F(Dialogs, EveryTextOfTheSmallDialogsFitsItsControl)
{
    // The two fields the network dialog reads its boxes from and writes them back to.
    int32_t wireless = 1, firewall = 0;
    CGreetingDlg greeting;
    CServerAddressDlg address;
    CNetworkDlg network(&wireless, &firewall);
    CViewTypeDlg viewType;
    viewType.SetLayout(2);
    RecordingCharacterOwner owner;
    const std::string folder = GetProgramPath(FOLDER_CHARACTER);
    ensureDirectory(folder);
    // Made on the heap and deleted at the end, unlike the dialogs on the stack.
    auto* character = new CCharacterDlg(owner, QString::fromStdString(folder));
    for (QDialog* dialog : std::initializer_list<QDialog*>{&greeting, &address, &network, &viewType, character}) {
        dialog->show();
        // textsCutOff lists the texts that do not fit their controls; the window title names the
        // dialog that fails.
        EXPECT_EQ(kvo::test::textsCutOff(dialog), std::vector<std::string>{}) << dialog->windowTitle().toStdString();
    }
    delete character;
}

TEST_F(Dialogs, GreetingStopsAt256Characters)
{
    CGreetingDlg dialog;
    dialog.greetingText = QStringLiteral("Hello");
    // A zero-time single shot runs once exec's modal loop is running, so the edit can be checked
    // and the dialog accepted from inside it.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.Edit()->toPlainText(), QStringLiteral("Hello"));
        dialog.Edit()->setPlainText(QString(300, u'x'));
        dialog.grab().save(screenshotPath("app_greeting_dialog.png"));
        dialog.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // 300 characters were typed and 256 were kept.
    EXPECT_EQ(dialog.greetingText.size(), 256);
}

TEST_F(Dialogs, ServerAddressTakesWhatWasTyped)
{
    CServerAddressDlg dialog;
    EXPECT_EQ(dialog.Edit()->maxLength(), 64);
    dialog.show();
    QTest::keyClicks(dialog.Edit(), "127.0.0.1:4000");
    dialog.grab().save(screenshotPath("app_server_address_dialog.png"));
    dialog.accept();
    EXPECT_EQ(dialog.AddressText(), QStringLiteral("127.0.0.1:4000"));
}

TEST_F(Dialogs, NetworkWritesItsTwoFields)
{
    int32_t wireless = 1, firewall = 0;
    CNetworkDlg dialog(&wireless, &firewall);
    dialog.show();
    EXPECT_TRUE(dialog.WirelessBox()->isChecked());
    EXPECT_FALSE(dialog.FirewallBox()->isChecked());
    dialog.grab().save(screenshotPath("app_network_dialog.png"));
    dialog.WirelessBox()->setChecked(false);
    dialog.FirewallBox()->setChecked(true);
    // Cancel comes first, and the fields keep their values; accept then writes the boxes back:
    // wireless unchecked gives 0, firewall checked gives 1.
    dialog.reject();
    EXPECT_EQ(wireless, 1) << "Cancel keeps the fields";
    dialog.accept();
    EXPECT_EQ(wireless, 0);
    EXPECT_EQ(firewall, 1);
}

TEST_F(Dialogs, ViewTypeSelectsOrOnlyShows)
{
    CViewTypeDlg dialog;
    dialog.SetLayout(2);
    dialog.show();
    // SetLayout(2) checks the radio button with index 2; clicking index 4 changes the layout to 4.
    EXPECT_TRUE(dialog.Radio(2)->isChecked());
    QTest::mouseClick(dialog.Radio(4), Qt::LeftButton);
    EXPECT_EQ(dialog.Layout(), 4);
    dialog.grab().save(screenshotPath("app_view_type_dialog.png"));

    CViewTypeDlg viewOnly;
    viewOnly.SetLayout(1);
    // In view-only mode the radio buttons are disabled, OK is hidden and Cancel reads Close.
    viewOnly.SetViewOnly(true);
    viewOnly.show();
    EXPECT_FALSE(viewOnly.Radio(0)->isEnabled());
    EXPECT_FALSE(viewOnly.OkButton()->isVisible());
    EXPECT_EQ(viewOnly.CancelButton()->text(), QStringLiteral("Close"));
}


TEST_F(Dialogs, CharacterListsTheFoldersBitmaps)
{
    const std::string folder = GetProgramPath(FOLDER_CHARACTER);
    ensureDirectory(folder);
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // Two bitmaps whose extensions differ in case and one PNG file: only the two bitmaps are
    // listed, shown without their extension.
    picture.save(QString::fromStdString(folder + "cat.bmp"));
    picture.save(QString::fromStdString(folder + "Dog.BMP"));
    picture.save(QString::fromStdString(folder + "note.png"));
    RecordingCharacterOwner owner;
    auto* dialog = new CCharacterDlg(owner, QString::fromStdString(folder));
    dialog->show();
    ASSERT_EQ(dialog->List()->count(), 2);
    EXPECT_EQ(dialog->List()->currentItem()->text(), QStringLiteral("Dog"));
    EXPECT_EQ(dialog->SelectedFile(), QString::fromStdString(folder + "Dog.BMP"));
    dialog->grab().save(screenshotPath("app_character_dialog.png"));
    // Apply hands the selected file to LoadSelfCharacter and calls SelectCharacterInput once.
    dialog->Apply();
    ASSERT_EQ(owner.loaded.size(), 1u);
    EXPECT_EQ(owner.selected, 1);
    // The home folder itself holds no bitmap files, so the list empties.
    dialog->SetFolder(QString::fromStdString(home_.path()));
    EXPECT_EQ(dialog->List()->count(), 0);
    dialog->Apply();
    EXPECT_EQ(owner.loaded.back(), "") << "an empty folder hands an empty path on";
    dialog->close();
    // Closing the dialog leads to CharacterDialogGone, which the test awaits through the event
    // loop.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return owner.gone; }));
}

// The announcement comes through a caller's buffer the library may fill to its last byte.
TEST_F(Dialogs, AnnouncementReadsItsBufferOnlySoFar)
{
    kvo::test::RecordingWindow hub;
    CAnnounceWnd full(QString::fromStdString(GetProgramPath(FOLDER_SKIN) + app_pictures::kAnnounceSkin), hub.hwnd(),
                      [](char* buffer) {
                          // The whole buffer is filled with no terminating zero, and the window's
                          // text still stops at 4096 characters.
                          std::memset(buffer, 'a', CAnnounceWnd::kAnnouncementSize);
                          // 1 stands for an announcement being there; the second window's 0 stands
                          // for none.
                          return 1;
                      });
    ASSERT_TRUE(full.Create(nullptr, kAnnounceWndId));
    EXPECT_EQ(full.Text()->toPlainText().size(), 4096);

    CAnnounceWnd none(QString::fromStdString(GetProgramPath(FOLDER_SKIN) + app_pictures::kAnnounceSkin), hub.hwnd(),
                      [](char*) { return 0; });
    ASSERT_TRUE(none.Create(nullptr, kAnnounceWndId));
    EXPECT_TRUE(none.Text()->toPlainText().isEmpty()) << "a missing announcement leaves the text empty";
    QTest::mouseClick(none.Button(), Qt::LeftButton);
    kvo::test::pumpPosted();
    // With no announcement, the button still posts its click notice to the hub.
    EXPECT_EQ(hub.count(WM_HUB_ANNOUNCE_CLICKED), 1u) << "the button still leads on";
}

// --- Floating video windows --------------------------------------------------------------------

class RecordingVideo final : public FloatVideoPort {
public:
    void setExtendWindow(int source, KvoHWnd window) override
    {
        // Calls are kept as strings, so both their order and their count can be checked.
        calls.push_back("extend(" + n(source) + ")");
        extended = window;
    }
    void resetExtendWindow(int source) override { calls.push_back("reset(" + n(source) + ")"); }
    void redraw(int source) override { calls.push_back("redraw(" + n(source) + ")"); }
    void aliasDisplay(KvoHWnd, int source) override { calls.push_back("alias(" + n(source) + ")"); }
    // A fixed 320 x 240 video, the size OriginalSize resizes the window to.
    bool videoSize(int, int& width, int& height) override
    {
        width = 320;
        height = 240;
        return true;
    }
    std::vector<std::string> calls;
    KvoHWnd extended = 0;
};

TEST(FloatVideo, DrawsItsSourceAndAsksItsOwnerToCloseIt)
{
    appTestApp();
    kvo::test::RecordingWindow pane;
    RecordingVideo video;
    {
        // The own video of source 9 asks the video port to draw into the window as soon as it is
        // made.
        CFloatVideoDlg own(CFloatVideoDlg::OwnVideo, 9, pane.hwnd(), video);
        EXPECT_EQ(video.extended, own.hwnd()) << "the video library draws into the window";
        own.resize(100, 80);
        own.OriginalSize();
        EXPECT_EQ(own.size(), QSize(320, 240));
        // Grabbing paints the window, and that paint asks for redraw(9).
        own.grab();
        EXPECT_NE(std::find(video.calls.begin(), video.calls.end(), "redraw(9)"), video.calls.end())
            << "the own video paints without any peer";
        // A double click posts the close notice to the local pane.
        QTest::mouseDClick(&own, Qt::LeftButton);
        kvo::test::pumpPosted();
        EXPECT_EQ(pane.count(WM_LOCALPANE_FLOAT_CLOSED), 1u);
    }
    // Leaving the scope destroys the window, whose last call resets the extend window of source 9.
    EXPECT_EQ(video.calls.back(), "reset(9)");

    video.calls.clear();
    bool peerShown = false;
    // The predicate tells the window whether the peer is shown; while it returns false, painting
    // asks for no redraw.
    CFloatVideoDlg peer(CFloatVideoDlg::PeerVideo, 3, pane.hwnd(), video, [&] { return peerShown; });
    peer.grab();
    EXPECT_EQ(std::count(video.calls.begin(), video.calls.end(), "redraw(3)"), 0) << "no peer, no picture";
    peerShown = true;
    peer.grab();
    EXPECT_EQ(std::count(video.calls.begin(), video.calls.end(), "redraw(3)"), 1);
    // The peer window's close notice goes to the remote pane.
    peer.PostClose();
    kvo::test::pumpPosted();
    EXPECT_EQ(pane.count(WM_REMOTEPANE_FLOAT_CLOSED), 1u);
}

// --- Login window fields -----------------------------------------------------------------------

class FieldHost final : public LoginHost {
public:
    int loginToServer(const std::string& a, const std::string& u, const std::string& p, const std::string& al) override
    {
        // The four login fields joined, so each call can be compared as one string.
        logins.push_back(a + "|" + u + "|" + p + "|" + al);
        return result;
    }
    int getInitData(const std::string&, const std::string&, const std::string&) override { return 0; }
    int userRegister(const std::string&, const std::string&) override { return 1; }
    // A failure text is given only for result -1.
    std::string loginFailureText() override { return result == -1 ? failure : std::string(); }
    std::string failure;
    LoginFieldsRef fields() override
    {
        // The references point into record, so the window's writes land in it and the test can
        // read them back.
        return {record.serverAddress, record.userId, record.password, record.alias, &record.viewLayout,
                &record.savePassword};
    }
    std::string guestPassword() override { return "tulip"; }
    std::string serverListFile() override { return serverList; }
    std::string mainSettingsFile() override { return mainSettings; }
    KvoHWnd hub() override { return hubWindow.hwnd(); }

    UserSettingsRecord record{};
    int result = 0;
    std::vector<std::string> logins;
    std::string serverList, mainSettings;
    kvo::test::RecordingWindow hubWindow;
};

TEST_F(Dialogs, LoginWithoutAnyServerFocusesTheServerList)
{
    FieldHost host;
    host.serverList = home_.file("none.ini");
    host.mainSettings = home_.file("none2.ini");
    CLoginWnd window(QString::fromStdString(GetProgramPath(FOLDER_SKIN) + app_pictures::kLoginSkin), host);
    ASSERT_TRUE(window.Create(nullptr, kLoginWndId));
    // With neither file present, the list holds one empty entry.
    ASSERT_EQ(window.ServerList()->count(), 1) << "one empty entry";
    EXPECT_EQ(window.ServerList()->GetSelectedAddress(), "");
    window.show();
    window.LogIn();
    // With no address, no login is tried and the server list gets the focus instead.
    EXPECT_TRUE(host.logins.empty());
    EXPECT_EQ(window.focusWidget(), window.ServerList());
}

TEST_F(Dialogs, LoginStoresTheFieldsCutToTheirSizes)
{
    FieldHost host;
    host.serverList = home_.file("servers.ini");
    host.mainSettings = home_.file("main.ini");
    writeProfileString("Init", "Server Name", "Home,127.0.0.1:4000", host.mainSettings);
    std::strcpy(host.record.password, "secret");
    // With savePassword 0 the stored password is not put in the edit.
    host.record.savePassword = 0;
    CLoginWnd window(QString::fromStdString(GetProgramPath(FOLDER_SKIN) + app_pictures::kLoginSkin), host);
    ASSERT_TRUE(window.Create(nullptr, kLoginWndId));
    EXPECT_TRUE(window.PasswordEdit()->text().isEmpty()) << "the password is shown only when kept";
    EXPECT_EQ(window.ServerList()->currentText(), QStringLiteral("Home"));
    window.UserIdEdit()->setText(QString(70, u'u'));
    window.PasswordEdit()->setText(QStringLiteral("pw"));
    window.AliasEdit()->setText(QStringLiteral("Alias"));
    window.LogIn();
    ASSERT_EQ(host.logins.size(), 1u);
    // 70 characters typed, 63 kept in the record's userId field.
    EXPECT_EQ(std::strlen(host.record.userId), 63u);
    EXPECT_STREQ(host.record.serverAddress, "127.0.0.1:4000");
    EXPECT_STREQ(host.record.password, "pw");
    kvo::test::pumpPosted();
    // Result 0 counts as a login done.
    EXPECT_EQ(host.hubWindow.count(WM_HUB_LOGIN_DONE), 1u);

    // Result -2 posts the upgrade notice instead.
    host.result = -2;
    window.LogIn();
    kvo::test::pumpPosted();
    EXPECT_EQ(host.hubWindow.count(WM_HUB_UPGRADE_NEEDED), 1u);

    // Button 4 posts WM_CLOSE to the hub.
    QTest::mouseClick(window.Button(4), Qt::LeftButton);
    kvo::test::pumpPosted();
    EXPECT_EQ(host.hubWindow.count(WM_CLOSE), 1u) << "the close button closes the program";
}

// A wrong password and a server out of reach are told apart, in the community's words.
TEST_F(Dialogs, AFailedLoginSaysWhy)
{
    FieldHost host;
    host.serverList = home_.file("servers.ini");
    host.mainSettings = home_.file("main.ini");
    writeProfileString("Init", "Server Name", "Home,127.0.0.1:4000", host.mainSettings);
    CLoginWnd window(QString::fromStdString(GetProgramPath(FOLDER_SKIN) + app_pictures::kLoginSkin), host);
    ASSERT_TRUE(window.Create(nullptr, kLoginWndId));
    window.UserIdEdit()->setText(QStringLiteral("mira"));
    window.PasswordEdit()->setText(QStringLiteral("pw"));
    ScriptedPrompter boxes;
    // Message boxes go to the scripted prompter; it is removed again before the prompter object
    // goes out of scope.
    setPrompter(&boxes);
    host.result = -1;
    // The same result -1 with two failure texts; each box puts "Failed to Log in: " before the
    // text.
    for (const char* failure : {"Wrong user id or password.", "Cannot reach the server at 127.0.0.1:4000."}) {
        host.failure = failure;
        window.LogIn();
    }
    setPrompter(nullptr);
    const auto asked = boxes.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Failed to Log in: Wrong user id or password.");
    EXPECT_EQ(asked[1].text, "Failed to Log in: Cannot reach the server at 127.0.0.1:4000.");
    kvo::test::pumpPosted();
    // Neither failure posts a login done notice.
    EXPECT_EQ(host.hubWindow.count(WM_HUB_LOGIN_DONE), 0u);
}

// A top window closed by the window manager (title bar, Alt+F4) never leaves an invisible
// program: the login window ends it as Exit does, the announcement leads on as its button does.
TEST_F(Dialogs, WindowsClosedByTheWindowManagerEndOrLeadOn)
{
    FieldHost host;
    host.serverList = home_.file("servers.ini");
    host.mainSettings = home_.file("main.ini");
    CLoginWnd login(QString::fromStdString(GetProgramPath(FOLDER_SKIN) + app_pictures::kLoginSkin), host);
    ASSERT_TRUE(login.Create(nullptr, kLoginWndId));
    login.show();
    // close() returns false: the login window refuses the close and posts WM_CLOSE to the hub
    // instead.
    EXPECT_FALSE(login.close());
    kvo::test::pumpPosted();
    EXPECT_EQ(host.hubWindow.count(WM_CLOSE), 1u);

    kvo::test::RecordingWindow hub;
    CAnnounceWnd announce(QString::fromStdString(GetProgramPath(FOLDER_SKIN) + app_pictures::kAnnounceSkin), hub.hwnd(),
                          [](char*) { return 0; });
    ASSERT_TRUE(announce.Create(nullptr, kAnnounceWndId));
    announce.show();
    // The announcement refuses the close too and posts its click notice, as its button does.
    EXPECT_FALSE(announce.close());
    kvo::test::pumpPosted();
    EXPECT_EQ(hub.count(WM_HUB_ANNOUNCE_CLICKED), 1u);
}

} // namespace
} // namespace kvo::app::test
