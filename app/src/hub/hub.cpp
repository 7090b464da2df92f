#include "hub/hub.h"

#include "hub/link_policy.h"
#include "hub/talk_state.h"
#include "updater/updater.h"

#include "kvo/comm_messages.h"
#include "kvo/debug.h"
#include "kvo/paths.h"
#include "kvo/program_end.h"
#include "kvo/program_path.h"
#include "kvo/text_codec.h"
#include "kvo/text_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kvo::app {

using namespace kvo::comm;

namespace {

constexpr int kTipSize = 64;
constexpr uint32_t kTrayAnimationMs = 300;
constexpr uint32_t kThresholdNoticeMs = 500;

// A text the libraries wrote into a caller's buffer, read only as far as the buffer goes.
std::string bounded(const char* buffer, std::size_t size) { return std::string(buffer, strnlen(buffer, size)); }

std::string formatted(const char* format, const std::string& a, const std::string& b)
{
    std::vector<char> out(4096, 0);
    std::snprintf(out.data(), out.size() - 1, format, a.c_str(), b.c_str());
    return bounded(out.data(), out.size());
}

} // namespace

const char* const CHubWnd::kThresholdNotice =
    "Welcome to the new world of kavuno.\nPlease fix your <Audio Threshold Value(dB)> before using this "
    "software.\nThis will help you to enjoy a much more better sound quality.\nYou can re-adjust this at any time "
    "from your main menu [Device Setting => Audio...].\nThank you.";
const char* const CHubWnd::kHiddenRoomNotice =
    "Changed to a Hidden Room! \nFrom now on, nobody can see this room from outside.\nThus, please remember once "
    "you get out of this room you can never get in.";

CHubWnd::CHubWnd(const LibraryTable& libraries, Prompter& prompter, SecretStore& secrets, HubPorts ports)
    : HiddenWindow(0, 0), libraryTable_(libraries), prompter_(prompter), secrets_(secrets), libs_(ports.libraries),
      windows_(ports.windows), shell_(ports.shell), beginEnd_(std::move(ports.beginEnd))
{
}

LoginFieldsRef CHubWnd::loginFields()
{
    UserSettingsRecord& r = settings_.userSettings;
    return {r.serverAddress, r.userId, r.password, r.alias, &r.viewLayout, &r.savePassword};
}

CHubWnd::~CHubWnd() { destroy(); }

int CHubWnd::create()
{
    const int started = startupModules(libraryTable_, prompter_, hwnd());
    debugOutput(started ? "kavuno: all libraries started\n" : "kavuno: not every library started\n");
    restoreSettings(settings_, libraryTable_, secrets_);
    tellOwedPasswordNotice(prompter_);
    // The skin pictures ship beside the program; the windows read them from the program folder.
    copyMissingAssets(ProgramFolderName(FOLDER_SKIN).data());
    state_ = HubState();
    created_ = true;
    if (settings_.userSettings.autoConnect)
        postMessage(hwnd(), WM_HUB_AUTO_LOGIN, 0, 0);
    else
        windows_.showLogin();
    return started;
}

void CHubWnd::destroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    killTimer(hwnd(), kTrayAnimationTimer);
    killTimer(hwnd(), kThresholdNoticeTimer);
    killTimer(hwnd(), kServerListSaveTimer);
    serverListSave_.reset();
    askEndQuestions();
    // Answered: from here on nothing of the end waits for the server or for a box.
    if (beginEnd_)
        beginEnd_();
    keepAndLeave(secrets_);
    // Only now what waits: closing the chat joins its picture thread, cleaning up the libraries
    // joins theirs.
    libs_.comm.deleteTopRoomList();
    libs_.comm.deleteRoomList();
    libs_.comm.deleteUserList();
    libs_.text.deleteText();
    libs_.wescort.deleteWescort();
    windows_.destroyLogin();
    windows_.destroyAnnouncement();
    windows_.destroyPopup();
    windows_.destroyPanel();
    if (trayIconShown_) {
        shell_.removeTrayIcon();
        trayIconShown_ = false;
    }
    cleanupModules(libraryTable_);
    debugOutput("kavuno: libraries cleaned up\n");
    if (onDestroyed_)
        onDestroyed_();
}

void CHubWnd::askEndQuestions()
{
    // The board asks whether to save while the user is still in the room: the members see him
    // go only once he has answered. Once the program is ending it asks nothing and keeps an
    // unsaved board in its recovery file instead.
    libs_.board.deleteBoard();
    // Then what becomes of his drawing the disk refused and holds, while he can still read it.
    askQuitQuestions();
    announceWaitingUpdate(GetProgramPath(FOLDER_PROGRAM), prompter_);
}

