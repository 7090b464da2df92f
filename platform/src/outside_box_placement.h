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
// The frame's size for a window not yet shown: its own size with the frame the window manager
// gives windows (read from one on the screen), else a small allowance.
QSize frameSizeOf(const QWidget* window);


} // namespace kvo::detail
