#pragma once
// The hub: the program's invisible top-level window and the centre of the running system. Its
// creation starts the feature libraries and restores the settings, then drives the login
// sequence (login window, announcement, main panel); it receives every notice the libraries post
// to their user-interface parent, keeps the tray icon and the friend-login popup, and on
// destruction writes what must be kept, leaves the room, disconnects and cleans the libraries up.
// Owner thread: the user-interface thread.
#include "hub/hub_messages.h"
#include "hub/hub_ports.h"
#include "hub/hub_state.h"
#include "login/login_host.h"
#include "settings/user_settings.h"
#include "startup/library_sequence.h"
#include "startup/program_settings.h"

#include "kvo/secret_store.h"
#include "kvo/window.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kvo::app {

struct HubPorts {
    LibraryPorts libraries;
    HubWindows& windows;
    HubShell& shell;
    // Called once the end's questions are answered: marks the program ending, so that nothing of
    // the end waits from then on, and bounds it (kvo/program_end.h). Empty: nothing is marked.
    std::function<void()> beginEnd = {};
};

// Hub timers.
constexpr uintptr_t kTrayAnimationTimer = 105;
constexpr uintptr_t kThresholdNoticeTimer = 107;
// Saves the next entry of the server list; runs while the steps last, then the login follows up.
constexpr uintptr_t kServerListSaveTimer = 108;

class CHubWnd;

// When a notice is handled: always, or only while the main panel exists. A notice that only
// updates the panel is taken (1) without one; one that needs the panel is refused (0).
enum class HubNoticeRule { Always, PanelOnly, NeedsPanel };

// One row of the hub's message table.
struct HubNotice {
    uint32_t message;
    HubNoticeRule rule;
    intptr_t (CHubWnd::*handle)(uint32_t message, uintptr_t wParam, intptr_t lParam);
};

class CHubWnd : public HiddenWindow {
public:
    CHubWnd(const LibraryTable& libraries, Prompter& prompter, SecretStore& secrets, HubPorts ports);
    ~CHubWnd() override;

    // Starts the libraries, restores the settings and starts the login (automatic or by the
    // login window). The result is 1 when all nine libraries started; the program goes on either
    // way, with those that did not start left unstarted.
    int create();
    // The shut-down sequence, once, whatever create reached: first the end's questions (the
    // board's save question, a downloaded update's notice) while the user is still in the room;
    // then the end is marked, the settings and an unsaved board (its recovery file once the
    // program is ending) are written before anything is waited for, the room is left and the
    // user logged out without waiting for answers, and only then are the windows closed and
    // every library cleaned up (which waits for their threads). Then calls onDestroyed.
    // A close notice (WM_CLOSE, and the server's loss and the logout that post it) runs it only
    // from the outermost loop and no other handler of the hub's: delivered by a loop nested in
    // it (a question standing) or inside a handler that lets events in, it ends the program as a
    // signal does (kvo/program_end.h), and the owner runs the shut-down once its loop has
    // returned.
    void destroy();
    bool destroyed() const { return destroyed_; }
    // The process is ending under the windows (the display went, and the toolkit with it), so
    // they cannot be closed: keeps what the shut-down keeps, an unsaved board in its recovery
    // file and the settings, then leaves the room and logs out as the shut-down does. Also while
    // the shut-down's questions stand; nothing once the shut-down has kept what it keeps.
    void keepForExit();
    // Called once the hub is gone, so that the program leaves its message loop.
    void setOnDestroyed(std::function<void()> onDestroyed) { onDestroyed_ = std::move(onDestroyed); }

