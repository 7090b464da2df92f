#pragma once
// The hub: the program's invisible top-level window. Its creation starts the feature libraries
// (which make their hidden windows its children and post their notices to it); its destruction
// cleans them up. It owns the program-wide state that the main panel and its panes share.
// Owner thread: the user-interface thread.
#include "kvo/window.h"

#include "startup/library_sequence.h"

#include <functional>

namespace kvo::app {

constexpr uint32_t WM_CLOSE = 0x0010;

class CHubWnd : public HiddenWindow {
public:
    CHubWnd(const LibraryTable& libraries, Prompter& prompter);
    ~CHubWnd() override;

    // Starts the libraries; the result is 1 when all nine started (the program goes on either way).
    int create();
    // Cleans every library up; safe to call once whatever create reached. Runs onDestroyed after.
    void destroy();
    bool destroyed() const { return destroyed_; }
    // Called once the hub is gone, so that the program leaves its message loop.
    void setOnDestroyed(std::function<void()> onDestroyed) { onDestroyed_ = std::move(onDestroyed); }

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    const LibraryTable& libraries_;
    Prompter& prompter_;
    bool destroyed_ = false;
    std::function<void()> onDestroyed_;
};

} // namespace kvo::app