void CHubWnd::keepAndLeave(SecretStore& secrets)
{
    endKept_ = true;
    if (created_)
        saveSettingsOnExit(settings_, libraryTable_, secrets);
    // What the user has written is safe; now the room and the server are told, each request sent
    // without waiting for its answer once the program is ending.
    libs_.comm.changeCaptain();
    libs_.comm.disconnectAllClient();
    libs_.comm.disconnectFromServer();
}

namespace {

// The toolkit ends the process from inside itself once it has lost its display: the desktop's
// secret service, asked through the toolkit's bus and a thread of the store's, may be going with
// it. The service keeps what it holds, and no password goes to the settings file instead.
class UntouchedSecrets final : public SecretStore {
public:
    Result write(const std::string&, std::string_view) override { return Result::Ok; }
    Result read(const std::string&, std::string&) override { return Result::Unavailable; }
    Result remove(const std::string&) override { return Result::Ok; }
};

} // namespace

void CHubWnd::keepForExit()
{
    // The shut-down has kept what it keeps already; while its questions stand it has kept
    // nothing yet, and the process ends under them.
    if (endKept_)
        return;
    endKept_ = true;
    destroyed_ = true;
    if (created_) {
        UntouchedSecrets secrets;
        saveSettingsOnExit(settings_, libraryTable_, secrets);
    }
    libs_.board.deleteBoard();
    // What the user has written is safe; now the room and the server are told, before the
    // network kernels stop. Once the program is ending this waits for no answer.
    libs_.comm.disconnectFromServer();
}

std::span<const HubNotice> CHubWnd::notices()
{
    using R = HubNoticeRule;
    static const HubNotice table[] = {
        {WM_CLOSE, R::Always, &CHubWnd::onClose},
        {kvo::WM_TIMER, R::Always, &CHubWnd::onTimer},
        // The hub's own: the login sequence, its windows, the tray, the mail sound.
        {WM_HUB_AUTO_LOGIN, R::Always, &CHubWnd::autoLogin},
        {WM_HUB_LOGIN_DONE, R::Always, &CHubWnd::loginDone},
        {WM_HUB_ANNOUNCE_CLICKED, R::Always, &CHubWnd::announceClicked},
        {WM_HUB_NOTIFY_EXPIRED, R::Always, &CHubWnd::popupExpired},
        {WM_HUB_SHOW_LOGIN, R::Always, &CHubWnd::showLogin},
        {WM_HUB_UPGRADE_NEEDED, R::Always, &CHubWnd::upgrade},
        {WM_HUB_TRAY_NOTIFY, R::Always, &CHubWnd::trayNotify},
        {WM_HUB_NEW_MAIL, R::Always, &CHubWnd::newMail},
        // Accessories.
        {WM_HUB_FILE_TRANSFER_BUSY, R::Always, &CHubWnd::fileTransferBusy},
        // Voice.
        {WM_HUB_AUDIO_DEVICES_FAILED, R::Always, &CHubWnd::audioDevices},
        {WM_HUB_AUDIO_DEVICES_OPENED, R::Always, &CHubWnd::audioDevices},
        {WM_HUB_AUDIO_STATE, R::Always, &CHubWnd::audioState},
        {WM_HUB_AUDIO_FIRST_DATA, R::PanelOnly, &CHubWnd::peerVoiceStarted},
        {WM_HUB_AUDIO_VOLUME_CHANGED, R::PanelOnly, &CHubWnd::volumeChanged},
        {WM_HUB_AUDIO_FILE_PLAYED, R::PanelOnly, &CHubWnd::audioFilePlayed},
        {WM_HUB_AUDIO_MUTE_CHANGED, R::Always, &CHubWnd::muteChanged},
        {WM_HUB_AUDIO_HELP, R::Always, &CHubWnd::audioHelp},
        // Video.
        {WM_HUB_REPLAY_ENDED, R::PanelOnly, &CHubWnd::replayEnded},
        {WM_HUB_VIDEO_SETTINGS_DONE, R::PanelOnly, &CHubWnd::videoSettingsDone},
        {WM_HUB_RECORD_TIME_UP, R::Always, &CHubWnd::recordTimeUp},
        // Community.
        {WM_HUB_PEERS_CHANGED, R::Always, &CHubWnd::peersChanged},
        {WM_HUB_UPGRADE_REQUIRED, R::Always, &CHubWnd::taken},
        {WM_HUB_SERVER_LOST, R::Always, &CHubWnd::closeProgram},
        {WM_HUB_LOGOUT, R::Always, &CHubWnd::closeProgram},
        {WM_HUB_ENTER_TOP_ROOM, R::Always, &CHubWnd::enterTopRoom},
        {WM_HUB_TOP_ROOM_LIST_HIDDEN, R::PanelOnly, &CHubWnd::listHidden},
        {WM_HUB_ROOM_LIST_HIDDEN, R::PanelOnly, &CHubWnd::listHidden},
        {WM_HUB_USER_LIST_HIDDEN, R::PanelOnly, &CHubWnd::listHidden},
        {WM_HUB_ENTER_ROOM, R::Always, &CHubWnd::enterRoom},
        {WM_HUB_GO_TOP_ROOM, R::Always, &CHubWnd::goTopRoom},
        {WM_HUB_FORCED_OUT, R::Always, &CHubWnd::forcedOut},
        {WM_HUB_PEER_LINES_BUSY, R::Always, &CHubWnd::linesBusy},
        {WM_HUB_PEER_REJECTED, R::Always, &CHubWnd::peerRejected},
        {WM_HUB_CAPTAIN_CHANGED, R::Always, &CHubWnd::captainChanged},
        {WM_HUB_ROOM_CHANGED, R::Always, &CHubWnd::roomChanged},
        {WM_HUB_ROOM_HIDDEN, R::Always, &CHubWnd::roomHidden},
        {WM_HUB_PLAY_FRIEND_SOUND, R::Always, &CHubWnd::playFriendSound},
        {WM_HUB_FRIEND_LOGIN, R::NeedsPanel, &CHubWnd::friendLogin},
        {WM_HUB_FRIEND_LOGOUT, R::NeedsPanel, &CHubWnd::friendLogout},
        {WM_HUB_INVITATION_ACCEPTED, R::Always, &CHubWnd::invitationAccepted},
        {WM_HUB_AWAY_TOGGLED, R::PanelOnly, &CHubWnd::awayToggled},
        {WM_HUB_BLOCK_SELECTED_USER, R::Always, &CHubWnd::blockSelectedUser},
        {WM_HUB_SEND_MAIL_TO_SELECTED, R::Always, &CHubWnd::writeToSelected},
        {WM_HUB_SEND_MESSAGE_TO_SELECTED, R::Always, &CHubWnd::writeToSelected},
        // Text chat and talk.
        {WM_HUB_TEXT_HIDDEN, R::PanelOnly, &CHubWnd::listHidden},
        {WM_HUB_LEAVE_ROOM, R::Always, &CHubWnd::leaveRoom},
        {WM_HUB_TALK_FLOOR_GRANTED, R::Always, &CHubWnd::talkState},
        {WM_HUB_TALK_FLOOR_LOST, R::Always, &CHubWnd::talkState},
        {WM_HUB_AUDIO_SEND_TYPE, R::Always, &CHubWnd::talkState},
        {WM_HUB_TALK_STATE, R::Always, &CHubWnd::talkState},
        {WM_HUB_PLAY_TEXT_SOUND, R::Always, &CHubWnd::playTextSound},
        {WM_HUB_OPEN_LINK, R::Always, &CHubWnd::openLink},
        // Camera head.
        {WM_HUB_HEAD_MOVING, R::Always, &CHubWnd::headMoving},
    };
    return table;
}

