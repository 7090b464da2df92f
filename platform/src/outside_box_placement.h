#pragma once
// Where a window from outside stands: clear of every other window from outside and of what the
// user works in, read from the windows on the screen now. The user-interface thread.
#include "box_places.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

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
// A place for the window clear of every other window from outside and of the user's modal
// dialog; clear of the window he works in too where the screen has room for that.
std::optional<QPoint> placeFor(const QWidget* window, const QSize& frameSize);
// A question its asker took back (a file offered anew) leaves its place, for a moment, to the next
// question of its kind: that one stands exactly there when it fits, rather than where the nearest
// free place now is, which would straddle two places left so and leave the last one asked none.
void leavePlace(const std::string& kind, const QRect& frame);
// The place a question of the kind left, if one is left, free and fits; it is then taken.
std::optional<QPoint> leftPlaceFor(const QWidget* window, const std::string& kind, const QSize& frameSize);
// The frame's size for a window not yet shown: its own size with the frame the window manager
// gives windows (read from one on the screen), else a small allowance.
QSize frameSizeOf(const QWidget* window);


} // namespace kvo::detail
