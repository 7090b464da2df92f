#pragma once
// What the main panel, its panes and the recording player reach outside themselves: the feature
// libraries' exports (PanelLibraries) and the hub's program-wide state and commands (PanelHost).
// Tests put recording fakes in their place. Every call is made on the user-interface thread.
// Texts are ANSI bytes as the libraries keep them; paths are at most kMaxLibraryPath - 1 bytes.
#include "hub/hub_state.h"
#include "settings/user_settings_record.h"

#include "kvo/camera_head_record.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"

#include <string>

namespace kvo::app {

// The libraries take paths in buffers of this many bytes, terminator included.
constexpr std::size_t kMaxLibraryPath = 260;

class PanelLibraries {
public:
    virtual ~PanelLibraries() = default;
    // The floating enlarged video windows.
    virtual void setExtendWindow(int source, KvoHWnd window) = 0;
    virtual void resetExtendWindow(int source) = 0;
    // Voice.
    virtual void audioSetWaveOutSwitch(int mute) = 0;
    virtual void audioSetCapFlag(int send, int voiceActivation) = 0;
    virtual void audioShowSettingDialog(int show) = 0;
    virtual int audioIsShowSettingDialog() = 0;
    virtual void audioGetVolume(double* speaker, double* mic, double* thresholdDb) = 0;
    virtual void audioSetVolumeCtrl(double speaker, double mic) = 0;
    virtual void audioSetSelectiveSendInfo(int slot, int on) = 0;
    virtual void audioSetRcvFirstData(int slot, int on) = 0;
    virtual int audioSetRecord(int slot, const std::string& base) = 0;
    virtual void audioSetRecordStop(int slot) = 0;
    virtual int audioFileOpen(const std::string& base) = 0;
    virtual int audioFilePlay() = 0;
    virtual int audioFilePause() = 0;
    virtual int audioFileStop() = 0;
    virtual int audioFileClose() = 0;
    // Video.
    virtual int videoGetInputType() = 0;
    virtual void videoSetInputType(int type) = 0;
    virtual void videoResetVideo(int source) = 0;
    virtual void videoResetVideoSize(int source) = 0;
    virtual void videoSendSelfCharacter() = 0;
    virtual int videoIsSelectedCharacter() = 0;
    virtual void videoLoadSelfCharacter(const std::string& path) = 0;
    virtual void videoSetSelectiveSendInfo(int slot, int on) = 0;
    virtual int videoStartRecord(int slot, const std::string& path) = 0;
    virtual void videoStopRecord(int slot, int keep) = 0;
    // True with the size when the source has a picture.
    virtual bool videoGetSize(int source, int& width, int& height) = 0;
    virtual void videoSetLocalWindow(KvoHWnd window, int x1, int y1, int x2, int y2) = 0;
    virtual void videoSetRemoteWindow(int slot, KvoHWnd window, int x1, int y1, int x2, int y2) = 0;
    virtual int videoCreateCapWindow(KvoHWnd parent) = 0;
    virtual void videoConnectCapWindow(int choose, int showDialog) = 0;
    virtual void videoSendScreenViewData(int left, int top, int right, int bottom) = 0;
    virtual int videoIsExistConfigDialog() = 0;
    virtual void videoSetVideoFormat() = 0;
    virtual void videoSetVideoSource() = 0;
    virtual void videoSetFrame() = 0;
    virtual void videoSetRecordTime() = 0;
    virtual int videoOpenReplay(const std::string& path, KvoHWnd window, int x1, int y1, int x2, int y2) = 0;
    virtual void videoPlayReplay() = 0;
    virtual void videoPauseReplay() = 0;
    virtual void videoStopReplay() = 0;
    virtual void videoCloseReplay() = 0;
    virtual void videoDisplayCurrentFrame() = 0;
    virtual void videoRedraw(int source) = 0;
    virtual void videoAliasDisplay(KvoHWnd window, int source) = 0;
    // Community.
    virtual int commGetCurStatus() = 0;
    virtual void commSetPeerStatus(const RemoteClientStatusTable& table) = 0;
    virtual void commDisconnectPeer(int slot, int addToBlocked) = 0;
    virtual void commNewUserConnected() = 0;
    virtual int commGetNetTrafficLevel(int slot) = 0;
    virtual void commShowCommStatus(int slot, int show) = 0;
    virtual int commIsShowCommStatus(int slot) = 0;
    virtual void commEnableAllWindow(int enable) = 0;
    virtual void commShowTopRoomList() = 0;
    virtual void commShowRoomList() = 0;
    virtual void commShowUserList() = 0;
    // Index 0 top room list, 1 room list, 2 user list.
    virtual bool commListExists(int list) = 0;
    virtual bool commListVisible(int list) = 0;
    virtual void commSetMaxCnctUsers(int count) = 0;
    virtual void commSetMsgRejectStatus(int on) = 0;
    virtual void commSetAwayStatus(int on) = 0;
    virtual void commSetInviteOnOff(int on) = 0;
    virtual void commSetEnvAlarm() = 0;
    virtual void commCreateFriendList() = 0;
    virtual void commSetRefuseMessage() = 0;
    virtual void commSelfInfoRetrieve() = 0;
    virtual void commSelfInfoUpdate() = 0;
    virtual void commChangePassword() = 0;
    virtual void commSetFirewall(int on) = 0;
    virtual void commSetWirelessLan(int on) = 0;
    virtual void commDisconnectAllClient() = 0;
    virtual void commResetConnectInfo() = 0;
    virtual void commCreateUserList() = 0;
    virtual void commCreateRoomList() = 0;
    // Text chat.
    virtual void textSetSelectiveSendInfo(int slot, int on) = 0;
    virtual void textSendMessage(int slot, const std::string& text) = 0;
    virtual void textShowMessage(const std::string& text) = 0;
    virtual void textShowWindow() = 0;
    virtual bool textBoxExists() = 0;
    virtual bool textBoxVisible() = 0;
    virtual void textEnableAllWindow(int enable) = 0;
    virtual void textDelete() = 0;
    // Whiteboard and web escort.
    virtual void boardSetSelectiveSendInfo(int slot, int on) = 0;
    virtual void boardCreate() = 0; // create, then ask for the page information
    virtual void boardNewUserConnected() = 0;
    virtual void boardDelete() = 0;
    virtual void wescortSetSelectiveSendInfo(int slot, int on) = 0;
    virtual void wescortCreate() = 0;
    virtual void wescortDelete() = 0;
    // Accessories, camera head and MIDI.
    virtual void acsryShowMailManager() = 0;
    virtual void acsryShowMailSendDlg(const std::string& userId) = 0;
    virtual void acsryShowMessageSendDlg(const std::string& userId) = 0;
    virtual void acsrySetRejectMessage(int on) = 0;
    virtual void acsryShowFileSendDlg(int slot) = 0;
    virtual void acsryShowFileSendPresentDlg(int slot) = 0;
    virtual void headConnect(KvoHWnd notify, int slot) = 0;
    // Runs the command of a head record: head -1 the own head, 0..8 a peer's.
    virtual int headSendCommand(int head, CameraHeadRecord* records) = 0;
    // The own head's control dialog hears who controls the head.
    virtual void headSetLocalControlWnd(KvoHWnd window) = 0;
    // The video of source index (0..8 a peer, 9 the own camera) is also drawn into window (0: no more).
    virtual void videoSetRemoteControlWnd(int index, KvoHWnd window) = 0;
    virtual void headPeerDisconnected(int slot) = 0;
    virtual void headChangeControllerPort() = 0;
    virtual void midiCreateControl() = 0;
};

// The hub's side: its program-wide state, the user settings and its commands.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    virtual HubState& state() = 0;
    virtual UserSettingsRecord& userSettings() = 0;
    virtual KvoHWnd hubWindow() = 0;
    // The hub goes to the tray.
    virtual void goToTray() = 0;
    // Opens the address of the named key of section "Init" of kavuno.ini.
    virtual void openConfiguredUrl(const std::string& key) = 0;
    // Re-initialises a peer's camera head record (the head of slot + 1).
    virtual void resetHeadRecord(int slot) = 0;
    // The ten camera head records (entry 0 the own head, slot + 1 a peer's).
    virtual CameraHeadRecord* headRecords() = 0;
};

} // namespace kvo::app
