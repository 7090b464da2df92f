// The main panel, its panes, the screen viewfinder and the recording player, offscreen, against
// recording fakes of the libraries. A picture of each layout lands in <build>/screenshots/.
#include "hub/tests/app_test_app.h"
#include "hub/tests/hub_fakes.h"
#include "panel/main_panel_wnd.h"
#include "panel/tests/panel_fakes.h"
#include "panes/screen_finder_wnd.h"
#include "player/replay_wnd.h"

#include "kvo/paths.h"
#include "kvo/picture_draw.h"
#include "kvo/program_path.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/screenshot.h"
#include "kvo/testing/temp_dir.h"

#include <QImage>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace kvo::app {
namespace {

using test::FakePanelHost;
using test::FakeLibraryPorts;

// Drives the main panel offscreen against recording fakes. Each test builds a panel for a layout
// index through makePanel, then acts through the panel's logic, its drag and resize calls or
// posted messages. It checks widget positions, pixels, and the call strings that the fake library
// ports record. expectPlaced is the shared check that every pane, button and slider matches the
// layout's row in viewLayout and that the library was given that layout's video rectangle. Each
// fixture gets its own temporary home through KAVUNO_HOME, and screenshots are taken only after
// pumpPosted so pending repaints have landed.
class PanelWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::appTestApp();
        // SetUp runs after the fixture members are built, so the temporary home is already set in
        // the environment when the test app and skin assets are prepared.
        copyMissingAssets("system/skin/");
    }
    // The layout is written into the host settings before construction so the panel starts in it.
    // EXPECT rather than ASSERT lets a failed Create still return the panel. show is needed
    // because the isVisible checks in expectPlaced are false for the children of a hidden
    // top-level window.
    std::unique_ptr<CMainPanelWnd> makePanel(int layout)
    {
        host.settings.viewLayout = layout;
        auto panel = std::make_unique<CMainPanelWnd>(QString::fromStdString(GetProgramPath(FOLDER_SKIN)), libs, host);
        EXPECT_TRUE(panel->Create(nullptr, kMainPanelId));
        panel->show();
        return panel;
    }
    // Every window of the panel stands where the layout's tables put it.
    void expectPlaced(CMainPanelWnd& panel, int layout)
    {
        // viewLayout clamps its index, so an out-of-range layout here would be checked against
        // layout 2.
        const ViewLayout& l = viewLayout(layout);
        EXPECT_EQ(panel.LocalPane()->pos(), QPoint(l.localPane.x, l.localPane.y));
        for (int i = 0; i < kPaneButtonCount; ++i)
            EXPECT_EQ(panel.LocalPane()->Button(i)->pos(),
                      QPoint(l.localButtons[static_cast<std::size_t>(i)].x, l.localButtons[static_cast<std::size_t>(i)].y));
        for (int slot = 0; slot < kRemotePaneCount; ++slot) {
            CRemoteVideoWnd* pane = panel.RemotePane(slot);
            ASSERT_NE(pane, nullptr);
            // All nine slots are visited so that even hidden panes must exist; slots from
            // paneCount up must be hidden.
            EXPECT_EQ(pane->isVisible(), slot < l.paneCount) << "layout " << layout << " slot " << slot;
            // Positions of hidden panes are not checked.
            if (slot >= l.paneCount)
                continue;
            const LayoutPoint at = l.remotePanes[static_cast<std::size_t>(slot)];
            EXPECT_EQ(pane->pos(), QPoint(at.x, at.y)) << "layout " << layout << " slot " << slot;
            for (int i = 0; i < kPaneButtonCount; ++i)
                EXPECT_EQ(pane->Button(i)->pos(), QPoint(l.remoteButtons[static_cast<std::size_t>(i)].x,
                                                         l.remoteButtons[static_cast<std::size_t>(i)].y));
            // The pane and its buttons lie inside the panel's picture.
            EXPECT_TRUE(panel.rect().contains(pane->geometry())) << "layout " << layout << " slot " << slot;
        }
        for (int i = 0; i < kPanelButtonCount; ++i) {
            const LayoutPoint at = l.panelButtons[static_cast<std::size_t>(i)];
            EXPECT_EQ(panel.Button(i)->pos(), QPoint(at.x, at.y)) << "layout " << layout << " button " << i;
            EXPECT_TRUE(panel.rect().contains(panel.Button(i)->geometry()));
        }
        // Button 5's bitmap comes from the layout's homepageBitmap rather than from kPanelButtons.
        EXPECT_EQ(panel.Button(5)->BitmapId(), l.homepageBitmap);
        // Both the slider's track mapping and its own x follow micSlider.left: 11 for layouts 0
        // and 1, 7 for layouts 2 to 4.
        EXPECT_EQ(panel.MicSlider()->Mapping().track().left, l.micSlider.left);
        EXPECT_EQ(panel.MicSlider()->x(), l.micSlider.left);
        EXPECT_EQ(panel.SpeakerSlider()->x(), l.speakerSlider.left);
        // The fake records each call as a string; layout 2 expects
        // "videoSetRemoteWindow(0,2,2,173,130)".
        EXPECT_TRUE(libs.called("videoSetRemoteWindow(0," + std::to_string(l.videoRect.left) + "," +
                                std::to_string(l.videoRect.top) + "," + std::to_string(l.videoRect.right) + "," +
                                std::to_string(l.videoRect.bottom) + ")"));
    }

    kvo::test::TempDir home_;
    // Declared after home_ because member initialisation follows declaration order and this
    // initialiser reads home_.path(); both precede libs and host.
    kvo::test::ScopedEnv homeEnv_{"KAVUNO_HOME", home_.path()};
    FakeLibraryPorts libs;
    FakePanelHost host;
};