intptr_t CHubWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (destroyed_)
        return 0;
    const std::span<const HubNotice> table = notices();
    const auto row = std::find_if(table.begin(), table.end(), [&](const HubNotice& n) { return n.message == message; });
    if (row == table.end())
        return 0;
    if (row->rule != HubNoticeRule::Always && !panel())
        return row->rule == HubNoticeRule::PanelOnly ? 1 : 0;
    ++handling_;
    const intptr_t result = (this->*row->handle)(message, wParam, lParam);
    --handling_;
    return result;
}

intptr_t CHubWnd::onClose(uint32_t, uintptr_t, intptr_t)
{
    if (insideNestedEventLoop() || handling_ > 1) {
        // A close that a loop of its own delivers (a question's or a dialog's, standing while
        // the server went and the user read why), or that a handler of the hub's own let in
        // while it waits (the login's wait window): the shut-down would clean up the libraries
        // under the code that opened that loop, which goes on with them once it returns. The
        // program ends as on a signal instead: every loop returns (a question standing with its
        // safe answer, its unsaved work kept, asked nothing more) and the shut-down runs from
        // main once the stack has unwound.
        debugOutput("kavuno: closed while a loop of its own runs; ending once it has returned\n");
        if (beginEnd_)
            beginEnd_();
        endProgram();
        return 0;
    }
    destroy();
    return 0;
}

