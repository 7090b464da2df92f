#pragma once
// What the rest of the platform layer needs to know about windows beyond the public API.
#include "kvo/window.h"

namespace kvo::detail {

// True when window is registered and owned by the calling thread.
bool ownedByCurrentThread(KvoHWnd window);
// The window's target; only meaningful on the owner thread (nullptr when not a window).
MessageTarget* windowTarget(KvoHWnd window);

} // namespace kvo::detail