TEST_F(PanelWindows, EachLayoutPlacesPanesButtonsAndSlidersByItsTables)
{
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        // Cleared for each layout so that called() in expectPlaced matches only this layout's
        // calls, not those of an earlier panel.
        libs.calls.clear();
        auto panel = makePanel(layout);
        expectPlaced(*panel, layout);
        // A peer in slot 0 shows its pane enabled.
        host.connectPeer(0, "anna");
        panel->RefreshRemotePanes();
        EXPECT_TRUE(panel->RemotePane(0)->Button(3)->isEnabled());
        EXPECT_FALSE(panel->RemotePane(1)->Button(3)->isEnabled());
        kvo::test::pumpPosted();
        // Files are numbered 1 to 5 from layout + 1.
        panel->grab().save(kvo::test::screenshotPath(QStringLiteral("app_main_panel_layout_%1.png").arg(layout + 1)));
        // The same host lives through every iteration, so slot 0 is emptied before the next panel
        // is made.
        host.disconnectPeer(0);
    }
}

TEST_F(PanelWindows, ALayoutChangeKeepsEveryWindowAndMovesIt)
{
    // Pointers are kept so that the change can be shown to reuse the same windows rather than
    // rebuild them.
    auto panel = makePanel(2);
    CLocalVideoWnd* local = panel->LocalPane();
    std::array<CRemoteVideoWnd*, kRemotePaneCount> panes{};
    for (int s = 0; s < kRemotePaneCount; ++s)
        panes[static_cast<std::size_t>(s)] = panel->RemotePane(s);
    CPanelButton* menu = panel->Button(6);
    CVolumeSlider* mic = panel->MicSlider();

    // The chooser stands in for the layout dialog and returns 4 whatever it is given.
    panel->SetViewTypeChooser([](int) { return 4; });
    libs.calls.clear();
    panel->Logic().MenuCommand(kMenuViewType);
    EXPECT_EQ(host.settings.viewLayout, 4);
    EXPECT_EQ(panel->LocalPane(), local);
    for (int s = 0; s < kRemotePaneCount; ++s)
        EXPECT_EQ(panel->RemotePane(s), panes[static_cast<std::size_t>(s)]);
    EXPECT_EQ(panel->Button(6), menu);
    EXPECT_EQ(panel->MicSlider(), mic);
    expectPlaced(*panel, 4);
    // The panel takes the size of its new skin picture.
    EXPECT_EQ(panel->size(), panel->Picture().size());
    // Layout 4's paneCount of 9 is also the room's limit, so the library is told 9.
    EXPECT_TRUE(libs.called("commSetMaxCnctUsers(9)"));

    // Going down to layout 0, with one pane, also makes expectPlaced check that slots 1 to 8 are
    // hidden.
    panel->SetViewTypeChooser([](int) { return 0; });
    panel->Logic().MenuCommand(kMenuViewType);
    expectPlaced(*panel, 0);
}