intptr_t CHubWnd::onTimer(uint32_t, uintptr_t timerId, intptr_t)
{
    if (timerId == kTrayAnimationTimer) {
        const int frames = shell_.trayFrameCount();
        if (frames > 0) {
            flashFrame_ = (flashFrame_ + 1) % frames;
            SetTrayFrame(flashFrame_);
        }
    } else if (timerId == kServerListSaveTimer) {
        saveServerListStep();
    } else if (timerId == kThresholdNoticeTimer) {
        // Once after every login: the timer is set when the main panel comes up.
        killTimer(hwnd(), kThresholdNoticeTimer);
        shell_.messageBox(kThresholdNotice);
        libs_.audio.showSettingDialog(5);
    }
    return 0;
}

intptr_t CHubWnd::popupExpired(uint32_t, uintptr_t, intptr_t)
{
    windows_.destroyPopup();
    return 1;
}

intptr_t CHubWnd::showLogin(uint32_t, uintptr_t, intptr_t)
{
    windows_.showLogin();
    return 1;
}

intptr_t CHubWnd::trayNotify(uint32_t, uintptr_t, intptr_t mouseMessage)
{
    if (mouseMessage == WM_LBUTTONDBLCLK)
        trayDoubleClick();
    return 0;
}

intptr_t CHubWnd::fileTransferBusy(uint32_t, uintptr_t, intptr_t busy)
{
    state_.fileTransferBusy = static_cast<int>(busy);
    return 1;
}

intptr_t CHubWnd::audioDevices(uint32_t message, uintptr_t opened, intptr_t)
{
    if (message == WM_HUB_AUDIO_DEVICES_FAILED)
        state_.audioAvailable = 0;
    else if (opened != 0)
        return 1;
    char text[1025] = {};
    libs_.audio.getLastErrorMessage(text);
    shell_.messageBox(bounded(text, 1024));
    return 1;
}

intptr_t CHubWnd::audioState(uint32_t, uintptr_t, intptr_t available)
{
    state_.audioAvailable = static_cast<int>(available);
    return 1;
}

intptr_t CHubWnd::peerVoiceStarted(uint32_t, uintptr_t, intptr_t slot)
{
    if (kvoIsSlot(static_cast<int>(slot)))
        panel()->PeerVoiceStarted(static_cast<int>(slot), 1);
    return 1;
}

intptr_t CHubWnd::volumeChanged(uint32_t, uintptr_t, intptr_t)
{
    panel()->UpdateVolumeSliders();
    return 1;
}

intptr_t CHubWnd::audioFilePlayed(uint32_t, uintptr_t, intptr_t)
{
    panel()->ReplayAudioDone();
    return 1;
}

intptr_t CHubWnd::muteChanged(uint32_t, uintptr_t, intptr_t muted)
{
    // The voice library sends this one and waits: only state and a repaint here.
    state_.speakerOn = muted == 0 ? 1 : 0;
    if (HubPanel* p = panel())
        p->UpdateSpeakerButton();
    return 1;
}

intptr_t CHubWnd::audioHelp(uint32_t, uintptr_t, intptr_t)
{
    openConfiguredUrl("Init", "Audio Help URL", [this](const std::string& url) { openCheckedLink(url); },
                      mainSettingsPath());
    return 1;
}

intptr_t CHubWnd::replayEnded(uint32_t, uintptr_t, intptr_t)
{
    panel()->ReplayEnded();
    return 1;
}

intptr_t CHubWnd::videoSettingsDone(uint32_t, uintptr_t, intptr_t)
{
    panel()->EnableAll(1);
    return 1;
}

intptr_t CHubWnd::recordTimeUp(uint32_t, uintptr_t, intptr_t slot)
{
    if (!kvoIsSlot(static_cast<int>(slot)))
        return 0;
    if (HubPanel* p = panel())
        p->RecordTimeUp(static_cast<int>(slot));
    return 1;
}

intptr_t CHubWnd::peersChanged(uint32_t, uintptr_t, intptr_t)
{
    libs_.comm.renewPeerStatus(&state_.peerStatus);
    if (HubPanel* p = panel())
        p->RefreshRemotePanes();
    return 1;
}

intptr_t CHubWnd::taken(uint32_t, uintptr_t, intptr_t) { return 1; }

intptr_t CHubWnd::closeProgram(uint32_t, uintptr_t, intptr_t)
{
    postMessage(hwnd(), WM_CLOSE, 0, 0);
    return 1;
}

intptr_t CHubWnd::enterTopRoom(uint32_t, uintptr_t, intptr_t)
{
    libs_.comm.deleteTopRoomList();
    openRoomLists();
    return 1;
}

intptr_t CHubWnd::listHidden(uint32_t, uintptr_t, intptr_t)
{
    panel()->UpdateListButtons();
    return 1;
}

