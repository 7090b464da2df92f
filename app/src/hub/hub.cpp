#include "hub/hub.h"

#include "hub/link_policy.h"
#include "hub/talk_state.h"
#include "updater/updater.h"

#include "kvo/comm_messages.h"
#include "kvo/debug.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"
#include "kvo/text_codec.h"
#include "kvo/text_util.h"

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
      windows_(ports.windows), shell_(ports.shell)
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
    libs_.changeCaptain();
    libs_.disconnectAllClient();
    libs_.disconnectFromServer();
    libs_.deleteTopRoomList();
    libs_.deleteRoomList();
    libs_.deleteUserList();
    libs_.textDelete();
    libs_.boardDelete();
    libs_.wescortDelete();
    windows_.destroyLogin();
    windows_.destroyAnnouncement();
    windows_.destroyPopup();
    windows_.destroyPanel();
    if (trayIconShown_) {
        shell_.removeTrayIcon();
        trayIconShown_ = false;
    }
    if (created_)
        saveSettingsOnExit(settings_, libraryTable_, secrets_, prompter_);
    cleanupModules(libraryTable_);
    debugOutput("kavuno: libraries cleaned up\n");
    if (onDestroyed_)
        onDestroyed_();
}

intptr_t CHubWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (destroyed_)
        return 0;
    HubPanel* p = panel();
    switch (message) {
    case WM_CLOSE:
        destroy();
        return 0;
    case kvo::WM_TIMER:
        return onTimer(wParam);
    case WM_HUB_AUTO_LOGIN:
        autoLogin();
        return 1;
    case WM_HUB_LOGIN_DONE:
        loginDone();
        return 1;
    case WM_HUB_ANNOUNCE_CLICKED:
        announceClicked();
        return 1;
    case WM_HUB_NOTIFY_EXPIRED:
        windows_.destroyPopup();
        return 1;
    case WM_HUB_SHOW_LOGIN:
        windows_.showLogin();
        return 1;
    case WM_HUB_UPGRADE_NEEDED:
        return upgrade();
    case WM_HUB_TRAY_NOTIFY:
        if (lParam == WM_LBUTTONDBLCLK)
            trayDoubleClick();
        return 0;
    case WM_HUB_FILE_TRANSFER_BUSY:
        state_.fileTransferBusy = static_cast<int>(lParam);
        return 1;
    case WM_HUB_AUDIO_DEVICES_FAILED:
    case WM_HUB_AUDIO_DEVICES_OPENED: {
        if (message == WM_HUB_AUDIO_DEVICES_FAILED)
            state_.audioAvailable = 0;
        else if (wParam != 0)
            return 1;
        char text[1025] = {};
        libs_.getAudioErrorMessage(text);
        shell_.messageBox(bounded(text, 1024));
        return 1;
    }
    case WM_HUB_AUDIO_STATE:
        state_.audioAvailable = static_cast<int>(lParam);
        return 1;
    case WM_HUB_AUDIO_FIRST_DATA:
        if (kvoIsSlot(static_cast<int>(lParam)) && p)
            p->PeerVoiceStarted(static_cast<int>(lParam), 1);
        return 1;
    case WM_HUB_AUDIO_VOLUME_CHANGED:
        if (p)
            p->UpdateVolumeSliders();
        return 1;
    case WM_HUB_AUDIO_FILE_PLAYED:
        if (p)
            p->ReplayAudioDone();
        return 1;
    case WM_HUB_AUDIO_MUTE_CHANGED:
        // The voice library sends this one and waits: only state and a repaint here.
        state_.speakerOn = lParam == 0 ? 1 : 0;
        if (p)
            p->UpdateSpeakerButton();
        return 1;
    case WM_HUB_AUDIO_HELP:
        openConfiguredUrl("Init", "Audio Help URL", [this](const std::string& url) { openCheckedLink(url); },
                          mainSettingsPath());
        return 1;
    case WM_HUB_REPLAY_ENDED:
        if (p)
            p->ReplayEnded();
        return 1;
    case WM_HUB_VIDEO_SETTINGS_DONE:
        if (p)
            p->EnableAll(1);
        return 1;
    case WM_HUB_RECORD_TIME_UP:
        if (!kvoIsSlot(static_cast<int>(lParam)))
            return 0;
        if (p)
            p->RecordTimeUp(static_cast<int>(lParam));
        return 1;
    case WM_HUB_PEERS_CHANGED:
        libs_.renewPeerStatus(&state_.peerStatus);
        if (p)
            p->RefreshRemotePanes();
        return 1;
    case WM_HUB_UPGRADE_REQUIRED:
        return 1;
    case WM_HUB_SERVER_LOST:
    case WM_HUB_LOGOUT:
        postMessage(hwnd(), WM_CLOSE, 0, 0);
        return 1;
    case WM_HUB_ENTER_TOP_ROOM:
        libs_.deleteTopRoomList();
        libs_.createUserList();
        libs_.createRoomList();
        if (p) {
            p->UpdateStatusButtons();
            p->UpdateListButtons();
        }
        return 1;
    case WM_HUB_TOP_ROOM_LIST_HIDDEN:
    case WM_HUB_ROOM_LIST_HIDDEN:
    case WM_HUB_USER_LIST_HIDDEN:
    case WM_HUB_TEXT_HIDDEN:
        if (p)
            p->UpdateListButtons();
        return 1;
    case WM_HUB_ENTER_ROOM:
        enterRoom();
        return 1;
    case WM_HUB_GO_TOP_ROOM:
        libs_.deleteRoomList();
        libs_.deleteUserList();
        libs_.createTopRoomList();
        if (p) {
            p->UpdateStatusButtons();
            p->SetLocalTalking(0);
            p->UpdateListButtons();
        }
        return 1;
    case WM_HUB_FORCED_OUT:
        libs_.disconnectAllClient();
        libs_.resetConnectInfo();
        libs_.textDelete();
        libs_.createUserList();
        libs_.createRoomList();
        if (p) {
            p->UpdateStatusButtons();
            p->UpdateListButtons();
        }
        return 1;
    case WM_HUB_PEER_LINES_BUSY:
        return peerNotice(lParam, "All %s(%s)'s lines are busy.");
    case WM_HUB_PEER_REJECTED:
        return peerNotice(lParam, "%s(%s) reject to connect.");
    case WM_HUB_CAPTAIN_CHANGED:
        libs_.boardSetOwner(static_cast<int>(lParam));
        libs_.wescortSetCtrlMngr(static_cast<int>(lParam));
        return 1;
    case WM_HUB_ROOM_CHANGED: {
        // Two 260-byte halves, each cut inside its half whatever the library wrote.
        char names[520] = {};
        std::vector<char> top(4096, 0), room(4096, 0);
        libs_.getCurrentRoomName(top.data(), room.data());
        kvo::copyAnsiBounded(names, 260, bounded(top.data(), 4095));
        kvo::copyAnsiBounded(names + 260, 260, bounded(room.data(), 4095));
        libs_.textSetRoomInfo(names);
        return 1;
    }
    case WM_HUB_ROOM_HIDDEN:
        libs_.textShowMessage(kHiddenRoomNotice);
        return 1;
    case WM_HUB_PLAY_FRIEND_SOUND: {
        char name[261] = {};
        libs_.getFriendListenFile(name);
        libs_.audioFilePlay(bounded(name, 260));
        return 1;
    }
    case WM_HUB_FRIEND_LOGIN:
        return friendLogin(lParam);
    case WM_HUB_FRIEND_LOGOUT:
        return friendLogout();
    case WM_HUB_INVITATION_ACCEPTED:
        invitationAccepted();
        return 1;
    case WM_HUB_AWAY_TOGGLED:
        if (p)
            p->ToggleAway();
        return 1;
    case WM_HUB_BLOCK_SELECTED_USER:
        return blockSelectedUser();
    case WM_HUB_SEND_MAIL_TO_SELECTED:
    case WM_HUB_SEND_MESSAGE_TO_SELECTED: {
        char id[65] = {};
        libs_.getSelectedUserID(id);
        const std::string user = bounded(id, 64);
        if (message == WM_HUB_SEND_MAIL_TO_SELECTED)
            libs_.showMailSendDlg(user.c_str());
        else
            libs_.showMessageSendDlg(user.c_str());
        return 1;
    }
    case WM_HUB_NEW_MAIL:
        libs_.audioFilePlay(GetProgramPath(FOLDER_VOICE) + "Notify.Wav");
        return 1;
    case WM_HUB_LEAVE_ROOM:
        leaveRoom();
        return 1;
    case WM_HUB_TALK_FLOOR_GRANTED:
    case WM_HUB_TALK_FLOOR_LOST:
    case WM_HUB_AUDIO_SEND_TYPE:
    case WM_HUB_TALK_STATE:
        return talkState(message, wParam, lParam);
    case WM_HUB_PLAY_TEXT_SOUND:
        return playTextSound();
    case WM_HUB_OPEN_LINK:
        return openLink();
    case WM_HUB_HEAD_MOVING: {
        const auto head = static_cast<intptr_t>(wParam);
        if (head < 0 || head > 9)
            return 1;
        const int index = head == 0 ? 9 : static_cast<int>(head) - 1;
        state_.headMoveState[static_cast<std::size_t>(index)] = static_cast<int>(lParam);
        if (p)
            p->RefreshCameraControlDialog(index);
        return 1;
    }
    default:
        return 0;
    }
}