    // Looks the message up in the notice table and runs its handler when its rule allows.
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // The table: every message the hub handles, each once.
    static std::span<const HubNotice> notices();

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
    // The notice handlers, in the table's order. Each takes the message as posted.
    intptr_t onClose(uint32_t, uintptr_t, intptr_t);
    intptr_t onTimer(uint32_t, uintptr_t timerId, intptr_t);
    intptr_t autoLogin(uint32_t, uintptr_t, intptr_t);
    intptr_t loginDone(uint32_t, uintptr_t, intptr_t);
    intptr_t announceClicked(uint32_t, uintptr_t, intptr_t);
    intptr_t popupExpired(uint32_t, uintptr_t, intptr_t);
    intptr_t showLogin(uint32_t, uintptr_t, intptr_t);
    intptr_t upgrade(uint32_t, uintptr_t, intptr_t);
    intptr_t trayNotify(uint32_t, uintptr_t, intptr_t mouseMessage);
    intptr_t fileTransferBusy(uint32_t, uintptr_t, intptr_t busy);
    intptr_t audioDevices(uint32_t message, uintptr_t opened, intptr_t);
    intptr_t audioState(uint32_t, uintptr_t, intptr_t available);
    intptr_t peerVoiceStarted(uint32_t, uintptr_t, intptr_t slot);
    intptr_t volumeChanged(uint32_t, uintptr_t, intptr_t);
    intptr_t audioFilePlayed(uint32_t, uintptr_t, intptr_t);
    intptr_t muteChanged(uint32_t, uintptr_t, intptr_t muted);
    intptr_t audioHelp(uint32_t, uintptr_t, intptr_t);
    intptr_t replayEnded(uint32_t, uintptr_t, intptr_t);
    intptr_t videoSettingsDone(uint32_t, uintptr_t, intptr_t);
    intptr_t recordTimeUp(uint32_t, uintptr_t, intptr_t slot);
    intptr_t peersChanged(uint32_t, uintptr_t, intptr_t);
    intptr_t taken(uint32_t, uintptr_t, intptr_t);
    intptr_t closeProgram(uint32_t, uintptr_t, intptr_t);
    intptr_t enterTopRoom(uint32_t, uintptr_t, intptr_t);
    intptr_t listHidden(uint32_t, uintptr_t, intptr_t);
    intptr_t enterRoom(uint32_t, uintptr_t, intptr_t);
    intptr_t goTopRoom(uint32_t, uintptr_t, intptr_t);
    intptr_t forcedOut(uint32_t, uintptr_t, intptr_t);
    intptr_t linesBusy(uint32_t, uintptr_t, intptr_t slot);
    intptr_t peerRejected(uint32_t, uintptr_t, intptr_t slot);
    intptr_t captainChanged(uint32_t, uintptr_t, intptr_t captain);
    intptr_t roomChanged(uint32_t, uintptr_t, intptr_t);
    intptr_t roomHidden(uint32_t, uintptr_t, intptr_t);
    intptr_t playFriendSound(uint32_t, uintptr_t, intptr_t);
    intptr_t friendLogin(uint32_t, uintptr_t, intptr_t count);
    intptr_t friendLogout(uint32_t, uintptr_t, intptr_t);
    intptr_t invitationAccepted(uint32_t, uintptr_t, intptr_t);
    void enterInvitedRoom();
    intptr_t awayToggled(uint32_t, uintptr_t, intptr_t);
    intptr_t blockSelectedUser(uint32_t, uintptr_t, intptr_t);
    intptr_t writeToSelected(uint32_t message, uintptr_t, intptr_t);
    intptr_t newMail(uint32_t, uintptr_t, intptr_t);
    intptr_t leaveRoom(uint32_t, uintptr_t, intptr_t);
    intptr_t talkState(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t playTextSound(uint32_t, uintptr_t, intptr_t);
    intptr_t openLink(uint32_t, uintptr_t, intptr_t);
    intptr_t headMoving(uint32_t, uintptr_t head, intptr_t moving);

    // The server list saving's timer step; once the saving has ended, the login follows up.
    void saveServerListStep();
    // The login's requests and the main panel, after the server list was saved.
    void loginFollowUp();
    void enterRoomCommon();
    // Outside a room: the user and room lists open again and the panel's buttons follow.
    void openRoomLists();
    void showLocation();
    void showPopup(const std::string& id);
    intptr_t peerNotice(intptr_t slot, const char* format);
    void openCheckedLink(const std::string& url);
    void trayDoubleClick();
    HubPanel* panel() { return windows_.panel(); }
    // The end's questions; the board is gone after them (kept in its recovery file when the
    // program is ending already).
    void askEndQuestions();
    // The settings written with secrets, then the room left and the user logged out.
    void keepAndLeave(SecretStore& secrets);

    const LibraryTable& libraryTable_;
    Prompter& prompter_;
    SecretStore& secrets_;
    LibraryPorts libs_;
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
    // The settings and the board written by the shut-down or by keepForExit.
    bool endKept_ = false;
    // How many notice handlers run now, one inside another when a handler lets events in.
    int handling_ = 0;
    std::function<void()> onDestroyed_;
    std::function<void()> beginEnd_;
    // The server list being saved after the login, one entry per timer tick.
    std::unique_ptr<ServerListSave> serverListSave_;
};

} // namespace kvo::app