intptr_t CHubWnd::goTopRoom(uint32_t, uintptr_t, intptr_t)
{
    libs_.comm.deleteRoomList();
    libs_.comm.deleteUserList();
    libs_.comm.createTopRoomList();
    if (HubPanel* p = panel()) {
        p->UpdateStatusButtons();
        p->SetLocalTalking(0);
        p->UpdateListButtons();
    }
    return 1;
}

intptr_t CHubWnd::forcedOut(uint32_t, uintptr_t, intptr_t)
{
    // Out of the room at once: no more media from its members.
    libs_.comm.disconnectAllClient();
    libs_.comm.resetConnectInfo();
    libs_.text.deleteText();
    // The community has put the user in the lobby's lists already; their rows come from the
    // server later, without the window waiting.
    if (HubPanel* p = panel()) {
        p->UpdateStatusButtons();
        p->UpdateListButtons();
    }
    return 1;
}

void CHubWnd::openRoomLists()
{
    libs_.comm.createUserList();
    libs_.comm.createRoomList();
    if (HubPanel* p = panel()) {
        p->UpdateStatusButtons();
        p->UpdateListButtons();
    }
}

intptr_t CHubWnd::linesBusy(uint32_t, uintptr_t, intptr_t slot)
{
    return peerNotice(slot, "All %s(%s)'s lines are busy.");
}

intptr_t CHubWnd::peerRejected(uint32_t, uintptr_t, intptr_t slot)
{
    return peerNotice(slot, "%s(%s) reject to connect.");
}

intptr_t CHubWnd::captainChanged(uint32_t, uintptr_t, intptr_t captain)
{
    libs_.board.setOwner(static_cast<int>(captain));
    libs_.wescort.setCtrlMngr(static_cast<int>(captain));
    return 1;
}

intptr_t CHubWnd::roomChanged(uint32_t, uintptr_t, intptr_t)
{
    // Two 260-byte halves, each cut inside its half whatever the library wrote.
    char names[520] = {};
    std::vector<char> top(4096, 0), room(4096, 0);
    libs_.comm.getCurrentRoomName(top.data(), room.data());
    kvo::copyAnsiBounded(names, 260, bounded(top.data(), 4095));
    kvo::copyAnsiBounded(names + 260, 260, bounded(room.data(), 4095));
    libs_.text.setRoomInfo(names);
    return 1;
}

intptr_t CHubWnd::roomHidden(uint32_t, uintptr_t, intptr_t)
{
    libs_.text.showMessage(kHiddenRoomNotice);
    return 1;
}

intptr_t CHubWnd::playFriendSound(uint32_t, uintptr_t, intptr_t)
{
    char name[261] = {};
    libs_.comm.getFriendListenFile(name);
    libs_.audio.playSoundFile(bounded(name, 260));
    return 1;
}

intptr_t CHubWnd::awayToggled(uint32_t, uintptr_t, intptr_t)
{
    panel()->ToggleAway();
    return 1;
}

intptr_t CHubWnd::writeToSelected(uint32_t message, uintptr_t, intptr_t)
{
    char id[65] = {};
    libs_.comm.getSelectedUserID(id);
    const std::string user = bounded(id, 64);
    if (message == WM_HUB_SEND_MAIL_TO_SELECTED)
        libs_.acsry.showMailSendDlg(user.c_str());
    else
        libs_.acsry.showMessageSendDlg(user.c_str());
    return 1;
}

intptr_t CHubWnd::newMail(uint32_t, uintptr_t, intptr_t)
{
    libs_.audio.playSoundFile(GetProgramPath(FOLDER_VOICE) + "Notify.Wav");
    return 1;
}

intptr_t CHubWnd::headMoving(uint32_t, uintptr_t wParam, intptr_t moving)
{
    const auto head = static_cast<intptr_t>(wParam);
    if (head < 0 || head > 9)
        return 1;
    const int index = head == 0 ? 9 : static_cast<int>(head) - 1;
    state_.headMoveState[static_cast<std::size_t>(index)] = static_cast<int>(moving);
    if (HubPanel* p = panel())
        p->RefreshCameraControlDialog(index);
    return 1;
}

intptr_t CHubWnd::autoLogin(uint32_t, uintptr_t, intptr_t)
{
    const LoginFieldsRef f = loginFields();
    // Without a kept password a login can only fail: the login window asks for it instead,
    // with the user id filled in, after saying why.
    if (!*f.savePassword || bounded(f.password, LoginFieldsRef::kPasswordSize).empty()) {
        shell_.messageBox(kAutoConnectWithoutPassword);
        windows_.showLogin();
        return 1;
    }
    const int result = libs_.comm.loginToServer(bounded(f.serverAddress, LoginFieldsRef::kAddressSize),
                                           bounded(f.userId, LoginFieldsRef::kUserIdSize),
                                           bounded(f.password, LoginFieldsRef::kPasswordSize),
                                           bounded(f.alias, LoginFieldsRef::kAliasSize));
    if (result == 0) {
        postMessage(hwnd(), WM_HUB_LOGIN_DONE, 0, 0);
    } else if (result == -2) {
        postMessage(hwnd(), WM_HUB_UPGRADE_NEEDED, 0, 0);
    } else {
        shell_.messageBox(loginFailedMessage(libs_.comm.loginFailureText()));
        postMessage(hwnd(), WM_HUB_SHOW_LOGIN, 0, 0);
    }
    return 1;
}