intptr_t CHubWnd::onTimer(uintptr_t timerId)
{
    if (timerId == kTrayAnimationTimer) {
        const int frames = shell_.trayFrameCount();
        if (frames > 0) {
            flashFrame_ = (flashFrame_ + 1) % frames;
            SetTrayFrame(flashFrame_);
        }
    } else if (timerId == kThresholdNoticeTimer) {
        killTimer(hwnd(), kThresholdNoticeTimer);
        if (takeThresholdNoticeTurn(userSettingsPath())) {
            shell_.messageBox(kThresholdNotice);
            libs_.showAudioSettingDialog(5);
        }
    }
    return 0;
}

void CHubWnd::autoLogin()
{
    const LoginFieldsRef f = loginFields();
    // Without a kept password a login can only fail: the login window asks for it instead,
    // with the user id filled in, after saying why.
    if (!*f.savePassword || bounded(f.password, LoginFieldsRef::kPasswordSize).empty()) {
        shell_.messageBox(kAutoConnectWithoutPassword);
        windows_.showLogin();
        return;
    }
    const int result = libs_.loginToServer(bounded(f.serverAddress, LoginFieldsRef::kAddressSize),
                                           bounded(f.userId, LoginFieldsRef::kUserIdSize),
                                           bounded(f.password, LoginFieldsRef::kPasswordSize),
                                           bounded(f.alias, LoginFieldsRef::kAliasSize));
    if (result == 0) {
        postMessage(hwnd(), WM_HUB_LOGIN_DONE, 0, 0);
    } else if (result == -2) {
        postMessage(hwnd(), WM_HUB_UPGRADE_NEEDED, 0, 0);
    } else {
        shell_.messageBox(loginFailedMessage(libs_.loginFailureText()));
        postMessage(hwnd(), WM_HUB_SHOW_LOGIN, 0, 0);
    }
}

