#pragma once
// What the hub reaches outside itself, as small interfaces so that tests put recording fakes in
// their place: the libraries' exports, the main panel, the desktop (message boxes, links, the
// tray icon, the window alert), the hub's windows and the user settings.
// Every call is made on the user-interface thread. Texts are ANSI bytes as the libraries keep them.
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"
#include "settings/user_settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QImage;

namespace kvo::app {

// The feature libraries' exports the hub calls. Buffers are the caller's, of the sizes named.
class HubLibraries {
public:
    virtual ~HubLibraries() = default;
    // Community.
    virtual int loginToServer(const std::string& address, const std::string& userId, const std::string& password,
                              const std::string& alias) = 0;
    virtual int getInitData(const std::string& address, const std::string& userId, const std::string& password) = 0;
    virtual int userRegister(const std::string& address, const std::string& userId) = 0;
    // Why the last login failed (ANSI); empty when it did not.
    virtual std::string loginFailureText() = 0;
    virtual int getAnnounceInfo(char* buffer4096) = 0;
    virtual int getUpgradeFileCount() = 0;
    // The new-version list of an upgrade answer, at most its slots.
    virtual std::vector<std::string> newVersionList() = 0;
    // The community's server list, to be written into the server list file.
    virtual ServerListSource serverList() = 0;
    virtual void renewPeerStatus(RemoteClientStatusTable* table) = 0;
    virtual void setPeerStatus(const RemoteClientStatusTable* table) = 0;
    virtual void createTopRoomList() = 0;
    virtual void deleteTopRoomList() = 0;
    virtual void createRoomList() = 0;
    virtual void deleteRoomList() = 0;
    virtual void createUserList() = 0;
    virtual void deleteUserList() = 0;
    virtual bool isExistTopRoomList() = 0;
    virtual bool isExistSubRoomList() = 0;
    virtual void showLists(int show) = 0; // top room, room, user and friend lists
    virtual void disconnectAllClient() = 0;
    virtual void resetConnectInfo() = 0;
    virtual void changeCaptain() = 0;
    virtual void disconnectFromServer() = 0;
    virtual int enterSubRoom(int byInvitation) = 0;
    virtual int isCaptain() = 0;
    virtual void getCurrentRoomName(char* topRoom, char* room) = 0; // 260 bytes each at least
    virtual void getBusyUserInfo(int slot, char* id64, char* alias128) = 0;
    virtual int getBlockCnctRequesterID(char* id64) = 0;
    virtual void blockCnctRequest(const char* id) = 0;
    virtual int getSelectedUserID(char* id64) = 0;
    virtual int getFriendListenFile(char* name260) = 0;
    virtual int getAlarmFriendLogin(int index, char* id64) = 0;
    virtual int getAlarmFriendLogout(char* id64) = 0;
    virtual int isFriendLoginMessage() = 0;
    virtual int isFriendLoginAudio() = 0;
    virtual void getFriendAlarmFile(char* path260) = 0;
    virtual void setFirewall(int on) = 0;
    virtual void setWirelessLan(int on) = 0;
    virtual void setMaxCnctUsers(int count) = 0;
    virtual void sendUserStatusInfo(int hasCamera, int hasAudio) = 0;
    virtual void sendAlarmOnOff() = 0;
    virtual void setInviteOnOff(int on) = 0;
    virtual void getMailCount() = 0;
    // Voice.
    virtual void getAudioErrorMessage(char* text1024) = 0;
    virtual void audioFilePlay(const std::string& path) = 0;
    virtual void setVolume(double waveOut, double mic, double thresholdDb) = 0;
    virtual void showAudioSettingDialog(int show) = 0;
    virtual void setAudioCapFlag(int send, int voiceActivation) = 0;
    // Video.
    virtual int isExistVideoDriver() = 0;
    virtual void setVideoSend(int on) = 0;
    // Text chat.
    virtual void textShowMessage(const std::string& text) = 0;
    virtual void textSetRoomInfo(const char* names520) = 0;
    virtual void textShowCurPosition(const std::string& text) = 0;
    virtual void textCreate() = 0;
    virtual void textClear() = 0;
    virtual void textDelete() = 0;
    virtual void textSetAudioSendType(int type) = 0;
    virtual int textGetSoundPlayName(char* path260) = 0;
    virtual int textGetURL(char* url260) = 0;
    virtual void textShowWindow(int show) = 0;
    // Whiteboard and web escort.
    virtual void boardSetOwner(int owner) = 0;
    virtual void boardDelete() = 0;
    virtual void boardSetTray(int inTray) = 0;
    virtual void wescortSetCtrlMngr(int manager) = 0;
    virtual void wescortDelete() = 0;
    virtual void wescortSetTray(int inTray) = 0;
    // Accessories.
    virtual void showMailSendDlg(const char* id) = 0;
    virtual void showMessageSendDlg(const char* id) = 0;
};

// The main panel's operations the hub calls; only while the panel exists.
class HubPanel {
public:
    virtual ~HubPanel() = default;
    virtual void PeerVoiceStarted(int slot, int on) = 0;
    virtual void UpdateVolumeSliders() = 0;
    virtual void ReplayAudioDone() = 0;
    virtual void UpdateSpeakerButton() = 0;
    virtual void ReplayEnded() = 0;
    virtual void EnableAll(int enable) = 0;
    virtual void RecordTimeUp(int slot) = 0;
    virtual void RefreshRemotePanes() = 0;
    virtual void UpdateStatusButtons() = 0;
    virtual void UpdateListButtons() = 0;
    virtual void SetLocalTalking(int on) = 0;
    virtual void SetTalkToFlags(int on) = 0;
    virtual void ToggleAway() = 0;
    virtual void RefreshCameraControlDialog(int index) = 0;
    virtual void ShowPanel(bool show) = 0;
    // Minimized, as the desktop minimizes a window (its task bar brings it back).
    virtual void MinimizePanel() = 0;
};

// The desktop.
class HubShell {
public:
    virtual ~HubShell() = default;
    // A message box with caption "kavuno" and the information icon.
    virtual void messageBox(const std::string& text) = 0;
    // Hands a checked link to the desktop.
    virtual void openUrl(const std::string& url) = 0;
    // Draws the user's attention to the program until it comes to the front.
    virtual void alert() = 0;
    // The tray icon: shown with a frame of the tray strip and a tip, or removed. False when the
    // desktop has no tray.
    virtual bool setTrayIcon(int frame, const std::string& tip) = 0;
    virtual void removeTrayIcon() = 0;
    // Number of frames of the tray strip (0 without one).
    virtual int trayFrameCount() = 0;
};

// The hub's windows.
class HubWindows {
public:
    virtual ~HubWindows() = default;
    virtual bool loginExists() = 0;
    virtual void showLogin() = 0;
    virtual void destroyLogin() = 0;
    virtual bool announcementExists() = 0;
    virtual void showAnnouncement() = 0;
    virtual void destroyAnnouncement() = 0;
    // The main panel of the layout's picture; null while there is none.
    virtual HubPanel* panel() = 0;
    virtual void createPanel(int viewLayout) = 0;
    virtual void destroyPanel() = 0;
    // The friend popup.
    virtual bool popupExists() = 0;
    virtual void createPopup(const std::string& firstLine) = 0;
    virtual std::string popupFirstLine() = 0;
    virtual void setPopupFirstLine(const std::string& firstLine) = 0;
    virtual void destroyPopup() = 0;
    // Downloads url into path (the updater); the HTTP result as the updater expects it.
    virtual int download(const std::string& url, const std::string& path) = 0;
    // Runs work with the wait window up (work may run off the user-interface thread only when
    // offThread is set).
    virtual void withWaitWindow(const std::string& text, const std::string& name, bool offThread,
                                const std::function<void()>& work) = 0;
};

} // namespace kvo::app