intptr_t CHubWnd::loginDone(uint32_t, uintptr_t, intptr_t)
{
    windows_.destroyLogin();
    if (!windows_.announcementExists())
        windows_.showAnnouncement();
    return 1;
}

intptr_t CHubWnd::announceClicked(uint32_t, uintptr_t, intptr_t)
{
    windows_.destroyAnnouncement();
    // The server list is saved first, an entry a tick so that the program answers between the
    // server's replies; the rest of the login waits until the saving has ended (every entry, or
    // its budget), so that its requests reach the server after the list's, in the login's order.
    serverListSave_ = std::make_unique<ServerListSave>(libs_.comm.serverList(), serverListPath(),
                                                       intervalMs(kServerListSaveBudget));
    setTimer(hwnd(), kServerListSaveTimer, 0);
    return 1;
}

void CHubWnd::saveServerListStep()
{
    // Each step waits for the server; the events that came meanwhile run before the next.
    // Once the program is ending no step waits on the server any more.
    if (serverListSave_ && !programEnding() && serverListSave_->step())
        return;
    killTimer(hwnd(), kServerListSaveTimer);
    const bool saving = serverListSave_ != nullptr;
    serverListSave_.reset();
    // A program that is ending starts nothing more with the server.
    if (saving && !programEnding())
        loginFollowUp();
}

void CHubWnd::loginFollowUp()
{
    const UserSettingsRecord& r = settings_.userSettings;
    libs_.comm.setFirewall(r.firewall);
    libs_.comm.setWirelessLan(r.wirelessLan);
    libs_.audio.setVolume(r.waveOutVolume, r.micVolume, voiceThresholdDb(r));
    libs_.audio.showSettingDialog(0);
    const int layout = r.viewLayout;
    windows_.withWaitWindow("Please wait...\nNow detecting the camera.", "WAITDIALOG", false, [&] {
        if (!windows_.panel())
            windows_.createPanel(layout);
    });
    const std::size_t index = layout >= 0 && layout <= 4 ? static_cast<std::size_t>(layout) : 2;
    libs_.comm.setMaxCnctUsers(state_.maxUsersByLayout[index]);
    libs_.comm.sendUserStatusInfo(libs_.video.isExistVideoDriver() > 0 ? 1 : 0, state_.audioAvailable);
    libs_.comm.sendAlarmOnOff();
    libs_.comm.setInviteOnOff(state_.invitationOn);
    libs_.comm.getMailCount();
    libs_.comm.createTopRoomList();
    setTimer(hwnd(), kThresholdNoticeTimer, kThresholdNoticeMs);
    if (HubPanel* p = panel())
        p->UpdateListButtons();
}

intptr_t CHubWnd::upgrade(uint32_t, uintptr_t, intptr_t)
{
    state_.upgradeFileCount = libs_.comm.getUpgradeFileCount();
    if (state_.upgradeFileCount <= 3)
        return 1;
    const std::vector<std::string> entries = libs_.comm.newVersionList();
    const int count = state_.upgradeFileCount;
    windows_.withWaitWindow("Preparing to upgrade... \nWait a minute please...", "", true, [&] {
        runUpgrade(entries, count, GetProgramPath(FOLDER_PROGRAM),
                   [this](const std::string& url, const std::string& path) { return windows_.download(url, path); });
    });
    postMessage(hwnd(), WM_CLOSE, 0, 0);
    return 1;
}

void CHubWnd::enterRoomCommon()
{
    state_.audioSendType = 2;
    libs_.text.setAudioSendType(2);
    libs_.audio.setCapFlag(0, 0);
    libs_.video.setVideoSend(1);
    const int captain = libs_.comm.isCaptain();
    libs_.board.setOwner(captain);
    libs_.wescort.setCtrlMngr(captain);
}

intptr_t CHubWnd::enterRoom(uint32_t, uintptr_t, intptr_t)
{
    if (libs_.comm.enterSubRoom(0) == 0)
        return 1;
    enterRoomCommon();
    libs_.comm.deleteRoomList();
    libs_.text.create();
    showLocation();
    if (HubPanel* p = panel()) {
        p->UpdateStatusButtons();
        p->UpdateListButtons();
    }
    return 1;
}

