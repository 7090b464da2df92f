/*
 * Binds each library port to the libraries' exported C functions, so the hub and the main panel
 * reach the libraries only through the interfaces in library_ports.h. Most methods forward their
 * arguments straight to one export, passing std::string arguments as c_str() pointers that stay
 * valid only for the call, and turning the exports' int answers into bool where the interface asks
 * for one. RealComm is the only class with state: it keeps the last login's error code and server
 * address so the failure can be explained later. A few calls go to the community bindings instead
 * of an export. realLibraryPorts hands every caller references to the same nine long-lived
 * objects, so RealComm's remembered login failure is shared by everyone who asks.
 */
#include "libraries/library_ports.h"

#include "login/login_host.h"
#include "startup/community_bindings.h"

#include "kvoAcsry.h"
#include "kvoAudio.h"
#include "kvoComm.h"
#include "kvoMidi.h"
#include "kvoRemoteCon.h"
#include "kvoText.h"
#include "kvoVideo.h"
#include "kvoWboard.h"
#include "kvoWescort.h"

#include "kvo/last_error.h"

namespace kvo::app {
namespace {

class RealComm final : public CommPort {
public:
    // The server address is stored whether or not the login succeeds, so loginFailureText always
    // names the server of the latest attempt.
    int loginToServer(const std::string& a, const std::string& u, const std::string& p, const std::string& n) override
    {
        // The library reports success with 0. Any other result makes the next line take
        // kvo::lastError() straight away, before anything else runs on this thread; a success
        // resets the saved code to 0. For example, a result of 0 stores 0, and a result of 3
        // stores whatever lastError gives at that moment.
        const int result = BvComm_LoginToServer(a.c_str(), u.c_str(), p.c_str(), n.c_str());
        loginFailure_ = result == 0 ? 0 : kvo::lastError();
        loginServer_ = a;
        return result;
    }
    int getInitData(const std::string& a, const std::string& u, const std::string& p) override
    {
        return BvComm_GetInitData(a.c_str(), u.c_str(), p.c_str());
    }
    int userRegister(const std::string& a, const std::string& u) override { return BvComm_UserRegister(a.c_str(), u.c_str()); }
    // Builds the text from the code and server saved by the latest loginToServer. Before any login
    // the code is 0 and the server is empty, which is also what a successful login leaves behind.
    std::string loginFailureText() override { return loginFailureReason(loginFailure_, loginServer_); }
    // The interface names the buffer buffer4096. The caller must therefore supply at least 4096
    // bytes, because the export receives only the pointer and no size.
    int getAnnounceInfo(char* buffer) override { return BvComm_GetAnnounceInfo(buffer); }
    // These three answers come from the community bindings, not from a BvComm export, so they
    // reflect whatever state those bindings hold.
    int getUpgradeFileCount() override { return communityUpgradeFileCount(); }
    std::vector<std::string> newVersionList() override { return communityNewVersionList(); }
    ServerListSource serverList() override { return communityServerList(); }
    int getCurStatus() override { return BvComm_GetCurStatus(); }
    // The library fills the caller's table in place through this pointer; the table must stay
    // alive for the duration of the call.
    void renewPeerStatus(RemoteClientStatusTable* t) override { BvComm_RenewRmtClntCnctStatus(t); }
    // Only the address of the caller's table is passed, with no copy made here, so it is valid
    // only while this call lasts.
    void setPeerStatus(const RemoteClientStatusTable& t) override { BvComm_SetRmtClntCnctStatus(&t); }
    void createTopRoomList() override { BvComm_CreateTopRoomList(0, 0); }
    void deleteTopRoomList() override { BvComm_DeleteTopRoomList(); }
    void createRoomList() override { BvComm_CreateRoomList(0, 0); }
    void deleteRoomList() override { BvComm_DeleteRoomList(); }
    void createUserList() override { BvComm_CreateUserList(0, 0); }
    void deleteUserList() override { BvComm_DeleteUserList(); }
    void createFriendList() override { BvComm_CreateFriendList(); }
    // The list selector maps 0 to the top room list and 1 to the sub-room list; any other value,
    // not just 2, asks about the user list. So listExists(7) behaves the same as listExists(2),
    // and any nonzero answer from the library becomes true.
    bool listExists(int l) override
    {
        return (l == 0 ? BvComm_IsExistTopRoomList() : l == 1 ? BvComm_IsExistSubRoomList() : BvComm_IsExistUserList()) != 0;
    }
    // Uses the same selector mapping as listExists: 0 the top room list, 1 the sub-room list, and
    // anything else the user list.
    bool listVisible(int l) override
    {
        return (l == 0   ? BvComm_IsVisibleTopRoomList()
                : l == 1 ? BvComm_IsVisibleSubRoomList()
                         : BvComm_IsVisibleUserList()) != 0;
    }
    void showTopRoomList(int show) override { BvComm_ShowTopRoomList(show); }
    void showRoomList(int show) override { BvComm_ShowRoomList(show); }
    void showUserList(int show) override { BvComm_ShowUserList(show); }
    void showFriendList(int show) override { BvComm_ShowFriendList(show); }
    void enableAllWindow(int e) override { BvComm_EnableAllWindow(e); }
    void disconnectAllClient() override { BvComm_DisConnectAllClient(); }
    void disconnectPeer(int s, int b) override { BvComm_RmtClntDisConnect(s, b); }
    void newUserConnected() override { BvComm_NewUserConnected(); }
    void resetConnectInfo() override { BvComm_ResetConnectInfo(); }
    void changeCaptain() override { BvComm_ChangeCaptain(); }
    void disconnectFromServer() override { BvComm_DisconnectFromServer(); }
    int enterSubRoom(int byInvitation) override { return BvComm_EnterSubRoom(byInvitation); }
    int isCaptain() override { return BvComm_IsCaptain(); }
    // Both buffers go to the library without a size, so each must hold at least 260 bytes, as the
    // interface requires.
    void getCurrentRoomName(char* top, char* room) override { BvComm_GetCurrentRoomName(top, room); }
    // The id buffer must hold at least 64 bytes and the alias buffer at least 128, as the
    // interface's parameter names say.
    void getBusyUserInfo(int slot, char* id, char* alias) override { BvComm_GetBusyUserInfo(slot, id, alias); }
    // The requester's id is written into a caller buffer of at least 64 bytes, and the library's
    // int answer is passed back unchanged.
    int getBlockCnctRequesterID(char* id) override { return BvComm_GetBlockCnctRequesterID(id); }
    void blockCnctRequest(const char* id) override { BvComm_BlockCnctRequest(id); }
    int getSelectedUserID(char* id) override { return BvComm_GetSelectedUserID(id); }
    // The library writes the file name into a caller buffer of at least 260 bytes.
    int getFriendListenFile(char* name) override { return BvComm_GetFriendListenFile(name); }
    int getAlarmFriendLogin(int index, char* id) override { return BvComm_GetAlarmFriendLogin(index, id); }
    int getAlarmFriendLogout(char* id) override { return BvComm_GetAlarmFriendLogout(id); }
    int isFriendLoginMessage() override { return BvComm_IsFriendLoginMessage(); }
    int isFriendLoginAudio() override { return BvComm_IsFriendLoginAudio(); }
    void getFriendAlarmFile(char* path) override { BvComm_GetFriendAlarmFile(path); }
    int getNetTrafficLevel(int s) override { return BvComm_GetNetTrafficLevel(s); }
    void showCommStatus(int s, int o) override { BvComm_ShowCommStatus(s, o); }
    // The export's name differs from the method's name; it reports on the communication status
    // dialog box of the given slot.
    int isShowCommStatus(int s) override { return BvComm_IsShowCommStatusDialogBox(s); }
    void setFirewall(int on) override { BvComm_SetFirewall(on); }
    void setWirelessLan(int on) override { BvComm_SetWirelessLan(on); }
    void setMaxCnctUsers(int count) override { BvComm_SetMaxCnctUsers(count); }
    void sendUserStatusInfo(int camera, int audio) override { BvComm_SendUserStatusInfo(camera, audio); }
    void sendAlarmOnOff() override { BvComm_SendAlarmOnOff(); }
    void setInviteOnOff(int on) override { BvComm_SetInviteOnOff(on); }
    void setMsgRejectStatus(int o) override { BvComm_SetMsgRejectStatus(o); }
    void setAwayStatus(int o) override { BvComm_SetAwayStatus(o); }
    void setEnvAlarm() override { BvComm_SetEnvAlarm(); }
    void setRefuseMessage() override { BvComm_SetRefuseMessage(); }
    void selfInfoRetrieve() override { BvComm_SelfInfoRetrive(); }
    void selfInfoUpdate() override { BvComm_SelfInfoUpdate(); }
    void changePassword() override { BvComm_ChangePassword(); }
    void getMailCount() override { BvComm_GetMailCount(); }

private:
    // Why the last login failed, as the community left it, and the server it was tried at.
    int loginFailure_ = 0;
    std::string loginServer_;
};

class RealAudio final : public AudioPort {
public:
    // The library writes the message into the caller's buffer, which must hold at least 1024
    // bytes.
    void getLastErrorMessage(char* text) override { BvAudio_GetLastErrorMessage(text); }
    void playSoundFile(const std::string& path) override { BvAudio_AudioFilePlay(path.c_str(), 0); }
    void setVolume(double w, double m, double t) override { BvAudio_SetVolume(w, m, t); }
    void getVolume(double* s, double* m, double* t) override { BvAudio_GetVolume(s, m, t); }
    void setVolumeCtrl(double s, double m) override { BvAudio_SetVolumeCtrl(s, m); }
    void setWaveOutSwitch(int mute) override { BvAudio_SetWaveOutSwitch(mute); }
    void setCapFlag(int send, int activation) override { BvAudio_SetAudioCapFlag(send, activation); }
    void showSettingDialog(int show) override { BvAudio_ShowAudioSettingDialog(show); }
    int isShowSettingDialog() override { return BvAudio_IsShowAudioSettingDialog(); }
    void setSelectiveSendInfo(int s, int o) override { BvAudio_SetSelectiveSendInfo(s, o); }
    void setRcvFirstData(int s, int o) override { BvAudio_SetRcvFirstData(s, o); }
    // The base name is passed as a pointer that is valid only during the call; the library's int
    // answer is returned unchanged.
    int setRecord(int s, const std::string& b) override { return BvAudio_SetAudioRecord(s, b.c_str()); }
    void setRecordStop(int s) override { BvAudio_SetAudioRecordStop(s); }
    // This opens the recording player's voice file; play, pause, stop and close below all act on
    // the file opened here.
    int fileOpen(const std::string& b) override { return BvAudio_SaveAudioFileOpen(b.c_str()); }
    int filePlay() override { return BvAudio_SaveAudioFilePlay(); }
    int filePause() override { return BvAudio_SaveAudioFilePause(); }
    int fileStop() override { return BvAudio_SaveAudioFileStop(); }
    int fileClose() override { return BvAudio_SaveAudioFileClose(); }
};

class RealVideo final : public VideoPort {
public:
    int isExistVideoDriver() override { return BvVideo_IsExistVideoDriver(); }
    void setVideoSend(int on) override { BvVideo_SetVideoSend(on); }
    void setExtendWindow(int source, KvoHWnd window) override { BvVideo_SetExtendhWnd(source, window); }
    void resetExtendWindow(int source) override { BvVideo_ResetExtendhWnd(source); }
    int getInputType() override { return BvVideo_GetInputType(); }
    void setInputType(int t) override { BvVideo_SetVideoInputType(t); }
    void resetVideo(int s) override { BvVideo_ResetVideo(s); }
    void resetVideoSize(int s) override { BvVideo_ResetVideoSize(s); }
    void sendSelfCharacter() override { BvVideo_SendSelfCharacter(); }
    int isSelectedCharacter() override { return BvVideo_IsSelectedCharacter(); }
    void loadSelfCharacter(const std::string& p) override { BvVideo_LoadSelfCharacter(p.c_str()); }
    void setSelectiveSendInfo(int s, int o) override { BvVideo_SetSelectiveSendInfo(s, o); }
    int startRecord(int s, const std::string& p) override { return BvVideo_StartRecord(s, p.c_str()); }
    void stopRecord(int s, int k) override { BvVideo_StopRecord(s, k); }
    // Both sizes are zeroed first, so if the library leaves them untouched the caller still sees 0
    // × 0. True comes back only when the library reports success and both sizes are positive. If
    // the library succeeds but reports 640 × 0, the result is false, yet width still holds 640.
    bool getSize(int source, int& w, int& h) override
    {
        w = 0;
        h = 0;
        return BvVideo_GetVideoSize(source, &w, &h, 0) != 0 && w > 0 && h > 0;
    }
    void setLocalWindow(KvoHWnd w, int a, int b, int c, int d) override { BvVideo_SetLocVideohWnd(w, a, b, c, d); }
    void setRemoteWindow(int s, KvoHWnd w, int a, int b, int c, int d) override
    {
        BvVideo_SetRmtVideohWnd(s, w, a, b, c, d);
    }
    // Index 0 to 8 names a peer's video and 9 the own camera; a zero window stops the extra
    // drawing.
    void setRemoteControlWnd(int index, KvoHWnd window) override { BvVideo_SetRmtControlhWnd(index, window); }
    int createCapWindow(KvoHWnd parent) override { return BvVideo_CreateCapVideoWindow(parent); }
    void connectCapWindow(int a, int b) override { BvVideo_ConnectCapVideoWindow(a, b); }
    void sendScreenViewData(int a, int b, int c, int d) override { BvVideo_SendScreenViewData(a, b, c, d); }
    int isExistConfigDialog() override { return BvVideo_IsExistConfigDialog(); }
    void setVideoFormat() override { BvVideo_SetVideoFormat(); }
    void setVideoSource() override { BvVideo_SetVideoSource(); }
    void setFrame() override { BvVideo_SetFrame(); }
    void setRecordTime() override { BvVideo_SetRecordTime(); }
    // The path pointer is valid only during the call, so the library must copy it if it keeps the
    // path. The library's answer is returned as it is.
    int openReplay(const std::string& p, KvoHWnd w, int a, int b, int c, int d) override
    {
        return BvVideo_OpenReplay(p.c_str(), w, a, b, c, d);
    }
    void playReplay() override { BvVideo_PlayReplay(); }
    void pauseReplay() override { BvVideo_PauseReplay(); }
    void stopReplay() override { BvVideo_StopReplay(); }
    void closeReplay() override { BvVideo_CloseReplay(); }
    void displayCurrentFrame() override { BvVideo_DisplayCurrentFrame(); }
    void redraw(int s) override { BvVideo_ReDrawVideoImage(s); }
    void aliasDisplay(KvoHWnd w, int s) override { BvVideo_UserAliasDisplay(w, s); }
};

class RealText final : public TextPort {
public:
    void create() override { kvoText_CreateText(); }
    void clear() override { kvoText_ClearText(); }
    void deleteText() override { kvoText_DeleteText(); }
    bool boxExists() override { return kvoText_IsExistTextBox() != 0; }
    bool boxVisible() override { return kvoText_IsVisibleTextBox() != 0; }
    void showWindow(int show) override { kvoText_ShowTextWindow(show); }
    void enableAllWindow(int e) override { kvoText_EnableAllWindow(e); }
    // The length argument is unused by the library.
    void showMessage(const std::string& text) override { kvoText_ShowMessage(text.c_str(), static_cast<int>(text.size())); }
    // The length is the string's byte count narrowed to int, so the text is sent as the ANSI bytes
    // the caller built.
    void sendMessage(int s, const std::string& t) override
    {
        kvoText_SendMessage(s, t.c_str(), static_cast<int>(t.size()), 0);
    }
    void setRoomInfo(const char* names) override { kvoText_SetRoomInfo(names); }
    void showCurPosition(const std::string& text) override { kvoText_ShowCurPosition(text.c_str()); }
    void setAudioSendType(int type) override { kvoText_SetAudioSendType(type); }
    void setSelectiveSendInfo(int s, int o) override { kvoText_SetSelectiveSendInfo(s, o); }
    // The library writes the path into a caller buffer of at least 260 bytes; getURL below works
    // the same way with its URL.
    int getSoundPlayName(char* path) override { return kvoText_GetSoundPlayName(path); }
    int getURL(char* url) override { return kvoText_GetURL(url); }
};

class RealBoard final : public BoardPort {
public:
    // The board is created first and only then asked for its page information. This is the order
    // the interface promises its callers.
    void create() override
    {
        kvoClbrBoard_CreateClbrBoard(0, 0, 64);
        kvoClbrBoard_RequestPageInfo();
    }
    void deleteBoard() override { kvoClbrBoard_DeleteClbrBoard(); }
    void setOwner(int owner) override { kvoClbrBoard_SetOwner(owner); }
    void setTray(int inTray) override { kvoClbrBoard_SetTray(inTray); }
    void setSelectiveSendInfo(int s, int o) override { kvoClbrBoard_SetSelectiveSendInfo(s, o); }
    // Forwards the slot of the member who just connected, so that the board owner can offer that
    // member the board.
    void newUserConnected(int slot) override { kvoClbrBoard_NewUserConnected(slot); }
};

class RealWescort final : public WescortPort {
public:
    void create() override { kvoWescort_CreateWebescort(); }
    void deleteWescort() override { kvoWescort_DeleteWebescort(); }
    void setCtrlMngr(int manager) override { kvoWescort_SetCtrlMngr(manager); }
    void setTray(int inTray) override { kvoWescort_SetTray(inTray); }
    void setSelectiveSendInfo(int s, int o) override { kvoWescort_SetSelectiveSendInfo(s, o); }
};

class RealAcsry final : public AcsryPort {
public:
    void showMailManager() override { BvAcsry_ShowMailManager(); }
    void showMailSendDlg(const char* id) override { BvAcsry_ShowMailSendDlg(id); }
    void showMessageSendDlg(const char* id) override { BvAcsry_ShowMessageSendDlg(id); }
    void setRejectMessage(int o) override { BvAcsry_SetRejectMessage(o); }
    void showFileSendDlg(int s) override { BvAcsry_ShowFileSendDlg(s); }
    void showFileSendPresentDlg(int s) override { BvAcsry_ShowFileSendPresentDlg(s); }
};

class RealHead final : public HeadPort {
public:
    // The notify window and the slot go straight to the library, which keeps the window for its
    // later notices.
    void connect(KvoHWnd notify, int s) override { BvRmtCon_ConnectRmtControl(notify, s); }
    // The records pointer belongs to the caller; a head of -1 is the own head and 0 to 8 a peer's.
    int sendCommand(int head, CameraHeadRecord* records) override { return BvRmtCon_SendCommand(head, records); }
    void setLocalControlWnd(KvoHWnd window) override { BvRmtCon_SetLocRmtControlhWnd(window); }
    // Tells the library which slot's peer has left, through an export whose name reads like a
    // question. Nothing is returned to the caller.
    void peerDisconnected(int s) override { BvRmtCon_IsControlUserDisconnect(s); }
    void changeControllerPort() override { BvRmtCon_ChangeControllerPort(); }
};

class RealMidi final : public MidiPort {
public:
    void createControl() override { BvMidi_CreateMIDIControl(); }
};

} // namespace

// The nine objects are function-local statics. They are built on the first call, with
// initialisation that C++ makes safe across threads, and they live until the program exits. Each
// call therefore returns references to the same objects, and a LibraryPorts copy never dangles
// while the program runs.
LibraryPorts realLibraryPorts()
{
    static RealComm comm;
    static RealAudio audio;
    static RealVideo video;
    static RealText text;
    static RealBoard board;
    static RealWescort wescort;
    static RealAcsry acsry;
    static RealHead head;
    static RealMidi midi;
    return {comm, audio, video, text, board, wescort, acsry, head, midi};
}

} // namespace kvo::app
