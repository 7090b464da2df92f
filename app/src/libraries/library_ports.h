#pragma once
// The feature libraries' exports as the hub and the main panel call them: one small interface per
// library, bound to the exports by realLibraryPorts() and replaced by recording fakes in tests.
// Every call is made on the user-interface thread. Texts are ANSI bytes as the libraries keep
// them; buffers are the caller's, of the sizes named; paths are at most kMaxLibraryPath - 1 bytes.
#include "settings/user_settings.h"

#include "kvo/camera_head_record.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"

#include <string>
#include <vector>

namespace kvo::app {

// The libraries take paths in buffers of this many bytes, terminator included.
constexpr std::size_t kMaxLibraryPath = 260;

// kvoComm: the directory server, the room and user lists, the peers' status.
class CommPort {
public:
    virtual ~CommPort() = default;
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
    // 0 logged out, 1 in the top room, 2 in a room.
    virtual int getCurStatus() = 0;
    virtual void renewPeerStatus(RemoteClientStatusTable* table) = 0;
    virtual void setPeerStatus(const RemoteClientStatusTable& table) = 0;
    virtual void createTopRoomList() = 0;
    virtual void deleteTopRoomList() = 0;
    virtual void createRoomList() = 0;
    virtual void deleteRoomList() = 0;
    virtual void createUserList() = 0;
    virtual void deleteUserList() = 0;
    virtual void createFriendList() = 0;
    // list 0 the top room list, 1 the room list, 2 the user list.
    virtual bool listExists(int list) = 0;
    virtual bool listVisible(int list) = 0;
    virtual void showTopRoomList(int show) = 0;
    virtual void showRoomList(int show) = 0;
    virtual void showUserList(int show) = 0;
    virtual void showFriendList(int show) = 0;
    virtual void enableAllWindow(int enable) = 0;
    virtual void disconnectAllClient() = 0;
    virtual void disconnectPeer(int slot, int addToBlocked) = 0;
    virtual void newUserConnected() = 0;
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
    virtual int getNetTrafficLevel(int slot) = 0;
    virtual void showCommStatus(int slot, int show) = 0;
    virtual int isShowCommStatus(int slot) = 0;
    virtual void setFirewall(int on) = 0;
    virtual void setWirelessLan(int on) = 0;
    virtual void setMaxCnctUsers(int count) = 0;
    virtual void sendUserStatusInfo(int hasCamera, int hasAudio) = 0;
    virtual void sendAlarmOnOff() = 0;
    virtual void setInviteOnOff(int on) = 0;
    virtual void setMsgRejectStatus(int on) = 0;
    virtual void setAwayStatus(int on) = 0;
    virtual void setEnvAlarm() = 0;
    virtual void setRefuseMessage() = 0;
    virtual void selfInfoRetrieve() = 0;
    virtual void selfInfoUpdate() = 0;
    virtual void changePassword() = 0;
    virtual void getMailCount() = 0;
};

// kvoAudio: the voice, its devices and its recordings.
class AudioPort {
public:
    virtual ~AudioPort() = default;
    virtual void getLastErrorMessage(char* text1024) = 0;
    // Plays a sound file once.
    virtual void playSoundFile(const std::string& path) = 0;
    virtual void setVolume(double waveOut, double mic, double thresholdDb) = 0;
    virtual void getVolume(double* speaker, double* mic, double* thresholdDb) = 0;
    virtual void setVolumeCtrl(double speaker, double mic) = 0;
    virtual void setWaveOutSwitch(int mute) = 0;
    virtual void setCapFlag(int send, int voiceActivation) = 0;
    virtual void showSettingDialog(int show) = 0;
    virtual int isShowSettingDialog() = 0;
    virtual void setSelectiveSendInfo(int slot, int on) = 0;
    virtual void setRcvFirstData(int slot, int on) = 0;
    virtual int setRecord(int slot, const std::string& base) = 0;
    virtual void setRecordStop(int slot) = 0;
    // The recording player's voice file.
    virtual int fileOpen(const std::string& base) = 0;
    virtual int filePlay() = 0;
    virtual int filePause() = 0;
    virtual int fileStop() = 0;
    virtual int fileClose() = 0;
};

// kvoVideo: the pictures, their windows, the recordings and the replay.
class VideoPort {
public:
    virtual ~VideoPort() = default;
    virtual int isExistVideoDriver() = 0;
    virtual void setVideoSend(int on) = 0;
    // The floating enlarged video windows.
    virtual void setExtendWindow(int source, KvoHWnd window) = 0;
    virtual void resetExtendWindow(int source) = 0;
    virtual int getInputType() = 0;
    virtual void setInputType(int type) = 0;
    virtual void resetVideo(int source) = 0;
    virtual void resetVideoSize(int source) = 0;
    virtual void sendSelfCharacter() = 0;
    virtual int isSelectedCharacter() = 0;
    virtual void loadSelfCharacter(const std::string& path) = 0;
    virtual void setSelectiveSendInfo(int slot, int on) = 0;
    virtual int startRecord(int slot, const std::string& path) = 0;
    virtual void stopRecord(int slot, int keep) = 0;
    // True with the size when the source has a picture.
    virtual bool getSize(int source, int& width, int& height) = 0;
    virtual void setLocalWindow(KvoHWnd window, int x1, int y1, int x2, int y2) = 0;
    virtual void setRemoteWindow(int slot, KvoHWnd window, int x1, int y1, int x2, int y2) = 0;
    // The video of source index (0..8 a peer, 9 the own camera) is also drawn into window (0: no more).
    virtual void setRemoteControlWnd(int index, KvoHWnd window) = 0;
    virtual int createCapWindow(KvoHWnd parent) = 0;
    virtual void connectCapWindow(int choose, int showDialog) = 0;
    virtual void sendScreenViewData(int left, int top, int right, int bottom) = 0;
    virtual int isExistConfigDialog() = 0;
    virtual void setVideoFormat() = 0;
    virtual void setVideoSource() = 0;
    virtual void setFrame() = 0;
    virtual void setRecordTime() = 0;
    virtual int openReplay(const std::string& path, KvoHWnd window, int x1, int y1, int x2, int y2) = 0;
    virtual void playReplay() = 0;
    virtual void pauseReplay() = 0;
    virtual void stopReplay() = 0;
    virtual void closeReplay() = 0;
    virtual void displayCurrentFrame() = 0;
    virtual void redraw(int source) = 0;
    virtual void aliasDisplay(KvoHWnd window, int source) = 0;
};

// kvoText: the chat window.
class TextPort {
public:
    virtual ~TextPort() = default;
    virtual void create() = 0;
    virtual void clear() = 0;
    virtual void deleteText() = 0;
    virtual bool boxExists() = 0;
    virtual bool boxVisible() = 0;
    virtual void showWindow(int show) = 0;
    virtual void enableAllWindow(int enable) = 0;
    virtual void showMessage(const std::string& text) = 0;
    virtual void sendMessage(int slot, const std::string& text) = 0;
    virtual void setRoomInfo(const char* names520) = 0;
    virtual void showCurPosition(const std::string& text) = 0;
    virtual void setAudioSendType(int type) = 0;
    virtual void setSelectiveSendInfo(int slot, int on) = 0;
    virtual int getSoundPlayName(char* path260) = 0;
    virtual int getURL(char* url260) = 0;
};

// kvoWboard: the whiteboard.
class BoardPort {
public:
    virtual ~BoardPort() = default;
    virtual void create() = 0; // create, then ask for the page information
    virtual void deleteBoard() = 0;
    virtual void setOwner(int owner) = 0;
    virtual void setTray(int inTray) = 0;
    virtual void setSelectiveSendInfo(int slot, int on) = 0;
    // The member in slot has just connected: the board owner offers it the board.
    virtual void newUserConnected(int slot) = 0;
};

// kvoWescort: the web escort.
class WescortPort {
public:
    virtual ~WescortPort() = default;
    virtual void create() = 0;
    virtual void deleteWescort() = 0;
    virtual void setCtrlMngr(int manager) = 0;
    virtual void setTray(int inTray) = 0;
    virtual void setSelectiveSendInfo(int slot, int on) = 0;
};

// kvoAcsry: short messages, mail and file sending.
class AcsryPort {
public:
    virtual ~AcsryPort() = default;
    virtual void showMailManager() = 0;
    // Addressed to userId, or blank for null.
    virtual void showMailSendDlg(const char* userId) = 0;
    virtual void showMessageSendDlg(const char* userId) = 0;
    virtual void setRejectMessage(int on) = 0;
    virtual void showFileSendDlg(int slot) = 0;
    virtual void showFileSendPresentDlg(int slot) = 0;
};

// kvoRemoteCon: the camera heads.
class HeadPort {
public:
    virtual ~HeadPort() = default;
    virtual void connect(KvoHWnd notify, int slot) = 0;
    // Runs the command of a head record: head -1 the own head, 0..8 a peer's.
    virtual int sendCommand(int head, CameraHeadRecord* records) = 0;
    // The own head's control dialog hears who controls the head.
    virtual void setLocalControlWnd(KvoHWnd window) = 0;
    virtual void peerDisconnected(int slot) = 0;
    virtual void changeControllerPort() = 0;
};

// kvoMidi: the MIDI player.
class MidiPort {
public:
    virtual ~MidiPort() = default;
    virtual void createControl() = 0;
};

// The nine libraries, as the hub, the main panel and its panes reach them.
struct LibraryPorts {
    CommPort& comm;
    AudioPort& audio;
    VideoPort& video;
    TextPort& text;
    BoardPort& board;
    WescortPort& wescort;
    AcsryPort& acsry;
    HeadPort& head;
    MidiPort& midi;
};

// The ports bound to the libraries' exported functions.
LibraryPorts realLibraryPorts();

} // namespace kvo::app