intptr_t CHubWnd::invitationAccepted(uint32_t, uintptr_t, intptr_t)
{
    // The user's own Yes: entered now, through no queue that could drop it.
    enterInvitedRoom();
    return 1;
}

void CHubWnd::enterInvitedRoom()
{
    libs_.comm.disconnectAllClient();
    libs_.comm.changeCaptain();
    if (libs_.comm.enterSubRoom(1) == 0)
        return;
    if (libs_.comm.listExists(0))
        libs_.comm.deleteTopRoomList();
    if (libs_.comm.listExists(1))
        libs_.comm.deleteRoomList();
    // The board may ask whether to save, with a loop of its own, in which anything may come,
    // the program's end too: ending, the room is entered no further.
    libs_.board.deleteBoard();
    if (programEnding())
        return;
    libs_.wescort.deleteWescort();
    // The user list came with entering the room; asking for it again would enter the top
    // room's lobby and leave the members without the user.
    libs_.text.create();
    libs_.text.clear();
    enterRoomCommon();
    showLocation();
    if (HubPanel* p = panel()) {
        p->UpdateStatusButtons();
        p->SetLocalTalking(0);
        p->UpdateListButtons();
    }
}

void CHubWnd::showLocation()
{
    std::vector<char> top(4096, 0), room(4096, 0);
    libs_.comm.getCurrentRoomName(top.data(), room.data());
    libs_.text.showCurPosition(formatted("Location : %s -> %s    ", bounded(top.data(), 4095), bounded(room.data(), 4095)));
}

intptr_t CHubWnd::leaveRoom(uint32_t, uintptr_t, intptr_t)
{
    // Out of the room before the board asks whether to save: its question may stand for as long
    // as the user likes, and while the server still showed him in the room the members would
    // connect to him again. The room is handed over first, while he is in it; the room lists are
    // the leave: the server hears it, and the community, out of the room, asks nobody and lets
    // no connection stand. Only then do the connections end, so that the members, told by the
    // server first, do not ask him again as his goodbyes come.
    libs_.comm.changeCaptain();
    openRoomLists();
    libs_.comm.disconnectAllClient();
    libs_.comm.resetConnectInfo();
    libs_.board.deleteBoard();
    // The question's loop may have taken him into a room again (an invitation he accepted):
    // that room's own windows stay.
    if (libs_.comm.getCurStatus() == 2)
        return 1;
    libs_.wescort.deleteWescort();
    libs_.text.deleteText();
    if (HubPanel* p = panel())
        p->SetLocalTalking(0);
    return 1;
}

intptr_t CHubWnd::blockSelectedUser(uint32_t, uintptr_t, intptr_t)
{
    char id[65] = {};
    if (libs_.comm.getBlockCnctRequesterID(id) == 0)
        return 0;
    const std::string user = bounded(id, 64);
    for (RemoteClientStatus& slot : state_.peerStatus.slot) {
        if (slot.connected && equalsNoCase(bounded(slot.userId, sizeof slot.userId), user)) {
            slot.flags[kvoStatusSendFlag(kFlagBlocked)] = 1;
            libs_.comm.setPeerStatus(state_.peerStatus);
            break;
        }
    }
    libs_.comm.blockCnctRequest(user.c_str());
    return 1;
}

intptr_t CHubWnd::peerNotice(intptr_t slot, const char* format)
{
    if (!kvoIsSlot(static_cast<int>(slot)))
        return 0;
    char id[65] = {}, alias[129] = {};
    libs_.comm.getBusyUserInfo(static_cast<int>(slot), id, alias);
    libs_.text.showMessage(formatted(format, bounded(alias, 128), bounded(id, 64)));
    return 1;
}

intptr_t CHubWnd::talkState(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const TalkEffect e = talkEffect(message, state_.audioSendType, wParam, lParam);
    if (e.audioSendType)
        state_.audioSendType = *e.audioSendType;
    if (e.talkFloorHeld)
        state_.talkFloorHeld = *e.talkFloorHeld;
    if (HubPanel* p = panel()) {
        if (e.localTalking && e.localTalkingFirst)
            p->SetLocalTalking(*e.localTalking);
        if (e.talkToFlags)
            p->SetTalkToFlags(*e.talkToFlags);
        if (e.localTalking && !e.localTalkingFirst)
            p->SetLocalTalking(*e.localTalking);
    }
    if (e.capture)
        libs_.audio.setCapFlag(e.capture->first, e.capture->second);
    if (e.videoSend)
        libs_.video.setVideoSend(*e.videoSend);
    return 1;
}