void CHubWnd::loginDone()
{
    windows_.destroyLogin();
    if (!windows_.announcementExists())
        windows_.showAnnouncement();
}

void CHubWnd::announceClicked()
{
    windows_.destroyAnnouncement();
    const UserSettingsRecord& r = settings_.userSettings;
    saveServerList(libs_.serverList(), serverListPath());
    libs_.setFirewall(r.firewall);
    libs_.setWirelessLan(r.wirelessLan);
    libs_.setVolume(r.waveOutVolume, r.micVolume, voiceThresholdDb(r));
    libs_.showAudioSettingDialog(0);
    const int layout = r.viewLayout;
    windows_.withWaitWindow("Please wait...\nNow detecting the camera.", "WAITDIALOG", false, [&] {
        if (!windows_.panel())
            windows_.createPanel(layout);
    });
    const std::size_t index = layout >= 0 && layout <= 4 ? static_cast<std::size_t>(layout) : 2;
    libs_.setMaxCnctUsers(state_.maxUsersByLayout[index]);
    libs_.sendUserStatusInfo(libs_.isExistVideoDriver() > 0 ? 1 : 0, state_.audioAvailable);
    libs_.sendAlarmOnOff();
    libs_.setInviteOnOff(state_.invitationOn);
    libs_.getMailCount();
    libs_.createTopRoomList();
    setTimer(hwnd(), kThresholdNoticeTimer, kThresholdNoticeMs);
    if (HubPanel* p = panel())
        p->UpdateListButtons();
}

intptr_t CHubWnd::upgrade()
{
    state_.upgradeFileCount = libs_.getUpgradeFileCount();
    if (state_.upgradeFileCount <= 3)
        return 1;
    const std::vector<std::string> entries = libs_.newVersionList();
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
    libs_.textSetAudioSendType(2);
    libs_.setAudioCapFlag(0, 0);
    libs_.setVideoSend(1);
    const int captain = libs_.isCaptain();
    libs_.boardSetOwner(captain);
    libs_.wescortSetCtrlMngr(captain);
}

void CHubWnd::enterRoom()
{
    if (libs_.enterSubRoom(0) == 0)
        return;
    enterRoomCommon();
    libs_.deleteRoomList();
    libs_.textCreate();
    showLocation();
    if (HubPanel* p = panel()) {
        p->UpdateStatusButtons();
        p->UpdateListButtons();
    }
}

