#pragma once
// The web escort manager: a hidden window registered with the peer kernel. It takes the
// messages peers send, opens the web escort window when data arrives (Auto Run), keeps the
// last navigation list received, and builds and sends the navigation and drawing packets.
// Owner: the user-interface thread that made it.
#include "escort_packets.h"
#include "kvo/window.h"

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace kvo::wescort {

struct WescortModule;

inline constexpr uint32_t WM_WESCORTMNGR_DATA_ARRIVED = 0x8B55;
inline constexpr uint32_t WM_WESCORTMNGR_SEND_ENABLE = 0x8B56;
inline constexpr uint32_t WM_WESCORTMNGR_PEERS_CHANGED = 0x8B57;
inline constexpr int kManagerControlId = 970100;

// The web escort window as the manager sees it.
class EscortWindow {
public:
    virtual ~EscortWindow() = default;
    // Set once the window finished its set-up (its first replay started).
    virtual bool initialised() const = 0;
    virtual bool isVisible() const = 0;
    // nCmdShow: 0 hides, anything else shows (1 normal).
    virtual void showWindow(int nCmdShow) = 0;
    virtual void setEnabled(bool enable) = 0;
    virtual void leaveDrawModeLocal() = 0;
    // Refreshes which controls work for this member (controller or not, Draw Mode or not).
    virtual void updateControls() = 0;
    virtual void startReplay() = 0;
    virtual const UrlList& navigationList() const = 0;
    virtual void applyDrawPacket(const uint8_t* data, unsigned length) = 0;
    virtual std::pair<int, int> scrollPosition() const = 0;
};

class CWescortMngrWnd;
using EscortWindowFactory = std::function<std::unique_ptr<EscortWindow>(CWescortMngrWnd& manager)>;

class CWescortMngrWnd : public kvo::HiddenWindow {
public:
    CWescortMngrWnd(KvoHWnd parent, WescortModule& module, EscortWindowFactory factory);
    ~CWescortMngrWnd() override;

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    WescortModule& module() { return module_; }
    EscortWindow* window() { return window_.get(); }
    bool sendEnabled() const { return sendEnabled_ != 0; }

    // Does nothing once the window was refused (refuseWindow).
    void OpenDialog();
    // The window cannot be made in this run (the browser cannot run here, and the user was told):
    // later opens, and the data that would open the window, are dropped quietly.
    void refuseWindow() { windowRefused_ = true; }
    // Virtual, as the sends below, for the window's own close.
    virtual void CloseDialog();
    void ShowDialog(int nCmdShow);
    void SetTray(int toTray);
    void EnableWindows(int enable);
    void ControllerChanged();
    // The sends are virtual: the browser window, in a module of its own, reaches them through
    // the manager's table rather than by name.
    virtual int SendUrlList(const UrlList& list, bool toOne, std::string_view userId);
    void NotifyNewUser(int slot);
    virtual int SendDrawObject(int command, const uint8_t* object, int page, int extra);
    // textLength: the page title's length for command 13; otherwise unused.
    virtual int SendDrawCommand(int command, const uint8_t* block, int blockSize, int page, int textLength = 0);
    // Returns 0 when the data was dropped because the window is closed and Auto Run is off.
    int OnWescortData(int slot);

private:
    WescortModule& module_;
    EscortWindowFactory factory_;
    std::unique_ptr<EscortWindow> window_;
    int sendEnabled_ = 0;
    int privateFlag_ = 0;
    int hiddenForTray_ = 0;
    bool windowRefused_ = false;
};

} // namespace kvo::wescort