TEST_F(PanelWindows, DraggingOnePaneOntoAnotherSwapsThemUntilTheNextLayout)
{
    auto panel = makePanel(2);
    CRemoteVideoWnd* a = panel->RemotePane(0);
    // Slots 0 and 4 are both shown in layout 2, which has five remote panes.
    CRemoteVideoWnd* b = panel->RemotePane(4);
    const QPoint pa = a->pos(), pb = b->pos();
    // Released outside every shown pane, or on the pane it started from: nothing moves.
    panel->PaneDragStarted(0);
    panel->PaneDragEnded(0, panel->mapToGlobal(QPoint(2, 2)));
    panel->PaneDragStarted(0);
    panel->PaneDragEnded(0, a->mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(a->pos(), pa);
    panel->PaneDragStarted(0);
    // Dropping on another shown pane swaps the two positions.
    panel->PaneDragEnded(0, b->mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(a->pos(), pb);
    EXPECT_EQ(b->pos(), pa);
}

TEST_F(PanelWindows, TheViewfinderStartsWithA160By120HollowAndResizesInSteps)
{
    auto panel = makePanel(2);
    panel->Logic().local().SelectScreenViewfinder();
    panel->Logic().local().SelectScreenViewfinder();
    CScreenFinderWnd* finder = panel->LocalPane()->Viewfinder();
    ASSERT_NE(finder, nullptr);
    // A 186 by 155 window leaves a 160 by 120 hollow, so the frame takes 26 pixels across and 35
    // down.
    EXPECT_EQ(finder->size(), QSize(186, 155));
    kvo::test::pumpPosted();
    libs.calls.clear();
    // Exactly one call is expected, carrying the hollow that finderHollow derives from the window
    // rectangle.
    finder->SendViewData();
    const FinderRect w = finder->WindowRect();
    const FinderRect hollow = finderHollow(w);
    EXPECT_EQ(libs.calls, std::vector<std::string>{"videoSendScreenViewData(" + std::to_string(hollow.left) + "," +
                                                   std::to_string(hollow.top) + "," + std::to_string(hollow.right) +
                                                   "," + std::to_string(hollow.bottom) + ")"});
    EXPECT_EQ(hollow.width(), 160);
    EXPECT_EQ(hollow.height(), 120);

    finder->BeginResize();
    libs.calls.clear();
    finder->SendViewData();
    EXPECT_TRUE(libs.calls.empty()) << "nothing is sent while resizing";
    // Moving the corner by 20 and 13 grows the window by only 16 and 12, because the size changes
    // in steps.
    finder->ResizeTo(QPoint(w.right + 20, w.bottom + 13));
    EXPECT_EQ(finder->size(), QSize(186 + 16, 155 + 12));
    // Repeated pulls toward the top-left corner must stop at the minimum size.
    for (int i = 0; i < 20; ++i)
        finder->ResizeTo(QPoint(w.left, w.top));
    EXPECT_GE(finder->width(), kFinderMinWidth);
    EXPECT_GE(finder->height(), kFinderMinHeight);
    finder->EndResize();
    EXPECT_FALSE(finder->Resizing());
    kvo::test::pumpPosted();
    finder->grab().save(kvo::test::screenshotPath("app_screen_viewfinder.png"));

    // Choosing the camera removes the viewfinder, but only once posted events have run.
    panel->Logic().local().SelectCamera();
    kvo::test::pumpPosted();
    EXPECT_EQ(panel->LocalPane()->Viewfinder(), nullptr);
}

TEST_F(PanelWindows, RecordingPlayerOpensPlaysAndClosesThroughThePanel)
{
    auto panel = makePanel(2);
    panel->Logic().MenuCommand(kMenuRecordPlayer);
    CReplayWnd* player = panel->Player();
    ASSERT_NE(player, nullptr);
    // A second open command must reuse the open player.
    panel->Logic().MenuCommand(kMenuRecordPlayer);
    EXPECT_EQ(panel->Player(), player) << "one player at a time";
    EXPECT_EQ(player->size(), QSize(380, 370));
    // Before a file is chosen, Open (0) is enabled and Play (1) is not.
    EXPECT_TRUE(player->Button(0)->isEnabled());
    EXPECT_FALSE(player->Button(1)->isEnabled());

    // The chooser is handed the record folder; the path box then shows that folder plus the
    // returned name.
    player->SetFileChooser([](const std::string& folder) { return folder + "take.bvv"; });
    player->OpenRecording();
    EXPECT_EQ(player->PathView()->toPlainText().toStdString(), GetProgramPath(FOLDER_RECORD) + "take.bvv");
    // Playing disables Open and enables Stop (3).
    player->Play();
    EXPECT_FALSE(player->Button(0)->isEnabled());
    EXPECT_TRUE(player->Button(3)->isEnabled());
    // The end of playback takes two notifications: ReplayEnded gives state 2, and only
    // ReplayAudioDone returns it to 1, where Play is enabled again.
    panel->ReplayEnded();
    EXPECT_EQ(player->Logic().state(), 2);
    panel->ReplayAudioDone();
    EXPECT_EQ(player->Logic().state(), 1);
    EXPECT_TRUE(player->Button(1)->isEnabled());
    kvo::test::pumpPosted();
    player->grab().save(kvo::test::screenshotPath("app_recording_player.png"));

    player->ClosePlayer();
    // Closing finishes asynchronously, so waitUntil polls until the panel drops its pointer.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return panel->Player() == nullptr; }));
    EXPECT_TRUE(libs.called("audioFileClose()"));
}

} // namespace
} // namespace kvo::app