intptr_t CHubWnd::playTextSound(uint32_t, uintptr_t, intptr_t)
{
    char path[261] = {};
    if (libs_.text.getSoundPlayName(path) == 0)
        return 0;
    const std::string sound = bounded(path, 260);
    if (!isSystemSound(sound, GetProgramPath(FOLDER_VOICE))) {
        debugOutput("%s\n", "hub: a chat sound outside the sound folder is not played");
        return 1;
    }
    libs_.audio.playSoundFile(sound);
    return 1;
}

intptr_t CHubWnd::openLink(uint32_t, uintptr_t, intptr_t)
{
    char url[261] = {};
    if (libs_.text.getURL(url) == 0)
        return 0;
    openCheckedLink(bounded(url, 260));
    return 1;
}

void CHubWnd::openCheckedLink(const std::string& url)
{
    if (!isOpenableLink(url)) {
        debugOutput("hub: a link that is not http, https or mailto is not opened\n");
        return;
    }
    shell_.openUrl(url);
}

intptr_t CHubWnd::friendLogin(uint32_t, uintptr_t, intptr_t count)
{
    char id[65] = {};
    const int newest = static_cast<int>(count) - 1;
    if (inTray_) {
        if (libs_.comm.getAlarmFriendLogin(newest, id) != 0)
            trayTip_ = formatted("kavuno%sYour friend (%s) has logged in.", "", bounded(id, 64));
        if (libs_.comm.isFriendLoginMessage())
            showPopup(bounded(id, 64));
        killTimer(hwnd(), kTrayAnimationTimer);
        flashFrame_ = 0;
        setTimer(hwnd(), kTrayAnimationTimer, kTrayAnimationMs);
    } else {
        if (libs_.comm.getAlarmFriendLogin(newest, id) != 0 && libs_.comm.isFriendLoginMessage())
            showPopup(bounded(id, 64));
        shell_.alert();
    }
    if (libs_.comm.isFriendLoginAudio()) {
        char path[261] = {};
        libs_.comm.getFriendAlarmFile(path);
        libs_.audio.playSoundFile(bounded(path, 260));
    }
    return 1;
}

void CHubWnd::showPopup(const std::string& id)
{
    if (windows_.popupExists())
        windows_.setPopupFirstLine(id);
    else
        windows_.createPopup(id);
}

intptr_t CHubWnd::friendLogout(uint32_t, uintptr_t, intptr_t)
{
    char id[65] = {};
    if (libs_.comm.getAlarmFriendLogout(id) == 0)
        return 1;
    if (inTray_) {
        killTimer(hwnd(), kTrayAnimationTimer);
        flashFrame_ = 0;
        SetTrayFrame(0);
    }
    if (windows_.popupExists() && equalsNoCase(windows_.popupFirstLine(), bounded(id, 64)))
        windows_.destroyPopup();
    return 1;
}

void CHubWnd::GoToTray()
{
    inTray_ = true;
    trayTip_ = "kavuno";
    SetTrayFrame(0);
    // Without an icon to come back by (a desktop without a tray) the panel is minimized
    // instead: the task bar brings it back.
    if (!trayIconShown_) {
        inTray_ = false;
        if (HubPanel* p = panel())
            p->MinimizePanel();
        return;
    }
    ApplyTrayState();
}

void CHubWnd::ApplyTrayState()
{
    HubPanel* p = panel();
    if (!p)
        return;
    const int show = inTray_ ? 0 : 1;
    p->ShowPanel(show != 0);
    libs_.comm.showTopRoomList(show);
    libs_.comm.showRoomList(show);
    libs_.comm.showUserList(show);
    libs_.comm.showFriendList(show);
    libs_.text.showWindow(show);
    libs_.board.setTray(inTray_ ? 1 : 0);
    libs_.wescort.setTray(inTray_ ? 1 : 0);
}

void CHubWnd::SetTrayFrame(int index)
{
    const bool hasFrame = index >= 0 && index < shell_.trayFrameCount();
    if (!hasFrame) {
        if (trayIconShown_) {
            shell_.removeTrayIcon();
            trayIconShown_ = false;
        }
        return;
    }
    char tip[kTipSize] = {};
    kvo::copyAnsiBounded(tip, sizeof tip, trayTip_);
    trayIconShown_ = shell_.setTrayIcon(index, tip);
}

void CHubWnd::trayDoubleClick()
{
    inTray_ = false;
    killTimer(hwnd(), kTrayAnimationTimer);
    if (trayIconShown_) {
        shell_.removeTrayIcon();
        trayIconShown_ = false;
    }
    trayTip_ = "kavuno";
    ApplyTrayState();
}

} // namespace kvo::app
