/*
 * Binds the HubLibraries port to the feature libraries. Most methods forward to one exported C
 * function, passing std::string arguments as C strings and turning the libraries' int flags into
 * bool where the port asks for bool. The upgrade and server-list queries go through the community
 * bindings instead, and showLists calls four library functions. The class holds no state, and
 * realHubLibraries hands every caller the same instance. Apart from loginFailureText, each method
 * that takes a char pointer writes into or reads from a buffer the caller owns and sizes.
 */
#include "hub/real_hub_libraries.h"

#include "startup/community_bindings.h"

#include "kvoAcsry.h"
#include "kvoAudio.h"
#include "kvoComm.h"
#include "kvoText.h"
#include "kvoVideo.h"
#include "kvoWboard.h"
#include "kvoWescort.h"

namespace kvo::app {
namespace {

class RealHubLibraries final : public HubLibraries {
public:
    int loginToServer(const std::string& a, const std::string& u, const std::string& p, const std::string& n) override
    {
        // The c_str pointers stay valid for the whole call, because the strings behind the
        // references outlive it.
        return BvComm_LoginToServer(a.c_str(), u.c_str(), p.c_str(), n.c_str());
    }
    int getInitData(const std::string& a, const std::string& u, const std::string& p) override
    {
        return BvComm_GetInitData(a.c_str(), u.c_str(), p.c_str());
    }
    int userRegister(const std::string& a, const std::string& u) override { return BvComm_UserRegister(a.c_str(), u.c_str()); }
    std::string loginFailureText() override
    {
        // The buffer starts zeroed and its size is passed along. The result is a copy read up to
        // the first zero byte, so nothing refers to the array once the method returns.
        char text[512] = {};
        BvComm_GetLoginFailureText(text, sizeof text);
        return text;
    }
    // No size goes with buffer, so the caller must make it large enough for what the library
    // writes.
    int getAnnounceInfo(char* buffer) override { return BvComm_GetAnnounceInfo(buffer); }
    int getUpgradeFileCount() override { return communityUpgradeFileCount(); }
    std::vector<std::string> newVersionList() override { return communityNewVersionList(); }
    ServerListSource serverList() override { return communityServerList(); }
    // renew hands the library a writable table and set a read-only one, matching the pointer
    // constness each port method takes.
    void renewPeerStatus(RemoteClientStatusTable* t) override { BvComm_RenewRmtClntCnctStatus(t); }
    void setPeerStatus(const RemoteClientStatusTable* t) override { BvComm_SetRmtClntCnctStatus(t); }
    // The three list creators are each given 0, 0, since the port methods take no arguments.
    void createTopRoomList() override { BvComm_CreateTopRoomList(0, 0); }
    void deleteTopRoomList() override { BvComm_DeleteTopRoomList(); }
    void createRoomList() override { BvComm_CreateRoomList(0, 0); }
    void deleteRoomList() override { BvComm_DeleteRoomList(); }
    void createUserList() override { BvComm_CreateUserList(0, 0); }
    void deleteUserList() override { BvComm_DeleteUserList(); }
    // Any nonzero result from the library reads as true.
    bool isExistTopRoomList() override { return BvComm_IsExistTopRoomList() != 0; }
    bool isExistSubRoomList() override { return BvComm_IsExistSubRoomList() != 0; }
    // One show flag goes to the top-room, room, user and friend lists, in that order.
    void showLists(int show) override
    {
        BvComm_ShowTopRoomList(show);
        BvComm_ShowRoomList(show);
        BvComm_ShowUserList(show);
        BvComm_ShowFriendList(show);
    }
    void disconnectAllClient() override { BvComm_DisConnectAllClient(); }
    void resetConnectInfo() override { BvComm_ResetConnectInfo(); }
    void changeCaptain() override { BvComm_ChangeCaptain(); }
    void disconnectFromServer() override { BvComm_DisconnectFromServer(); }
    int enterSubRoom(int byInvitation) override { return BvComm_EnterSubRoom(byInvitation); }
    int isCaptain() override { return BvComm_IsCaptain(); }
    void getCurrentRoomName(char* top, char* room) override { BvComm_GetCurrentRoomName(top, room); }
    void getBusyUserInfo(int slot, char* id, char* alias) override { BvComm_GetBusyUserInfo(slot, id, alias); }
    int getBlockCnctRequesterID(char* id) override { return BvComm_GetBlockCnctRequesterID(id); }
    void blockCnctRequest(const char* id) override { BvComm_BlockCnctRequest(id); }
    int getSelectedUserID(char* id) override { return BvComm_GetSelectedUserID(id); }
    int getFriendListenFile(char* name) override { return BvComm_GetFriendListenFile(name); }
    int getAlarmFriendLogin(int index, char* id) override { return BvComm_GetAlarmFriendLogin(index, id); }
    int getAlarmFriendLogout(char* id) override { return BvComm_GetAlarmFriendLogout(id); }
    int isFriendLoginMessage() override { return BvComm_IsFriendLoginMessage(); }
    int isFriendLoginAudio() override { return BvComm_IsFriendLoginAudio(); }
    void getFriendAlarmFile(char* path) override { BvComm_GetFriendAlarmFile(path); }
    void setFirewall(int on) override { BvComm_SetFirewall(on); }
    void setWirelessLan(int on) override { BvComm_SetWirelessLan(on); }
    void setMaxCnctUsers(int count) override { BvComm_SetMaxCnctUsers(count); }
    void sendUserStatusInfo(int camera, int audio) override { BvComm_SendUserStatusInfo(camera, audio); }
    void sendAlarmOnOff() override { BvComm_SendAlarmOnOff(); }
    void setInviteOnOff(int on) override { BvComm_SetInviteOnOff(on); }
    void getMailCount() override { BvComm_GetMailCount(); }

