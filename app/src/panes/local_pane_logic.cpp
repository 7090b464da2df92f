/*
 * Implements the local pane's input choice, its indicator bitmaps, the talker animation and the
 * screen viewfinder's geometry. Each Select method changes the video library's input type and then
 * calls UpdateIndicators, which sets buttons 1 to 3 and asks the window to refresh. The window
 * reads the bitmaps back through buttonBitmap. SetTalking only records whether the talker timer
 * should run; the window starts that timer on refresh and calls TalkerStep on each tick. With no
 * window set, the state still changes but nothing is shown.
 */
#include "panes/local_pane_logic.h"

namespace kvo::app {
namespace {
// The three talker bitmaps shown in turn, one for each TalkerStep.
constexpr int kTalkerCycle[3] = {144, 145, 143};
// One step counter for every local pane step.
int localTalkerCounter = 0;
} // namespace

void LocalPaneLogic::UpdateIndicators()
{
    // All three buttons go back to their base bitmaps first, so only the button of the current
    // type differs; an input type outside 0 to 2 leaves all three at their base bitmaps.
    bitmaps_[1] = 153;
    bitmaps_[2] = 157;
    bitmaps_[3] = 155;
    switch (libs_.video.getInputType()) {
    case 0:
        bitmaps_[1] = 154;
        break;
    case 1:
        bitmaps_[2] = 156;
        break;
    case 2:
        bitmaps_[3] = 152;
        break;
    default:
        break;
    }
    if (ui_)
        ui_->refresh();
}

void LocalPaneLogic::SelectCamera()
{
    // Already on the camera: the library is not reset and the viewfinder is left as it is.
    if (libs_.video.getInputType() == 0)
        return;
    if (ui_)
        ui_->closeViewfinder();
    libs_.video.setInputType(0);
    // Channel 9 is the one the window paints and enlarges as its own picture.
    libs_.video.resetVideo(9);
    libs_.video.resetVideoSize(9);
    UpdateIndicators();
    if (ui_)
        ui_->invalidate();
}

void LocalPaneLogic::SelectScreenViewfinder()
{
    if (libs_.video.getInputType() == 1)
        return;
    libs_.video.setInputType(1);
    // The viewfinder opens only when none is open, so a second window is never made.
    if (ui_ && !ui_->viewfinderOpen())
        ui_->openViewfinder();
    UpdateIndicators();
}

void LocalPaneLogic::SelectCharacter()
{
    // The branches are tried in order: already on character input only resends the picture; a
    // selected character switches the input; an open character dialog only resends; otherwise the
    // user is asked, and the input type stays unchanged.
    if (libs_.video.getInputType() == 2) {
        libs_.video.sendSelfCharacter();
    } else if (libs_.video.isSelectedCharacter()) {
        if (ui_)
            ui_->closeViewfinder();
        libs_.video.setInputType(2);
        libs_.video.sendSelfCharacter();
        UpdateIndicators();
    } else if (ui_ && ui_->characterDialogOpen()) {
        libs_.video.sendSelfCharacter();
    } else if (ui_ && ui_->askOpenCharacterDialog()) {
        ui_->openCharacterDialog();
    }
}

void LocalPaneLogic::SetTalking(int on)
{
    // Any nonzero value counts as on; turning on leaves the bitmap alone until the next
    // TalkerStep, while turning off shows the idle bitmap at once.
    talkerTimer_ = on != 0;
    if (!on)
        bitmaps_[0] = 159;
    if (ui_)
        ui_->refresh();
}

void LocalPaneLogic::TalkerStep()
{
    // The counter wraps at 3, so successive steps show 144, 145, 143 and then 144 again.
    bitmaps_[0] = kTalkerCycle[localTalkerCounter % 3];
    localTalkerCounter = (localTalkerCounter + 1) % 3;
    if (ui_)
        ui_->refresh();
}

FinderRect finderHollow(const FinderRect& w)
{
    // The start rectangle {0, 0, 186, 155} gives the hollow {16, 25, 176, 145}, which is 160 x
    // 120.
    return {w.left + kFinderLeft, w.top + kFinderTop, w.right - kFinderRight, w.bottom - kFinderBottom};
}

FinderRect finderResize(const FinderRect& w, int x, int y)
{
    FinderRect r = w;
    // A side moves only when the pointer is a full step past the edge. Width and height are
    // handled independently. Example: with right 186 and x 202, right becomes 202; a width of 80
    // cannot shrink to 64.
    if (x >= r.right + kFinderStepX && r.width() + kFinderStepX >= kFinderMinWidth)
        r.right += kFinderStepX;
    else if (x <= r.right - kFinderStepX && r.width() - kFinderStepX >= kFinderMinWidth)
        r.right -= kFinderStepX;
    if (y >= r.bottom + kFinderStepY && r.height() + kFinderStepY >= kFinderMinHeight)
        r.bottom += kFinderStepY;
    else if (y <= r.bottom - kFinderStepY && r.height() - kFinderStepY >= kFinderMinHeight)
        r.bottom -= kFinderStepY;
    return r;
}

bool finderInGrip(const FinderRect& w, int x, int y)
{
    // Uses window coordinates: the bottom-right 20 x 20 square, for example x 166 to 185 and y 135
    // to 154 on a 186 x 155 window.
    return x >= w.width() - kFinderGrip && x < w.width() && y >= w.height() - kFinderGrip && y < w.height();
}

int finderCursor(const FinderRect& w, int x, int y, bool resizing)
{
    // An active resize keeps the grip cursor even when the pointer leaves the grip; the top
    // 20-pixel strip shows the move cursor.
    if (resizing || finderInGrip(w, x, y))
        return 185;
    if (y >= 0 && y < kFinderGrip)
        return 187;
    return 186;
}

} // namespace kvo::app
