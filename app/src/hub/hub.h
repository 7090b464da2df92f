#pragma once
// The hub: the program's invisible top-level window. Its creation starts the feature libraries
// (which make their hidden windows its children and post their notices to it) and restores the
// settings; its destruction saves them and cleans the libraries up. It owns the program-wide
// state that the main panel and its panes share.
// Owner thread: the user-interface thread.
#include "kvo/secret_store.h"
#include "kvo/window.h"

#include "startup/library_sequence.h"
#include "startup/program_settings.h"

#include <functional>

namespace kvo::app {

constexpr uint32_t WM_CLOSE = 0x0010;

class CHubWnd : public HiddenWindow {
public:
    CHubWnd(const LibraryTable& libraries, Prompter& prompter, SecretStore& secrets);
    ~CHubWnd() override;

    // Starts the libraries and restores the settings. The result is 1 when all nine libraries
    // started; the program goes on either way, with those that did not start left unstarted.
    int create();
    // Saves the settings and cleans every library up; runs once, whatever create reached,
    // then calls onDestroyed.
    void destroy();
    bool destroyed() const { return destroyed_; }
    // Called once the hub is gone, so that the program leaves its message loop.
    void setOnDestroyed(std::function<void()> onDestroyed) { onDestroyed_ = std::move(onDestroyed); }

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    ProgramSettings& settings() { return settings_; }

private:
    const LibraryTable& libraries_;
    Prompter& prompter_;
    SecretStore& secrets_;
    ProgramSettings settings_;
    bool created_ = false;
    bool destroyed_ = false;
    std::function<void()> onDestroyed_;
};

} // namespace kvo::app
