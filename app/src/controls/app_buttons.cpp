/*
 * Turns a left-button release on an indexed skin button into one call on its window's target
 * interface, chosen by the button's index; an index without an action makes no call.
 * CIndexedSkinButton::mouseReleaseEvent maps the release point into the parent's coordinates and
 * hands it to OnRelease before the skin button's own release handling runs. CHeadMoveButton works
 * on the press instead: it moves once, then, for every index but 4, starts a QBasicTimer whose
 * ticks come through timerEvent to RepeatTick and repeat the move until the left button is
 * released.
 */
#include "app_buttons.h"

#include "kvo/clock.h"

#include <QMouseEvent>
#include <QTimerEvent>

namespace {
// The repeat period is known by the name app.head_move_repeat, with 300 ms as its default; it is
// read anew at each press, so a changed value counts from the next press on.
constexpr kvo::Interval kHeadMoveRepeat{"app.head_move_repeat", 300};
}

void CIndexedSkinButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnRelease(mapToParent(event->position().toPoint()));
    CSkinButton::mouseReleaseEvent(event);
}

void CAnnounceButton::OnRelease(QPoint)
{
    if (Index() == 0)
        target_.OnAnnounceClicked();
}

void CLoginButton::OnRelease(QPoint)
{
    switch (Index()) {
    case 0: target_.EnterServerByHand(); break;
    case 1: target_.ChooseViewType(); break;
    case 2: target_.RegisterUser(); break;
    case 3: target_.LogIn(); break;
    case 4: target_.CloseProgram(); break;
    default: break;
    }
}

void CPopupCloseButton::OnRelease(QPoint)
{
    if (Index() == 0)
        target_.ClosePopup();
}

void CLocalPaneButton::OnRelease(QPoint inParent)
{
    switch (Index()) {
    case 1: target_.SelectCamera(); break;
    case 2: target_.SelectScreenViewfinder(); break;
    case 3: target_.SelectCharacter(); break;
    case 4: target_.ShowMailManager(); break;
    case 5: target_.ContextMenuAt(inParent); break;
    default: break;
    }
}

void CRemotePaneButton::OnRelease(QPoint inParent)
{
    switch (Index()) {
    case 3: target_.ToggleWhisper(); break;
    case 4: target_.ToggleRecording(); break;
    case 5: target_.ContextMenuAt(inParent); break;
    default: break;
    }
}

void CReplayButton::OnRelease(QPoint)
{
    switch (Index()) {
    case 0: target_.OpenRecording(); break;
    case 1: target_.Play(); break;
    case 2: target_.Pause(); break;
    case 3: target_.Stop(); break;
    case 4: target_.ClosePlayer(); break;
    default: break;
    }
}

void CPanelButton::OnRelease(QPoint inParent)
{
    switch (Index()) {
    case 0: target_.ToggleSpeaker(); break;
    case 1: target_.ToggleMicrophone(); break;
    case 2: target_.CreateWebescort(); break;
    case 3: target_.ShowAudioSettings(); break;
    case 4: target_.CreateWhiteboard(); break;
    case 5: target_.OpenHomepage(); break;
    case 6: target_.ContextMenuAt(inParent); break;
    case 7: target_.OpenHelp(); break;
    case 8: target_.GoToTray(); break;
    case 9: target_.Exit(); break;
    case 10: target_.ShowTopRoomList(); break;
    case 11: target_.ShowRoomList(); break;
    case 12: target_.ShowUserList(); break;
    case 13: target_.ShowTextWindow(); break;
    // Indexes outside 0 to 13 return here, so they also skip the list-button update below.
    default: return;
    }
    // Only the four list-window buttons, 10 to 13, refresh the list buttons after their action.
    if (Index() >= 10)
        target_.UpdateListButtons();
}

void CHeadMoveButton::mousePressEvent(QMouseEvent* event)
{
    // The base press handling runs first. The move follows only for a left press whose point lies
    // inside the button's own rectangle.
    CSkinButton::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    target_.Direction(index_);
    // Index 4 is the single step: it moves once and starts no timer.
    if (index_ != 4)
        repeat_.start(static_cast<int>(kvo::intervalMs(kHeadMoveRepeat)), this);
}

void CHeadMoveButton::mouseReleaseEvent(QMouseEvent* event)
{
    CSkinButton::mouseReleaseEvent(event);
    // Any left release stops the repeat, even one outside the button; stopping a timer that is not
    // running does nothing.
    if (event->button() == Qt::LeftButton)
        repeat_.stop();
}

void CHeadMoveButton::RepeatTick()
{
    // A tick that comes after the release finds the timer stopped and moves nothing.
    if (repeat_.isActive())
        target_.Direction(index_);
}

void CHeadMoveButton::timerEvent(QTimerEvent* event)
{
    // Only this button's repeat timer is handled here; every other timer goes on to the skin
    // button.
    if (event->timerId() == repeat_.timerId())
        RepeatTick();
    else
        CSkinButton::timerEvent(event);
}
