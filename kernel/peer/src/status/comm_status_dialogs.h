#pragma once
// The communication status dialogs of the nine slots, each owned by its slot window and shown
// and hidden through its messages. The dialogs are widgets (comm_status_dialog.h); this header
// keeps Qt out of the kernel's own headers.
#include "status/comm_status_panel.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace kvo::peer {

class CommStatusDialogs {
public:
    explicit CommStatusDialogs(CommStatusSource& source);
    ~CommStatusDialogs();
    CommStatusDialogs(const CommStatusDialogs&) = delete;
    CommStatusDialogs& operator=(const CommStatusDialogs&) = delete;

    // On the user-interface thread. Opens the slot's dialog unless it is open; nothing in a
    // process without widgets. alias is the peer's alias as the kernel keeps it.
    void Show(int slot, const std::string& alias);
    void Hide(int slot);
    void HideAll();
    // Any thread.
    bool IsShown(int slot) const;

private:
    struct Open;
    CommStatusSource& source_;
    std::unique_ptr<Open> open_;
    std::array<std::atomic<bool>, 9> shown_{};
};

} // namespace kvo::peer
