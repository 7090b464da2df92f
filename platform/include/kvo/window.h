#pragma once
// Windows and messages: a window is an opaque id in a thread-safe registry, owned by the
// thread that created it (that thread runs a Qt event loop). Posts from any thread are
// delivered on the owner's thread in order per sender; sends are synchronous.
#include "kvo/export.h"
#include "kvo/window_handle.h"

#include <cstdint>

namespace kvo {

// Numeric message ids as the system uses them.
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

class KVO_EXPORT MessageTarget {
public:
    virtual ~MessageTarget();
    // Runs on the window's owner thread; the result is what sendMessage returns.
    virtual intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

// Registers target as a window owned by the calling thread. parent and controlId let a
// window be found again as a child of another (0 for none). Never returns 0 for a valid target.
// When the owner thread ends, its windows are forgotten (their targets are not touched).
KVO_EXPORT KvoHWnd createWindow(MessageTarget* target, KvoHWnd parent = 0, int controlId = 0);
// Unregisters the window and kills its timers; queued messages for it are dropped. Child
// windows stay registered. Called on another thread than the owner's, it returns once a
// handler of the window running on the owner thread has returned, so the target may be freed.
// Returns false for 0 or an id that is not (or no longer) a window. Ids are never reused.
KVO_EXPORT bool destroyWindow(KvoHWnd window);
KVO_EXPORT bool isWindow(KvoHWnd window);
KVO_EXPORT KvoHWnd windowParent(KvoHWnd window);
KVO_EXPORT KvoHWnd findChildWindow(KvoHWnd parent, int controlId);

// Any thread. False for 0 or a destroyed window; then nothing is queued.
KVO_EXPORT bool postMessage(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the handler directly on the owner thread, or blocks until the owner thread has run it
// (from its event loop, or while it waits in a send of its own). Returns 0 for 0 or a destroyed
// window, and 0 when the owner thread ends before running it.
KVO_EXPORT intptr_t sendMessage(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Per-window timers: WM_TIMER with wParam = timerId every intervalMs, on the owner thread.
// Setting an existing id restarts it; intervals below 10 ms are 10 ms. Meant for the owner
// thread; from another thread the change is handed to the owner and happens in order with its
// other messages.
KVO_EXPORT bool setTimer(KvoHWnd window, uintptr_t timerId, uint32_t intervalMs);
KVO_EXPORT bool killTimer(KvoHWnd window, uintptr_t timerId);

// A hidden window that registers itself on construction and unregisters on destruction.
// A subclass destroyed on another thread than the owner's should call destroyWindow(hwnd())
// first in its own destructor, so that no message reaches a half-destroyed object.
class KVO_EXPORT HiddenWindow : public MessageTarget {
public:
    explicit HiddenWindow(KvoHWnd parent = 0, int controlId = 0);
    ~HiddenWindow() override;
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;
    KvoHWnd hwnd() const { return hwnd_; }

private:
    KvoHWnd hwnd_ = 0;
};

} // namespace kvo
