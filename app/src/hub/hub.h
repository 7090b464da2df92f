#pragma once
// The hub: the program's invisible top-level window and the centre of the running system. Its
// creation starts the feature libraries and restores the settings, then drives the login
// sequence (login window, announcement, main panel); it receives every notice the libraries post
// to their user-interface parent, keeps the tray icon and the friend-login popup, and on
// destruction leaves the room, disconnects, saves the settings and cleans the libraries up.
// Owner thread: the user-interface thread.
#include "hub/hub_messages.h"
#include "hub/hub_ports.h"
#include "hub/hub_state.h"
#include "login/login_host.h"
#include "startup/library_sequence.h"
#include "startup/program_settings.h"

#include "kvo/secret_store.h"
#include "kvo/window.h"

#include <functional>
#include <string>

namespace kvo::app {

struct HubPorts {
    HubLibraries& libraries;
    HubWindows& windows;
    HubShell& shell;
};

// Hub timers.
constexpr uintptr_t kTrayAnimationTimer = 105;
constexpr uintptr_t kThresholdNoticeTimer = 107;

class CHubWnd : public HiddenWindow {
public:
    CHubWnd(const LibraryTable& libraries, Prompter& prompter, SecretStore& secrets, HubPorts ports);
    ~CHubWnd() override;

    // Starts the libraries, restores the settings and starts the login (automatic or by the
    // login window). The result is 1 when all nine libraries started; the program goes on either
    // way, with those that did not start left unstarted.
    int create();
    // The shut-down sequence: leaves the room, disconnects, closes the windows, saves the
    // settings and cleans every library up; runs once, whatever create reached, then calls
    // onDestroyed.
    void destroy();
    bool destroyed() const { return destroyed_; }
    // Called once the hub is gone, so that the program leaves its message loop.
    void setOnDestroyed(std::function<void()> onDestroyed) { onDestroyed_ = std::move(onDestroyed); }

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    HubState& state() { return state_; }
    ProgramSettings& settings() { return settings_; }
    UserSettingsRecord& userSettings() { return settings_.userSettings; }
    // The login fields of the user settings record, for the login window.
    LoginFieldsRef loginFields();
    bool inTray() const { return inTray_; }
    const std::string& trayTip() const { return trayTip_; }
    int flashFrame() const { return flashFrame_; }
    bool trayIconShown() const { return trayIconShown_; }

    // The main panel's tray command.
    void GoToTray();
    void ApplyTrayState();
    void SetTrayFrame(int index);

    static const char* const kThresholdNotice;
    static const char* const kHiddenRoomNotice;

private:
    intptr_t onTimer(uintptr_t timerId);
    void autoLogin();
    void loginDone();
    void announceClicked();
    intptr_t upgrade();
    void enterRoom();
    void invitationAccepted();
    void enterRoomCommon();
    void showLocation();
    intptr_t blockSelectedUser();
    intptr_t friendLogin(intptr_t count);
    intptr_t friendLogout();
    void showPopup(const std::string& id);
    intptr_t peerNotice(intptr_t slot, const char* format);
    intptr_t talkState(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t playTextSound();
    intptr_t openLink();
    void openCheckedLink(const std::string& url);
    void leaveRoom();
    void trayDoubleClick();
    HubPanel* panel() { return windows_.panel(); }

    const LibraryTable& libraryTable_;
    Prompter& prompter_;
    SecretStore& secrets_;
    HubLibraries& libs_;
    HubWindows& windows_;
    HubShell& shell_;
    ProgramSettings settings_;
    HubState state_;
    bool created_ = false;
    bool inTray_ = false;
    std::string trayTip_ = "kavuno";
    int flashFrame_ = 0;
    bool trayIconShown_ = false;
    bool destroyed_ = false;
    std::function<void()> onDestroyed_;
};

} // namespace kvo::app
