#pragma once
// How the kernel's queues and tables tell windows that something happened. The kernel binds it
// to the platform's window post; tests record what would have been posted.
#include "kvo/window_handle.h"

#include <atomic>
#include <cstdint>

namespace kvo::peer {

struct NoticePoster {
    virtual ~NoticePoster() = default;
    // Queues the message for the window's thread; false when the window does not exist.
    virtual bool post(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

// Every poster tests the handle first: an unregistered window gets nothing.
inline bool postIfRegistered(NoticePoster& poster, KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return window != 0 && message != 0 && poster.post(window, message, wParam, lParam);
}

// The manager windows registered with the kernel. The exports write them on the caller's
// thread and the kernel's threads read them, hence atomics.
struct ManagerWindows {
    std::atomic<KvoHWnd> comm{0};
    std::atomic<KvoHWnd> locVideo{0};
    std::atomic<KvoHWnd> audio{0};
    std::atomic<KvoHWnd> text{0};
    std::atomic<KvoHWnd> wbrd{0};
    std::atomic<KvoHWnd> acsry{0};
    std::atomic<KvoHWnd> rmtCon{0};
    std::atomic<KvoHWnd> midi{0};
    std::atomic<KvoHWnd> wescort{0};
    std::atomic<KvoHWnd> as{0};
};

} // namespace kvo::peer