    void getAudioErrorMessage(char* text) override { BvAudio_GetLastErrorMessage(text); }
    // 0 is passed as the second argument on every play.
    void audioFilePlay(const std::string& path) override { BvAudio_AudioFilePlay(path.c_str(), 0); }
    void setVolume(double w, double m, double t) override { BvAudio_SetVolume(w, m, t); }
    void showAudioSettingDialog(int show) override { BvAudio_ShowAudioSettingDialog(show); }
    void setAudioCapFlag(int send, int activation) override { BvAudio_SetAudioCapFlag(send, activation); }

    int isExistVideoDriver() override { return BvVideo_IsExistVideoDriver(); }
    void setVideoSend(int on) override { BvVideo_SetVideoSend(on); }

    // The text's byte count is passed along with it, narrowed to int.
    void textShowMessage(const std::string& text) override { kvoText_ShowMessage(text.c_str(), static_cast<int>(text.size())); }
    void textSetRoomInfo(const char* names) override { kvoText_SetRoomInfo(names); }
    void textShowCurPosition(const std::string& text) override { kvoText_ShowCurPosition(text.c_str()); }
    void textCreate() override { kvoText_CreateText(); }
    void textClear() override { kvoText_ClearText(); }
    void textDelete() override { kvoText_DeleteText(); }
    void textSetAudioSendType(int type) override { kvoText_SetAudioSendType(type); }
    // path and, below, url are the caller's buffers, and no size is passed with them.
    int textGetSoundPlayName(char* path) override { return kvoText_GetSoundPlayName(path); }
    int textGetURL(char* url) override { return kvoText_GetURL(url); }
    void textShowWindow(int show) override { kvoText_ShowTextWindow(show); }

    void boardSetOwner(int owner) override { kvoClbrBoard_SetOwner(owner); }
    void boardDelete() override { kvoClbrBoard_DeleteClbrBoard(); }
    void boardSetTray(int inTray) override { kvoClbrBoard_SetTray(inTray); }
    void wescortSetCtrlMngr(int manager) override { kvoWescort_SetCtrlMngr(manager); }
    void wescortDelete() override { kvoWescort_DeleteWebescort(); }
    void wescortSetTray(int inTray) override { kvoWescort_SetTray(inTray); }
    void showMailSendDlg(const char* id) override { BvAcsry_ShowMailSendDlg(id); }
    void showMessageSendDlg(const char* id) override { BvAcsry_ShowMessageSendDlg(id); }
};

} // namespace

// A function-local static: it is initialised once even if two threads make the first call at once,
// and it lasts until the program ends.
HubLibraries& realHubLibraries()
{
    static RealHubLibraries libraries;
    return libraries;
}

} // namespace kvo::app