namespace kvo::app {
namespace {

TEST_F(PanelWindows, TheCameraControlEntryOpensAndClosesTheHeadsDialog)
{
    auto panel = makePanel(0);
    // Dialogs are keyed by id; 9 starts with none.
    EXPECT_FALSE(panel->cameraControlDialogExists(9));
    panel->toggleCameraControlDialog(9);
    ASSERT_TRUE(panel->cameraControlDialogExists(9));
    QWidget* dialog = nullptr;
    // Finds a visible top-level child window; if several match, the last one wins.
    for (QWidget* w : panel->findChildren<QWidget*>())
        if (w->isWindow() && w->isVisible())
            dialog = w;
    ASSERT_NE(dialog, nullptr) << "no control dialog shows";
    // The fake records "9 window" when a window is handed over and "9 none" when it is cleared.
    EXPECT_TRUE(libs.called("videoSetRemoteControlWnd(9 window)")) << "the head's video has no place";
    panel->toggleCameraControlDialog(9);
    kvo::test::pumpPosted();
    EXPECT_FALSE(panel->cameraControlDialogExists(9));
    EXPECT_TRUE(libs.called("videoSetRemoteControlWnd(9 none)"));
    // A dialog for another id opens on its own.
    panel->toggleCameraControlDialog(3);
    EXPECT_TRUE(panel->cameraControlDialogExists(3));
}

} // namespace
} // namespace kvo::app

