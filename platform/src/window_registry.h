#pragma once
// What the rest of the platform layer needs to know about windows beyond the public API.
#include "kvo/window.h"

#include <functional>

namespace kvo::detail {

// True when window is registered and owned by the calling thread.
bool ownedByCurrentThread(KvoHWnd window);
// The window's target; only meaningful on the owner thread (nullptr when not a window).
MessageTarget* windowTarget(KvoHWnd window);
// Runs work on the window's owner thread: at once when called there, else in order with the
// owner's messages, and not at all when the window is destroyed before. False for no window.
bool runOnOwnerThread(KvoHWnd window, std::function<void()> work);

} // namespace kvo::detail
