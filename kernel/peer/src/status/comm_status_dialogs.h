#pragma once
// The communication status dialogs of the nine slots, each owned by its slot window and shown
// and hidden through its messages. The dialogs are widgets of the kernel's widget library
// (comm_status_dialog.cpp), which puts its views in place when it is linked in; the kernel's
// logic links no widgets, and without the views no dialog opens.
#include "status/comm_status_source.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace kvo::peer {

// The windows behind the dialogs. On the user-interface thread.
class StatusDialogViews {
public:
    virtual ~StatusDialogViews() = default;
    // Opens the slot's dialog; closed runs when the user closes it. False where the process
    // has no windows.
    virtual bool Open(int slot, const std::string& alias, std::function<void()> closed) = 0;
    // Closes it without running closed.
    virtual void Close(int slot) = 0;
};

using StatusDialogViewsFactory = std::unique_ptr<StatusDialogViews> (*)(CommStatusSource& source);
// Called once by the widget library as it is loaded.
void SetStatusDialogViewsFactory(StatusDialogViewsFactory factory);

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
    std::unique_ptr<StatusDialogViews> views_;
    std::array<std::atomic<bool>, 9> shown_{};
};

} // namespace kvo::peer