namespace kvo::app {
namespace {

// What the video library draws into a pane: a red picture filling the layout's video rectangle.
void drawRedPicture(KvoHWnd pane, const LayoutRect& v)
{
    // Size comes from the video rectangle; layout 2 gives 171 by 128.
    const int w = v.right - v.left, h = v.bottom - v.top;
    // One opaque red ARGB value per pixel, with a stride equal to the width.
    const std::vector<uint32_t> red(std::size_t(w) * std::size_t(h), 0xFFFF0000u);
    ASSERT_TRUE(drawShownPicture(pane, ShownPicture{w, h, w, red.data()}, DrawRect{v.left, v.top, v.right, v.bottom},
                                 std::vector<WindowText>{{3, 3, "anna", 0xFFFFFF, "Arial", 12}}));
    // Pumped so that the paint of the drawn picture shows in a later grab.
    kvo::test::pumpPosted();
}

int redPixels(QWidget* pane)
{
    // Counts only exact red pixels, so the name text and the pane's own art are not counted.
    const QImage shot = pane->grab().toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += shot.pixel(x, y) == qRgb(255, 0, 0);
    return n;
}

// A peer who leaves takes its picture and name with it: the pane empties when its repaint
// after the disconnect comes, and panes of peers who left stay empty through a layout change.
TEST_F(PanelWindows, APaneEmptiesWhenItsPeerLeavesAndStaysEmptyThroughALayoutChange)
{
    auto panel = makePanel(2);
    const LayoutRect& v = viewLayout(2).videoRect;
    for (int slot : {0, 1}) {
        host.connectPeer(slot, slot == 0 ? "anna" : "ben");
        panel->RefreshRemotePanes();
        drawRedPicture(panel->RemotePane(slot)->hwnd(), v);
        // A 171 by 128 picture is 21888 pixels, so 1000 only proves that the picture showed.
        EXPECT_GT(redPixels(panel->RemotePane(slot)), 1000);
    }
    host.disconnectPeer(0);
    host.disconnectPeer(1);
    panel->RefreshRemotePanes();
    // The disconnect arms the pane's repaint timer; sending WM_TIMER by hand runs that repaint now
    // instead of waiting.
    ASSERT_TRUE(panel->RemotePane(0)->Logic().timerActive(kRepaintTimer));
    sendMessage(panel->RemotePane(0)->hwnd(), WM_TIMER, kRepaintTimer, 0);
    kvo::test::pumpPosted();
    EXPECT_EQ(redPixels(panel->RemotePane(0)), 0) << "the pane keeps the picture of the peer who left";
    panel->RemotePane(0)->grab().save(kvo::test::screenshotPath("app_remote_pane_after_leave.png"));

    // Slot 1's repaint has not come yet when the layout changes: the change empties it too.
    panel->SetViewTypeChooser([](int) { return 3; });
    panel->Logic().MenuCommand(kMenuViewType);
    kvo::test::pumpPosted();
    EXPECT_EQ(redPixels(panel->RemotePane(1)), 0) << "a layout change shows a peer who left";
}

// After 6 -> 2 -> 6 views, nothing drawn at the 2-view size stays in the own pane: its buttons
// show, and the own picture is drawn at the 6-view video rectangle.
TEST_F(PanelWindows, ALayoutChangeLeavesNoPictureOfTheOldSizeOverTheLocalPanesButtons)
{
    auto panel = makePanel(2);
    CLocalVideoWnd* local = panel->LocalPane();
    // The picture is drawn at layout 2's size, then at layout 0's, before going back to layout 2.
    drawRedPicture(local->hwnd(), viewLayout(2).videoRect);
    panel->SetViewTypeChooser([](int) { return 0; });
    panel->Logic().MenuCommand(kMenuViewType);
    drawRedPicture(local->hwnd(), viewLayout(0).videoRect);
    // Cleared so that called() finds the call made by the last change, with layout 2's rectangle
    // 2,2,173,130.
    libs.calls.clear();
    panel->SetViewTypeChooser([](int) { return 2; });
    panel->Logic().MenuCommand(kMenuViewType);
    const LayoutRect& v = viewLayout(2).videoRect;
    EXPECT_TRUE(libs.called("videoSetLocalWindow(" + std::to_string(v.left) + "," + std::to_string(v.top) + "," +
                            std::to_string(v.right) + "," + std::to_string(v.bottom) + ")"));
    kvo::test::pumpPosted();
    EXPECT_EQ(redPixels(local), 0) << "the picture of the 2-view size stays over the pane";
    // After drawing again at the current rectangle, no pixel under any button may be red; ASSERT
    // stops at the first covered pixel.
    drawRedPicture(local->hwnd(), v);
    const QImage shot = local->grab().toImage();
    shot.save(kvo::test::screenshotPath("app_local_pane_after_layouts.png"));
    for (int i = 0; i < kPaneButtonCount; ++i) {
        const QRect button = local->Button(i)->geometry();
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x)
                ASSERT_NE(shot.pixel(x, y), qRgb(255, 0, 0)) << "button " << i << " is covered at " << x << "," << y;
    }
}

} // namespace
} // namespace kvo::app
