#pragma once
// Where a window from outside stands: clear of every other window from outside and of what the
// user works in, read from the windows on the screen now. The user-interface thread.
#include "box_places.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvo::detail {

inline boxes::Rect rectOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Where a window stands on the screen with the window manager's frame, once it has one.
QRect frameOf(const QWidget* window);
// The user's own modal dialog, if one is open (not one from outside).
const QWidget* usersModal();
// The user's own focus: where the keys a window from outside was not meant to take go back to.
QPointer<QWidget>& usersFocus();
// Every window from outside on the screen, but one.
std::vector<boxes::Rect> outsideWindowsBut(const QWidget* except);
QRect screenArea();
// A place for the window clear of every other window from outside, of the user's modal dialog, of
// the places held for other questions and of the pointer (but in the place the user's click
// freed, placeTheUserFreed); clear of the window he works in too
// where the screen has room for that.
std::optional<QPoint> placeFor(const QWidget* window, const QSize& frameSize);
// Where the box that the user's answer to another brings into sight stands when the place his
// answer freed (placeTheUserFreed) is too small for it: over that place and beside it, where
// windows that may give way stand or places are held for questions asked anew, as few of them as
// it can, clear of everything else placeFor keeps it clear of. The windows that must give way for
// it come with the place; the held places it takes are let go.
struct PlaceGivenWay {
    QPoint at;
    std::vector<QPointer<QWidget>> givingWay;
};
std::optional<PlaceGivenWay> placeGivingWay(const QWidget* window, const QSize& frameSize,
                                            const std::function<bool(const QWidget*)>& mayGiveWay);
// A place clear of the user's modal dialog and of the pointer alone, over other boxes if need be:
// for the program's last word where no free place is left.
// Clear of the windows kept in sight too (those the user brought into sight himself) where the
// screen has such a place.
std::optional<QPoint> placeClearOfUsersDialog(const QSize& frameSize,
                                              const std::function<bool(const QWidget*)>& keptInSight = {});
// The frame reaches off the screen, over the user's modal dialog or over another window kept in
// sight: what even a box that may stand over others is moved off where the screen has room.
bool overWhatMustStayInSight(const QWidget* window, const QRect& frame,
                             const std::function<bool(const QWidget*)>& keptInSight);
// Where the pointer is, as a rectangle no box is put over.
boxes::Rect pointerArea();
// A question its sender took back (a file offered anew) holds its place for his next question of
// the kind for kTakenBackHold: that one stands exactly there when it fits, rather than where the
// nearest free place now is, which would straddle two places left so and leave the last one asked
// none; no other box stands there meanwhile. Once a place is let go the keeper is told. Nothing is
// held for a question of nobody in particular.
// clicksFrom: when a click began to count (or would have) on the question that left it.
void leavePlace(const std::string& sender, const std::string& kind, const QRect& frame,
                std::chrono::steady_clock::time_point clicksFrom = {});
// The place the sender's last question of the kind left, if it is still held, free and fits; it is
// then taken (and let go when it does not fit). clicksFrom, if asked for, is when a click counted
// on the question that left it.
std::optional<QPoint> leftPlaceFor(const QWidget* window, const std::string& sender, const std::string& kind,
                                   const QSize& frameSize, std::chrono::steady_clock::time_point* clicksFrom = nullptr);
// Where the box the user answered with a click stood, while his answer is handed on (and the
// box it brings into sight is placed); invalid otherwise. The pointer he clicked with keeps no
// box out of it.
QRect& placeTheUserFreed();
// Lets go of every held place, as at the start.
void forgetHeldPlaces();
// The frame's size for a window not yet shown: its own size with the frame the window manager
// gives windows (read from one on the screen), else a small allowance.
QSize frameSizeOf(const QWidget* window);


} // namespace kvo::detail