void CHubWnd::invitationAccepted()
{
    libs_.disconnectAllClient();
    libs_.changeCaptain();
    if (libs_.enterSubRoom(1) == 0)
        return;
    if (libs_.isExistTopRoomList())
        libs_.deleteTopRoomList();
    if (libs_.isExistSubRoomList())
        libs_.deleteRoomList();
    libs_.boardDelete();
    libs_.wescortDelete();
    libs_.createUserList();
    libs_.textCreate();
    libs_.textClear();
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
    libs_.getCurrentRoomName(top.data(), room.data());
    libs_.textShowCurPosition(formatted("Location : %s -> %s    ", bounded(top.data(), 4095), bounded(room.data(), 4095)));
}

void CHubWnd::leaveRoom()
{
    libs_.disconnectAllClient();
    libs_.resetConnectInfo();
    libs_.changeCaptain();
    libs_.boardDelete();
    libs_.wescortDelete();
    libs_.textDelete();
    libs_.createUserList();
    libs_.createRoomList();
    if (HubPanel* p = panel()) {
        p->UpdateStatusButtons();
        p->UpdateListButtons();
        p->SetLocalTalking(0);
    }
}

intptr_t CHubWnd::blockSelectedUser()
{
    char id[65] = {};
    if (libs_.getBlockCnctRequesterID(id) == 0)
        return 0;
    const std::string user = bounded(id, 64);
    for (RemoteClientStatus& slot : state_.peerStatus.slot) {
        if (slot.connected && equalsNoCase(bounded(slot.userId, sizeof slot.userId), user)) {
            slot.flags[kvoStatusSendFlag(kFlagBlocked)] = 1;
            libs_.setPeerStatus(&state_.peerStatus);
            break;
        }
    }
    libs_.blockCnctRequest(user.c_str());
    return 1;
}

intptr_t CHubWnd::peerNotice(intptr_t slot, const char* format)
{
    if (!kvoIsSlot(static_cast<int>(slot)))
        return 0;
    char id[65] = {}, alias[129] = {};
    libs_.getBusyUserInfo(static_cast<int>(slot), id, alias);
    libs_.textShowMessage(formatted(format, bounded(alias, 128), bounded(id, 64)));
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
        libs_.setAudioCapFlag(e.capture->first, e.capture->second);
    if (e.videoSend)
        libs_.setVideoSend(*e.videoSend);
    return 1;
}

intptr_t CHubWnd::playTextSound()
{
    char path[261] = {};
    if (libs_.textGetSoundPlayName(path) == 0)
        return 0;
    const std::string sound = bounded(path, 260);
    if (!isSystemSound(sound, GetProgramPath(FOLDER_VOICE))) {
        debugOutput("%s\n", "hub: a chat sound outside the sound folder is not played");
        return 1;
    }
    libs_.audioFilePlay(sound);
    return 1;
}

intptr_t CHubWnd::openLink()
{
    char url[261] = {};
    if (libs_.textGetURL(url) == 0)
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

intptr_t CHubWnd::friendLogin(intptr_t count)
{
    if (!panel())
        return 0;
    char id[65] = {};
    const int newest = static_cast<int>(count) - 1;
    if (inTray_) {
        if (libs_.getAlarmFriendLogin(newest, id) != 0)
            trayTip_ = formatted("kavuno%sYour friend (%s) has logged in.", "", bounded(id, 64));
        if (libs_.isFriendLoginMessage())
            showPopup(bounded(id, 64));
        killTimer(hwnd(), kTrayAnimationTimer);
        flashFrame_ = 0;
        setTimer(hwnd(), kTrayAnimationTimer, kTrayAnimationMs);
    } else {
        if (libs_.getAlarmFriendLogin(newest, id) != 0 && libs_.isFriendLoginMessage())
            showPopup(bounded(id, 64));
        shell_.alert();
    }
    if (libs_.isFriendLoginAudio()) {
        char path[261] = {};
        libs_.getFriendAlarmFile(path);
        libs_.audioFilePlay(bounded(path, 260));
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

intptr_t CHubWnd::friendLogout()
{
    if (!panel())
        return 0;
    char id[65] = {};
    if (libs_.getAlarmFriendLogout(id) == 0)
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
    libs_.showLists(show);
    libs_.textShowWindow(show);
    libs_.boardSetTray(inTray_ ? 1 : 0);
    libs_.wescortSetTray(inTray_ ? 1 : 0);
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
